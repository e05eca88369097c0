// TKvSqlite, file side: creating a notebook, checking and opening a file,
// the schema upgrade, the configuration row and the re-encoding of a whole
// notebook under a new record key.
//
// A file is only connected after its header proved it an SQLite file, and it
// stays connected only when SQLite can read its schema: a damaged file, or
// an SQLite file that is not a notebook, is left disconnected. Re-encoding
// runs as one transaction over both record tables, so a notebook never holds
// rows under two keys.
#include "storage/KvSqlite.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <QFile>
#include <QFileInfo>
#include <stdexcept>

#include "shell/KvEncryptApi.h"
#include "shell/KvLog.h"
#include "storage/KvConnection.h"
#include "storage/KvSchema.h"

namespace {

const QString kNotInitialized = QStringLiteral("The database config has not been initilazed!");

QString Utf8(const SQLite::Column& c) { return QString::fromUtf8(c.getText()); }

}  // namespace

TKvSqlite::TKvSqlite() : _conflicted_text(QStringLiteral("Conflicted item")) { KvEncrypt::Load(); }

TKvSqlite::~TKvSqlite() = default;

void TKvSqlite::Bind(KvConnection* connection, KvSqlCommand* createSql) {
    _connection = connection;
    _create_sql = createSql;
}

bool TKvSqlite::IsConnected() const { return _connection && _connection->Connected(); }

SQLite::Database* TKvSqlite::Connection() { return IsConnected() ? _connection->DbOrNull() : nullptr; }

QString TKvSqlite::DbGetPath() const { return _connection ? _connection->Database() : QString(); }

void TKvSqlite::DbClose() {
    if (_connection) _connection->Close();
}

bool TKvSqlite::Ready(const char* operation) {
    if (IsConnected() && !_record_key.isEmpty()) return true;
    KvLog::Log(QString::fromLatin1(operation) + QStringLiteral(": ") + kNotInitialized);
    return false;
}

KvActionResult TKvSqlite::DbCreate(const QString& config, const QString& path) {
    if (!_connection || !_create_sql) {
        KvLog::Log(kNotInitialized);
        return KVR_LOCAL_DB_ERROR;
    }
    if (QFileInfo::exists(path)) return KVR_FILE_EXITED;
    KvLog::Log(QStringLiteral("Create database: ") + path);
    try {
        _connection->SetDbPath(path);
        _connection->Connect(true);
        _create_sql->SetParam(QStringLiteral("DB_VER"), KvSchema::kDbVersion);
        _create_sql->SetParam(QStringLiteral("CONFIG"), config);
        _create_sql->Execute(*_connection);
        _create_sql->ClearParams();
        _connection->Close();
        return KVR_SUCCESS;
    } catch (const std::exception& e) {
        // Closing drops a transaction the script left open.
        _create_sql->ClearParams();
        _connection->Close();
        KvLog::Log(QString::fromUtf8(e.what()));
        return KVR_UNKNOWN_ERROR;
    }
}

KvActionResult TKvSqlite::CheckDbHeader(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        KvLog::Log(file.errorString());
        return KVR_DB_LOCKED;
    }
    QByteArray bytes(16, '\0');
    const qint64 n = file.read(bytes.data(), 16);
    if (n < 0) {
        KvLog::Log(file.errorString());
        return KVR_DB_LOCKED;
    }
    bytes.truncate(n);
    const qsizetype nul = bytes.indexOf('\0');
    if (nul >= 0) bytes.truncate(nul);
    const QString header = QString::fromLatin1(bytes);
    KvLog::Log(QStringLiteral("Sqlite header : ") + header);
    return header == QStringLiteral("SQLite format 3") ? KVR_SUCCESS : KVR_INVALID_DB_VERSION;
}

KvActionResult TKvSqlite::DbConnect(const QString& path, const QString& /*password*/) {
    if (!_connection) {
        KvLog::Log(kNotInitialized);
        return KVR_LOCAL_DB_ERROR;
    }
    KvLog::Log(QStringLiteral("Open database: ") + path);
    _connection->SetDbPath(path);
    const KvActionResult header = CheckDbHeader(path);
    if (header != KVR_SUCCESS) return header;
    try {
        _connection->Connect(false);
        // Opening is lazy; reading the schema is what finds a damaged file.
        SQLite::Statement probe(_connection->Db(), "SELECT COUNT(*) FROM sqlite_master;");
        probe.executeStep();
    } catch (const std::exception& e) {
        _connection->Close();
        KvLog::Log(QStringLiteral("Open database failed : ") + QString::fromUtf8(e.what()));
        return KVR_LOCAL_DB_ERROR;
    }
    return KVR_SUCCESS;
}

