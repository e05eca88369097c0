// TKvSqlite: the only code that reads and writes the notebook file. It keeps
// the connection's lifecycle (create, header check, connect, upgrade), turns
// the clear values of the in-memory tables into the encoded columns and
// back, keeps the history copies, the sync marks and the deletion list, and
// re-encodes the notebook when its record key changes.
//
// Invariants:
// - every value from outside a statement's text is a bound parameter;
// - every write runs in one transaction that is rolled back on failure, and
//   every write that changes records also sets config.synced to 0;
// - a write transaction takes the write lock when it begins (BEGIN
//   IMMEDIATE), and a change of one column (tags, favourite, the record
//   password, the mask behind a save) reads the stored value inside it, so
//   two programs on one notebook never write over each other's change;
// - nothing is written to a file before it is known to be a notebook of this
//   version: the open reads only, and the schema upgrade runs in one
//   transaction after the configuration proved the file;
// - every failure sets the detail (LastDetail) and maps to one code: a lock
//   held too long is KVR_DB_LOCKED, a full disk KVR_DISK_FULL;
// - record operations refuse to run (KVR_LOCAL_DB_ERROR) while no notebook
//   is open or no record key is set, so nothing is ever written with an
//   empty key, i.e. in clear;
// - keys, passwords and decoded documents never reach the log.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <string>
#include <vector>

#include "storage/KvActionResult.h"
#include "storage/KvRecordCodec.h"
#include "storage/KvRecordSave.h"
#include "storage/KvStorageTypes.h"

class KvConnection;
class KvSqlCommand;
class KvMemTable;
struct KvListRow;
struct KvListQuery;
struct KvListEntry;
struct KvImportRecord;

namespace SQLite {
class Database;
}

class TKvSqlite {
public:
    // Loads the encryption library from its default place; a failed load is
    // not reported here (every encoding call then throws).
    TKvSqlite();
    ~TKvSqlite();
    TKvSqlite(const TKvSqlite&) = delete;
    TKvSqlite& operator=(const TKvSqlite&) = delete;

    // --- file and connection
    void Bind(KvConnection* connection, KvSqlCommand* createSql);
    // Makes a new notebook file, mode 0600 whatever the umask. An empty path
    // or a missing folder is KVR_INVALID_PATH, an existing file
    // KVR_FILE_EXITED; a failed creation leaves no file behind.
    KvActionResult DbCreate(const QString& config, const QString& path);
    // Checks the header and connects; the password is not used to open the
    // file. A file with a right header that SQLite cannot read fails with
    // KVR_LOCAL_DB_ERROR and is left disconnected.
    KvActionResult DbConnect(const QString& path, const QString& password);
    QString DbGetPath() const;
    void DbClose();
    bool IsConnected() const;
    // The schema upgrade (a missing config.synced column, missing indexes),
    // in one transaction; writes nothing to a file that needs none. A file
    // that cannot take the indexes (read-only, say) still opens, slower; one
    // that cannot take the column fails.
    KvActionResult UpgradeSchema();
    // The same, throwing std::runtime_error on failure.
    void UpdateDbDefine();

    // --- configuration row
    // Reads the configuration row and nothing else: a file without the
    // notebook's tables and columns is refused (KVR_LOCAL_DB_ERROR) with a
    // detail naming what is missing. The version is returned, not judged.
    KvActionResult ConfigLoad(int& version, qint64& created, int& synced, QString& mask, QString& document);
    // Mode 1: document and mask; mode 2: document, every record unsynced
    // and without service id, deletions forgotten; other: document only.
    // Once ConfigLoad read the mask, a save whose stored mask changed since
    // (another program set a new master password) is refused with
    // KVR_INVALID_PWD: the document would go under a key the mask denies.
    KvActionResult ConfigSave(const QString& document, int mode, const QString& mask);
    // Re-encodes records and history copies from the current record key to
    // newKey and writes the configuration document, all in one transaction.
    // On success the new key is in force; on failure nothing has changed, in
    // the file or in memory.
    KvActionResult ConfigSaveWithRecordKey(const QString& document, const QString& newKey);

    // --- keys and texts
    // The record key lives in the codec, which wipes it when it is replaced
    // or the store goes away.
    void SetRecordKey(const QString& key) { _codec.SetKey(key); }
    const QString& GetRecordKey() const { return _codec.Key(); }
    // Every record field is coded through this, under the record key in force.
    const KvRecordCodec& Codec() const { return _codec; }
    void SetUiText(const QString& text) { _conflicted_text = text; }

