// TPageBackups: the history copies of the open record (the newest first, as
// the storage module's history table holds them) and restoring one. A copy
// taken while the record had its own password carries no readable text; the
// page says so instead of showing an empty document.
#pragma once

#include "ui/common/KvPageWidget.h"

class QBoxLayout;
class QLabel;
class QListWidget;
class QPlainTextEdit;
class QToolButton;

class TPageBackups : public KvPageWidget {
    Q_OBJECT
public:
    explicit TPageBackups(KvHost& host, QWidget* parent = nullptr);

    void OnShown() override;
    void OnWindowWidth(int width) override;

private:
    void FillList();
    void ShowSelected();
    void toolRestoreClick();

    QLabel* LabelBackupTitle = nullptr;
    QToolButton* toolBackToDetail = nullptr;
    QToolButton* toolRestore = nullptr;
    QBoxLayout* _body = nullptr;
    QListWidget* ListViewBackups = nullptr;
    QWidget* _memoArea = nullptr;
    QPlainTextEdit* MemoBackup = nullptr;
    QLabel* LabelLocked = nullptr;
};
