#include "ui/editor/PageBackups.h"

#include "ui/common/KvPageFrame.h"

TPageBackups::TPageBackups(KvHost& host, QWidget* parent) : KvPageWidget(host, parent) {
    setObjectName(QStringLiteral("PageBackups"));
    KvPageFrame frame(this);
    frame.Title()->setText(Tr(QStringLiteral("History")));
    connect(frame.BackButton(), &QToolButton::clicked, this, [this] { Host().GoToPage(PageDetail); });
}
