#include "ui/account/PageComment.h"

#include "ui/common/KvPageFrame.h"

TPageComment::TPageComment(KvHost& host, QWidget* parent) : KvPageWidget(host, parent) {
    setObjectName(QStringLiteral("PageComment"));
    KvPageFrame frame(this);
    frame.Title()->setText(Tr(QStringLiteral("Leave a message to Kivero")));
    connect(frame.BackButton(), &QToolButton::clicked, this, [this] { Host().GoToPage(PageHome); });
}
