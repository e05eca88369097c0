#include "ui/account/PageSync.h"

#include "ui/common/KvPageFrame.h"

TPageSync::TPageSync(KvHost& host, QWidget* parent) : KvPageWidget(host, parent) {
    setObjectName(QStringLiteral("PageSync"));
    KvPageFrame frame(this);
    TrBind(frame.Title(), "text", QStringLiteral("Sync"));
    TrBind(frame.BackButton(), "toolTip", QStringLiteral("Back"));
    connect(frame.BackButton(), &QToolButton::clicked, this, [this] { Host().GoToPage(PageHome); });
}
