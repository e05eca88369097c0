#include "ui/account/PageComment.h"

#include "ui/common/KvPageFrame.h"

TPageComment::TPageComment(KvHost& host, QWidget* parent) : KvPageWidget(host, parent) {
    setObjectName(QStringLiteral("PageComment"));
    KvPageFrame frame(this);
    TrBind(frame.Title(), "text", QStringLiteral("Leave a message to Kivero"));
    TrBind(frame.BackButton(), "toolTip", QStringLiteral("Back"));
    connect(frame.BackButton(), &QToolButton::clicked, this, [this] { Host().GoToPage(PageHome); });
}
