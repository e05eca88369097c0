// TKvDb: the storage facade; see the header. A notebook that fails to open
// at any step, the first list load included, is left closed, so no later
// call works on a half-open file.
#include "storage/KvDb.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <vector>

#include "storage/KvDataMigration.h"
#include "storage/KvListRow.h"
#include "storage/KvSqlite.h"
#include "storage/KvStorageTypes.h"

TKvDb::TKvDb()
    : config(std::make_unique<TKvDataConfig>()),
      kvrecord(std::make_unique<TKvDataRecords>()),
      _db(std::make_unique<TKvSqlite>()),
      _index(std::make_unique<KvContentIndex>()) {}

TKvDb::~TKvDb() {
    _index.reset();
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
    _db->SetDetail(QString());  // no earlier failure's detail outlives this call
    // The path is judged before a new record key is made for nothing.
    if (path.isEmpty()) return _db->Failure("CreateDb", KVR_INVALID_PATH, QStringLiteral("no file name was given"));
    return _db->DbCreate(TKvDataConfig::GetInitConfigString(), path);
}

KvActionResult TKvDb::OpenDb(const QString& path, const QString& password, KvOpenList list) {
    _db->SetDetail(QString());  // a wrong password gives none of its own
    _index->Drop();
    KvActionResult r = config->Load(path, password);
    if (r != KVR_SUCCESS) return r;
    if (list == KvOpenList::No) {
        // Nothing of an earlier notebook may stay in the list.
        kvrecord->RecordsForget();
        return r;
    }
    r = LoadData();
    if (r != KVR_SUCCESS) {
        // The file opened but its records cannot be listed: close it rather
        // than leave a notebook that shows nothing and accepts writes.
        config->Unload();
    }
    return r;
}

// Closing also drops what the open notebook left in memory: the record key
// and the configuration row's "open" mark, the list and the open record, so
// nothing of a closed (locked) notebook stays readable or looks open.
void TKvDb::CloseDb() {
    _index->Drop();
    kvrecord->Active(false);
    kvrecord->RecordsForget();
    config->Unload();
    _db->DbClose();
}

// A list read again (after a sync answer, or another program's change to
// the file) means records may have changed anywhere: the search index, when
// there is one, is built again too.
KvActionResult TKvDb::LoadData() {
    const KvActionResult r = kvrecord->RecordsLoad();
    if (r == KVR_SUCCESS) {
        RefreshRecordsNumber();
        RebuildIndex();
    }
    return r;
}

KvActionResult TKvDb::ReadList(const KvListQuery& query, const std::function<void(const KvListEntry&)>& each) {
    return _db->HeadersRead(query, each);
}

void TKvDb::SetView(int view, const QString& text) { config->SetRecordsNumber(kvrecord->RecordsSetView(view, text)); }

// The bookkeeping of a stored change: the sync mark, and the count of the
// rows shown. Any change can move a row in or out of the view (unfavouring
// in "Favorites", removing the tag shown), so the count follows every one.
KvActionResult TKvDb::Changed(KvActionResult r) {
    if (r != KVR_SUCCESS) return r;
    config->SetSyncFlag(true);
    RefreshRecordsNumber();
    return r;
}

// A refused batch leaves the list as it was: the file is written first.
KvActionResult TKvDb::DoBatch(const QStringList& positions, int operation) {
    const QList<qint64> ids = operation == kvBatchDelete ? kvrecord->IdsAt(positions) : QList<qint64>();
    const KvActionResult r = Changed(kvrecord->RecordsBatch(positions, operation));
    if (r == KVR_SUCCESS) _index->Remove(ids);
    return r;
}

KvActionResult TKvDb::DoBatchById(const QList<qint64>& ids, int operation) {
    const KvActionResult r = Changed(kvrecord->RecordsBatchById(ids, operation));
    if (r == KVR_SUCCESS && operation == kvBatchDelete) _index->Remove(ids);
    return r;
}

KvActionResult TKvDb::DeleteRecords(const QList<qint64>& ids) { return DoBatchById(ids, kvBatchDelete); }

KvActionResult TKvDb::LocateRecord(qint64 id) { return kvrecord->LocateId(id); }

KvActionResult TKvDb::LoadRecord(qint64 id, const QString& password) { return kvrecord->FetchById(id, password); }

