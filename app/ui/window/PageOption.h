// TPageOption: the settings page ("Settings"). Rows, in order: "Startup"
// (hidden on the desktop), "Lock database" with the lock-minutes box (0 to
// 999, 0 = never), "Markdown syntax" and "Home" (open their addresses in the
// user's browser), "Language" (follow the system, or Chinese or English),
// "Comment" (shown only while signed in), "Version" ("V "
// and the version) and "Check for latest version" (hidden); below them the
// footer texts.
#pragma once

#include "ui/common/KvPageWidget.h"

class QComboBox;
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
    // The "Language" row: "system", "cn" or "en" (an unknown value shows
    // "system"). Setting it emits nothing.
    void SetLanguageChoice(const QString& choice);
    QString LanguageChoice() const;

signals:
    void LockMinutesChanged(int minutes);
    // The user chose a language in the row ("system", "cn" or "en").
    void LanguageChosen(const QString& choice);

private:
    // A row whose title and detail are the texts of the keys.
    QWidget* AddRow(const char* name, const QString& titleKey, const QString& detailKey, bool arrow);

    QWidget* _rows = nullptr;
    QSpinBox* SpinBoxLockMinutes = nullptr;
    QComboBox* ComboBoxLanguage = nullptr;
    QWidget* RowComment = nullptr;
    KvFieldBinder* _binder = nullptr;
};
