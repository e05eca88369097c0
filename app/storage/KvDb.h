// TKvDb: the storage facade, the one object through which the window, the
// command line and the service client reach a notebook. It owns the record
// store, its configuration row and its record list, and adds the bookkeeping that must
// follow an action: the record count, the "changed since sync" mark, and
// the list after a sync or an import. It returns the first failing step's
// result unchanged and skips the bookkeeping of a failed step.
//
// Front ends ask the facade for a record action and never mark the notebook
// changed themselves: every action below that stores a change sets the sync
// mark (config's SetSyncFlag) once the file holds it. The configuration and
// the record list are private; front ends read them through Config() and
// Records(), which are read-only, so a change cannot go round the facade. The record actions by
// id also work on a notebook opened without its list (KvOpenList::No), so a
// front end acting on one record pays for that record only; the list then
// holds just the rows those calls read, and the record count is not kept.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

#include "storage/KvActionResult.h"
#include "storage/KvContentIndex.h"
#include "storage/KvDataConfig.h"
#include "storage/KvDataRecords.h"
#include "storage/KvStorageTypes.h"

// Whether OpenDb reads the whole record list.
enum class KvOpenList { Yes, No };

class KvConnection;
class KvSqlCommand;
class KvMemTable;
struct KvImportRecord;
struct KvListQuery;
struct KvListEntry;
class TKvSqlite;

class TKvDb {
public:
    TKvDb();
    ~TKvDb();
    TKvDb(const TKvDb&) = delete;
    TKvDb& operator=(const TKvDb&) = delete;

    void Bind(KvConnection* connection, KvSqlCommand* createSql, KvMemTable* config, KvMemTable* headers,
              KvMemTable* record, KvMemTable* tags, KvMemTable* backups);
    void SetUiText(const QString& noTagsText, const QString& conflictText);

    KvActionResult CreateDb(const QString& path);
    KvActionResult OpenDb(const QString& path, const QString& password, KvOpenList list = KvOpenList::Yes);
    void CloseDb();
    KvActionResult LoadData();
    void SetView(int view, const QString& text);
    // Reads the list row by row, filtered and ordered as the query says,
    // without the headers table: for a front end that prints the list.
    // Works on a notebook opened without its list (KvOpenList::No).
    KvActionResult ReadList(const KvListQuery& query, const std::function<void(const KvListEntry&)>& each);
    KvActionResult DoBatch(const QStringList& positions, int operation);
    // The same by record id; every id must be stored, or nothing changes.
    KvActionResult DoBatchById(const QList<qint64>& ids, int operation);
    KvActionResult DeleteRecords(const QList<qint64>& ids);

    // --- one record by id. An id the file does not hold is KVR_INVALID_INPUT
    // with the detail "no record with id N".
    // Makes the record's list row current, so Records()' getters read it.
    KvActionResult LocateRecord(qint64 id);
    // Opens the record into the record table (its password when locked).
    KvActionResult LoadRecord(qint64 id, const QString& password);
    // KVR_SUCCESS when the tag list changed, KVR_NO_CHANGE when the tag was
    // already there (or was not there to remove).
    KvActionResult AddTag(qint64 id, const QString& tag);
    KvActionResult RemoveTag(qint64 id, const QString& tag);
    KvActionResult ResetFavorite(qint64 id);
    // Sets, changes (oldPassword: the present one) or, with an empty
    // newPassword, removes the record password.
    KvActionResult UpdateRecordPassword(qint64 id, const QString& oldPassword, const QString& newPassword,
                                        const QString& hint);
    // Loads the record's history copies, newest first, into the history table.
    KvActionResult GetBackups(qint64 id, int& count);
    // Puts the history copy copyId (its id in the history table) back.
    KvActionResult RestoreFromBackups(qint64 id, qint64 copyId);

