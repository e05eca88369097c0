// TPageHome: the home page: the record list with its view selector, counts,
// search, tag list and multi-select, and the record menu it hands to the
// window's record panel.
//
// The list view shows the storage module's headers table itself: the table
// is the model, and the delegate reads and paints only the rows on screen.
// The page keeps four arrangements: records (header, list), tag list
// (header, tags), records of a tag (tag title bar, list) and multi-select
// (multi-select bar, list with check boxes, footer). Every change to the
// records goes through the storage facade; the tables then refill and the
// list follows their signals.
#pragma once

#include <QHash>
#include <QSet>

#include "storage/KvDb.h"
#include "ui/common/KvPageWidget.h"

class KvMemTable;
class KvRecordDelegate;
class KvSyncButton;
class KvFieldBinder;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListView;
class QTimer;
class QToolButton;

class TPageHome : public KvPageWidget {
    Q_OBJECT
public:
    explicit TPageHome(KvHost& host, QWidget* parent = nullptr);

    // The view selector back to "All" (the view follows).
    void ResetView();
    // "Multiple select" of the drawer.
    void ToggleMultiSelect();
    // Leaves multi-select and forgets every check: the checks are record
    // ids, which mean other records in another notebook, so opening,
    // locking or closing a notebook ends them.
    void EndMultiSelect();

    // DoSyncAnimation: the sync button turns while a sync runs.
    void SetSyncSpinning(bool on);
    KvSyncButton* SyncButton() const { return toolSync; }

    // Ctrl+F on the list: the keyboard to the search box, its text selected.
    void FocusSearch();
    // The record open beside the list (0: none): its row is highlighted and
    // becomes the list's current row, so the arrow keys go on from it.
    void MarkOpenRecord(qint64 id);
    qint64 MarkedRecord() const;

    bool InMultiSelect() const { return _multiSelect; }
    // Ids of the records checked in multi-select mode.
    const QSet<qint64>& CheckedIds() const { return _checked; }

signals:
    // The header's lock button: lock the open notebook now.
    void LockRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FollowMarkedRecord();
    void BuildHeader(QLayout* outer);
    void BuildBars(QLayout* outer);
    void BuildFooter(QLayout* outer);
    void BindCounts();

    void ComboBoxViewChange(int index);
    void ListViewRecordsSearchChange(const QString& text);
    // The search box's switch: titles only, or everything inside the records.
    void SetSearchEverything(bool on);
    // Searches inside the records for the box's text; while the index is
    // still being built the waiter shows and the search runs once it is ready.
    void RunContentSearch();
    void ShowSearchInfo();
    // "Found in: title, document" for a hit's fields.
    QString FoundInText(unsigned fields) const;
    // A click on an item of the record list, by the area under the pointer.
    void ListViewRecordsItemClick(const QPoint& pos);
    void ListViewRecordsMouseMove(const QPointF& pos);
    void ListViewTagsItemClick(int row);
    // The records of a tag (view value; empty for the untagged records),
    // with the tag title bar.
    void ShowTagRecords(const QString& tag);
    void SetTagTitle(const QString& name);
    void SpeedButtonBackToRecordsClick();
    void ShowRecordsOrTags(bool tags);
    void HideLinkTip();

    // Multi-select.
    void SetMultiSelect(bool on);
    void ButtonMultiSelectBackClick();
    void ButtonAllSelectClick();
    void SetAllChecked(bool on);
    void ToggleChecked(int row);
    // 1-based rows of the checked records in the current view, descending.
    QStringList CheckedPositions() const;
    void BatchFavorite(int operation);
    void BatchDelete();
    bool ListKey(int key);

    KvMemTable& _headers;
    KvMemTable& _tags;
    KvRecordDelegate* _delegate = nullptr;
    QSet<qint64> _checked;
    bool _multiSelect = false;
    int _FocusRecrodIndex = -1;

    QWidget* HeaderMaster = nullptr;
    KvSyncButton* toolSync = nullptr;
    KvFieldBinder* _syncBinder = nullptr;
    QComboBox* ComboBoxView = nullptr;
    QLabel* LabelCounts = nullptr;
    QWidget* ToolBarMultiSelect = nullptr;
    QWidget* ToolBarTagRecords = nullptr;
    QLabel* LabelTagTitle = nullptr;
    QLabel* LabelTagedRecordCount = nullptr;
    QLineEdit* EditSearch = nullptr;
    QToolButton* ButtonSearchScope = nullptr;
    QLabel* LabelSearchInfo = nullptr;
    QTimer* _searchDelay = nullptr;
    QTimer* _indexWait = nullptr;
    bool _searchEverything = false;
    // The fields each hit of the last search inside the records matched in.
    QHash<qint64, unsigned> _hitFields;
    int _hitsSkipped = 0;
    QListView* ListViewRecords = nullptr;
    QWidget* LayoutTags = nullptr;
    QListView* ListViewTags = nullptr;
    QWidget* LayoutRecordItemTip = nullptr;
    QLabel* LabelRecordTip = nullptr;
    QWidget* Footer = nullptr;
    QCheckBox* CheckBoxAllSelect = nullptr;
};
