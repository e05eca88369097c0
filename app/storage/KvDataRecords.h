// TKvDataRecords: the in-memory side of an open notebook. It fills the
// record list, switches its eight views, builds the tags view, keeps each
// record's tag list, and carries every record action to TKvSqlite while
// keeping the list in step with the file, so the list is not reloaded after
// each action.
//
// Every record action reaches the file first and changes the list only once
// the file took it, so a refused write leaves the list showing what the file
// holds. Actions come in two forms: on the current list row (the window's
// way) and by record id. The id forms also work while the list is not
// loaded (a front end acting on one record need not read them all): they
// refuse an id the file does not hold, and the list then holds only the rows
// they read, so that the row getters serve the record they located.
//
// Views filter the list with plain predicates: tag and search texts are
// matched as themselves (a percent sign or underscore is no wildcard), and
// title search ignores letter case for every script.
#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <vector>

#include "storage/KvActionResult.h"
#include "storage/KvRecordSave.h"

class KvMemTable;
struct KvMemRow;
struct KvListRow;
class TKvSqlite;

class TKvDataRecords {
public:
    TKvDataRecords();
    void Bind(KvMemTable* headers, KvMemTable* record, KvMemTable* tags, KvMemTable* backups);
    void SetDbHelper(TKvSqlite* db);
    void SetUiText(const QString& noTagsText);

    // --- list and views
    KvActionResult RecordsLoad();
    // Empties the list and the tags view and marks the list as not loaded,
    // with the "all" view set; the id forms below then work on the file.
    void RecordsForget();
    bool ListLoaded() const { return _list_loaded; }
    // Adds rows that an operation has stored (an import) to a loaded list,
    // each in its place in the view, and counts their tags.
    void RecordsAppend(const std::vector<KvListRow>& rows);
    // View 0 all, 1 visited, 2 notes, 3 links, 4 favourites, 5 tags, 6 one
    // tag (text: the tag, empty for untagged), 7 title search. Returns the
    // rows shown, or for view 5 the number of distinct tags.
    int RecordsSetView(int view, const QString& text);
    // The search view narrowed to these records instead of a title text
    // (the hits of a search inside the records), newest first. Returns the
    // rows shown.
    int RecordsShowIds(const QSet<qint64>& ids);
    int RecordsGetNumber() const;
    int RecordsViewIndex() const { return _records_view_index; }
    // positions: 1-based rows of the current view, as decimal texts.
    KvActionResult RecordsBatch(const QStringList& positions, int operation);
    // The same by record id: every id must be a stored record, or nothing
    // changes (KVR_INVALID_INPUT).
    KvActionResult RecordsBatchById(const QList<qint64>& ids, int operation);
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
    // scope: how another program's change since the record was opened is
    // met (KvRecordSave.h); the list row takes the fields written.
    bool Save(bool& isNew, KvActionResult& result, const QStringList& tags,
              KvSaveScope scope = KvSaveScope::WholeRecord);
    void Active(bool on);
    // The id of the record in the record table (0 for a new one not stored).
    qint64 OpenRecordId() const;
    // The record ids of 1-based list positions given as decimal texts;
    // positions that name no row are left out.
    QList<qint64> IdsAt(const QStringList& positions) const;

    // --- one record by id; KVR_INVALID_INPUT ("no record with id N") when
    // the file holds no such record
    // Makes the record's list row current, reading it from the file when
    // the list lacks it. A loaded list's row that the view hides is refused.
    KvActionResult LocateId(qint64 id);
    // Opens the record into the record table and stamps it as visited.
    KvActionResult FetchById(qint64 id, const QString& password);
    KvActionResult ResetFavoriteById(qint64 id);
    // KVR_SUCCESS when the list changed, KVR_NO_CHANGE when the tag was
    // already there (or not there to remove); see AddTag.
    KvActionResult ChangeTagById(qint64 id, const QString& tag, bool add);
    KvActionResult UpdateRecordPasswordById(qint64 id, const QString& oldPassword, const QString& newPassword,
                                            const QString& hint);
    KvActionResult DeleteById(qint64 id);
    // Loads the record's history copies into the history table, newest first.
    KvActionResult GetBackupsById(qint64 id, int& count);
    // Puts the history copy with id copyId back into the record.
    KvActionResult RestoreFromBackupsById(qint64 id, qint64 copyId);

    // --- actions on the current list row
    // Deletes the record from the file, then its row; the store's result.
    KvActionResult Delete();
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
    // The same with the read's result: a history that could not be read is
    // told apart from an empty one.
    KvActionResult GetBackups(int& count);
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
    // The list row of a record (the current row first), or null.
    const KvMemRow* RowOf(qint64 id) const;
    // RowOf, reading the row from the file when the list lacks it.
    KvActionResult EnsureRow(qint64 id, const KvMemRow*& row);
    // Removes rows from the list, also rows the view hides.
    void RemoveRows(const std::vector<const KvMemRow*>& rows);
    // The file's batch over ids, then the same change to their rows.
    KvActionResult BatchRows(const QList<qint64>& ids, const std::vector<const KvMemRow*>& rows, int operation);

    KvMemTable* _dataset = nullptr;
    KvMemTable* _detailset = nullptr;
    KvMemTable* _tagsset = nullptr;
    KvMemTable* _backupset = nullptr;
    TKvSqlite* _db = nullptr;
    QString _NoTagsUiText;
    QString _AvailableTags;
    int _records_view_index = 0;
    bool _list_loaded = false;
};
