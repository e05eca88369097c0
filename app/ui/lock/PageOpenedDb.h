// TPageOpenedDb: the open notebook's information and actions (path,
// version, password, CSV import and export) and, while signed in, the
// service rows (nickname, bound notebook, last sync, "Logout").
//
// The shown values follow the configuration row (FDMemTableConfig) one way:
// the page reads them when the table resets or changes and never writes
// them. The CSV actions ask for a file with non-blocking dialogs
// (DialogImportCsv, DialogExportCsv) and run on the UI thread with the
// waiter shown.
#pragma once

#include "storage/KvForeignImport.h"
#include "ui/common/KvPageWidget.h"

class QFileDialog;
class QLabel;
class QPushButton;

class TPageOpenedDb : public KvPageWidget {
    Q_OBJECT
public:
    explicit TPageOpenedDb(KvHost& host, QWidget* parent = nullptr);

    void OnShown() override;

    // The rows' actions.
    void ModifyPasswordClick();
    void ImportCsvClick();
    void ExportCsvClick();
    void LogoutClick();
    // The file name export proposes: "<name>-yyyymmdd-hhnnss.csv" in local
    // time, now by KvClock.
    QString ExportFileName();

private:
    // Reads the configuration row into the rows.
    void RefreshFromConfig();
    void ImportFile(const QString& path);
    // Another password manager's export, read and added all or none.
    void ImportForeignFile(const QString& path, KvForeignImport::Format format);
    void ExportFile(const QString& path);
    QFileDialog* CsvDialog(const QString& objectName);

    QLabel* LabelDbPath = nullptr;
    QLabel* LabelDbVersion = nullptr;
    QPushButton* ButtonModifyPassword = nullptr;
    QPushButton* ButtonImportCsv = nullptr;
    QPushButton* ButtonExportCsv = nullptr;
    QWidget* LayoutSyncSpace = nullptr;
    QWidget* RowNickname = nullptr;
    QWidget* RowNotebookId = nullptr;
    QWidget* RowNotebookTitle = nullptr;
    QWidget* RowSyncedAt = nullptr;
    QLabel* LabelNickname = nullptr;
    QLabel* LabelNotebookId = nullptr;
    QLabel* LabelNotebookTitle = nullptr;
    QLabel* LabelSyncedAt = nullptr;
    QPushButton* ButtonLogout = nullptr;
};
