// TKvSqlite, record side: open, save, list, delete, tag, lock, batch and
// history operations on records.
//
// Column encodings: title, url, tags and hint are title codes under the
// record key; doc (compressed), url_account and url_password are content
// codes under the content key (the record password when the record has one,
// else the record key). A history copy is under the content key its mask
// names: a password change carries the copies under the record's present
// mask to the new key, and a copy with a mask is never decoded without its
// password. Every write sets the record's and the notebook's
// synced mark to 0 in the same transaction. The record digest changes only
// after a save has reached the file, so a failed save is retried in full.
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <sqlite3.h>

#include <QDateTime>
#include <algorithm>
#include <stdexcept>
#include <vector>

#include "shell/KvClock.h"
#include "shell/KvEncryptApi.h"
#include "shell/KvGlobal.h"
#include "shell/KvLog.h"
#include "storage/KvConnection.h"
#include "storage/KvHeaderLoader.h"
#include "storage/KvMemTable.h"
#include "storage/KvSqlite.h"

namespace {

QString Utf8(const SQLite::Column& c) { return QString::fromUtf8(c.getText()); }
std::string Std(const QString& s) { return s.toStdString(); }
qint64 Now() { return KvClock::Now(); }

QString TitleCode(const QString& text, const QString& key, bool encode) {
    return text.isEmpty() ? QString() : KvEncrypt::EncodeRecordTitle(text, key, encode);
}
QString ContentCode(const QString& text, const QString& key, bool encode, bool compressed) {
    return text.isEmpty() ? QString() : KvEncrypt::EncodeRecordContent(text, key, encode, compressed);
}

// Decodes a content code and refuses to turn a stored value into nothing:
// re-encoding that nothing would destroy the value for good.
QString DecodeKept(const QString& code, const QString& key, bool compressed) {
    const QString plain = ContentCode(code, key, false, compressed);
    if (!code.isEmpty() && plain.isEmpty()) throw std::runtime_error("a stored field does not decode");
    return plain;
}

QString Digest(const QString& doc, const QString& url, const QString& account, const QString& password) {
    return KvEncrypt::GetMd5(doc + url + account + password);
}

// The copy is stamped with the program's clock (?2), like every other time
// storage writes, so that its order can be tested without waiting.
const char* kBackupCopy =
    "INSERT INTO record_backups (rid, created_at, title, url, password_tip, url_account, url_password, doc, "
    "password_checksum) "
    "SELECT r.id AS rid,?2,r.title,r.url,r.password_tip,r.url_account,r.url_password,r.doc,r.password_checksum "
    "FROM records r WHERE r.id = ?1;";

// Keeps the six newest copies; copies of one second are ordered by id.
const char* kBackupPrune =
    "DELETE FROM record_backups WHERE rid = ?1 AND id NOT IN "
    "(SELECT id FROM record_backups WHERE rid = ?1 ORDER BY created_at DESC, id DESC LIMIT 6);";

void ExecWithId(SQLite::Database& db, const char* sql, qint64 id) {
    SQLite::Statement s(db, sql);
    s.bind(1, static_cast<int64_t>(id));
    s.exec();
}

void CopyToHistory(SQLite::Database& db, qint64 id, qint64 now) {
    SQLite::Statement s(db, kBackupCopy);
    s.bind(1, static_cast<int64_t>(id));
    s.bind(2, static_cast<int64_t>(now));
    s.exec();
}

}  // namespace

