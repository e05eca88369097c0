#include "ui/lock/PageOpenedDb.h"

#include "ui/common/KvPageFrame.h"

TPageOpenedDb::TPageOpenedDb(KvHost& host, QWidget* parent) : KvPageWidget(host, parent) {
    setObjectName(QStringLiteral("PageOpenedDb"));
    KvPageFrame frame(this);
    frame.Title()->setText(Tr(QStringLiteral("Database Option")));
    connect(frame.BackButton(), &QToolButton::clicked, this, [this] { Host().GoToPage(PageHome); });
}