    // Saves the open record and returns the store's result; the record
    // count and the sync mark follow a successful save only.
    KvActionResult SaveRecord();
    // The same, adding tags to the record in the same write: a new record
    // is never stored without them. KVR_NO_CHANGE when neither the record
    // nor its tags changed.
    KvActionResult SaveRecord(const QStringList& tags);
    // The same for a front end that sets some fields (KvRecordSave.h):
    // another program's change to the other fields since the record was
    // opened is kept, and a change to these refuses the save
    // (KVR_CHANGED_ELSEWHERE). SaveRecord stands for the whole record: any
    // change since it was opened refuses it.
    KvActionResult SaveRecordFields(const QStringList& tags);
    int ExportCsv(const QString& path);
    int ImportCsv(const QString& path);
    // The same with the result code: KVR_SUCCESS with count 0 is a file
    // without records, any other code a failure to show (nothing imported).
    KvActionResult ExportCsv(const QString& path, int& count);
    KvActionResult ImportCsv(const QString& path, int& count);
    // Records another program exported, read and mapped by KvForeignImport:
    // added all or none, with the same checks as a CSV import.
    KvActionResult ImportRecords(const std::vector<KvImportRecord>& records, const QString& name, int& count);
    KvActionResult GetClientUpdateJsonString(QString& document);
    // The service's answer as it came: UTF-8 bytes of JSON.
    KvActionResult SetServerUpdateJsonString(const QByteArray& answer);
    // What the last build (sent) and apply (received, conflict copies) of
    // the two above did; zero for a step that failed.
    KvSyncCounts LastSyncCounts() const;

    // --- the list's current row and the record table, as the window shows them
    // Makes the list row at a 1-based position current.
    bool LocatePosition(int position);
    // Holds back and releases the list's change notifications around a
    // series of row moves (releasing resets the views once).
    void HoldListUpdates();
    void ReleaseListUpdates();
    // Shows the records of the tag list's row at a 1-based position.
    void SelectTag(int position, QString& name, QString& tag, QString& countText);
    // A new, empty record in the record table, compared with nothing.
    void NewRecord();
    // Opens the current list row's record into the record table (its
    // password when locked).
    KvActionResult FetchRecord(const QString& password);
    // Drops the open record from the record table.
    void CloseRecord();

    // --- the notebook and the service account
    // Sets, changes (oldPassword: the present one) or, with an empty
    // newPassword, removes the master password.
    KvActionResult ChangeMasterPassword(const QString& oldPassword, const QString& newPassword);
    KvServerLoginState GetServerLoginState();
    bool IsNeedGetSyncFlag();
    KvActionResult Login(qint64 userId, const QString& token, const QString& nickname, QString& message);
    void Logout();
    void RenewUserInfo(qint64 userId, const QString& nickname, const QString& token);
    void RemoveLoginInfo(bool all);
    KvActionResult OnOpenNotebook(const QString& token, const QString& mask, const QString& notebookTitle,
                                  const QString& notebookUuid, qint64 notebookId);
    // The service holds changes this notebook has not fetched: mark it for
    // the next sync.
    void MarkServerChanged();

    // SQLite's data version of the open notebook: a different value than
    // the last one read means another program changed the file since (this
    // facade's own writes leave it as it is). Cheap enough to ask every few
    // seconds.
    KvActionResult DataVersion(qint64& version);

    // --- search inside the records (KvContentIndex). The index is built in
    // the background once asked for, kept in step with every change made
    // through this facade (saves, deletes, restores, tag and password
    // changes, imports, sync answers) and dropped, its text wiped, when the
    // notebook closes. A search started before the index is ready waits for
    // it.
    void StartContentIndex();
    KvActionResult SearchContent(const QString& query, KvSearchResult& result);
    const KvContentIndex& ContentIndex() const { return *_index; }
    // Shows the hits of a search in the list (the search view, newest first).
    void ShowSearchHits(const KvSearchResult& result);

    // The detail of the last failure (see TKvSqlite::LastDetail).
    QString LastDetail() const;

    // Read-only views of the configuration row and the record list.
    const TKvDataConfig& Config() const { return *config; }
    const TKvDataRecords& Records() const { return *kvrecord; }

private:
    // The tests of the inner objects reach them through this door only.
    friend struct KvDbInner;

    std::unique_ptr<TKvDataConfig> config;
    std::unique_ptr<TKvDataRecords> kvrecord;

    // The sync mark and the count of the rows shown after a stored change
    // (r is KVR_SUCCESS); returns r.
    KvActionResult Changed(KvActionResult r);
    // The record count of a loaded list; without the list it is not known
    // and stays as it is.
    void RefreshRecordsNumber();

    // Keeps the content index in step with a stored change to these
    // records (r is KVR_SUCCESS); returns r.
    KvActionResult Reindex(KvActionResult r, const QList<qint64>& ids);
    KvActionResult Imported(KvActionResult r, int count, bool listed, const std::vector<KvListRow>& added);
    // Builds the index again from the file, when it was started.
    void RebuildIndex();

    std::unique_ptr<TKvSqlite> _db;
    std::unique_ptr<KvContentIndex> _index;
};