void TKvSqlite::UpdateDbDefine() {
    SQLite::Database& db = _connection->Db();
    SQLite::Statement count(db, "SELECT COUNT(*) FROM pragma_table_info( ? ) WHERE name=?;");
    count.bind(1, "config");
    count.bind(2, "synced");
    const int cnt = count.executeStep() ? count.getColumn(0).getInt() : 0;
    count.reset();
    KvLog::Log(QStringLiteral("cnt for UpdateDbDefine : %1").arg(cnt));
    if (cnt <= 0) db.exec("ALTER TABLE config ADD COLUMN synced TINYINT NOT NULL DEFAULT 0");
    // The indexes only make the file faster: a file that cannot take them
    // (opened read-only, say) still opens, only slower.
    try {
        db.exec(KvSchema::IndexScript().toStdString());
    } catch (const SQLite::Exception& e) {
        KvLog::Log(QStringLiteral("UpdateDbDefine: indexes not added : ") + QString::fromUtf8(e.what()));
    }
}

KvActionResult TKvSqlite::ConfigLoad(int& version, qint64& created, int& synced, QString& mask, QString& document) {
    if (!IsConnected()) {
        KvLog::Log(kNotInitialized);
        return KVR_LOCAL_DB_ERROR;
    }
    try {
        UpdateDbDefine();
        SQLite::Statement q(_connection->Db(), "SELECT * FROM config;");
        if (!q.executeStep()) return KVR_LOCAL_DB_ERROR;
        version = q.getColumn("db_ver").getInt();
        created = q.getColumn("created_at").getInt64();
        synced = q.getColumn("synced").getInt();
        mask = Utf8(q.getColumn("password_checksum"));
        document = Utf8(q.getColumn("config"));
        return KVR_SUCCESS;
    } catch (const std::exception& e) {
        KvLog::Log(QStringLiteral("ConfigLoad excpetion occures : ") + QString::fromUtf8(e.what()));
        return KVR_LOCAL_DB_ERROR;
    }
}

namespace {

// Writes the document into the one configuration row; a file without that
// row is an error, not a silent no-op.
void UpdateConfigDocument(SQLite::Database& db, const QString& document) {
    SQLite::Statement u(db, "UPDATE config SET config=?;");
    u.bind(1, document.toStdString());
    if (u.exec() < 1) throw std::runtime_error("no configuration row");
}

}  // namespace

KvActionResult TKvSqlite::ConfigSave(const QString& document, int mode, const QString& mask) {
    if (!IsConnected()) {
        KvLog::Log(kNotInitialized);
        return KVR_LOCAL_DB_ERROR;
    }
    try {
        SQLite::Database& db = _connection->Db();
        SQLite::Transaction t(db);
        if (mode == 1) {
            SQLite::Statement u(db, "UPDATE config SET config=?,password_checksum=?;");
            u.bind(1, document.toStdString());
            u.bind(2, mask.toStdString());
            if (u.exec() < 1) throw std::runtime_error("no configuration row");
        } else {
            UpdateConfigDocument(db, document);
            if (mode == 2) {
                db.exec("UPDATE records SET synced=0,sid=0;");
                db.exec("DELETE FROM deletes;");
                // Every record just became unsynchronised: so is the notebook.
                db.exec("UPDATE config SET synced=0;");
            }
        }
        t.commit();
        return KVR_SUCCESS;
    } catch (const std::exception& e) {
        KvLog::Log(QStringLiteral("ConfigSave excpetion occures : ") + QString::fromUtf8(e.what()));
        return KVR_LOCAL_DB_ERROR;
    }
}

