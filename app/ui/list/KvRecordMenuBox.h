// KvRecordMenuBox: the record menu of the record panel: the current list
// row's title over the actions "Favorite", "Password", "Tags" and "Delete".
// The page hands it to the window's record panel, which owns and shows it;
// it acts on the list row that is current when an action is chosen.
//
// Every stored change goes through the storage facade, which marks the
// notebook changed and keeps the record count; a failure is shown in the
// message strip with its detail.
#pragma once

#include <QWidget>

class KvHost;
class KvMemTable;
class QLabel;
class QListWidget;
class QListWidgetItem;

class KvRecordMenuBox : public QWidget {
    Q_OBJECT
public:
    // The rows of ListBoxRecordMenu.
    enum Row { kFavorite = 0, kPassword = 1, kTags = 2, kSeparator = 3, kDelete = 4 };

    KvRecordMenuBox(KvHost& host, KvMemTable& headers, QWidget* parent = nullptr);

    // The title and the two state icons from the current row.
    void Refresh();
    // Runs the action of a row, as a click on it does.
    void Choose(int row);

protected:
    void showEvent(QShowEvent* event) override;

private:
    QString Tr(const char* key) const;
    // The favourite and password rows' icons, from the current row.
    void RefreshIcons();

    KvHost& _host;
    KvMemTable& _headers;
    QLabel* LabelRecord;
    QListWidget* ListBoxRecordMenu;
};
