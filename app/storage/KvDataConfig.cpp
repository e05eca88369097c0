// TKvDataConfig: opening a notebook, its configuration document, the master
// password and the service sign-in state. See the header for the invariants.
//
// The document is compact JSON with members in a fixed order (nlohmann's
// ordered_json); a member that is missing or of another type reads as its
// initial value, except the client record key mask, without which no record
// could be read, so such a document counts as unreadable.
#include "storage/KvDataConfig.h"

#include <nlohmann/json.hpp>

#include "shell/KvEncryptApi.h"
#include "shell/KvGlobal.h"
#include "shell/KvLog.h"
#include "storage/KvMemTable.h"
#include "storage/KvSchema.h"
#include "storage/KvSqlite.h"
#include "storage/KvStorageSettings.h"
#include "storage/KvStorageTypes.h"

using ojson = nlohmann::ordered_json;

namespace {

const QString kNotInitialized = QStringLiteral("The database config has not been initilazed!");
// A record key is 43 characters of base64url (256 bits); the library gives
// the empty text for a mask it cannot read.
constexpr qsizetype kRecordKeyLength = 43;
// Older configuration documents keep the marker under this member.
const char* const kOldMarkerMember = "checksum";

// The configuration document's members carry the configuration row's field
// names (KvField).
std::string Member(KvField::N name) { return std::string(name.data(), static_cast<size_t>(name.size())); }

qint64 JsonInt(const ojson& j, KvField::N key) {
    const auto it = j.find(Member(key));
    return it != j.end() && it->is_number_integer() ? it->get<qint64>() : 0;
}

QString JsonText(const ojson& j, KvField::N key) {
    const auto it = j.find(Member(key));
    return it != j.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

ojson BuildDocument(qint64 syncedAt, qint64 synced, qint64 userId, qint64 notebookId, const QString& uuid,
                    const QString& session, const QString& token, const QString& title, const QString& nickname,
                    const QString& marker) {
    ojson j = ojson::object();
    j[Member(KvField::SyncedAt)] = syncedAt;
    j[Member(KvField::Synced)] = synced;
    j[Member(KvField::UserId)] = userId;
    j[Member(KvField::NotebookId)] = notebookId;
    j[Member(KvField::NotebookUuid)] = uuid.toStdString();
    j[Member(KvField::Kvsession)] = session.toStdString();
    j[Member(KvField::Kvtoken)] = token.toStdString();
    j[Member(KvField::NotebookTitle)] = title.toStdString();
    j[Member(KvField::Nickname)] = nickname.toStdString();
    j[Member(KvField::BlockChecksum)] = marker.toStdString();
    return j;
}

}  // namespace

TKvDataConfig::TKvDataConfig() = default;

void TKvDataConfig::Bind(KvMemTable* config) { _dataset_ui = config; }

void TKvDataConfig::SetDbHelper(TKvSqlite* db) { _db = db; }

QString TKvDataConfig::GetConfigKey(const QString& password) {
    return KvEncrypt::GetMd5(QString::fromLatin1(KvStorageSettings::kConfigSalt) + password);
}

QString TKvDataConfig::GetInitConfigString() {
    const ojson j = BuildDocument(0, 0, 0, 0, QString(), KvEncrypt::CreateClientRecordKeyMask(), QString(), QString(),
                                  QString(), QString::fromLatin1(KvStorageSettings::kConfigMarker));
    return KvEncrypt::EncodeRecordContent(QString::fromStdString(j.dump()), GetConfigKey(QString()), true, true);
}

// --- the configuration row ------------------------------------------------

namespace {
QString Text(KvMemTable* t, KvField::N f) { return t ? t->AsString(f) : QString(); }
qint64 Int(KvMemTable* t, KvField::N f) { return t ? t->AsInt(f) : 0; }
void Put(KvMemTable* t, KvField::N f, const QVariant& v) {
    if (t) t->SetValue(f, v);
}
}  // namespace

void TKvDataConfig::ResetConfigRow() {
    if (!_dataset_ui) return;
    _dataset_ui->EmptyDataSet();
    _dataset_ui->Append();
    _dataset_ui->Post();
}

QString TKvDataConfig::BuildStoredDocument(const QString& configKey) const {
    KvMemTable* t = _dataset_ui;
    const ojson j = BuildDocument(Int(t, KvField::SyncedAt), Int(t, KvField::Synced), Int(t, KvField::UserId), Int(t, KvField::NotebookId),
                                  Text(t, KvField::NotebookUuid), Text(t, KvField::Kvsession), Text(t, KvField::Kvtoken),
                                  Text(t, KvField::NotebookTitle), Text(t, KvField::Nickname), Text(t, KvField::BlockChecksum));
    return KvEncrypt::EncodeRecordContent(QString::fromStdString(j.dump()), configKey, true, true);
}

// --- opening --------------------------------------------------------------

KvActionResult TKvDataConfig::Fail(KvActionResult code) {
    // Nothing of a notebook that did not open may stay usable: no connection,
    // no record key, no configuration to save.
    _available = false;
    if (_db) {
        _db->DbClose();
        _db->SetRecordKey(QString());
    }
    return code;
}

void TKvDataConfig::Unload() {
    Fail(KVR_SUCCESS);
    if (_dataset_ui && !_dataset_ui->IsEmpty()) Put(_dataset_ui, KvField::DbOpened, false);
}

KvActionResult TKvDataConfig::Load(const QString& path, const QString& password) {
    _available = false;
    if (_dataset_ui) {
        _dataset_ui->Open();
        if (!_dataset_ui->IsEmpty()) Put(_dataset_ui, KvField::DbOpened, false);
    }
    if (!_db) {
        KvLog::Log(kNotInitialized);
        return KVR_LOCAL_DB_ERROR;
    }
    KvActionResult r = _db->DbConnect(path, password);
    if (r != KVR_SUCCESS) return Fail(r);
    int version = 0, synced = 0;
    qint64 created = 0;
    QString mask, stored;
    // Reading only, up to here: nothing is written to a file before its
    // configuration proved it a notebook of this version.
    r = _db->ConfigLoad(version, created, synced, mask, stored);
    if (r != KVR_SUCCESS) return Fail(r);
    auto refuse = [&](KvActionResult code, const QString& why) {
        _db->SetDetail(path + QStringLiteral(": ") + why);
        KvLog::Log(QStringLiteral("Load refused: ") + why);
        return Fail(code);
    };
    if (version != KvSchema::kDbVersion)
        return refuse(KVR_INVALID_DB_VERSION,
                      QStringLiteral("the notebook has version %1; this program opens version %2")
                          .arg(version)
                          .arg(KvSchema::kDbVersion));
    if (!mask.isEmpty() && !KvEncrypt::CheckPasswordWithMask(password, mask))
        return refuse(KVR_INVALID_PWD, QStringLiteral("the password does not open this notebook"));
    const QString key = GetConfigKey(password);
    const QString text = KvEncrypt::EncodeRecordContent(stored, key, false, true);
    if (text.isEmpty()) {
        // With the right password (a mask that took it, or no password on
        // either side) a document that does not decode is damage.
        if (!mask.isEmpty() || password.isEmpty())
            return refuse(KVR_LOCAL_DB_ERROR, QStringLiteral("the configuration document does not decode"));
        return refuse(KVR_INVALID_PWD, QStringLiteral("the password does not open this notebook"));
    }

    const ojson j = ojson::parse(text.toStdString(), nullptr, false);
    if (j.is_discarded() || !j.is_object())
        return refuse(KVR_INVALID_DB_VERSION, QStringLiteral("the configuration document is not readable"));
    const std::string marked = Member(KvField::BlockChecksum);
    const auto marker = j.find(j.contains(marked) ? marked : std::string(kOldMarkerMember));
    if (marker == j.end() || !marker->is_string() || marker->get<std::string>() != KvStorageSettings::kConfigMarker)
        return refuse(KVR_INVALID_DB_VERSION, QStringLiteral("the configuration document lacks its marker"));
    const QString session = JsonText(j, KvField::Kvsession);
    const QString recordKey = session.isEmpty() ? QString() : KvEncrypt::GetClientRecordKeyFromMask(session);
    if (recordKey.isEmpty())
        return refuse(KVR_INVALID_DB_VERSION, QStringLiteral("the record key in the configuration does not decode"));
    r = _db->UpgradeSchema();
    if (r != KVR_SUCCESS) return Fail(r);

    _available = true;
    _password = key;
    if (_dataset_ui) {
        _dataset_ui->DisableControls();
        ResetConfigRow();
        _dataset_ui->Edit();
        Put(_dataset_ui, KvField::DbVer, version);
        Put(_dataset_ui, KvField::DbOpened, true);
        Put(_dataset_ui, KvField::CreatedAt, created);
        Put(_dataset_ui, KvField::Synced, synced);
        Put(_dataset_ui, KvField::DbPasswordChecksum, mask);
        Put(_dataset_ui, KvField::DbName, KvGlobal::ExtractFileTitle(path));
        Put(_dataset_ui, KvField::DbPath, path);
        Put(_dataset_ui, KvField::SyncedAt, JsonInt(j, KvField::SyncedAt));
        Put(_dataset_ui, KvField::UserId, JsonInt(j, KvField::UserId));
        Put(_dataset_ui, KvField::NotebookId, JsonInt(j, KvField::NotebookId));
        Put(_dataset_ui, KvField::NotebookUuid, JsonText(j, KvField::NotebookUuid));
        Put(_dataset_ui, KvField::Kvsession, session);
        Put(_dataset_ui, KvField::Kvtoken, JsonText(j, KvField::Kvtoken));
        Put(_dataset_ui, KvField::NotebookTitle, JsonText(j, KvField::NotebookTitle));
        Put(_dataset_ui, KvField::Nickname, JsonText(j, KvField::Nickname));
        Put(_dataset_ui, KvField::BlockChecksum, QString::fromStdString(marker->get<std::string>()));
        _dataset_ui->Post();
        _dataset_ui->EnableControls();
    }
    KvLog::Log(QStringLiteral("load synced : %1").arg(synced));
    KvLog::Log(QStringLiteral("load to_sync : %1").arg(synced == 0 ? "true" : "false"));
    _db->SetRecordKey(recordKey);
    _db_encrypted = !password.isEmpty();
    return KVR_SUCCESS;
}

// --- saving and the master password -----------------------------------------

KvActionResult TKvDataConfig::Save(int mode, const QString& mask) {
    if (!_available || !_db) {
        KvLog::Log(kNotInitialized);
        if (_db) _db->SetDetail(kNotInitialized);
        return KVR_LOCAL_DB_ERROR;
    }
    const QString document = BuildStoredDocument(_password);
    if (document.isEmpty())
        return _db->Failure("ConfigSave", KVR_LOCAL_DB_ERROR, QStringLiteral("the configuration could not be encoded"));
    KvLog::Log(QStringLiteral("Save config, mode : %1").arg(mode));
    return _db->ConfigSave(document, mode, mask);
}

KvActionResult TKvDataConfig::UpdateDbPassword(const QString& oldPassword, const QString& newPassword) {
    KvLog::Log(QStringLiteral("UpdateDbPassword entry"));
    if (!_available || !_db) return KVR_LOCAL_DB_ERROR;
    _db->SetDetail(QString());  // a wrong old password gives none of its own
    const QString currentMask = Text(_dataset_ui, KvField::DbPasswordChecksum);
    if (!currentMask.isEmpty() && !KvEncrypt::CheckPasswordWithMask(oldPassword, currentMask)) return KVR_INVALID_PWD;
    if (oldPassword == newPassword) return KVR_SUCCESS;
    const QString key = GetConfigKey(newPassword);
    const QString mask = newPassword.isEmpty() ? QString() : KvEncrypt::CreatePasswordMask(newPassword);
    if (!newPassword.isEmpty() && mask.isEmpty()) return KVR_UNKNOWN_ERROR;
    const QString document = BuildStoredDocument(key);
    if (document.isEmpty()) return KVR_LOCAL_DB_ERROR;
    // Memory follows the file: only a written row changes key and mask.
    const KvActionResult saved = _db->ConfigSave(document, kvSaveDocumentAndMask, mask);
    if (saved != KVR_SUCCESS) return saved;
    _password = key;
    Put(_dataset_ui, KvField::DbPasswordChecksum, mask);
    _db_encrypted = !mask.isEmpty();
    return KVR_SUCCESS;
}

// --- sign-in state ------------------------------------------------------------

KvServerLoginState TKvDataConfig::GetServerLoginState() {
    KvServerLoginState state = KvServerUnLogin;
    if (Text(_dataset_ui, KvField::Kvtoken).size() > 100)
        state = Int(_dataset_ui, KvField::NotebookId) >= 1 ? KvServerLoginedAndSelectedNotebook : KvServerLogined;
    KvLog::Log(QStringLiteral("GetServerLoginState result : %1").arg(static_cast<int>(state)));
    return state;
}

bool TKvDataConfig::IsNeedGetSyncFlag() {
    const qint64 synced = Int(_dataset_ui, KvField::Synced);
    KvLog::Log(QStringLiteral("IsNeedGetSyncFlag  synced: %1").arg(synced));
    return synced == 1 && GetServerLoginState() == KvServerLoginedAndSelectedNotebook;
}

bool TKvDataConfig::IsSameUser(qint64 userId) {
    const qint64 stored = Int(_dataset_ui, KvField::UserId);
    KvLog::Log(QStringLiteral("IsSameUser entry , id : %1 , the id from db : %2").arg(userId).arg(stored));
    return stored < 1 || stored == userId;
}

KvActionResult TKvDataConfig::Login(qint64 userId, const QString& token, const QString& nickname, QString& message) {
    if (!IsSameUser(userId)) {
        message = QStringLiteral("%1,%2,%3").arg(userId).arg(nickname, token);
        return KVR_PROCESS_MESSAGE;
    }
    Put(_dataset_ui, KvField::UserId, userId);
    Put(_dataset_ui, KvField::Kvtoken, token);
    Put(_dataset_ui, KvField::Nickname, nickname);
    Save(kvSaveDocument);
    const qint64 notebookId = Int(_dataset_ui, KvField::NotebookId);
    if (notebookId < 1) return KVR_SELECT_NOTEBOOK;
    message = QString::number(notebookId);
    return KVR_OPEN_NOTEBOOK;
}

void TKvDataConfig::Logout() {
    Put(_dataset_ui, KvField::Kvtoken, QString());
    KvLog::Log(QStringLiteral("Logout user id : %1").arg(Int(_dataset_ui, KvField::UserId)));
    Save(kvSaveDocument);
}

void TKvDataConfig::RenewUserInfo(qint64 userId, const QString& nickname, const QString& token) {
    KvLog::Log(QStringLiteral("RenewUserInfo entry , user id : %1").arg(userId));
    if (_dataset_ui) _dataset_ui->DisableControls();
    Put(_dataset_ui, KvField::UserId, userId);
    Put(_dataset_ui, KvField::Nickname, nickname);
    Put(_dataset_ui, KvField::Kvtoken, token);
    ForgetNotebook();
    if (_dataset_ui) _dataset_ui->EnableControls();
    Save(kvSaveForgetService);
}

// Clears the service notebook binding and its sync state in the config row.
void TKvDataConfig::ForgetNotebook() {
    Put(_dataset_ui, KvField::NotebookId, 0);
    Put(_dataset_ui, KvField::SyncedAt, 0);
    Put(_dataset_ui, KvField::Synced, 0);
    Put(_dataset_ui, KvField::NotebookTitle, QString());
    Put(_dataset_ui, KvField::NotebookUuid, QString());
}

void TKvDataConfig::RemoveLoginInfo(bool all) {
    KvLog::Log(QStringLiteral("RemoveLoginInfo entry"));
    if (_dataset_ui) _dataset_ui->DisableControls();
    if (all) {
        Put(_dataset_ui, KvField::UserId, 0);
        Put(_dataset_ui, KvField::Kvtoken, QString());
    }
    ForgetNotebook();
    if (_dataset_ui) _dataset_ui->EnableControls();
    Save(kvSaveForgetService);
}

// --- binding to a service notebook --------------------------------------------

KvActionResult TKvDataConfig::RenewConfig(const QString& token, const QString& mask, const QString& title,
                                          const QString& uuid, qint64 notebookId) {
    KvLog::Log(QStringLiteral("RenewConfig"));
    const QString storedUuid = Text(_dataset_ui, KvField::NotebookUuid);
    if (!storedUuid.isEmpty() && storedUuid != uuid) return KVR_PROCESS_MESSAGE;
    // The service keeps the key mask of the first client that synced a
    // notebook; until then (and whenever it sends something that yields no
    // record key) the file keeps its own mask and record key, and the first
    // sync hands that mask to the service. Taking an empty or unreadable mask
    // would re-encode every record under an empty key, i.e. in clear.
    QString keptMask = mask;
    QString newKey = mask.isEmpty() ? QString() : KvEncrypt::GetClientRecordKeyFromMask(mask);
    if (newKey.size() != kRecordKeyLength) {
        if (!mask.isEmpty())
            KvLog::Log(QStringLiteral("RenewConfig: the service notebook's key mask is not readable; "
                                      "the notebook keeps its own"));
        keptMask = Text(_dataset_ui, KvField::Kvsession);
        newKey = _db->GetRecordKey();
        if (newKey.isEmpty() || keptMask.isEmpty()) return KVR_LOCAL_DB_ERROR;
    }
    struct Saved {
        KvField::N field;
        QVariant before;
        QVariant after;
    };
    Saved fields[] = {{KvField::NotebookId, Int(_dataset_ui, KvField::NotebookId), notebookId},
                      {KvField::NotebookTitle, Text(_dataset_ui, KvField::NotebookTitle), title},
                      {KvField::Kvsession, Text(_dataset_ui, KvField::Kvsession), keptMask},
                      {KvField::Kvtoken, Text(_dataset_ui, KvField::Kvtoken), token},
                      {KvField::NotebookUuid, storedUuid, uuid}};
    auto apply = [&](bool after) {
        if (_dataset_ui) _dataset_ui->DisableControls();
        for (const Saved& s : fields) Put(_dataset_ui, s.field, after ? s.after : s.before);
        if (_dataset_ui) _dataset_ui->EnableControls();
    };
    apply(true);
    const QString document = BuildStoredDocument(_password);
    // Re-encoding (when the key differs) and the document go in one
    // transaction: a notebook never has records under one key and its
    // configuration under another.
    const KvActionResult r =
        document.isEmpty() ? KvActionResult{KVR_LOCAL_DB_ERROR} : _db->ConfigSaveWithRecordKey(document, newKey);
    if (r != KVR_SUCCESS) apply(false);
    return r;
}

KvActionResult TKvDataConfig::OnOpoenNotebook(const QString& token, const QString& mask, const QString& notebookTitle,
                                              const QString& notebookUuid, qint64 notebookId) {
    if (!_available || !_db) return KVR_LOCAL_DB_ERROR;
    const QString before = _db->GetRecordKey();
    const KvActionResult r = RenewConfig(token, mask, notebookTitle, notebookUuid, notebookId);
    if (r != KVR_SUCCESS) return r;
    KvLog::Log(QStringLiteral("OnOpoenNotebook: notebook %1 opened, record key %2")
                   .arg(notebookId)
                   .arg(before == _db->GetRecordKey() ? QStringLiteral("kept") : QStringLiteral("changed")));
    return KVR_SUCCESS;
}

// --- sync bookkeeping and getters -----------------------------------------------

void TKvDataConfig::SetSyncFlag(bool changed) { Put(_dataset_ui, KvField::Synced, changed ? 0 : 1); }

void TKvDataConfig::SetRecordsNumber(qint64 count) { Put(_dataset_ui, KvField::RecordsNumber, count); }

KvActionResult TKvDataConfig::SetSyncedAt(qint64 time) {
    const qint64 before = Int(_dataset_ui, KvField::SyncedAt);
    Put(_dataset_ui, KvField::SyncedAt, time);
    Put(_dataset_ui, KvField::Synced, 1);
    const KvActionResult r = Save(kvSaveDocument);
    // The row keeps showing the time the file holds. The records are applied
    // and marked either way; with the old time the next exchange asks the
    // service for the same changes again, which applies them once more.
    if (r != KVR_SUCCESS) Put(_dataset_ui, KvField::SyncedAt, before);
    return r;
}

KvActionResult TKvDataConfig::GetClientUpdateJsonString(QString& document) {
    if (!_db) return KVR_LOCAL_DB_ERROR;
    return _db->GetClientUpdateJsonString(document, _dataset_ui);
}

KvActionResult TKvDataConfig::SetServerUpdateJsonString(const QByteArray& answer) {
    if (!_db) return KVR_LOCAL_DB_ERROR;
    qint64 syncedAt = 0;
    const KvActionResult r = _db->SetServerUpdateJsonString(answer, syncedAt);
    if (r != KVR_SUCCESS) return r;
    const KvActionResult saved = SetSyncedAt(syncedAt);
    if (saved != KVR_SUCCESS)
        _db->SetDetail(QStringLiteral("the changes were applied, but the time of this sync could not be stored: ") +
                       _db->LastDetail());
    return saved;
}

QString TKvDataConfig::GetKvToken() const { return Text(_dataset_ui, KvField::Kvtoken); }
QString TKvDataConfig::GetNickname() const { return Text(_dataset_ui, KvField::Nickname); }
QString TKvDataConfig::GetPath() const { return Text(_dataset_ui, KvField::DbPath); }
QString TKvDataConfig::GetName() const { return Text(_dataset_ui, KvField::DbName); }
qint64 TKvDataConfig::GetNotebookId() const { return Int(_dataset_ui, KvField::NotebookId); }
qint64 TKvDataConfig::GetSyncedAt() const { return Int(_dataset_ui, KvField::SyncedAt); }
