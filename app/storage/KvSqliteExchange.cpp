// TKvSqlite, exchange side: the factory calls through which CSV import and
// export and the sync exchange reach the open notebook. Each call makes its
// exchange object on the open connection and the record key, runs it and
// frees it, and a failure leaves its detail on the store for the front
// end. The sync exchange is not part of this build yet: its two calls
// report KVR_UNKNOWN_ERROR and change nothing, rather than pretend to work.
#include "shell/KvLog.h"
#include "storage/KvDataMigration.h"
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

// The sync exchange is not part of this build yet; callers get a failure
// and the notebook stays as it is.
KvActionResult TKvSqlite::GetClientUpdateJsonString(QString& document, KvMemTable* /*config*/) {
    document.clear();
    KvLog::Log(QStringLiteral("GetClientUpdateJsonString is not available in this build"));
    return KVR_UNKNOWN_ERROR;
}

KvActionResult TKvSqlite::SetServerUpdateJsonString(const QString& /*document*/, qint64& syncedAt) {
    syncedAt = 0;
    KvLog::Log(QStringLiteral("SetServerUpdateJsonString is not available in this build"));
    return KVR_UNKNOWN_ERROR;
}
