// TKvDataConfig: the open notebook's configuration document, master password
// and service sign-in state, published in the configuration row
// (FDMemTableConfig).
//
// The document is stored encrypted under the configuration key (a digest of
// the configuration salt and the master password) and carries a fixed
// marker that proves the key was right. Invariants:
// - the in-memory key (_password), the mask in the row and the record key
//   change only after the file holds the matching configuration, so memory
//   and file never disagree about a key;
// - nothing is saved before a successful Load, nor after a failed one;
// - the document, the master password, keys and the token never reach the log.
#pragma once

#include <QByteArray>
#include <QString>

#include "storage/KvActionResult.h"
#include "storage/KvStorageTypes.h"

class KvMemTable;
class TKvSqlite;

enum KvServerLoginState : int {
    KvServerUnLogin = 0,
    KvServerLogined = 1,
    KvServerLoginedAndSelectedNotebook = 2,
};

class TKvDataConfig {
public:
    TKvDataConfig();
    void Bind(KvMemTable* config);
    void SetDbHelper(TKvSqlite* db);

    // The stored form of a new notebook's document (no master password, a
    // new client record key). Needs no open notebook.
    static QString GetInitConfigString();

    KvActionResult Load(const QString& path, const QString& password);
    // Forgets the open notebook: disconnected, no record key, nothing to
    // save, db_opened false. For a notebook that opened but cannot be used.
    void Unload();
    // Writes the document built from the row; mode as TKvSqlite::ConfigSave.
    // Returns the write's result (callers that need no result ignore it).
    KvActionResult Save(int mode = kvSaveDocument, const QString& mask = QString());
    KvActionResult UpdateDbPassword(const QString& oldPassword, const QString& newPassword);

    KvServerLoginState GetServerLoginState();
    bool IsNeedGetSyncFlag();
    KvActionResult Login(qint64 userId, const QString& token, const QString& nickname, QString& message);
    void Logout();
    void RenewUserInfo(qint64 userId, const QString& nickname, const QString& token);
    void RemoveLoginInfo(bool all);
    KvActionResult OnOpoenNotebook(const QString& token, const QString& mask, const QString& notebookTitle,
                                   const QString& notebookUuid, qint64 notebookId);

    void SetSyncFlag(bool changed);
    void SetRecordsNumber(qint64 count);

    QString GetKvToken() const;
    QString GetNickname() const;
    QString GetPath() const;
    QString GetName() const;
    qint64 GetNotebookId() const;
    qint64 GetSyncedAt() const;
    bool IsEncrypted() const { return _db_encrypted; }
    bool IsAvailable() const { return _available; }

    KvActionResult GetClientUpdateJsonString(QString& document);
    KvActionResult SetServerUpdateJsonString(const QByteArray& answer);

    // The configuration key of a master password (salt + password, digested).
    static QString GetConfigKey(const QString& password);

private:
    void ForgetNotebook();
    void ResetConfigRow();
    bool IsSameUser(qint64 userId);
    KvActionResult RenewConfig(const QString& token, const QString& mask, const QString& title, const QString& uuid,
                               qint64 notebookId);
    // Stores the time of a completed exchange; a failed save leaves the row's
    // time as the file has it.
    KvActionResult SetSyncedAt(qint64 time);
    // The encrypted document of the row's current values under the given key.
    QString BuildStoredDocument(const QString& configKey) const;
    KvActionResult Fail(KvActionResult code);

    QString _password;
    bool _available = false;
    bool _db_encrypted = false;
    KvMemTable* _dataset_ui = nullptr;
    TKvSqlite* _db = nullptr;
};
