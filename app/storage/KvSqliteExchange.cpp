// TKvSqlite, exchange side: the calls through which CSV import and export
// and the sync exchange reach the open notebook. Each call makes its
// exchange object on the open connection and the record key, runs it and
// frees it, and a failure leaves its detail on the store for the front
// end.
#include "shell/KvLog.h"
#include "storage/KvDataMigration.h"
#include "storage/KvDataSync.h"
#include "storage/KvSqlite.h"

KvActionResult TKvSqlite::ImportCsv(const QString& path, int& count, std::vector<KvListRow>* added) {
    count = 0;
    if (!Ready("ImportCsv")) {
        SetDetail(QStringLiteral("no notebook is open"));
        return KVR_LOCAL_DB_ERROR;
    }
    TKvDataMigration migration(Connection(), _codec.Key());
    const KvActionResult r = migration.Import(path, count, added);
    if (r != KVR_SUCCESS) SetDetail(migration.Detail());
    return r;
}

KvActionResult TKvSqlite::ImportRecords(const std::vector<KvImportRecord>& records, const QString& name, int& count,
                                        std::vector<KvListRow>* added) {
    count = 0;
    if (!Ready("ImportRecords")) {
        SetDetail(QStringLiteral("no notebook is open"));
        return KVR_LOCAL_DB_ERROR;
    }
    TKvDataMigration migration(Connection(), _codec.Key());
    const KvActionResult r = migration.ImportRecords(records, name, count, added);
    if (r != KVR_SUCCESS) SetDetail(migration.Detail());
    return r;
}

KvActionResult TKvSqlite::ExportCsv(const QString& path, int& count) {
    count = 0;
    if (!Ready("ExportCsv")) {
        SetDetail(QStringLiteral("no notebook is open"));
        return KVR_LOCAL_DB_ERROR;
    }
    TKvDataMigration migration(Connection(), _codec.Key());
    const KvActionResult r = migration.Export(path, count);
    if (r != KVR_SUCCESS) SetDetail(migration.Detail());
    return r;
}

int TKvSqlite::ImportCsv(const QString& path) {
    int count = 0;
    ImportCsv(path, count);
    return count;
}

int TKvSqlite::ExportCsv(const QString& path) {
    int count = 0;
    ExportCsv(path, count);
    return count;
}

// Without a connection, a record key or a config row nothing is coded: an
// empty key would put the records on the wire in clear.
KvActionResult TKvSqlite::GetClientUpdateJsonString(QString& document, KvMemTable* config) {
    document.clear();
    _sync_counts.sent = 0;
    const char* op = "GetClientUpdateJsonString";
    if (!Connection()) return Failure(op, KVR_INVALID_INPUT, QStringLiteral("no notebook is open"));
    if (!_codec.HasKey()) return Failure(op, KVR_INVALID_INPUT, QStringLiteral("no record key is set"));
    if (!config) return Failure(op, KVR_INVALID_INPUT, QStringLiteral("no configuration row"));
    TKvDataSync exchange(Connection(), _codec.Key());
    const KvActionResult r = exchange.GetClientUpdateJsonString(document, *config);
    _sync_counts.sent = exchange.Counts().sent;
    if (r != KVR_SUCCESS) {
        document.clear();
        return Failure(op, r, exchange.Detail());
    }
    return r;
}

KvActionResult TKvSqlite::SetServerUpdateJsonString(const QByteArray& answer, qint64& syncedAt) {
    syncedAt = 0;
    _sync_counts.received = _sync_counts.conflicts = 0;
    const char* op = "SetServerUpdateJsonString";
    if (!Connection()) return Failure(op, KVR_INVALID_INPUT, QStringLiteral("no notebook is open"));
    if (!_codec.HasKey()) return Failure(op, KVR_INVALID_INPUT, QStringLiteral("no record key is set"));
    TKvDataSync exchange(Connection(), _codec.Key());
    const KvActionResult r = exchange.SetServerUpdateJsonString(answer, syncedAt, _conflicted_text);
    _sync_counts.received = exchange.Counts().received;
    _sync_counts.conflicts = exchange.Counts().conflicts;
    if (r != KVR_SUCCESS) {
        syncedAt = 0;
        return Failure(op, r, exchange.Detail());
    }
    return r;
}
