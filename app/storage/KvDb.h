// TKvDb: the storage facade, the one object through which the window, the
// command line and the service client reach a notebook. It owns the record
// store and its two public members, and adds the bookkeeping that must
// follow an action: the record count, the "changed since sync" mark, and a
// reload of the list after a sync or an import. It returns the first
// failing step's result unchanged and skips the bookkeeping of a failed step.
#pragma once

#include <QString>
#include <QStringList>
#include <memory>

#include "storage/KvActionResult.h"
#include "storage/KvDataConfig.h"
#include "storage/KvDataRecords.h"

class KvConnection;
class KvSqlCommand;
class KvMemTable;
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
    KvActionResult OpenDb(const QString& path, const QString& password);
    void CloseDb();
    KvActionResult LoadData();
    void SetView(int view, const QString& text);
    KvActionResult DoBatch(const QStringList& positions, int operation);
    // Saves the open record and returns the store's result; the record
    // count and the sync mark follow a successful save only.
    KvActionResult SaveRecord();
    // The same, adding tags to the record in the same write: a new record
    // is never stored without them. KVR_NO_CHANGE when neither the record
    // nor its tags changed.
    KvActionResult SaveRecord(const QStringList& tags);
    void RefreshRecordsNumber();
    int ExportCsv(const QString& path);
    int ImportCsv(const QString& path);
    // The same with the result code: KVR_SUCCESS with count 0 is a file
    // without records, any other code a failure to show (nothing imported).
    KvActionResult ExportCsv(const QString& path, int& count);
    KvActionResult ImportCsv(const QString& path, int& count);
    KvActionResult GetClientUpdateJsonString(QString& document);
    KvActionResult SetServerUpdateJsonString(const QString& document);

    // The detail of the last failure (see TKvSqlite::LastDetail).
    QString LastDetail() const;

    std::unique_ptr<TKvDataConfig> config;
    std::unique_ptr<TKvDataRecords> kvrecord;

private:
    std::unique_ptr<TKvSqlite> _db;
};