// Re-encodes one table in chunks of rows ordered by id, so that no statement
// reads rows it is rewriting and memory stays bounded on large notebooks.
void TKvSqlite::ReencodeTable(SQLite::Database& db, bool records, const QString& oldKey, const QString& newKey) {
    const char* select = records ? "SELECT id,title,url,password_tip,password_checksum,doc,url_account,url_password,"
                                   "tags FROM records WHERE id>? ORDER BY id LIMIT 500;"
                                 : "SELECT id,title,url,password_tip,password_checksum,doc,url_account,url_password "
                                   "FROM record_backups WHERE id>? ORDER BY id LIMIT 500;";
    const char* updateAll =
        records
            ? "UPDATE records SET title=?,url=?,password_tip=?,doc=?,url_account=?,url_password=?,tags=? WHERE id=?;"
            : "UPDATE record_backups SET title=?,url=?,password_tip=?,doc=?,url_account=?,url_password=? WHERE id=?;";
    SQLite::Statement q(db, select);
    SQLite::Statement u(db, updateAll);
    auto retitle = [&](const QString& code) {
        return KvEncrypt::EncodeRecordTitle(KvEncrypt::EncodeRecordTitle(code, oldKey, false), newKey, true);
    };
    auto recontent = [&](const QString& code, bool compressed) {
        return KvEncrypt::EncodeRecordContent(KvEncrypt::EncodeRecordContent(code, oldKey, false, compressed), newKey,
                                              true, compressed);
    };
    qint64 last = 0;
    int total = 0;
    for (;;) {
        struct Row {
            qint64 id;
            QString v[7];
        };
        std::vector<Row> rows;
        q.reset();
        q.bind(1, static_cast<int64_t>(last));
        while (q.executeStep()) {
            Row r;
            r.id = q.getColumn(0).getInt64();
            const QString mask = Utf8(q.getColumn(4));
            r.v[0] = retitle(Utf8(q.getColumn(1)));
            r.v[1] = retitle(Utf8(q.getColumn(2)));
            r.v[2] = retitle(Utf8(q.getColumn(3)));
            // A locked row's secret fields are under its own password.
            const bool own = !mask.isEmpty();
            r.v[3] = own ? Utf8(q.getColumn(5)) : recontent(Utf8(q.getColumn(5)), true);
            r.v[4] = own ? Utf8(q.getColumn(6)) : recontent(Utf8(q.getColumn(6)), false);
            r.v[5] = own ? Utf8(q.getColumn(7)) : recontent(Utf8(q.getColumn(7)), false);
            if (records) r.v[6] = retitle(Utf8(q.getColumn(8)));
            rows.push_back(std::move(r));
        }
        if (rows.empty()) break;
        for (const Row& r : rows) {
            u.reset();
            const int n = records ? 7 : 6;
            for (int i = 0; i < n; ++i) u.bind(i + 1, r.v[i].toStdString());
            u.bind(n + 1, static_cast<int64_t>(r.id));
            u.exec();
        }
        total += static_cast<int>(rows.size());
        last = rows.back().id;
    }
    KvLog::Log(QStringLiteral("成功更新 %1 条记录").arg(total));
}

void TKvSqlite::UpdateRecordsKey(const QString& oldKey, const QString& newKey) {
    try {
        SQLite::Database& db = _connection->Db();
        SQLite::Transaction t(db);
        ReencodeTable(db, true, oldKey, newKey);
        ReencodeTable(db, false, oldKey, newKey);
        t.commit();
    } catch (const std::exception& e) {
        throw std::runtime_error(std::string("更新失败: ") + e.what());
    }
}

KvActionResult TKvSqlite::ConfigSaveWithRecordKey(const QString& document, const QString& newKey) {
    if (!Ready("ConfigSaveWithRecordKey")) return KVR_LOCAL_DB_ERROR;
    try {
        SQLite::Database& db = _connection->Db();
        SQLite::Transaction t(db);
        if (newKey != _record_key) {
            ReencodeTable(db, true, _record_key, newKey);
            ReencodeTable(db, false, _record_key, newKey);
        }
        UpdateConfigDocument(db, document);
        t.commit();
        _record_key = newKey;
        return KVR_SUCCESS;
    } catch (const std::exception& e) {
        KvLog::Log(QStringLiteral("更新失败: ") + QString::fromUtf8(e.what()));
        return KVR_LOCAL_DB_ERROR;
    }
}

KvActionResult TKvSqlite::_ExecSql(const char* operation, const std::function<void(SQLite::Database&)>& body) {
    if (!Ready(operation)) return KVR_LOCAL_DB_ERROR;
    try {
        SQLite::Database& db = _connection->Db();
        SQLite::Transaction t(db);
        body(db);
        db.exec("UPDATE config SET synced=0");
        t.commit();
        return KVR_SUCCESS;
    } catch (const std::exception& e) {
        KvLog::Log(QString::fromLatin1(operation) + QStringLiteral(" excpetion occures : ") +
                   QString::fromUtf8(e.what()));
        return KVR_LOCAL_DB_ERROR;
    }
}
