// TPageModifyPwd: create or change a master password or a record password.
#pragma once

#include "ui/common/KvPageWidget.h"

#include "ui/lock/KvPasswordChange.h"

class TPageModifyPwd : public KvPageWidget {
    Q_OBJECT
public:
    explicit TPageModifyPwd(KvHost& host, QWidget* parent = nullptr);

    // Prepares the page (see ShowModifyPasswordPage) and shows it.
    void ShowModifyPasswordPage(bool create, KvPasswordType mode, const QString& tip);
};
