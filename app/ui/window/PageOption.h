// TPageOption: the settings page ("Settings"). Rows, in order: "Startup"
// (hidden on the desktop), "Lock database" with the lock-minutes box (0 to
// 999, 0 = never), "Markdown syntax" and "Home" (open their addresses in the
// user's browser), "Comment" (shown only while signed in), "Version" ("V "
// and the version) and "Check for latest version" (hidden); below them the
// footer texts.
#pragma once

#include "ui/common/KvPageWidget.h"

class QLabel;
class QPushButton;
class QSpinBox;
class KvFieldBinder;

class TPageOption : public KvPageWidget {
    Q_OBJECT
public:
    explicit TPageOption(KvHost& host, QWidget* parent = nullptr);

    // The lock-minutes box (0 to 999).
    int LockMinutes() const;
    void SetLockMinutes(int minutes);

signals:
    void LockMinutesChanged(int minutes);

private:
    QWidget* AddRow(const char* name, const QString& title, const QString& detail, bool arrow);

    QWidget* _rows = nullptr;
    QSpinBox* SpinBoxLockMinutes = nullptr;
    QWidget* RowComment = nullptr;
    KvFieldBinder* _binder = nullptr;
};
