#include "ui/lock/PageModifyPwd.h"

#include "ui/common/KvPageFrame.h"

TPageModifyPwd::TPageModifyPwd(KvHost& host, QWidget* parent) : KvPageWidget(host, parent) {
    setObjectName(QStringLiteral("PageModifyPwd"));
    KvPageFrame frame(this);
    frame.Title()->setText(Tr(QStringLiteral("Modify password")));
    connect(frame.BackButton(), &QToolButton::clicked, this, [this] { Host().GoToPage(PageHome, true); });
}

void TPageModifyPwd::ShowModifyPasswordPage(bool, KvPasswordType, const QString&) { Host().GoToPage(PageModifyPwd); }