KvActionResult TKvSqlite::RecordLoad(qint64 id, KvMemTable* record, const QString& password) {
    if (!record) return KVR_INVALID_INPUT;
    if (!Ready("RecordLoad")) return KVR_LOCAL_DB_ERROR;
    KvLog::Log(QStringLiteral("Load record with id : %1").arg(id));
    SQLite::Database& db = _connection->Db();
    try {
        QString doc, url, account, accountPassword, mask;
        {
            SQLite::Statement q(
                db, "SELECT doc,url,url_account,url_password, password_checksum FROM records WHERE id = ? LIMIT 1;");
            q.bind(1, static_cast<int64_t>(id));
            if (!q.executeStep()) return KVR_LOCAL_DB_ERROR;
            doc = Utf8(q.getColumn(0));
            url = Utf8(q.getColumn(1));
            account = Utf8(q.getColumn(2));
            accountPassword = Utf8(q.getColumn(3));
            mask = Utf8(q.getColumn(4));
        }
        QString contentKey = _record_key;
        QString given;
        if (!mask.isEmpty()) {
            if (!KvEncrypt::CheckPasswordWithMask(password, mask)) return KVR_INVALID_PWD;
            contentKey = password;
            given = password;
        }
        url = TitleCode(url, _record_key, false);
        doc = ContentCode(doc, contentKey, false, true);
        account = ContentCode(account, contentKey, false, false);
        accountPassword = ContentCode(accountPassword, contentKey, false, false);

        record->Open();
        if (record->IsEmpty())
            record->Append();
        else
            record->Edit();
        record->SetValue(QStringLiteral("url"), url);
        record->SetValue(QStringLiteral("doc"), doc);
        record->SetValue(QStringLiteral("url_account"), account);
        record->SetValue(QStringLiteral("url_password"), accountPassword);
        record->SetValue(QStringLiteral("password"), given);
        record->SetValue(QStringLiteral("id"), id);
        _record_md5 = Digest(doc, url, account, accountPassword);
    } catch (const std::exception& e) {
        KvLog::Log(QStringLiteral("RecordLoad excpetion occures : ") + QString::fromUtf8(e.what()));
        return KVR_LOCAL_DB_ERROR;
    }
    try {
        SQLite::Statement u(db, "UPDATE records SET visited_at=? WHERE id=?;");
        u.bind(1, static_cast<int64_t>(Now()));
        u.bind(2, static_cast<int64_t>(id));
        u.exec();
    } catch (const std::exception& e) {
        KvLog::Log(QStringLiteral("Update visited_at excpetion occures : ") + QString::fromUtf8(e.what()));
    }
    return KVR_SUCCESS;
}

KvActionResult TKvSqlite::RecordSave(KvMemTable* record) {
    if (!record) return KVR_INVALID_INPUT;
    record->Post();
    const qint64 id = record->AsInt(QStringLiteral("id"));
    const QString password = record->AsString(QStringLiteral("password"));
    const QString doc = record->AsString(QStringLiteral("doc"));
    const QString url = record->AsString(QStringLiteral("url"));
    const QString account = record->AsString(QStringLiteral("url_account"));
    const QString accountPassword = record->AsString(QStringLiteral("url_password"));
    if (!Ready("RecordSave")) return KVR_LOCAL_DB_ERROR;
    QString digest;
    try {
        digest = Digest(doc, url, account, accountPassword);
    } catch (const std::exception& e) {
        KvLog::Log(QStringLiteral("RecordSave excpetion occures : ") + QString::fromUtf8(e.what()));
        return KVR_LOCAL_DB_ERROR;
    }
    if (digest == _record_md5) return KVR_NO_CHANGE;
    if (doc.isEmpty()) return KVR_INVALID_INPUT;
    const QString contentKey = password.isEmpty() ? _record_key : password;
    KvLog::Log(QStringLiteral("Save record begins, id : %1").arg(id));
    const qint64 now = Now();
    if (id < 1) {
        qint64 newId = 0;
        try {
            const std::string title = Std(TitleCode(KvEncrypt::GetTitleFromDoc(doc), _record_key, true));
            SQLite::Database& db = _connection->Db();
            SQLite::Transaction t(db);
            db.exec("UPDATE config SET synced=0;");
            SQLite::Statement ins(db,
                                  "INSERT INTO records (title,url,doc,url_account,url_password,created_at,visited_at) "
                                  "VALUES (?,?,?,?,?,?,?);");
            ins.bind(1, title);
            ins.bind(2, Std(TitleCode(url, _record_key, true)));
            ins.bind(3, Std(ContentCode(doc, contentKey, true, true)));
            ins.bind(4, Std(ContentCode(account, contentKey, true, false)));
            ins.bind(5, Std(ContentCode(accountPassword, contentKey, true, false)));
            ins.bind(6, static_cast<int64_t>(now));
            ins.bind(7, static_cast<int64_t>(now));
            ins.exec();
            newId = db.getLastInsertRowid();
            CopyToHistory(db, newId, now);
            t.commit();
        } catch (const std::exception& e) {
            KvLog::Log(QStringLiteral("KvInsertRecord excpetion occures : ") + QString::fromUtf8(e.what()));
            return KVR_LOCAL_DB_ERROR;
        }
        KvLog::Log(QStringLiteral("KvInsertRecord get id : %1").arg(newId));
        record->SetValue(QStringLiteral("id"), newId);
        _record_md5 = digest;
        return KVR_SUCCESS;
    }
    const KvActionResult r = _ExecSql("RecordSave", [&](SQLite::Database& db) {
        SQLite::Statement u(db,
                            "UPDATE records SET synced=0,doc=?,url_account=?,url_password=?,url=?,title=?,"
                            "visited_at=? WHERE id=?;");
        u.bind(1, Std(ContentCode(doc, contentKey, true, true)));
        u.bind(2, Std(ContentCode(account, contentKey, true, false)));
        u.bind(3, Std(ContentCode(accountPassword, contentKey, true, false)));
        u.bind(4, Std(TitleCode(url, _record_key, true)));
        u.bind(5, Std(TitleCode(KvEncrypt::GetTitleFromDoc(doc), _record_key, true)));
        u.bind(6, static_cast<int64_t>(now));
        u.bind(7, static_cast<int64_t>(id));
        // A record deleted meanwhile must not be reported as saved.
        if (u.exec() < 1) throw std::runtime_error("the record no longer exists");
        CopyToHistory(db, id, now);
        ExecWithId(db, kBackupPrune, id);
    });
    if (r == KVR_SUCCESS) _record_md5 = digest;
    return r;
}

