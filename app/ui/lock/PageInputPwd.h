// TPageInputPwd: the password page. It asks for a notebook's master
// password, the password after a lock, or a record's own password, and it
// is the page that reports a notebook that failed to open.
#pragma once

#include "ui/common/KvPageWidget.h"
#include "ui/lock/KvPasswordChange.h"

class QLineEdit;
class QLabel;
class QPushButton;
class QToolButton;

class TPageInputPwd : public KvPageWidget {
    Q_OBJECT
public:
    explicit TPageInputPwd(KvHost& host, QWidget* parent = nullptr);

    // Prepares and shows the page for the mode (see ShowPasswordPage).
    void ShowPasswordPage(KvPasswordType mode, const QString& text);
    // The error label's text, before the page shows kvpOpenDatabaseError.
    void SetError(const QString& message);
    KvPasswordType PasswordType() const { return _PasswordType; }
    QString DbPath() const { return _DbPath; }
    void OnShown() override;

private:
    void Button1Click();

    KvPasswordType _PasswordType = kvpDatabase;
    QString _DbPath;
    QLineEdit* EditInputPassword = nullptr;
    QLabel* LabelInputTitle = nullptr;
    QLabel* LabelInputPasswordTip = nullptr;
    QLabel* LabelInputError = nullptr;
    QPushButton* Button1 = nullptr;
};
