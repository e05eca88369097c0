// TPageModifyPwd: create or change a master password or a record password.
//
// The page holds no rule of its own: "Ok" hands the boxes to
// DecidePasswordChange (mismatch and same-password refusals), the storage
// update checks the old password and the lengths, and AfterPasswordUpdate
// says what follows the update's result.
#pragma once

#include "ui/common/KvPageWidget.h"

#include "ui/lock/KvPasswordChange.h"

class QLabel;
class QLineEdit;
class QPushButton;

class TPageModifyPwd : public KvPageWidget {
    Q_OBJECT
public:
    explicit TPageModifyPwd(KvHost& host, QWidget* parent = nullptr);

    // Prepares the page and shows it: the old box only when changing a
    // password, the tip box only for a record (with the record's tip), the
    // tip label shows tip; the focus goes to the new-password box.
    void ShowModifyPasswordPage(bool create, KvPasswordType mode, const QString& tip);
    KvPasswordType PasswordType() const { return _PasswordType; }

private:
    void ButtonPasswordOkClick();
    // A storage update's result as the page shows it.
    void AfterUpdate(KvActionResult r);

    KvPasswordType _PasswordType = kvpDatabase;
    bool _creating = false;
    QLabel* LabelCreatePassword = nullptr;
    QLabel* LabelModifyPassword = nullptr;
    QLabel* labelModifyPwdTip = nullptr;
    QLineEdit* EditPwdOld = nullptr;
    QLineEdit* EditPwdNew = nullptr;
    QLineEdit* EditPwdConfirm = nullptr;
    QLineEdit* EditPwdTip = nullptr;
    QPushButton* ButtonPasswordOk = nullptr;
};