KvActionResult TKvSqlite::HeadersLoad(KvMemTable* headers) {
    if (!headers) return KVR_INVALID_INPUT;
    if (!Ready("HeadersLoad")) return KVR_LOCAL_DB_ERROR;
    try {
        // Served by records_idx_list alone: no document page is read. The C
        // interface reads the columns without a wrapper object per value.
        sqlite3* db = _connection->Db().getHandle();
        struct Stmt {
            sqlite3_stmt* p = nullptr;
            ~Stmt() { sqlite3_finalize(p); }
        } stmt;
        int rc = sqlite3_prepare_v2(db,
                                    "SELECT id,title,url,tags,password_checksum,password_tip,favorited,created_at,"
                                    "visited_at FROM records ORDER BY created_at DESC, id DESC;",
                                    -1, &stmt.p, nullptr);
        if (rc != SQLITE_OK) throw SQLite::Exception(db, rc);
        KvHeaderLoader loader(_record_key, *headers);
        rc = sqlite3_step(stmt.p);
        // Once the query reads, the old rows are freed before the new ones
        // are read and decoded. Should reading fail later on, the list stays
        // empty and the failure is reported.
        headers->DisableControls();
        struct Release {
            KvMemTable* t;
            ~Release() { t->EnableControls(); }
        } release{headers};
        if (rc == SQLITE_ROW) headers->EmptyDataSet();
        for (; rc == SQLITE_ROW; rc = sqlite3_step(stmt.p)) loader.Add(stmt.p);
        if (rc != SQLITE_DONE) throw SQLite::Exception(db, rc);
        headers->EmptyDataSet();
        headers->AppendRows(loader.Finish());
        return KVR_SUCCESS;
    } catch (const std::exception& e) {
        KvLog::Log(QStringLiteral("Excpetion occures : ") + QString::fromUtf8(e.what()));
        return KVR_LOCAL_DB_ERROR;
    }
}

KvActionResult TKvSqlite::HeaderResetFavorite(qint64 id) {
    return _ExecSql("HeaderResetFavorite", [id](SQLite::Database& db) {
        ExecWithId(db, "UPDATE records SET synced=0,favorited = CASE WHEN favorited = 1 THEN 0 ELSE 1 END WHERE id=?;",
                   id);
    });
}

