// TKvSqlite, record side: open, save, list, delete, tag, lock, batch and
// history operations on records.
//
// Column encodings: title, url, tags and hint are title codes under the
// record key; doc (compressed), url_account and url_password are content
// codes under the content key (the record password when the record has one,
// else the record key), all coded through the store's record codec. A
// history copy is under the content key its mask names: a password change
// carries the copies under the record's present mask to the new key, and a
// copy with a mask is never decoded without its password. Every write sets
// the record's and the notebook's synced mark to 0 in the same transaction.
//
// A save writes only the fields that differ from the record as opened, and
// only once it has found, inside its write transaction, that no other
// program changed the record since (KvRecordSave.h). What the open record
// knows of the file changes only after a save has reached it, so a failed
// save is retried in full.
//
// A stored field that does not decode is an error for the operation that
// needs it, naming the record: it is never handed out as an empty or raw
// value, and never re-encoded into something else. The list cannot refuse a
// whole notebook for one bad row, so a row whose list fields are no title
// code shows as "(damaged record N)" with those fields empty.
//
// Input is checked (KvInputCheck) before anything is written.
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <sqlite3.h>

#include <QDateTime>
#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "shell/KvClock.h"
#include "shell/KvEncryptApi.h"
#include "shell/KvGlobal.h"
#include "shell/KvLog.h"
#include "storage/KvConnection.h"
#include "storage/KvHeaderLoader.h"
#include "storage/KvInputCheck.h"
#include "storage/KvListReader.h"
#include "storage/KvMemTable.h"
#include "storage/KvRecordColumns.h"
#include "storage/KvSqlite.h"
#include "storage/KvStorageTypes.h"
#include "storage/KvTags.h"

