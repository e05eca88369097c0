#include "ui/lock/PageInputPwd.h"

#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "ui/common/KvPageFrame.h"

TPageInputPwd::TPageInputPwd(KvHost& host, QWidget* parent) : KvPageWidget(host, parent) {
    setObjectName(QStringLiteral("PageInputPwd"));
    KvPageFrame frame(this);
    LabelInputTitle = frame.Title();
    LabelInputTitle->setObjectName(QStringLiteral("LabelInputTitle"));
    LabelInputTitle->setText(Tr(QStringLiteral("Input password")));
    EditInputPassword = new QLineEdit(this);
    EditInputPassword->setObjectName(QStringLiteral("EditInputPassword"));
    EditInputPassword->setEchoMode(QLineEdit::Password);
    LabelInputPasswordTip = new QLabel(this);
    LabelInputPasswordTip->setObjectName(QStringLiteral("LabelInputPasswordTip"));
    LabelInputPasswordTip->setAlignment(Qt::AlignCenter);
    Button1 = new QPushButton(Tr(QStringLiteral("Ok")), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    LabelInputError = new QLabel(this);
    LabelInputError->setObjectName(QStringLiteral("LabelInputError"));
    LabelInputError->setAlignment(Qt::AlignCenter);
    LabelInputError->hide();
    frame.Body()->addStretch(1);
    frame.Body()->addWidget(EditInputPassword);
    frame.Body()->addWidget(LabelInputPasswordTip);
    frame.Body()->addWidget(Button1);
    frame.Body()->addWidget(LabelInputError);
    frame.Body()->addStretch(2);
    connect(Button1, &QPushButton::clicked, this, &TPageInputPwd::Button1Click);
    connect(EditInputPassword, &QLineEdit::returnPressed, this, &TPageInputPwd::Button1Click);
    connect(frame.BackButton(), &QToolButton::clicked, this, [this] { Host().GoToPage(PageHome); });
}

void TPageInputPwd::SetError(const QString& message) { LabelInputError->setText(message); }

void TPageInputPwd::ShowPasswordPage(KvPasswordType mode, const QString& text) {
    if (mode == kvpOpenDatabaseError) {
        LabelInputError->show();
        Button1->hide();
        EditInputPassword->hide();
        LabelInputTitle->setText(Tr(QStringLiteral("Failed to open database")));
        LabelInputPasswordTip->setText(text);
    } else {
        Button1->show();
        EditInputPassword->show();
        LabelInputError->hide();
        LabelInputTitle->setText(Tr(QStringLiteral("Input password")));
        _PasswordType = mode;
        LabelInputPasswordTip->setText(QFileInfo(text).completeBaseName());
        EditInputPassword->clear();
    }
    _DbPath = text;
    Host().GoToPage(PageInputPwd);
}

void TPageInputPwd::OnShown() {
    if (EditInputPassword->isVisible()) EditInputPassword->setFocus();
}

void TPageInputPwd::Button1Click() {
    // Routed by mode: to be filled in with the lock pages.
}