KvActionResult TKvSqlite::HeaderDelete(qint64 id) {
    return _ExecSql("HeaderDelete", [id](SQLite::Database& db) {
        qint64 sid = 0;
        {
            SQLite::Statement q(db, "SELECT sid FROM records WHERE id=?;");
            q.bind(1, static_cast<int64_t>(id));
            if (q.executeStep()) sid = q.getColumn(0).getInt64();
        }
        KvLog::Log(QStringLiteral("delete sid : %1").arg(sid));
        if (sid > 0) ExecWithId(db, "INSERT INTO deletes (sid) VALUES (?);", sid);
        ExecWithId(db, "DELETE FROM records WHERE id=?;", id);
        ExecWithId(db, "DELETE FROM record_backups WHERE rid=?;", id);
    });
}

KvActionResult TKvSqlite::HeaderUpdateTags(qint64 id, const QString& tags) {
    if (!Ready("HeaderUpdateTags")) return KVR_LOCAL_DB_ERROR;
    return _ExecSql("HeaderUpdateTags", [&](SQLite::Database& db) {
        SQLite::Statement u(db, "UPDATE records SET tags=?,synced=0 WHERE id=?;");
        u.bind(1, Std(TitleCode(tags, _record_key, true)));
        u.bind(2, static_cast<int64_t>(id));
        // A record deleted meanwhile must not be reported as tagged.
        if (u.exec() < 1) throw std::runtime_error("the record no longer exists");
    });
}

// The history copies saved under the record's present content key follow
// the record to its new one: otherwise locking a record would leave its
// earlier copies readable with the record key, and restoring one would drop
// the lock. A record that is locked after the change also takes along the
// copies still under the record key (a file written before copies followed
// the lock has them). Copies under another mask are already behind a
// password of their own and keep it. A copy takes the record's new mask and
// hint with its new key, so that restoring it later asks for the right
// password and shows the hint of that password.
void TKvSqlite::ReencodeCopies(SQLite::Database& db, qint64 id, const QString& oldMask, const QString& oldKey,
                               const QString& newKey, const QString& newMask, const std::string& tipCode) {
    struct Copy {
        qint64 id;
        std::string doc, account, password;
    };
    std::vector<Copy> copies;
    {
        SQLite::Statement q(db,
                            "SELECT id,doc,url_account,url_password,password_checksum FROM record_backups "
                            "WHERE rid=?1 AND (password_checksum=?2 OR (?3 AND password_checksum=''));");
        q.bind(1, static_cast<int64_t>(id));
        q.bind(2, Std(oldMask));
        q.bind(3, newMask.isEmpty() ? 0 : 1);
        while (q.executeStep()) {
            const QString key = Utf8(q.getColumn(4)).isEmpty() ? _record_key : oldKey;
            // A field that does not decode under its key would come out
            // empty: refuse the whole change rather than wipe it.
            copies.push_back({q.getColumn(0).getInt64(),
                              Std(ContentCode(DecodeKept(Utf8(q.getColumn(1)), key, true), newKey, true, true)),
                              Std(ContentCode(DecodeKept(Utf8(q.getColumn(2)), key, false), newKey, true, false)),
                              Std(ContentCode(DecodeKept(Utf8(q.getColumn(3)), key, false), newKey, true, false))});
        }
    }
    SQLite::Statement u(db,
                        "UPDATE record_backups SET doc=?,url_account=?,url_password=?,password_checksum=?,"
                        "password_tip=? WHERE id=?;");
    for (const Copy& c : copies) {
        u.reset();
        u.bind(1, c.doc);
        u.bind(2, c.account);
        u.bind(3, c.password);
        u.bind(4, Std(newMask));
        u.bind(5, tipCode);
        u.bind(6, static_cast<int64_t>(c.id));
        u.exec();
    }
}