    // --- records
    KvActionResult RecordLoad(qint64 id, KvMemTable* record, const QString& password);
    // Refuses a field KvInputCheck refuses (KVR_INVALID_INPUT, before
    // anything is written), a record whose stored password changed since
    // it was opened (KVR_INVALID_PWD), and a record another program changed
    // since it was opened (KVR_CHANGED_ELSEWHERE, see KvSaveScope). Only the
    // fields that differ from the ones opened are written.
    KvActionResult RecordSave(KvMemTable* record);
    // The save and the adding of tags in one transaction: a new record never
    // exists without its tags, and its id is set only once both are stored.
    // storedTags gets the record's tag list as stored afterwards (with tags
    // only). An unchanged record with new tags stores only the tags
    // (KVR_SUCCESS, *recordWritten false); nothing new is KVR_NO_CHANGE.
    KvActionResult RecordSave(KvMemTable* record, const QStringList& tags, QString& storedTags,
                              bool* recordWritten = nullptr, KvSaveScope scope = KvSaveScope::WholeRecord);
    // The fields (KvSavedField bits) the last successful save wrote.
    unsigned SavedFields() const { return _opened.written; }
    void RecordClean() { _opened = KvOpenedRecord(); }
    KvActionResult HeadersLoad(KvMemTable* headers);
    // Steps through the list query and hands each row the query keeps to
    // each, decoded, without building the headers table (KvListReader.h).
    // A failure of the store is returned; what each throws goes on to the
    // caller (a front end that cannot write its output stops the reading).
    KvActionResult HeadersRead(const KvListQuery& query, const std::function<void(const KvListEntry&)>& each);
    // Appends the list row of one record, decoded as HeadersLoad decodes
    // it, to the headers table; for a front end that works without the whole
    // list. KVR_INVALID_INPUT when no record has the id.
    KvActionResult HeaderLoad(qint64 id, KvMemTable* headers);
    KvActionResult HeaderResetFavorite(qint64 id);
    // Toggles the stored mark; favorited gets the value now stored.
    KvActionResult HeaderResetFavorite(qint64 id, int& favorited);
    KvActionResult HeaderDelete(qint64 id);
    // Writes the whole tag list text.
    KvActionResult HeaderUpdateTags(qint64 id, const QString& tags);
    // Adds or removes one tag (letter case ignored) against the list stored
    // now, inside the write transaction: a change another program made
    // since the list was read is kept. stored gets the list in the file
    // afterwards, also with KVR_NO_CHANGE (already there / not there).
    KvActionResult HeaderChangeTag(qint64 id, const QString& tag, bool add, QString& stored);
    // Sets, changes or removes the record password: the record's secret
    // fields and the history copies under its present content key move to
    // the new one in the same transaction, so no copy stays readable with a
    // key the user has replaced.
    KvActionResult HeaderUpdatePassword(qint64 id, QString& newMask, const QString& oldPassword,
                                        const QString& newPassword, const QString& hint);
    // ids as decimal texts; operation 0 favourite, 1 not favourite, 2 delete.
    KvActionResult HeadersBatch(const QStringList& ids, int operation);
    KvActionResult BackupsLoad(qint64 id, KvMemTable* backups);
    // Puts history copy backupId back into record id; the record's row in
    // headers (if it has one there) shows the restored title, link, hint
    // and lock.
    KvActionResult BackupRestore(qint64 id, qint64 backupId, KvMemTable* headers);
    // Re-encodes every record and history copy in one transaction. Throws
    // std::runtime_error("更新失败: ...") when it fails; nothing is changed then.
    void UpdateRecordsKey(const QString& oldKey, const QString& newKey);