KvActionResult TKvDb::AddTag(qint64 id, const QString& tag) {
    return Reindex(Changed(kvrecord->ChangeTagById(id, tag, true)), {id});
}

KvActionResult TKvDb::RemoveTag(qint64 id, const QString& tag) {
    return Reindex(Changed(kvrecord->ChangeTagById(id, tag, false)), {id});
}

KvActionResult TKvDb::ResetFavorite(qint64 id) { return Changed(kvrecord->ResetFavoriteById(id)); }

KvActionResult TKvDb::UpdateRecordPassword(qint64 id, const QString& oldPassword, const QString& newPassword,
                                           const QString& hint) {
    return Reindex(Changed(kvrecord->UpdateRecordPasswordById(id, oldPassword, newPassword, hint)), {id});
}

KvActionResult TKvDb::GetBackups(qint64 id, int& count) { return kvrecord->GetBackupsById(id, count); }

KvActionResult TKvDb::RestoreFromBackups(qint64 id, qint64 copyId) {
    return Reindex(Changed(kvrecord->RestoreFromBackupsById(id, copyId)), {id});
}

KvActionResult TKvDb::SaveRecord() { return SaveRecord(QStringList()); }

KvActionResult TKvDb::SaveRecord(const QStringList& tags) {
    bool isNew = false;
    KvActionResult r = KVR_SUCCESS;
    if (!kvrecord->Save(isNew, r, tags)) return r;
    return Reindex(Changed(r), {kvrecord->OpenRecordId()});
}

KvActionResult TKvDb::SaveRecordFields(const QStringList& tags) {
    bool isNew = false;
    KvActionResult r = KVR_SUCCESS;
    if (!kvrecord->Save(isNew, r, tags, KvSaveScope::ChangedFields)) return r;
    return Reindex(Changed(r), {kvrecord->OpenRecordId()});
}

void TKvDb::RefreshRecordsNumber() {
    if (kvrecord->ListLoaded()) config->SetRecordsNumber(kvrecord->RecordsGetNumber());
}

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

// The import hands back the rows it committed, so the list shows them
// without reading the file again: a second read could fail (another program
// holding the lock) after the records were stored, leaving a list that
// lacks them behind an import reported as done.
KvActionResult TKvDb::ImportCsv(const QString& path, int& count) {
    std::vector<KvListRow> added;
    const bool listed = kvrecord->ListLoaded();
    const KvActionResult r = _db->ImportCsv(path, count, listed ? &added : nullptr);
    return Imported(r, count, listed, added);
}

KvActionResult TKvDb::ImportRecords(const std::vector<KvImportRecord>& records, const QString& name, int& count) {
    std::vector<KvListRow> added;
    const bool listed = kvrecord->ListLoaded();
    const KvActionResult r = _db->ImportRecords(records, name, count, listed ? &added : nullptr);
    return Imported(r, count, listed, added);
}

// After either import: the new rows join the list and the search index.
KvActionResult TKvDb::Imported(KvActionResult r, int count, bool listed, const std::vector<KvListRow>& added) {
    if (r != KVR_SUCCESS || count == 0) return r;
    if (listed) {
        kvrecord->RecordsAppend(added);
        QList<qint64> ids;
        for (const KvListRow& row : added) ids << row.id;
        Reindex(r, ids);
    } else {
        RebuildIndex();
    }
    return Changed(r);
}

KvActionResult TKvDb::GetClientUpdateJsonString(QString& document) {
    return config->GetClientUpdateJsonString(document);
}

KvActionResult TKvDb::SetServerUpdateJsonString(const QByteArray& answer) {
    const KvActionResult r = config->SetServerUpdateJsonString(answer);
    if (r != KVR_SUCCESS) return r;
    // The list read again builds the search index again with it.
    return LoadData();
}

bool TKvDb::LocatePosition(int position) { return kvrecord->Locate(position); }

void TKvDb::HoldListUpdates() { kvrecord->DisableUi(); }

void TKvDb::ReleaseListUpdates() { kvrecord->EnableUi(); }

void TKvDb::SelectTag(int position, QString& name, QString& tag, QString& countText) {
    kvrecord->SelectTag(position, name, tag, countText);
}

void TKvDb::NewRecord() { kvrecord->Add(); }