KvActionResult TKvSqlite::HeaderUpdatePassword(qint64 id, QString& newMask, const QString& oldPassword,
                                               const QString& newPassword, const QString& hint) {
    if (!Ready("HeaderUpdatePassword")) return KVR_LOCAL_DB_ERROR;
    QString doc, account, accountPassword, mask;
    try {
        SQLite::Statement q(_connection->Db(),
                            "SELECT doc,url,url_account,url_password, password_checksum FROM records WHERE id = ? "
                            "LIMIT 1;");
        q.bind(1, static_cast<int64_t>(id));
        if (!q.executeStep()) return KVR_LOCAL_DB_ERROR;
        doc = Utf8(q.getColumn(0));
        account = Utf8(q.getColumn(2));
        accountPassword = Utf8(q.getColumn(3));
        mask = Utf8(q.getColumn(4));
    } catch (const std::exception& e) {
        KvLog::Log(QStringLiteral("HeaderUpdatePassword excpetion occures : ") + QString::fromUtf8(e.what()));
        return KVR_LOCAL_DB_ERROR;
    }
    QString oldKey = _record_key;
    if (!mask.isEmpty()) {
        if (!KvEncrypt::CheckPasswordWithMask(oldPassword, mask)) return KVR_INVALID_PWD;
        oldKey = oldPassword;
    }
    const QString newKey = newPassword.isEmpty() ? _record_key : newPassword;
    QString resultMask;
    const KvActionResult r = _ExecSql("HeaderUpdatePassword", [&](SQLite::Database& db) {
        const QString plainDoc = DecodeKept(doc, oldKey, true);
        const QString plainAccount = DecodeKept(account, oldKey, false);
        const QString plainPassword = DecodeKept(accountPassword, oldKey, false);
        resultMask = newPassword.isEmpty() ? QString() : KvEncrypt::CreatePasswordMask(newPassword);
        const std::string tipCode = Std(TitleCode(hint, _record_key, true));
        SQLite::Statement u(db,
                            "UPDATE records SET synced=0,doc=?,url_account=?,url_password=?,password_checksum=?,"
                            "password_tip=?,visited_at=? WHERE id=?;");
        u.bind(1, Std(ContentCode(plainDoc, newKey, true, true)));
        u.bind(2, Std(ContentCode(plainAccount, newKey, true, false)));
        u.bind(3, Std(ContentCode(plainPassword, newKey, true, false)));
        u.bind(4, Std(resultMask));
        u.bind(5, tipCode);
        u.bind(6, static_cast<int64_t>(Now()));
        u.bind(7, static_cast<int64_t>(id));
        u.exec();
        ReencodeCopies(db, id, mask, oldKey, newKey, resultMask, tipCode);
    });
    if (r == KVR_SUCCESS) newMask = resultMask;
    return r;
}

KvActionResult TKvSqlite::HeadersBatch(const QStringList& ids, int operation) {
    if (ids.isEmpty() || operation < 0 || operation > 2) return KVR_INVALID_INPUT;
    std::vector<qint64> values;
    for (const QString& text : ids) {
        bool ok = false;
        const qint64 v = text.trimmed().toLongLong(&ok);
        if (!ok) return KVR_INVALID_INPUT;
        values.push_back(v);
    }
    return _ExecSql("HeadersBatch", [&](SQLite::Database& db) {
        if (operation < 2) {
            SQLite::Statement u(db, "UPDATE records SET favorited=?,synced=0 WHERE id=?;");
            for (qint64 id : values) {
                u.reset();
                u.bind(1, operation == 0 ? 1 : 0);
                u.bind(2, static_cast<int64_t>(id));
                u.exec();
            }
            return;
        }
        // Like a single delete, only records the service knows leave their id.
        SQLite::Statement del(db, "INSERT INTO deletes(sid) SELECT r.sid FROM records r WHERE r.id = ? AND r.sid > 0;");
        SQLite::Statement rec(db, "DELETE FROM records WHERE id = ?;");
        SQLite::Statement bak(db, "DELETE FROM record_backups WHERE rid = ?;");
        for (qint64 id : values)
            for (SQLite::Statement* s : {&del, &rec, &bak}) {
                s->reset();
                s->bind(1, static_cast<int64_t>(id));
                s->exec();
            }
    });
}

