// TPageInputPwd: the password page. It asks for a notebook's master
// password, the password after a lock, or a record's own password, and it
// is the page that reports a notebook that failed to open.
//
// What "Ok" (or Enter in the password box) does depends on the mode the
// page was shown in; every check of the typed password happens in storage,
// this page only routes the result. A wrong password leaves the page and
// the typed text as they are, so the user can correct a typo.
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

    // Prepares and shows the page for the mode: kvpOpenDatabaseError shows
    // the error label and the path (the mode itself is left as it was);
    // every other mode asks for a password for text (a path, or a record's
    // title) and becomes the page's mode.
    void ShowPasswordPage(KvPasswordType mode, const QString& text);
    // The error label's text, before the page shows kvpOpenDatabaseError.
    void SetError(const QString& message);
    KvPasswordType PasswordType() const { return _PasswordType; }
    QString DbPath() const { return _DbPath; }
    void OnShown() override;

private:
    void Button1Click();
    // Opens the notebook at path with the typed password.
    void OpenWithPassword(const QString& path);
    // The second attempt at the current record, with the typed password.
    void FetchRecord();

    KvPasswordType _PasswordType = kvpDatabase;
    QString _DbPath;
    QLineEdit* EditInputPassword = nullptr;
    QLabel* LabelInputTitle = nullptr;
    // The key of the title's text: "Input password" or "Failed to open database".
    QString _titleKey = QStringLiteral("Input password");
    QLabel* LabelInputPasswordTip = nullptr;
    QWidget* LayoutRecordPwdTip = nullptr;
    QLabel* LabelRecordPwdTip = nullptr;
    QLabel* LabelInputError = nullptr;
    QPushButton* Button1 = nullptr;
    QToolButton* toolInputPwdBack = nullptr;
    QToolButton* toolInputPwdMore = nullptr;
};