KvActionResult TKvDb::FetchRecord(const QString& password) { return kvrecord->Fetch(password); }

void TKvDb::CloseRecord() { kvrecord->Active(false); }

// The master password guards this file only; the service never sees it, so
// changing it leaves the sync mark as it is.
KvActionResult TKvDb::ChangeMasterPassword(const QString& oldPassword, const QString& newPassword) {
    const KvActionResult r = config->UpdateDbPassword(oldPassword, newPassword);
    // The index reads the file under the record key, which may have changed.
    if (r == KVR_SUCCESS) RebuildIndex();
    return r;
}

KvServerLoginState TKvDb::GetServerLoginState() { return config->GetServerLoginState(); }

bool TKvDb::IsNeedGetSyncFlag() { return config->IsNeedGetSyncFlag(); }

KvActionResult TKvDb::Login(qint64 userId, const QString& token, const QString& nickname, QString& message) {
    return config->Login(userId, token, nickname, message);
}

void TKvDb::Logout() { config->Logout(); }

void TKvDb::RenewUserInfo(qint64 userId, const QString& nickname, const QString& token) {
    config->RenewUserInfo(userId, nickname, token);
}

void TKvDb::RemoveLoginInfo(bool all) { config->RemoveLoginInfo(all); }

KvActionResult TKvDb::OnOpenNotebook(const QString& token, const QString& mask, const QString& notebookTitle,
                                     const QString& notebookUuid, qint64 notebookId) {
    return config->OnOpoenNotebook(token, mask, notebookTitle, notebookUuid, notebookId);
}

void TKvDb::MarkServerChanged() { config->SetSyncFlag(true); }

KvActionResult TKvDb::DataVersion(qint64& version) { return _db->DataVersion(version); }

QString TKvDb::LastDetail() const { return _db->LastDetail(); }

KvSyncCounts TKvDb::LastSyncCounts() const { return _db->LastSyncCounts(); }

void TKvDb::StartContentIndex() {
    if (_index->Started() || !_db->IsConnected() || _db->GetRecordKey().isEmpty()) return;
    _index->Start(_db->DbGetPath(), _db->GetRecordKey());
}

KvActionResult TKvDb::SearchContent(const QString& query, KvSearchResult& result) {
    result = KvSearchResult();
    if (!_db->IsConnected())
        return _db->Failure("SearchContent", KVR_LOCAL_DB_ERROR, QStringLiteral("no notebook is open"));
    if (KvSearchTerms(query).empty())
        return _db->Failure("SearchContent", KVR_INVALID_INPUT, QStringLiteral("no search terms were given"));
    StartContentIndex();
    // Records stored by a path that did not hand their ids on (an importer)
    // have ids above any the index holds: they are read before the search.
    if (_index->WaitReady() == KVR_SUCCESS) {
        try {
            QList<qint64> added;
            SQLite::Statement q(*_db->Connection(), "SELECT id FROM records WHERE id > ?;");
            q.bind(1, static_cast<int64_t>(_index->HighestId()));
            while (q.executeStep()) added << q.getColumn(0).getInt64();
            if (!added.isEmpty()) _index->Refresh(added);
        } catch (const std::exception& e) {
            return _db->Failure("SearchContent", e);
        }
    }
    const KvActionResult r = _index->Search(query, result);
    if (r != KVR_SUCCESS)
        return _db->Failure("SearchContent", r,
                            QStringLiteral("the records of %1 could not be read").arg(_db->DbGetPath()));
    return r;
}

void TKvDb::ShowSearchHits(const KvSearchResult& result) {
    QSet<qint64> ids;
    for (const KvSearchHit& hit : result.hits) ids.insert(hit.id);
    config->SetRecordsNumber(kvrecord->RecordsShowIds(ids));
}

KvActionResult TKvDb::Reindex(KvActionResult r, const QList<qint64>& ids) {
    if (r != KVR_SUCCESS || !_index->Started()) return r;
    // The change is stored; an index that could not follow it is built
    // again rather than left answering from the old text.
    if (_index->Refresh(ids) != KVR_SUCCESS) RebuildIndex();
    return r;
}

void TKvDb::RebuildIndex() {
    if (!_index->Started()) return;
    _index->Drop();
    StartContentIndex();
}