KvActionResult TKvSqlite::BackupsLoad(qint64 id, KvMemTable* backups) {
    if (!backups) return KVR_INVALID_INPUT;
    if (!Ready("BackupsLoad")) return KVR_LOCAL_DB_ERROR;
    try {
        SQLite::Statement q(_connection->Db(),
                            "SELECT id,created_at,title,doc,password_checksum FROM record_backups WHERE rid=? "
                            "ORDER BY created_at DESC, id DESC LIMIT 6;");
        q.bind(1, static_cast<int64_t>(id));
        const int n = backups->StoredCount();
        std::vector<QVector<QVariant>> rows;
        while (q.executeStep()) {
            const bool locked = !Utf8(q.getColumn(4)).isEmpty();
            const qint64 created = q.getColumn(1).getInt64();
            QVector<QVariant> v(n);
            v[backups->StoredPosition(QStringLiteral("id"))] = QVariant::fromValue<qint64>(q.getColumn(0).getInt64());
            v[backups->StoredPosition(QStringLiteral("locked"))] = locked;
            v[backups->StoredPosition(QStringLiteral("image_index"))] = QVariant::fromValue<qint64>(locked ? 2 : 6);
            v[backups->StoredPosition(QStringLiteral("created_at_str"))] =
                KvGlobal::FormatUnixTime(static_cast<quint32>(created));
            v[backups->StoredPosition(QStringLiteral("title"))] = TitleCode(Utf8(q.getColumn(2)), _record_key, false);
            v[backups->StoredPosition(QStringLiteral("doc"))] =
                locked ? QString() : ContentCode(Utf8(q.getColumn(3)), _record_key, false, true);
            rows.push_back(std::move(v));
        }
        KvLog::Log(QStringLiteral("query count %1").arg(rows.size()));
        backups->DisableControls();
        backups->EmptyDataSet();
        backups->AppendRows(std::move(rows));
        KvLog::Log(QStringLiteral("backups datasite count %1").arg(backups->RecordCount()));
        backups->First();
        backups->EnableControls();
        return KVR_SUCCESS;
    } catch (const std::exception& e) {
        KvLog::Log(QStringLiteral("BackupsLoad excpetion occures : ") + QString::fromUtf8(e.what()));
        return KVR_LOCAL_DB_ERROR;
    }
}

KvActionResult TKvSqlite::BackupRestore(qint64 id, qint64 backupId, KvMemTable* headers) {
    if (!Ready("BackupRestore")) return KVR_LOCAL_DB_ERROR;
    QString mask, tip, title, url;
    try {
        SQLite::Statement q(_connection->Db(),
                            "SELECT password_checksum,password_tip,title,url FROM record_backups WHERE id=?;");
        q.bind(1, static_cast<int64_t>(backupId));
        if (!q.executeStep()) return KVR_LOCAL_DB_ERROR;
        mask = Utf8(q.getColumn(0));
        tip = Utf8(q.getColumn(1));
        title = Utf8(q.getColumn(2));
        url = Utf8(q.getColumn(3));
    } catch (const std::exception& e) {
        KvLog::Log(QStringLiteral("BackupRestore excpetion occures : ") + QString::fromUtf8(e.what()));
        return KVR_LOCAL_DB_ERROR;
    }
    const KvActionResult r = _ExecSql("BackupRestore", [&](SQLite::Database& db) {
        SQLite::Statement u(db,
                            "UPDATE records SET synced=0, title = b.title, url = b.url, password_tip = b.password_tip, "
                            "password_checksum = b.password_checksum, url_account = b.url_account, "
                            "url_password = b.url_password, doc = b.doc "
                            "FROM (SELECT * FROM record_backups WHERE id = ?1) AS b WHERE records.id = ?2;");
        u.bind(1, static_cast<int64_t>(backupId));
        u.bind(2, static_cast<int64_t>(id));
        if (u.exec() < 1) throw std::runtime_error("no record to restore into");
    });
    if (r == KVR_SUCCESS && headers && !headers->IsEmpty()) {
        headers->Edit();
        headers->SetValue(QStringLiteral("password_tip"), TitleCode(tip, _record_key, false));
        headers->SetValue(QStringLiteral("title"), TitleCode(title, _record_key, false));
        headers->SetValue(QStringLiteral("url"), TitleCode(url, _record_key, false));
        headers->SetValue(QStringLiteral("password_checksum"), mask);
        headers->Post();
    }
    return r;
}
