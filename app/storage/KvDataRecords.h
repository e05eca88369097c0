// TKvDataRecords: the in-memory side of an open notebook. It fills the
// record list, switches its eight views, builds the tags view, keeps each
// record's tag list, and carries every record action to TKvSqlite while
// keeping the list in step with the file, so the list is not reloaded after
// each action.
//
// Views filter the list with plain predicates: tag and search texts are
// matched as themselves (a percent sign or underscore is no wildcard), and
// title search ignores letter case for every script.
#pragma once

#include <QString>
#include <QStringList>

#include "storage/KvActionResult.h"

class KvMemTable;
class TKvSqlite;

class TKvDataRecords {
public:
    TKvDataRecords();
    void Bind(KvMemTable* headers, KvMemTable* record, KvMemTable* tags, KvMemTable* backups);
    void SetDbHelper(TKvSqlite* db);
    void SetUiText(const QString& noTagsText);

    // --- list and views
    KvActionResult RecordsLoad();
    // View 0 all, 1 visited, 2 notes, 3 links, 4 favourites, 5 tags, 6 one
    // tag (text: the tag, empty for untagged), 7 title search. Returns the
    // rows shown, or for view 5 the number of distinct tags.
    int RecordsSetView(int view, const QString& text);
    int RecordsGetNumber() const;
    int RecordsViewIndex() const { return _records_view_index; }
    // positions: 1-based rows of the current view, as decimal texts.
    KvActionResult RecordsBatch(const QStringList& positions, int operation);
    void SelectTag(int position, QString& name, QString& tag, QString& countText);

    // --- current list row
    bool Locate(int position);
    qint64 GetId() const;
    QString GetTags() const;
    QString GetTitle() const;
    QString GetUrl() const;
    QString GetPasswordTip() const;
    bool IsLink() const;
    bool IsLock() const;
    bool IsFavorite() const;
    QString GetAvailableTags() const { return _AvailableTags; }

    // --- open record
    void Add();
    KvActionResult Fetch(const QString& password);
    bool Save(bool& isNew);
    // The same with the store's result: KVR_NO_CHANGE, KVR_INVALID_INPUT
    // (empty document, no record table) or a failure to write.
    bool Save(bool& isNew, KvActionResult& result);
    // The save and the adding of tags as one write (see
    // TKvSqlite::RecordSave); the list row takes the stored tag list.
    bool Save(bool& isNew, KvActionResult& result, const QStringList& tags);
    void Active(bool on);

    // --- actions on the current list row
    void Delete();
    void ResetFavorite();
    // Toggles the stored mark; the list row takes the value stored. False
    // with the store's result when the file refused.
    bool ResetFavorite(KvActionResult& result);
    // True when the tag was added or removed and the file holds the new
    // list. The result tells the other cases apart: KVR_NO_CHANGE (already
    // there, or not there to remove), KVR_INVALID_INPUT (empty tag, no
    // current row, a list too long to store) or the store's failure, which
    // leaves the row as it was. The change is made to the list stored now,
    // so another program's change since the list was loaded is kept, and
    // the row then shows the stored list.
    bool AddTag(const QString& tag);
    bool RemoveTag(const QString& tag);
    bool AddTag(const QString& tag, KvActionResult& result);
    bool RemoveTag(const QString& tag, KvActionResult& result);
    KvActionResult UpdateRecordPassword(const QString& oldPassword, const QString& newPassword, const QString& hint);

    // --- history of the current list row
    int GetBackups();
    KvActionResult RestoreFromBackups(int position);

    void DisableUi();
    void EnableUi();

private:
    // Rebuilds the tags view from every record and returns the distinct
    // tags as a tag list text.
    QString BuildTagsList();
    // KVR_INVALID_INPUT with the detail set.
    KvActionResult Refuse(const QString& detail);
    // Adds or removes one tag on the current row's stored list.
    bool ChangeTag(const QString& tag, bool add, KvActionResult& result);

    KvMemTable* _dataset = nullptr;
    KvMemTable* _detailset = nullptr;
    KvMemTable* _tagsset = nullptr;
    KvMemTable* _backupset = nullptr;
    TKvSqlite* _db = nullptr;
    QString _NoTagsUiText;
    QString _AvailableTags;
    int _records_view_index = 0;
};
