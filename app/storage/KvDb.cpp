// TKvDb: the storage facade; see the header. A notebook that fails to open
// at any step, the first list load included, is left closed, so no later
// call works on a half-open file.
#include "storage/KvDb.h"

#include "storage/KvSqlite.h"

TKvDb::TKvDb()
    : config(std::make_unique<TKvDataConfig>()),
      kvrecord(std::make_unique<TKvDataRecords>()),
      _db(std::make_unique<TKvSqlite>()) {}

TKvDb::~TKvDb() {
    kvrecord.reset();
    config.reset();
    _db.reset();
}

void TKvDb::Bind(KvConnection* connection, KvSqlCommand* createSql, KvMemTable* configTable, KvMemTable* headers,
                 KvMemTable* record, KvMemTable* tags, KvMemTable* backups) {
    _db->Bind(connection, createSql);
    config->Bind(configTable);
    config->SetDbHelper(_db.get());
    kvrecord->Bind(headers, record, tags, backups);
    kvrecord->SetDbHelper(_db.get());
}

void TKvDb::SetUiText(const QString& noTagsText, const QString& conflictText) {
    kvrecord->SetUiText(noTagsText);
    _db->SetUiText(conflictText);
}

KvActionResult TKvDb::CreateDb(const QString& path) {
    // The path is judged before a new record key is made for nothing.
    if (path.isEmpty()) return _db->Failure("CreateDb", KVR_INVALID_PATH, QStringLiteral("no file name was given"));
    return _db->DbCreate(TKvDataConfig::GetInitConfigString(), path);
}

KvActionResult TKvDb::OpenDb(const QString& path, const QString& password) {
    KvActionResult r = config->Load(path, password);
    if (r != KVR_SUCCESS) return r;
    r = LoadData();
    if (r != KVR_SUCCESS) {
        // The file opened but its records cannot be listed: close it rather
        // than leave a notebook that shows nothing and accepts writes.
        config->Unload();
    }
    return r;
}

void TKvDb::CloseDb() { _db->DbClose(); }

KvActionResult TKvDb::LoadData() {
    const KvActionResult r = kvrecord->RecordsLoad();
    if (r == KVR_SUCCESS) RefreshRecordsNumber();
    return r;
}

void TKvDb::SetView(int view, const QString& text) { config->SetRecordsNumber(kvrecord->RecordsSetView(view, text)); }

KvActionResult TKvDb::DoBatch(const QStringList& positions, int operation) {
    const KvActionResult r = kvrecord->RecordsBatch(positions, operation);
    if (r == KVR_SUCCESS) {
        config->SetSyncFlag(true);
        if (operation == 2) RefreshRecordsNumber();
    } else if (r != KVR_INVALID_INPUT) {
        // The list changed before the file refused (a lock held by another
        // program, a full disk): it shows again what is stored, and the
        // failure keeps its detail.
        const QString detail = _db->LastDetail();
        LoadData();
        _db->SetDetail(detail);
    }
    return r;
}

KvActionResult TKvDb::SaveRecord() { return SaveRecord(QStringList()); }

KvActionResult TKvDb::SaveRecord(const QStringList& tags) {
    bool isNew = false;
    KvActionResult r = KVR_SUCCESS;
    if (!kvrecord->Save(isNew, r, tags)) return r;
    if (isNew) RefreshRecordsNumber();
    config->SetSyncFlag(true);
    return r;
}

void TKvDb::RefreshRecordsNumber() { config->SetRecordsNumber(kvrecord->RecordsGetNumber()); }

int TKvDb::ExportCsv(const QString& path) {
    int count = 0;
    ExportCsv(path, count);
    return count;
}

int TKvDb::ImportCsv(const QString& path) {
    int count = 0;
    ImportCsv(path, count);
    return count;
}

KvActionResult TKvDb::ExportCsv(const QString& path, int& count) { return _db->ExportCsv(path, count); }

KvActionResult TKvDb::ImportCsv(const QString& path, int& count) {
    const KvActionResult r = _db->ImportCsv(path, count);
    if (count > 0) {
        LoadData();
        config->SetSyncFlag(true);
    }
    return r;
}

KvActionResult TKvDb::GetClientUpdateJsonString(QString& document) {
    return config->GetClientUpdateJsonString(document);
}

KvActionResult TKvDb::SetServerUpdateJsonString(const QString& document) {
    const KvActionResult r = config->SetServerUpdateJsonString(document);
    if (r != KVR_SUCCESS) return r;
    return LoadData();
}

QString TKvDb::LastDetail() const { return _db->LastDetail(); }