namespace {

QString Utf8(const SQLite::Column& c) { return QString::fromUtf8(c.getText()); }
std::string Std(const QString& s) { return s.toStdString(); }
qint64 Now() { return KvClock::Now(); }

QString RecordName(qint64 id) { return QStringLiteral("record %1").arg(id); }

// The record's fields in KvSavedField order, each digested on its own, so
// that a save knows which of them changed (moving text from one field to
// the next changes both).
struct FieldDigests {
    QString d[kKvSavedFieldCount];
};
FieldDigests Digests(const QString& doc, const QString& url, const QString& account, const QString& password) {
    return {{KvEncrypt::GetMd5(doc), KvEncrypt::GetMd5(url), KvEncrypt::GetMd5(account), KvEncrypt::GetMd5(password)}};
}

// The columns a save compares, in KvOpenedRecord's order, and which of them
// each field writes (the document writes the title too).
const char* const kSavedColumnsQuery =
    "SELECT title,url,doc,url_account,url_password,password_checksum FROM records WHERE id=?;";
enum SavedColumn { kColTitle, kColUrl, kColDoc, kColAccount, kColPassword, kColMask };
constexpr unsigned kFieldColumns[kKvSavedFieldCount] = {(1u << kColDoc) | (1u << kColTitle), 1u << kColUrl,
                                                        1u << kColAccount, 1u << kColPassword};

// The compared columns of a record as stored now; throws when it is gone.
void ReadSavedColumns(SQLite::Database& db, qint64 id, std::string (&columns)[KvOpenedRecord::kColumns]) {
    SQLite::Statement q(db, kSavedColumnsQuery);
    q.bind(1, static_cast<int64_t>(id));
    if (!q.executeStep())
        throw std::runtime_error((QStringLiteral("record %1 no longer exists").arg(id)).toStdString());
    for (int c = 0; c < KvOpenedRecord::kColumns; ++c) columns[c] = q.getColumn(c).getString();
}

// A record's fields in their stored form.
struct CodedRecord {
    std::string title, url, doc, account, password;
};

// Codes a record for its insert or update alike, so that a save derives the
// title from the document once: the title and link under the record key,
// the secret fields under the content key (the record password, if any).
CodedRecord CodeRecord(const KvRecordCodec& codec, const QString& recordPassword, const QString& doc,
                       const QString& url, const QString& account, const QString& accountPassword) {
    const QString& contentKey = codec.ContentKey(recordPassword);
    return {Std(codec.EncodeTitleOfDoc(doc)), Std(codec.EncodeTitle(url)),
            Std(codec.EncodeContent(doc, contentKey, true)), Std(codec.EncodeContent(account, contentKey, false)),
            Std(codec.EncodeContent(accountPassword, contentKey, false))};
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

// The list's title-coded columns in the list query, with their field names
// (the stored columns' names).
struct ListCode {
    int column;
    const char* field;
};
constexpr ListCode kListCodes[4] = {{1, KvRecordColumns::Of(KvRecordColumns::Title).column},
                                    {2, KvRecordColumns::Of(KvRecordColumns::Url).column},
                                    {3, KvRecordColumns::Of(KvRecordColumns::Tags).column},
                                    {5, KvRecordColumns::Of(KvRecordColumns::Hint).column}};
static_assert(std::all_of(std::begin(kListCodes), std::end(kListCodes), [](const ListCode& c) {
    for (const KvRecordColumn& r : KvRecordColumns::kAll)
        if (std::string_view(r.column) == c.field) return r.code == KvColumnCode::TitleCode;
    return false;
}));

// A damaged row keeps its place but shows a title that says so, and none of
// its damaged values: raw code passed off as a title, link or tag would be
// a wrong answer. Opening the record then names the damage. bits: one per
// entry of kListCodes.
void LogDamaged(qint64 id, int bits) {
    QStringList fields;
    for (int k = 0; k < 4; ++k)
        if (bits & (1 << k)) fields << QString::fromLatin1(kListCodes[k].field);
    KvLog::Log(QStringLiteral("HeadersLoad: %1: stored %2 not a title code").arg(RecordName(id), fields.join(u',')));
}

void MarkDamaged(KvHeaderLoader& loader, qint64 id, int bits) {
    for (int k = 0; k < 4; ++k)
        if (bits & (1 << k)) loader.SetLastText(QString::fromLatin1(kListCodes[k].field), QString());
    loader.SetLastText(KvField::Title, QStringLiteral("(damaged record %1)").arg(id));
    LogDamaged(id, bits);
}

// The list query, and the same for one record: the columns KvHeaderLoader reads.
const char* const kListQuery =
    "SELECT id,title,url,tags,password_checksum,password_tip,favorited,created_at,visited_at FROM records "
    "ORDER BY created_at DESC, id DESC;";
const char* const kListRowQuery =
    "SELECT id,title,url,tags,password_checksum,password_tip,favorited,created_at,visited_at FROM records "
    "WHERE id=?;";

// The fields (bits in the order of kListCodes) of the statement's current
// row whose stored value cannot be a title code.
int DamagedFields(sqlite3_stmt* st) {
    int bits = 0;
    for (int k = 0; k < 4; ++k) {
        const int column = kListCodes[k].column;
        const int n = sqlite3_column_bytes(st, column);
        if (n > 0 && !KvRecordCodec::IsTitleCode(reinterpret_cast<const char*>(sqlite3_column_text(st, column)), n))
            bits |= 1 << k;
    }
    return bits;
}

// A prepared statement of the C interface, finalized when it goes.
struct CStatement {
    sqlite3_stmt* p = nullptr;
    CStatement(sqlite3* db, const char* sql) {
        const int rc = sqlite3_prepare_v2(db, sql, -1, &p, nullptr);
        if (rc != SQLITE_OK) throw SQLite::Exception(db, rc);
    }
    ~CStatement() { sqlite3_finalize(p); }
    CStatement(const CStatement&) = delete;
    CStatement& operator=(const CStatement&) = delete;
};

void CopyToHistory(SQLite::Database& db, qint64 id, qint64 now) {
    SQLite::Statement s(db, kBackupCopy);
    s.bind(1, static_cast<int64_t>(id));
    s.bind(2, static_cast<int64_t>(now));
    s.exec();
}

}  // namespace

KvActionResult TKvSqlite::RecordLoad(qint64 id, KvMemTable* record, const QString& password) {
    if (!record) return Failure("RecordLoad", KVR_INVALID_INPUT, QStringLiteral("no record table"));
    if (!Ready("RecordLoad")) return KVR_LOCAL_DB_ERROR;
    KvLog::Log(QStringLiteral("Load record with id : %1").arg(id));
    SQLite::Database& db = _connection->Db();
    try {
        // The stored codes are kept as read: a later save compares them
        // with the file to find another program's change (KvRecordSave.h).
        KvOpenedRecord opened;
        opened.id = id;
        opened.known = true;
        {
            SQLite::Statement q(db, kSavedColumnsQuery);
            q.bind(1, static_cast<int64_t>(id));
            if (!q.executeStep())
                return Failure("RecordLoad", KVR_LOCAL_DB_ERROR, RecordName(id) + QStringLiteral(" does not exist"));
            for (int c = 0; c < KvOpenedRecord::kColumns; ++c) opened.stored[c] = q.getColumn(c).getString();
        }
        auto text = [&](int column) { return QString::fromStdString(opened.stored[column]); };
        QString doc = text(kColDoc), url = text(kColUrl), account = text(kColAccount),
                accountPassword = text(kColPassword);
        const QString mask = text(kColMask);
        QString given;
        if (!mask.isEmpty()) {
            if (!KvEncrypt::CheckPasswordWithMask(password, mask))
                return Failure("RecordLoad", KVR_INVALID_PWD,
                               RecordName(id) + QStringLiteral(": the record password is not right"));
            given = password;
        }
        const QString& contentKey = _codec.ContentKey(given);
        url = _codec.DecodeTitleKept(url, "link");
        doc = _codec.DecodeContentKept(doc, contentKey, true, "document");
        account = _codec.DecodeContentKept(account, contentKey, false, "account");
        accountPassword = _codec.DecodeContentKept(accountPassword, contentKey, false, "account password");

        record->Open();
        if (record->IsEmpty())
            record->Append();
        else
            record->Edit();
        record->SetValue(KvField::Url, url);
        record->SetValue(KvField::Doc, doc);
        record->SetValue(KvField::UrlAccount, account);
        record->SetValue(KvField::UrlPassword, accountPassword);
        record->SetValue(KvField::Password, given);
        record->SetValue(KvField::Id, id);
        const FieldDigests digests = Digests(doc, url, account, accountPassword);
        for (int f = 0; f < kKvSavedFieldCount; ++f) opened.digest[f] = digests.d[f];
        _opened = std::move(opened);
    } catch (const std::exception& e) {
        return Failure("RecordLoad", e, RecordName(id));
    }
    try {
        SQLite::Statement u(db, "UPDATE records SET visited_at=? WHERE id=?;");
        u.bind(1, static_cast<int64_t>(Now()));
        u.bind(2, static_cast<int64_t>(id));
        u.exec();
    } catch (const std::exception& e) {
        // Only the visited order is lost: the record itself was read.
        KvLog::Log(QStringLiteral("Update visited_at excpetion occures : ") + QString::fromUtf8(e.what()));
    }
    return KVR_SUCCESS;
}

KvActionResult TKvSqlite::ChangeTags(SQLite::Database& db, qint64 id, const QStringList& add, const QString& remove,
                                     QString& stored) {
    QString code;
    {
        SQLite::Statement q(db, "SELECT tags FROM records WHERE id=?;");
        q.bind(1, static_cast<int64_t>(id));
        // A record deleted meanwhile must not be reported as tagged.
        if (!q.executeStep())
            throw std::runtime_error((RecordName(id) + QStringLiteral(" no longer exists")).toStdString());
        code = Utf8(q.getColumn(0));
    }
    stored = _codec.DecodeTitleKept(code, "tag list");
    QStringList list = KvTags::Split(stored);
    bool changed = false;
    auto find = [&](const QString& tag) {
        for (qsizetype i = 0; i < list.size(); ++i)
            if (list[i].compare(tag, Qt::CaseInsensitive) == 0) return i;
        return qsizetype{-1};
    };
    for (const QString& tag : add)
        if (find(tag) < 0) {
            list << tag;
            changed = true;
        }
    if (!remove.isEmpty())
        for (qsizetype i = find(remove); i >= 0; i = find(remove)) {
            list.removeAt(i);
            changed = true;
        }
    if (!changed) return KVR_NO_CHANGE;
    const QString text = KvTags::Join(list);
    const QString reason = KvInputCheck::CheckCoded(text, QStringLiteral("the tag list"));
    if (!reason.isEmpty())
        return Failure("ChangeTags", KVR_INVALID_INPUT, RecordName(id) + QStringLiteral(": ") + reason);
    SQLite::Statement u(db, "UPDATE records SET tags=?,synced=0 WHERE id=?;");
    u.bind(1, Std(_codec.EncodeTitle(text)));
    u.bind(2, static_cast<int64_t>(id));
    u.exec();
    stored = text;
    return KVR_SUCCESS;
}

KvActionResult TKvSqlite::RecordSave(KvMemTable* record) {
    QString stored;
    return RecordSave(record, QStringList(), stored);
}

KvActionResult TKvSqlite::RecordSave(KvMemTable* record, const QStringList& tags, QString& storedTags,
                                     bool* recordWritten, KvSaveScope scope) {
    if (recordWritten) *recordWritten = false;
    if (!record) return Failure("RecordSave", KVR_INVALID_INPUT, QStringLiteral("no record table"));
    record->Post();
    const qint64 id = record->AsInt(KvField::Id);
    const QString password = record->AsString(KvField::Password);
    const QString doc = record->AsString(KvField::Doc);
    const QString url = record->AsString(KvField::Url);
    const QString account = record->AsString(KvField::UrlAccount);
    const QString accountPassword = record->AsString(KvField::UrlPassword);
    if (!Ready("RecordSave")) return KVR_LOCAL_DB_ERROR;
    const QString subject = id < 1 ? QStringLiteral("new record") : RecordName(id);
    // Refused input is refused before anything else is looked at, the
    // digest included: a text cut at a NUL could pass for "no change".
    QString reason = KvInputCheck::CheckRecord(doc, url, account, accountPassword, QString(), QString());
    if (reason.isEmpty()) reason = KvInputCheck::CheckText(password, QStringLiteral("the record password"));
    for (const QString& tag : tags) {
        if (!reason.isEmpty()) break;
        reason = tag.isEmpty() ? QStringLiteral("a tag cannot be empty")
                               : KvInputCheck::CheckText(tag, QStringLiteral("a tag"));
    }
    if (!reason.isEmpty()) return Failure("RecordSave", KVR_INVALID_INPUT, subject + QStringLiteral(": ") + reason);
    FieldDigests digests;
    try {
        digests = Digests(doc, url, account, accountPassword);
    } catch (const std::exception& e) {
        return Failure("RecordSave", e, subject);
    }
    // A stored record is saved only over the state it was opened from:
    // without it, another program's change could not be told from this one.
    const bool opened = _opened.known && _opened.id == id;
    if (id > 0 && !opened)
        return Failure("RecordSave", KVR_INVALID_INPUT,
                       subject + QStringLiteral(": it was not opened before the save"));
    // The fields that differ from the record as opened; a new record has
    // all of them.
    unsigned fields = 0;
    for (int f = 0; f < kKvSavedFieldCount; ++f)
        if (id < 1 || digests.d[f] != _opened.digest[f]) fields |= 1u << f;
    const bool unchanged = fields == 0;
    if (unchanged && (tags.isEmpty() || id < 1)) return KVR_NO_CHANGE;
    if (!unchanged && doc.isEmpty())
        return Failure("RecordSave", KVR_INVALID_INPUT, subject + QStringLiteral(": the document is empty"));
    // A changed record is coded before the write lock is taken.
    CodedRecord coded;
    try {
        if (!unchanged) coded = CodeRecord(_codec, password, doc, url, account, accountPassword);
    } catch (const std::exception& e) {
        return Failure("RecordSave", e, subject);
    }
    // The stored form after a successful write, in KvOpenedRecord's order.
    const std::string* codes[KvOpenedRecord::kColumns] = {&coded.title,   &coded.url,      &coded.doc,
                                                          &coded.account, &coded.password, nullptr};
    KvOpenedRecord after = _opened;
    auto remember = [&](qint64 savedId, unsigned written) {
        if (!after.known || after.id != savedId) {
            after = KvOpenedRecord();
            after.id = savedId;
            after.known = true;
        }
        for (int f = 0; f < kKvSavedFieldCount; ++f) {
            if (!(written & (1u << f))) continue;
            after.digest[f] = digests.d[f];
            for (int c = 0; c < kColMask; ++c)
                if (kFieldColumns[f] & (1u << c)) after.stored[c] = *codes[c];
        }
        after.written = written;
        _opened = std::move(after);
    };
    KvLog::Log(QStringLiteral("Save record begins, id : %1").arg(id));
    const qint64 now = Now();
    bool tagged = false;
    if (id < 1) {
        qint64 newId = 0;
        const KvActionResult r = _Write("RecordSave", subject, [&](SQLite::Database& db) {
            SQLite::Statement ins(db,
                                  "INSERT INTO records (title,url,doc,url_account,url_password,created_at,visited_at) "
                                  "VALUES (?,?,?,?,?,?,?);");
            ins.bind(1, coded.title);
            ins.bind(2, coded.url);
            ins.bind(3, coded.doc);
            ins.bind(4, coded.account);
            ins.bind(5, coded.password);
            ins.bind(6, static_cast<int64_t>(now));
            ins.bind(7, static_cast<int64_t>(now));
            ins.exec();
            newId = db.getLastInsertRowid();
            CopyToHistory(db, newId, now);
            if (tags.isEmpty()) return KvActionResult{KVR_SUCCESS};
            const KvActionResult t = ChangeTags(db, newId, tags, QString(), storedTags);
            return t == KVR_NO_CHANGE ? KvActionResult{KVR_SUCCESS} : t;
        });
        if (r != KVR_SUCCESS) return r;
        KvLog::Log(QStringLiteral("KvInsertRecord get id : %1").arg(newId));
        // The id is known only now that the record and its tags are stored.
        record->SetValue(KvField::Id, newId);
        remember(newId, fields);
        if (recordWritten) *recordWritten = true;
        return KVR_SUCCESS;
    }
    // Inside the write transaction, with the record's columns as stored now:
    // another program's save since the record was opened is never
    // overwritten. The whole record's save is refused on any change to it,
    // a save of some fields on a change to one of those fields. Only the
    // changed fields are written.
    auto writeChanged = [&](SQLite::Database& db, const std::string(&stored)[KvOpenedRecord::kColumns]) {
        unsigned compared = (1u << KvOpenedRecord::kColumns) - 1;
        if (scope == KvSaveScope::ChangedFields) {
            compared = 0;
            for (int f = 0; f < kKvSavedFieldCount; ++f)
                if (fields & (1u << f)) compared |= kFieldColumns[f];
        }
        for (int c = 0; c < KvOpenedRecord::kColumns; ++c)
            if ((compared & (1u << c)) && stored[c] != _opened.stored[c])
                return Failure("RecordSave", KVR_CHANGED_ELSEWHERE,
                               subject + QStringLiteral(": changed by another program since it was opened; "
                                                        "nothing was saved"));
        // The column names are this file's own text; every value is bound.
        static constexpr const char* kSets[kKvSavedFieldCount] = {",doc=?,title=?", ",url=?", ",url_account=?",
                                                                  ",url_password=?"};
        std::string sql = "UPDATE records SET synced=0,visited_at=?";
        for (int f = 0; f < kKvSavedFieldCount; ++f)
            if (fields & (1u << f)) sql += kSets[f];
        sql += " WHERE id=?;";
        SQLite::Statement u(db, sql);
        int n = 0;
        u.bind(++n, static_cast<int64_t>(now));
        if (fields & kvSavedDoc) {
            u.bind(++n, coded.doc);
            u.bind(++n, coded.title);
        }
        if (fields & kvSavedUrl) u.bind(++n, coded.url);
        if (fields & kvSavedAccount) u.bind(++n, coded.account);
        if (fields & kvSavedPassword) u.bind(++n, coded.password);
        u.bind(++n, static_cast<int64_t>(id));
        u.exec();
        CopyToHistory(db, id, now);
        ExecWithId(db, kBackupPrune, id);
        return KvActionResult{KVR_SUCCESS};
    };
    const KvActionResult r = _Write("RecordSave", subject, [&](SQLite::Database& db) {
        std::string stored[KvOpenedRecord::kColumns];
        ReadSavedColumns(db, id, stored);
        // The content key must still be the one the stored mask names: a
        // record locked, unlocked or re-locked by another program since it
        // was opened would otherwise be written under a key nobody has.
        const QString mask = QString::fromStdString(stored[kColMask]);
        if (mask.isEmpty() ? !password.isEmpty() : !KvEncrypt::CheckPasswordWithMask(password, mask))
            return Failure("RecordSave", KVR_INVALID_PWD,
                           subject + QStringLiteral(": its record password was changed since it was opened"));
        if (!unchanged) {
            const KvActionResult w = writeChanged(db, stored);
            if (w != KVR_SUCCESS) return w;
        }
        if (tags.isEmpty()) return KvActionResult{KVR_SUCCESS};
        const KvActionResult t = ChangeTags(db, id, tags, QString(), storedTags);
        tagged = t == KVR_SUCCESS;
        if (t == KVR_NO_CHANGE) return unchanged ? t : KvActionResult{KVR_SUCCESS};
        return t;
    });
    if (r == KVR_SUCCESS) {
        remember(id, fields);
        if (recordWritten) *recordWritten = !unchanged;
    }
    KvLog::Log(QStringLiteral("Save record ends, id : %1, tags %2").arg(id).arg(tagged ? "changed" : "kept"));
    return r;
}

KvActionResult TKvSqlite::HeadersLoad(KvMemTable* headers) {
    if (!headers) return KVR_INVALID_INPUT;
    if (!Ready("HeadersLoad")) return KVR_LOCAL_DB_ERROR;
    try {
        // Served by records_idx_list alone: no document page is read. The C
        // interface reads the columns without a wrapper object per value.
        sqlite3* db = _connection->Db().getHandle();
        CStatement stmt(db, kListQuery);
        KvHeaderLoader loader(_codec, *headers);
        int rc = sqlite3_step(stmt.p);
        // Once the query reads, the old rows are freed before the new ones
        // are read and decoded. Should reading fail later on, the list stays
        // empty and the failure is reported.
        headers->DisableControls();
        struct Release {
            KvMemTable* t;
            ~Release() { t->EnableControls(); }
        } release{headers};
        if (rc == SQLITE_ROW) headers->EmptyDataSet();
        for (; rc == SQLITE_ROW; rc = sqlite3_step(stmt.p)) {
            const int bits = DamagedFields(stmt.p);
            loader.Add(stmt.p);
            if (bits) MarkDamaged(loader, sqlite3_column_int64(stmt.p, 0), bits);
        }
        if (rc != SQLITE_DONE) throw SQLite::Exception(db, rc);
        headers->EmptyDataSet();
        headers->AppendRows(loader.Finish());
        return KVR_SUCCESS;
    } catch (const std::exception& e) {
        return Failure("HeadersLoad", e, DbGetPath());
    }
}

KvActionResult TKvSqlite::HeadersRead(const KvListQuery& query, const std::function<void(const KvListEntry&)>& each) {
    if (!Ready("HeadersRead")) return KVR_LOCAL_DB_ERROR;
    try {
        sqlite3* db = _connection->Db().getHandle();
        const KvListReader reader(_codec, query);
        CStatement stmt(db, reader.Sql());
        KvListEntry entry;
        int rc = SQLITE_ROW;
        while ((rc = sqlite3_step(stmt.p)) == SQLITE_ROW) {
            const int bits = DamagedFields(stmt.p);
            if (bits) LogDamaged(sqlite3_column_int64(stmt.p, 0), bits);
            if (reader.Take(stmt.p, bits, entry)) each(entry);
        }
        if (rc != SQLITE_DONE) throw SQLite::Exception(db, rc);
        return KVR_SUCCESS;
    } catch (const std::exception& e) {
        return Failure("HeadersRead", e, DbGetPath());
    }
}

KvActionResult TKvSqlite::HeaderLoad(qint64 id, KvMemTable* headers) {
    if (!headers) return KVR_INVALID_INPUT;
    if (!Ready("HeaderLoad")) return KVR_LOCAL_DB_ERROR;
    try {
        sqlite3* db = _connection->Db().getHandle();
        CStatement stmt(db, kListRowQuery);
        sqlite3_bind_int64(stmt.p, 1, id);
        const int rc = sqlite3_step(stmt.p);
        if (rc == SQLITE_DONE)
            return Failure("HeaderLoad", KVR_INVALID_INPUT, QStringLiteral("no record with id %1").arg(id));
        if (rc != SQLITE_ROW) throw SQLite::Exception(db, rc);
        KvHeaderLoader loader(_codec, *headers);
        const int bits = DamagedFields(stmt.p);
        loader.Add(stmt.p);
        if (bits) MarkDamaged(loader, id, bits);
        headers->AppendRows(loader.Finish());
        return KVR_SUCCESS;
    } catch (const std::exception& e) {
        return Failure("HeaderLoad", e, RecordName(id));
    }
}

KvActionResult TKvSqlite::HeaderResetFavorite(qint64 id) {
    int favorited = 0;
    return HeaderResetFavorite(id, favorited);
}

KvActionResult TKvSqlite::HeaderResetFavorite(qint64 id, int& favorited) {
    int now = 0;
    const KvActionResult r = _Write("HeaderResetFavorite", RecordName(id), [&](SQLite::Database& db) {
        // Toggled against the stored mark, not the one shown.
        ExecWithId(db, "UPDATE records SET synced=0,favorited = CASE WHEN favorited = 1 THEN 0 ELSE 1 END WHERE id=?;",
                   id);
        SQLite::Statement q(db, "SELECT favorited FROM records WHERE id=?;");
        q.bind(1, static_cast<int64_t>(id));
        if (!q.executeStep())
            throw std::runtime_error((RecordName(id) + QStringLiteral(" no longer exists")).toStdString());
        now = q.getColumn(0).getInt();
        return KvActionResult{KVR_SUCCESS};
    });
    if (r == KVR_SUCCESS) favorited = now;
    return r;
}

KvActionResult TKvSqlite::HeaderDelete(qint64 id) {
    return _Write("HeaderDelete", RecordName(id), [id](SQLite::Database& db) {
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
        return KvActionResult{KVR_SUCCESS};
    });
}

KvActionResult TKvSqlite::HeaderUpdateTags(qint64 id, const QString& tags) {
    if (!Ready("HeaderUpdateTags")) return KVR_LOCAL_DB_ERROR;
    const QString reason = KvInputCheck::CheckCoded(tags, QStringLiteral("the tag list"));
    if (!reason.isEmpty())
        return Failure("HeaderUpdateTags", KVR_INVALID_INPUT, RecordName(id) + QStringLiteral(": ") + reason);
    return _Write("HeaderUpdateTags", RecordName(id), [&](SQLite::Database& db) {
        SQLite::Statement u(db, "UPDATE records SET tags=?,synced=0 WHERE id=?;");
        u.bind(1, Std(_codec.EncodeTitle(tags)));
        u.bind(2, static_cast<int64_t>(id));
        // A record deleted meanwhile must not be reported as tagged.
        if (u.exec() < 1)
            throw std::runtime_error((RecordName(id) + QStringLiteral(" no longer exists")).toStdString());
        return KvActionResult{KVR_SUCCESS};
    });
}

KvActionResult TKvSqlite::HeaderChangeTag(qint64 id, const QString& tag, bool add, QString& stored) {
    if (!Ready("HeaderChangeTag")) return KVR_LOCAL_DB_ERROR;
    QString reason =
        tag.isEmpty() ? QStringLiteral("a tag cannot be empty") : KvInputCheck::CheckText(tag, QStringLiteral("a tag"));
    if (!reason.isEmpty())
        return Failure("HeaderChangeTag", KVR_INVALID_INPUT, RecordName(id) + QStringLiteral(": ") + reason);
    KvLog::Log(QStringLiteral("HeaderChangeTag: %1 a tag of %2 characters, record %3")
                   .arg(add ? QStringLiteral("add") : QStringLiteral("remove"))
                   .arg(tag.size())
                   .arg(id));
    QString now;
    const KvActionResult r = _Write("HeaderChangeTag", RecordName(id), [&](SQLite::Database& db) {
        return add ? ChangeTags(db, id, {tag}, QString(), now) : ChangeTags(db, id, {}, tag, now);
    });
    if (r == KVR_SUCCESS || r == KVR_NO_CHANGE) stored = now;
    return r;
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
            const QString& key = Utf8(q.getColumn(4)).isEmpty() ? _codec.Key() : oldKey;
            // A field that does not decode under its key would come out
            // empty: refuse the whole change rather than wipe it.
            auto recode = [&](int column, bool compressed, const char* field) {
                const QString plain = _codec.DecodeContentKept(Utf8(q.getColumn(column)), key, compressed, field);
                return Std(_codec.EncodeContent(plain, newKey, compressed));
            };
            copies.push_back({q.getColumn(0).getInt64(), recode(1, true, "copy's document"),
                              recode(2, false, "copy's account"), recode(3, false, "copy's account password")});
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
    QString reason = KvInputCheck::CheckText(newPassword, QStringLiteral("the record password"));
    if (reason.isEmpty()) reason = KvInputCheck::CheckCoded(hint, QStringLiteral("the hint"));
    if (!reason.isEmpty())
        return Failure("HeaderUpdatePassword", KVR_INVALID_INPUT, RecordName(id) + QStringLiteral(": ") + reason);
    const QString& newKey = _codec.ContentKey(newPassword);
    QString resultMask;
    // The stored fields and mask are read inside the write transaction: the
    // old password is checked against the mask in the file now, and the
    // values re-encoded are the ones stored now.
    const KvActionResult r = _Write("HeaderUpdatePassword", RecordName(id), [&](SQLite::Database& db) {
        QString doc, account, accountPassword, mask;
        {
            SQLite::Statement q(db,
                                "SELECT doc,url_account,url_password,password_checksum FROM records WHERE id = ? "
                                "LIMIT 1;");
            q.bind(1, static_cast<int64_t>(id));
            if (!q.executeStep())
                return Failure("HeaderUpdatePassword", KVR_LOCAL_DB_ERROR,
                               RecordName(id) + QStringLiteral(" does not exist"));
            doc = Utf8(q.getColumn(0));
            account = Utf8(q.getColumn(1));
            accountPassword = Utf8(q.getColumn(2));
            mask = Utf8(q.getColumn(3));
        }
        QString oldKey = _codec.Key();
        if (!mask.isEmpty()) {
            if (!KvEncrypt::CheckPasswordWithMask(oldPassword, mask))
                return Failure("HeaderUpdatePassword", KVR_INVALID_PWD,
                               RecordName(id) + QStringLiteral(": the record password is not right"));
            oldKey = oldPassword;
        }
        const QString plainDoc = _codec.DecodeContentKept(doc, oldKey, true, "document");
        const QString plainAccount = _codec.DecodeContentKept(account, oldKey, false, "account");
        const QString plainPassword = _codec.DecodeContentKept(accountPassword, oldKey, false, "account password");
        resultMask = newPassword.isEmpty() ? QString() : KvEncrypt::CreatePasswordMask(newPassword);
        if (!newPassword.isEmpty() && resultMask.isEmpty()) throw std::runtime_error("no mask for the new password");
        const std::string tipCode = Std(_codec.EncodeTitle(hint));
        SQLite::Statement u(db,
                            "UPDATE records SET synced=0,doc=?,url_account=?,url_password=?,password_checksum=?,"
                            "password_tip=?,visited_at=? WHERE id=?;");
        u.bind(1, Std(_codec.EncodeContent(plainDoc, newKey, true)));
        u.bind(2, Std(_codec.EncodeContent(plainAccount, newKey, false)));
        u.bind(3, Std(_codec.EncodeContent(plainPassword, newKey, false)));
        u.bind(4, Std(resultMask));
        u.bind(5, tipCode);
        u.bind(6, static_cast<int64_t>(Now()));
        u.bind(7, static_cast<int64_t>(id));
        u.exec();
        ReencodeCopies(db, id, mask, oldKey, newKey, resultMask, tipCode);
        return KvActionResult{KVR_SUCCESS};
    });
    if (r == KVR_SUCCESS) newMask = resultMask;
    return r;
}

KvActionResult TKvSqlite::HeadersBatch(const QStringList& ids, int operation) {
    if (ids.isEmpty() || operation < kvBatchFavorite || operation > kvBatchDelete)
        return Failure("HeadersBatch", KVR_INVALID_INPUT, QStringLiteral("no records or an unknown operation"));
    std::vector<qint64> values;
    for (const QString& text : ids) {
        bool ok = false;
        const qint64 v = text.trimmed().toLongLong(&ok);
        if (!ok) return Failure("HeadersBatch", KVR_INVALID_INPUT, QStringLiteral("a record id is not a number"));
        values.push_back(v);
    }
    return _ExecSql("HeadersBatch", [&](SQLite::Database& db) {
        if (operation != kvBatchDelete) {
            SQLite::Statement u(db, "UPDATE records SET favorited=?,synced=0 WHERE id=?;");
            for (qint64 id : values) {
                u.reset();
                u.bind(1, operation == kvBatchFavorite ? 1 : 0);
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
            v[backups->StoredPosition(KvField::Id)] = QVariant::fromValue<qint64>(q.getColumn(0).getInt64());
            v[backups->StoredPosition(KvField::Locked)] = locked;
            v[backups->StoredPosition(KvField::ImageIndex)] =
                QVariant::fromValue<qint64>(locked ? kvImageBackupLocked : kvImageBackupOpen);
            v[backups->StoredPosition(KvField::CreatedAtStr)] = KvGlobal::FormatUnixTime(static_cast<quint32>(created));
            const qint64 copyId = q.getColumn(0).getInt64();
            QString title, doc;
            // A copy that does not decode is listed as damaged, not as an
            // empty document; restoring it is refused.
            try {
                title = _codec.DecodeTitleKept(Utf8(q.getColumn(2)), "copy's title");
                if (!locked)
                    doc = _codec.DecodeContentKept(Utf8(q.getColumn(3)), _codec.Key(), true, "copy's document");
            } catch (const KvCodecError& e) {
                KvLog::Log(QStringLiteral("BackupsLoad: %1: history copy %2: %3")
                               .arg(RecordName(id))
                               .arg(copyId)
                               .arg(QString::fromUtf8(e.what())));
                title = QStringLiteral("(damaged copy %1)").arg(copyId);
                doc.clear();
            }
            v[backups->StoredPosition(KvField::Title)] = title;
            v[backups->StoredPosition(KvField::Doc)] = doc;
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
        return Failure("BackupsLoad", e, RecordName(id));
    }
}

KvActionResult TKvSqlite::BackupRestore(qint64 id, qint64 backupId, KvMemTable* headers) {
    if (!Ready("BackupRestore")) return KVR_LOCAL_DB_ERROR;
    QString mask, tip, title, url;
    // The copy is read inside the write transaction, so the list row takes
    // exactly what was restored.
    const KvActionResult r = _Write("BackupRestore", RecordName(id), [&](SQLite::Database& db) {
        {
            SQLite::Statement q(db,
                                "SELECT password_checksum,password_tip,title,url FROM record_backups "
                                "WHERE id=? AND rid=?;");
            q.bind(1, static_cast<int64_t>(backupId));
            q.bind(2, static_cast<int64_t>(id));
            if (!q.executeStep())
                return Failure("BackupRestore", KVR_LOCAL_DB_ERROR,
                               RecordName(id) + QStringLiteral(": no history copy %1").arg(backupId));
            mask = Utf8(q.getColumn(0));
            tip = Utf8(q.getColumn(1));
            title = Utf8(q.getColumn(2));
            url = Utf8(q.getColumn(3));
        }
        // A damaged copy would replace a sound record by damage. A locked
        // copy's secret fields can only be judged with its password.
        _codec.DecodeTitleKept(tip, "copy's hint");
        _codec.DecodeTitleKept(title, "copy's title");
        _codec.DecodeTitleKept(url, "copy's link");
        if (mask.isEmpty()) {
            SQLite::Statement q(db, "SELECT doc,url_account,url_password FROM record_backups WHERE id=?;");
            q.bind(1, static_cast<int64_t>(backupId));
            if (q.executeStep()) {
                _codec.DecodeContentKept(Utf8(q.getColumn(0)), _codec.Key(), true, "copy's document");
                _codec.DecodeContentKept(Utf8(q.getColumn(1)), _codec.Key(), false, "copy's account");
                _codec.DecodeContentKept(Utf8(q.getColumn(2)), _codec.Key(), false, "copy's account password");
            }
        }
        SQLite::Statement u(db,
                            "UPDATE records SET synced=0, title = b.title, url = b.url, password_tip = b.password_tip, "
                            "password_checksum = b.password_checksum, url_account = b.url_account, "
                            "url_password = b.url_password, doc = b.doc "
                            "FROM (SELECT * FROM record_backups WHERE id = ?1) AS b WHERE records.id = ?2;");
        u.bind(1, static_cast<int64_t>(backupId));
        u.bind(2, static_cast<int64_t>(id));
        if (u.exec() < 1) throw std::runtime_error("no record to restore into");
        return KvActionResult{KVR_SUCCESS};
    });
    // The list row of this record, wherever the current row stands.
    const KvMemRow* row = r == KVR_SUCCESS && headers ? headers->FindRow(KvField::Id, id) : nullptr;
    if (row)
        headers->UpdateRow(row, {{KvField::PasswordTip, _codec.DecodeTitle(tip)},
                                 {KvField::Title, _codec.DecodeTitle(title)},
                                 {KvField::Url, _codec.DecodeTitle(url)},
                                 {KvField::PasswordChecksum, mask}});
    return r;
}
