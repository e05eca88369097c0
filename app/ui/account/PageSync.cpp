#include "ui/account/PageSync.h"

#include "ui/common/KvPageFrame.h"

TPageSync::TPageSync(KvHost& host, QWidget* parent) : KvPageWidget(host, parent) {
    setObjectName(QStringLiteral("PageSync"));
    KvPageFrame frame(this);
    frame.Title()->setText(Tr(QStringLiteral("Sync")));
    connect(frame.BackButton(), &QToolButton::clicked, this, [this] { Host().GoToPage(PageHome); });
}
