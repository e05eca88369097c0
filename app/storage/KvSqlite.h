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
// - record operations refuse to run (KVR_LOCAL_DB_ERROR) while no notebook
//   is open or no record key is set, so nothing is ever written with an
//   empty key, i.e. in clear;
// - keys, passwords and decoded documents never reach the log.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <string>

#include "storage/KvActionResult.h"

class KvConnection;
class KvSqlCommand;
class KvMemTable;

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
    KvActionResult DbCreate(const QString& config, const QString& path);
    // Checks the header and connects; the password is not used to open the
    // file. A file with a right header that SQLite cannot read fails with
    // KVR_LOCAL_DB_ERROR and is left disconnected.
    KvActionResult DbConnect(const QString& path, const QString& password);
    QString DbGetPath() const;
    void DbClose();
    bool IsConnected() const;
    // The schema upgrade (a missing config.synced column, missing indexes).
    // Throws SQLite::Exception on failure; ConfigLoad reports it.
    void UpdateDbDefine();

    // --- configuration row
    KvActionResult ConfigLoad(int& version, qint64& created, int& synced, QString& mask, QString& document);
    // Mode 1: document and mask; mode 2: document, every record unsynced
    // and without service id, deletions forgotten; other: document only.
    KvActionResult ConfigSave(const QString& document, int mode, const QString& mask);
    // Re-encodes records and history copies from the current record key to
    // newKey and writes the configuration document, all in one transaction.
    // On success the new key is in force; on failure nothing has changed, in
    // the file or in memory.
    KvActionResult ConfigSaveWithRecordKey(const QString& document, const QString& newKey);

    // --- keys and texts
    void SetRecordKey(const QString& key) { _record_key = key; }
    QString GetRecordKey() const { return _record_key; }
    void SetUiText(const QString& text) { _conflicted_text = text; }

    // --- records
    KvActionResult RecordLoad(qint64 id, KvMemTable* record, const QString& password);
    KvActionResult RecordSave(KvMemTable* record);
    void RecordClean() { _record_md5.clear(); }
    KvActionResult HeadersLoad(KvMemTable* headers);
    KvActionResult HeaderResetFavorite(qint64 id);
    KvActionResult HeaderDelete(qint64 id);
    KvActionResult HeaderUpdateTags(qint64 id, const QString& tags);
    // Sets, changes or removes the record password: the record's secret
    // fields and the history copies under its present content key move to
    // the new one in the same transaction, so no copy stays readable with a
    // key the user has replaced.
    KvActionResult HeaderUpdatePassword(qint64 id, QString& newMask, const QString& oldPassword,
                                        const QString& newPassword, const QString& hint);
    // ids as decimal texts; operation 0 favourite, 1 not favourite, 2 delete.
    KvActionResult HeadersBatch(const QStringList& ids, int operation);
    KvActionResult BackupsLoad(qint64 id, KvMemTable* backups);
    KvActionResult BackupRestore(qint64 id, qint64 backupId, KvMemTable* headers);
    // Re-encodes every record and history copy in one transaction. Throws
    // std::runtime_error("更新失败: ...") when it fails; nothing is changed then.
    void UpdateRecordsKey(const QString& oldKey, const QString& newKey);

    // --- whole-notebook exchanges (each makes its exchange object per call)
    int ImportCsv(const QString& path);
    int ExportCsv(const QString& path);
    // The same with the result code, so that a caller can tell a file
    // without records (KVR_SUCCESS, count 0) from a failure.
    KvActionResult ImportCsv(const QString& path, int& count);
    KvActionResult ExportCsv(const QString& path, int& count);
    KvActionResult GetClientUpdateJsonString(QString& document, KvMemTable* config);
    KvActionResult SetServerUpdateJsonString(const QString& document, qint64& syncedAt);

    // The open database, or null; for the exchange objects.
    SQLite::Database* Connection();

    // What the last failed operation had to say beyond its code: which
    // file, which record, which field, what SQLite or the system said.
    // Never a secret. Each operation that fails sets it; front ends read it
    // right after a failure (it is not cleared by a success).
    const QString& LastDetail() const { return _last_detail; }
    void SetDetail(const QString& detail) { _last_detail = detail; }

private:
    KvActionResult CheckDbHeader(const QString& path);
    // Connected and a record key set; logs and returns false otherwise.
    bool Ready(const char* operation);
    // Runs body and "UPDATE config SET synced=0" in one transaction; any
    // failure rolls back, is logged under the operation's name and gives
    // KVR_LOCAL_DB_ERROR.
    KvActionResult _ExecSql(const char* operation, const std::function<void(SQLite::Database&)>& body);
    void ReencodeTable(SQLite::Database& db, bool records, const QString& oldKey, const QString& newKey);
    // Moves the record's history copies that carry oldMask from oldKey to
    // newKey, with newMask and the encoded hint, and with a non-empty
    // newMask also those still under the record key; part of a password
    // change.
    void ReencodeCopies(SQLite::Database& db, qint64 id, const QString& oldMask, const QString& oldKey,
                        const QString& newKey, const QString& newMask, const std::string& tipCode);

    KvConnection* _connection = nullptr;
    KvSqlCommand* _create_sql = nullptr;
    QString _conflicted_text;
    QString _record_key;
    QString _record_md5;
    QString _last_detail;
};