    // --- whole-notebook exchanges (each makes its exchange object per call)
    int ImportCsv(const QString& path);
    int ExportCsv(const QString& path);
    // The same with the result code, so that a caller can tell a file
    // without records (KVR_SUCCESS, count 0) from a failure. added (when
    // given) gets the list rows of the records the import committed.
    KvActionResult ImportCsv(const QString& path, int& count, std::vector<KvListRow>* added = nullptr);
    KvActionResult ExportCsv(const QString& path, int& count);
    // Records read from another program's export (KvForeignImport), all or
    // none; name stands for their file in the detail.
    KvActionResult ImportRecords(const std::vector<KvImportRecord>& records, const QString& name, int& count,
                                 std::vector<KvListRow>* added = nullptr);
    KvActionResult GetClientUpdateJsonString(QString& document, KvMemTable* config);
    // The answer is the service's bytes (UTF-8 JSON), checked once by the
    // exchange's parser.
    KvActionResult SetServerUpdateJsonString(const QByteArray& answer, qint64& syncedAt);
    // What the last build (sent) and the last apply (received, conflicts)
    // did; each step resets its own counts first, so a failed step leaves
    // them at zero.
    const KvSyncCounts& LastSyncCounts() const { return _sync_counts; }

    // The open database, or null; for the exchange objects.
    SQLite::Database* Connection();
    // SQLite's data version of the open file as this connection sees it: it
    // changes whenever another connection (another program, say) commits a
    // change to the file, and never for this connection's own writes.
    KvActionResult DataVersion(qint64& version);

    // What the last failed operation had to say beyond its code: which
    // file, which record, which field, what SQLite or the system said.
    // Never a secret. Each operation that fails sets it; front ends read it
    // right after a failure (it is not cleared by a success).
    const QString& LastDetail() const { return _last_detail; }
    void SetDetail(const QString& detail) { _last_detail = detail; }

    // The one place a failure becomes a result: logs it under the
    // operation's name, sets the detail (subject, then what SQLite or the
    // code said) and maps SQLITE_BUSY and SQLITE_LOCKED to KVR_DB_LOCKED,
    // SQLITE_FULL and ENOSPC to KVR_DISK_FULL, anything else to fallback.
    KvActionResult Failure(const char* operation, const std::exception& e, const QString& subject = QString(),
                           KvActionResult fallback = KVR_LOCAL_DB_ERROR);
    // A failure found by the code itself: logs and sets the detail.
    KvActionResult Failure(const char* operation, KvActionResult code, const QString& detail);

private:
    KvActionResult CheckDbHeader(const QString& path);
    // Connected and a record key set; logs, sets the detail and returns false
    // otherwise.
    bool Ready(const char* operation);

    using WriteBody = std::function<KvActionResult(SQLite::Database&)>;
    // Runs body and "UPDATE config SET synced=0" in one write transaction
    // (BEGIN IMMEDIATE); a body result other than KVR_SUCCESS, or any
    // exception, rolls back. subject names what is written ("record 12").
    KvActionResult _ExecSql(const char* operation, const std::function<void(SQLite::Database&)>& body);
    KvActionResult _Write(const char* operation, const QString& subject, const WriteBody& body);
    // The tag change of HeaderChangeTag and RecordSave inside a transaction:
    // adds the tags of add that are missing, removes remove; KVR_NO_CHANGE
    // when the list stays as it is, KVR_INVALID_INPUT when the new list is
    // too long to store.
    KvActionResult ChangeTags(SQLite::Database& db, qint64 id, const QStringList& add, const QString& remove,
                              QString& stored);
    // Whether the stored master password mask is no longer the one read at
    // the open (sets the detail when so).
    bool ConfigMaskChanged(SQLite::Database& db);
    // Re-encodes one record table (records or history copies) from the key
    // of from to the key of to; a value that does not decode stops it.
    void ReencodeTable(SQLite::Database& db, bool records, const KvRecordCodec& from, const KvRecordCodec& to);
    // Moves the record's history copies that carry oldMask from oldKey to
    // newKey, with newMask and the encoded hint, and with a non-empty
    // newMask also those still under the record key; part of a password
    // change.
    void ReencodeCopies(SQLite::Database& db, qint64 id, const QString& oldMask, const QString& oldKey,
                        const QString& newKey, const QString& newMask, const std::string& tipCode);

    KvConnection* _connection = nullptr;
    KvSqlCommand* _create_sql = nullptr;
    QString _conflicted_text;
    KvSyncCounts _sync_counts;
    KvRecordCodec _codec;
    KvOpenedRecord _opened;
    QString _last_detail;
    // The master password mask read by ConfigLoad (and written by
    // ConfigSave), to find a change made by another program.
    QString _config_mask;
    bool _config_loaded = false;
};
