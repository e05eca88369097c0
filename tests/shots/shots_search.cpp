// The list's search box searching inside the records: a word that is only
// in account names finds the sign-ins, and the tip tells where it was found.
#include <QListView>
#include <QMouseEvent>
#include <QToolButton>

#include "shots.h"

KV_SHOT("search-everything", [](ShotContext& c) {
    c.Unlock();
    if (c.Failed()) return;
    auto* scope = c.Find<QToolButton>(QStringLiteral("ButtonSearchScope"));
    if (scope == nullptr || !scope->isVisible()) return c.Fail(QStringLiteral("no titles / everything switch"));
    if (!scope->isChecked()) scope->click();
    if (!c.Type(QStringLiteral("ListViewRecordsSearch"), QStringLiteral("ann")))
        return c.Fail(QStringLiteral("no search box"));
    auto* list = c.Find<QListView>(QStringLiteral("ListViewRecords"));
    if (list == nullptr) return c.Fail(QStringLiteral("no record list"));
    if (!c.WaitFor([&] { return list->model()->rowCount() == 2; }))
        return c.Fail(QStringLiteral("the search shows %1 records, not 2").arg(list->model()->rowCount()));
    // The pointer over the first hit shows the fields it matched in.
    const QRect item = list->visualRect(list->model()->index(0, 0));
    QTest::mouseMove(list->viewport(), item.center());
    c.Settle(200);
});
