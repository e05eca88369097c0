// TKvSqlite, exchange side: the factory calls through which CSV import and
// export and the sync exchange reach the open notebook. Each call makes its
// exchange object on the open connection and the record key, runs it and
// frees it. An exchange whose code is not part of this build reports
// failure (a count of 0, or KVR_UNKNOWN_ERROR) instead of pretending to work.
#include "shell/KvLog.h"
#include "storage/KvSqlite.h"

#if __has_include("storage/KvDataMigration.h")
#include "storage/KvDataMigration.h"
#define KV_HAVE_CSV 1
#endif

int TKvSqlite::ImportCsv(const QString& path) {
    int count = 0;
#ifdef KV_HAVE_CSV
    if (!Ready("ImportCsv")) return 0;
    TKvDataMigration migration(Connection(), _record_key);
    migration.Import(path, count);
#else
    KvLog::Log(QStringLiteral("ImportCsv is not available in this build: ") + path);
#endif
    return count;
}

int TKvSqlite::ExportCsv(const QString& path) {
    int count = 0;
#ifdef KV_HAVE_CSV
    if (!Ready("ExportCsv")) return 0;
    TKvDataMigration migration(Connection(), _record_key);
    migration.Export(path, count);
#else
    KvLog::Log(QStringLiteral("ExportCsv is not available in this build: ") + path);
#endif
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
