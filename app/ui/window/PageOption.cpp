#include "ui/window/PageOption.h"

#include "ui/common/KvPageFrame.h"

TPageOption::TPageOption(KvHost& host, QWidget* parent) : KvPageWidget(host, parent) {
    setObjectName(QStringLiteral("PageOption"));
    KvPageFrame frame(this);
    frame.Title()->setText(Tr(QStringLiteral("Settings")));
    connect(frame.BackButton(), &QToolButton::clicked, this, [this] { Host().GoToPage(PageHome); });
}
