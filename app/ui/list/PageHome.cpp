#include "ui/list/PageHome.h"

#include "ui/common/KvPageFrame.h"

TPageHome::TPageHome(KvHost& host, QWidget* parent) : KvPageWidget(host, parent) {
    setObjectName(QStringLiteral("PageHome"));
    KvPageFrame frame(this);
    frame.Title()->setText(Tr(QStringLiteral("Kivero")));
    connect(frame.BackButton(), &QToolButton::clicked, this, [this] { Host().OpenDrawer(); });
}

void TPageHome::ResetView() { Host().Db().SetView(0, QString()); }

void TPageHome::ToggleMultiSelect() {}
