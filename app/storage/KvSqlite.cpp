// TKvSqlite, file side: creating a notebook, checking and opening a file,
// the schema upgrade, the configuration row and the re-encoding of a whole
// notebook under a new record key.
//
// A file is only connected after its header proved it an SQLite file, and it
// stays connected only when SQLite can read its schema: a damaged file, or
// an SQLite file that is not a notebook, is left disconnected. Opening reads
// only; the upgrade writes once the configuration proved the file a
// notebook of this version. Re-encoding runs as one transaction over both
// record tables, so a notebook never holds rows under two keys.
#include "storage/KvSqlite.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <future>
#include <set>
#include <stdexcept>
#include <vector>

#include "shell/KvEncryptApi.h"
#include "shell/KvLog.h"
#include "shell/KvProgress.h"
#include "storage/KvConnection.h"
#include "storage/KvRecordColumns.h"
#include "storage/KvSchema.h"
#include "storage/KvStorageTypes.h"
#include "storage/KvWorkers.h"

namespace {

const QString kNotInitialized = QStringLiteral("The database config has not been initilazed!");

QString Utf8(const SQLite::Column& c) { return QString::fromUtf8(c.getText()); }

// The columns a notebook's tables must have before anything is read from or
// written to them; config.synced is left out, the upgrade adds it.
struct TableColumns {
    const char* table;
    std::vector<const char*> columns;
};
const TableColumns kNotebookTables[] = {
    {"config", {"created_at", "db_ver", "password_checksum", "config"}},
    {"deletes", {"sid"}},
    {"records",
     {"id", "sid", "created_at", "visited_at", "synced", "favorited", "tags", "title", "url", "password_checksum",
      "password_tip", "url_account", "url_password", "doc"}},
    {"record_backups",
     {"id", "rid", "created_at", "password_checksum", "title", "url", "password_tip", "url_account", "url_password",
      "doc"}},
};

bool HasColumn(SQLite::Database& db, const char* table, const char* column) {
    SQLite::Statement q(db, "SELECT COUNT(*) FROM pragma_table_info(?) WHERE name=?;");
    q.bind(1, table);
    q.bind(2, column);
    return q.executeStep() && q.getColumn(0).getInt() > 0;
}

// What keeps the file from being a notebook ("no table records", "no column
// doc in records"), or an empty text.
QString MissingNotebookPart(SQLite::Database& db) {
    for (const TableColumns& t : kNotebookTables) {
        if (!db.tableExists(t.table)) return QStringLiteral("no table %1").arg(QString::fromLatin1(t.table));
        // One look at the table's columns, not one statement per column:
        // every command pays for this check when it opens the notebook.
        std::set<std::string> names;
        SQLite::Statement q(db, "SELECT name FROM pragma_table_info(?);");
        q.bind(1, t.table);
        while (q.executeStep()) names.insert(q.getColumn(0).getString());
        for (const char* c : t.columns)
            if (!names.count(c))
                return QStringLiteral("no column %1 in %2").arg(QString::fromLatin1(c), QString::fromLatin1(t.table));
    }
    return QString();
}

int MissingIndexes(SQLite::Database& db) {
    SQLite::Statement q(db,
                        "SELECT COUNT(*) FROM sqlite_master WHERE type='index' AND name IN "
                        "('backups_idx_rid','records_idx_list','records_idx_unsynced');");
    return 3 - (q.executeStep() ? q.getColumn(0).getInt() : 0);
}

}  // namespace

KvActionResult TKvSqlite::Failure(const char* operation, const std::exception& e, const QString& subject,
                                  KvActionResult fallback) {
    KvActionResult code = fallback;
    QString what = QString::fromUtf8(e.what());
    int sysErrno = 0;
    if (const auto* se = dynamic_cast<const SQLite::Exception*>(&e)) {
        const int primary = se->getErrorCode() & 0xff;
        if (IsConnected()) sysErrno = sqlite3_system_errno(_connection->Db().getHandle());
        if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) {
            code = KVR_DB_LOCKED;
            what = QStringLiteral("the notebook is in use by another program (%1)").arg(what);
        } else if (primary == SQLITE_FULL || (primary == SQLITE_IOERR && sysErrno == ENOSPC)) {
            code = KVR_DISK_FULL;
        } else if (primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB) {
            what = QStringLiteral("the file is damaged (%1)").arg(what);
        }
    }
    if (sysErrno == ENOSPC) code = KVR_DISK_FULL;
    if (sysErrno != 0) what += QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(sysErrno));
    return Failure(operation, code, subject.isEmpty() ? what : subject + QStringLiteral(": ") + what);
}

KvActionResult TKvSqlite::Failure(const char* operation, KvActionResult code, const QString& detail) {
    KvLog::Log(QString::fromLatin1(operation) + QStringLiteral(" failed (") + KvActionResultName(code) +
               QStringLiteral("): ") + detail);
    _last_detail = detail;
    return code;
}

TKvSqlite::TKvSqlite() : _conflicted_text(QStringLiteral("Conflicted item")) { KvEncrypt::Load(); }

TKvSqlite::~TKvSqlite() = default;

void TKvSqlite::Bind(KvConnection* connection, KvSqlCommand* createSql) {
    _connection = connection;
    _create_sql = createSql;
}

bool TKvSqlite::IsConnected() const { return _connection && _connection->Connected(); }

SQLite::Database* TKvSqlite::Connection() { return IsConnected() ? _connection->DbOrNull() : nullptr; }

KvActionResult TKvSqlite::DataVersion(qint64& version) {
    if (!Ready("DataVersion")) return KVR_LOCAL_DB_ERROR;
    try {
        SQLite::Statement query(_connection->Db(), "PRAGMA data_version");
        if (!query.executeStep()) return Failure("DataVersion", KVR_LOCAL_DB_ERROR, QStringLiteral("no data version"));
        version = query.getColumn(0).getInt64();
        return KVR_SUCCESS;
    } catch (const std::exception& e) {
        return Failure("DataVersion", e, DbGetPath());
    }
}

QString TKvSqlite::DbGetPath() const { return _connection ? _connection->Database() : QString(); }

void TKvSqlite::DbClose() {
    if (_connection) _connection->Close();
}

bool TKvSqlite::Ready(const char* operation) {
    if (IsConnected() && _codec.HasKey()) {
        // A new operation starts: the detail of an earlier failure no longer
        // describes anything, and must not be shown with a later one.
        _last_detail.clear();
        return true;
    }
    Failure(operation, KVR_LOCAL_DB_ERROR, kNotInitialized);
    return false;
}

KvActionResult TKvSqlite::DbCreate(const QString& config, const QString& path) {
    if (!_connection || !_create_sql) return Failure("DbCreate", KVR_LOCAL_DB_ERROR, kNotInitialized);
    if (path.isEmpty()) return Failure("DbCreate", KVR_INVALID_PATH, QStringLiteral("no file name was given"));
    const QFileInfo info(path);
    if (info.exists() || info.isSymLink())
        return Failure("DbCreate", KVR_FILE_EXITED, QStringLiteral("%1 already exists").arg(path));
    if (!QFileInfo(info.absolutePath()).isDir())
        return Failure(
            "DbCreate", KVR_INVALID_PATH,
            QStringLiteral("the folder %1 does not exist").arg(QDir::toNativeSeparators(info.absolutePath())));
    KvLog::Log(QStringLiteral("Create database: ") + path);
    // The file is made here, only if it does not exist yet and with mode 0600
    // whatever the umask: SQLite would follow the umask, and it gives the
    // journals the mode of the file. The absolute path keeps SQLite from
    // reading a name such as ":memory:" as anything but a file.
    const QString absolute = info.absoluteFilePath();
    const QByteArray native = QFile::encodeName(absolute);
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        const int err = errno;
        const QString why = QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(err)));
        if (err == EEXIST) return Failure("DbCreate", KVR_FILE_EXITED, why);
        return Failure("DbCreate", err == ENOSPC ? KVR_DISK_FULL : KVR_INVALID_PATH, why);
    }
    const bool modeSet = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0;
    ::close(fd);
    auto discard = [&] {
        _create_sql->ClearParams();
        // Closing drops a transaction the script left open.
        _connection->Close();
        QFile::remove(absolute);
        QFile::remove(absolute + QStringLiteral("-journal"));
    };
    if (!modeSet) {
        discard();
        return Failure("DbCreate", KVR_INVALID_PATH,
                       QStringLiteral("%1: the file's mode cannot be set to 0600").arg(path));
    }
    try {
        _connection->SetDbPath(absolute);
        _connection->Connect(false);
        _create_sql->SetParam(QStringLiteral("DB_VER"), KvSchema::kDbVersion);
        _create_sql->SetParam(QStringLiteral("CONFIG"), config);
        _create_sql->Execute(*_connection);
        _create_sql->ClearParams();
        _connection->Close();
        return KVR_SUCCESS;
    } catch (const std::exception& e) {
        const KvActionResult r = Failure("DbCreate", e, path);
        discard();
        return r;
    }
}

KvActionResult TKvSqlite::CheckDbHeader(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Failure("CheckDbHeader", KVR_DB_LOCKED, QStringLiteral("%1: %2").arg(path, file.errorString()));
    QByteArray bytes(16, '\0');
    const qint64 n = file.read(bytes.data(), 16);
    if (n < 0) return Failure("CheckDbHeader", KVR_DB_LOCKED, QStringLiteral("%1: %2").arg(path, file.errorString()));
    bytes.truncate(n);
    const qsizetype nul = bytes.indexOf('\0');
    if (nul >= 0) bytes.truncate(nul);
    const QString header = QString::fromLatin1(bytes);
    KvLog::Log(QStringLiteral("Sqlite header : ") + header);
    if (header == QStringLiteral("SQLite format 3")) return KVR_SUCCESS;
    return Failure("CheckDbHeader", KVR_INVALID_DB_VERSION, QStringLiteral("%1 is not a notebook file").arg(path));
}

KvActionResult TKvSqlite::DbConnect(const QString& path, const QString& /*password*/) {
    if (!_connection) return Failure("DbConnect", KVR_LOCAL_DB_ERROR, kNotInitialized);
    _config_loaded = false;
    _config_mask.clear();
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
        const KvActionResult r = Failure("DbConnect", e, path);
        _connection->Close();
        return r;
    }
    return KVR_SUCCESS;
}

KvActionResult TKvSqlite::UpgradeSchema() {
    if (!IsConnected()) return Failure("UpgradeSchema", KVR_LOCAL_DB_ERROR, kNotInitialized);
    bool needColumn = false;
    try {
        SQLite::Database& db = _connection->Db();
        needColumn = !HasColumn(db, "config", "synced");
        const int missing = MissingIndexes(db);
        KvLog::Log(QStringLiteral("UpgradeSchema: synced column %1, %2 index(es) missing")
                       .arg(needColumn ? QStringLiteral("missing") : QStringLiteral("present"))
                       .arg(missing));
        if (!needColumn && missing == 0) return KVR_SUCCESS;
        SQLite::Transaction t(db, SQLite::TransactionBehavior::IMMEDIATE);
        if (needColumn) db.exec("ALTER TABLE config ADD COLUMN synced TINYINT NOT NULL DEFAULT 0");
        db.exec(KvSchema::IndexScript().toStdString());
        t.commit();
        return KVR_SUCCESS;
    } catch (const std::exception& e) {
        // The indexes only make the file faster: a file that cannot take
        // them still opens, only slower.
        if (!needColumn) {
            KvLog::Log(QStringLiteral("UpgradeSchema: indexes not added : ") + QString::fromUtf8(e.what()));
            return KVR_SUCCESS;
        }
        return Failure("UpgradeSchema", e, DbGetPath());
    }
}

void TKvSqlite::UpdateDbDefine() {
    if (UpgradeSchema() != KVR_SUCCESS) throw std::runtime_error(_last_detail.toStdString());
}

KvActionResult TKvSqlite::ConfigLoad(int& version, qint64& created, int& synced, QString& mask, QString& document) {
    if (!IsConnected()) return Failure("ConfigLoad", KVR_LOCAL_DB_ERROR, kNotInitialized);
    _config_loaded = false;
    try {
        SQLite::Database& db = _connection->Db();
        const QString missing = MissingNotebookPart(db);
        if (!missing.isEmpty())
            return Failure("ConfigLoad", KVR_LOCAL_DB_ERROR,
                           QStringLiteral("%1 is not a notebook: %2").arg(DbGetPath(), missing));
        // A file of an older build has no synced column yet: it reads as 0.
        SQLite::Statement q(db, HasColumn(db, "config", "synced")
                                    ? "SELECT db_ver,created_at,synced,password_checksum,config FROM config;"
                                    : "SELECT db_ver,created_at,0,password_checksum,config FROM config;");
        if (!q.executeStep())
            return Failure("ConfigLoad", KVR_LOCAL_DB_ERROR,
                           QStringLiteral("%1 has no configuration row").arg(DbGetPath()));
        version = q.getColumn(0).getInt();
        created = q.getColumn(1).getInt64();
        synced = q.getColumn(2).getInt();
        mask = Utf8(q.getColumn(3));
        document = Utf8(q.getColumn(4));
        _config_mask = mask;
        _config_loaded = true;
        return KVR_SUCCESS;
    } catch (const std::exception& e) {
        return Failure("ConfigLoad", e, DbGetPath());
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

// A master password set by another program since the open: this program's
// document would go under a key the stored mask no longer names.
bool TKvSqlite::ConfigMaskChanged(SQLite::Database& db) {
    if (!_config_loaded) return false;
    SQLite::Statement q(db, "SELECT password_checksum FROM config;");
    if (!q.executeStep()) throw std::runtime_error("no configuration row");
    if (Utf8(q.getColumn(0)) == _config_mask) return false;
    Failure("ConfigSave", KVR_INVALID_PWD,
            QStringLiteral("%1: the master password was changed by another program; open the notebook again")
                .arg(DbGetPath()));
    return true;
}

KvActionResult TKvSqlite::ConfigSave(const QString& document, int mode, const QString& mask) {
    if (!IsConnected()) return Failure("ConfigSave", KVR_LOCAL_DB_ERROR, kNotInitialized);
    try {
        SQLite::Database& db = _connection->Db();
        SQLite::Transaction t(db, SQLite::TransactionBehavior::IMMEDIATE);
        if (ConfigMaskChanged(db)) return KVR_INVALID_PWD;
        if (mode == kvSaveDocumentAndMask) {
            SQLite::Statement u(db, "UPDATE config SET config=?,password_checksum=?;");
            u.bind(1, document.toStdString());
            u.bind(2, mask.toStdString());
            if (u.exec() < 1) throw std::runtime_error("no configuration row");
        } else {
            UpdateConfigDocument(db, document);
            if (mode == kvSaveForgetService) {
                db.exec("UPDATE records SET synced=0,sid=0;");
                db.exec("DELETE FROM deletes;");
                // Every record just became unsynchronised: so is the notebook.
                db.exec("UPDATE config SET synced=0;");
            }
        }
        t.commit();
        if (mode == kvSaveDocumentAndMask) _config_mask = mask;
        return KVR_SUCCESS;
    } catch (const std::exception& e) {
        return Failure("ConfigSave", e, DbGetPath());
    }
}

// Re-encodes one table in chunks of rows ordered by id, so that no statement
// reads rows it is rewriting and memory stays bounded on large notebooks.
// The coded columns and their codes come from the record column table.
//
// This thread reads and writes; the workers code. With more than one
// worker the three overlap: while the workers code one chunk, this thread
// writes the chunk before it and reads the one after it. The chunks are
// still written in id order, and a failure names the first row (by id)
// that does not decode, as going one by one would.
void TKvSqlite::ReencodeTable(SQLite::Database& db, bool records, const KvRecordCodec& from, const KvRecordCodec& to) {
    std::vector<const KvRecordColumn*> coded;
    for (const KvRecordColumn& c : KvRecordColumns::kAll)
        if (c.code != KvColumnCode::Mask && (records || c.inCopies)) coded.push_back(&c);
    const std::string table = records ? "records" : "record_backups";
    std::string select = "SELECT id,password_checksum";
    std::string update = "UPDATE " + table + " SET ";
    for (size_t i = 0; i < coded.size(); ++i) {
        select += std::string(",") + coded[i]->column;
        update += std::string(i ? "," : "") + coded[i]->column + "=?";
    }
    select += " FROM " + table + " WHERE id>? ORDER BY id LIMIT 2048;";
    update += " WHERE id=?;";
    SQLite::Statement q(db, select);
    SQLite::Statement u(db, update);
    // A value that does not decode stops the re-encoding: re-encoded, the
    // damage would pass for a sound value (or vanish) under the new key.
    auto recode = [&](const std::string& c, const KvRecordColumn& column, bool locked) -> std::string {
        if (column.code == KvColumnCode::TitleCode)
            return to.EncodeTitle(from.DecodeTitleKept(QString::fromStdString(c), column.name)).toStdString();
        // A locked row's secret fields are under its own password.
        if (locked) return c;
        return from.RecodeContent(c, to, column.compressed, column.name);
    };
    struct Row {
        qint64 id = 0;
        bool locked = false;
        std::vector<std::string> stored;  // the coded columns as read
        std::vector<std::string> v;       // and as written back
    };
    using Chunk = std::vector<Row>;
    qint64 last = 0;
    int total = 0;
    // Reads the next chunk; empty at the end.
    const auto read = [&](Chunk& rows) {
        rows.clear();
        q.reset();
        q.bind(1, static_cast<int64_t>(last));
        while (q.executeStep()) {
            Row& r = rows.emplace_back();
            r.id = q.getColumn(0).getInt64();
            r.locked = !Utf8(q.getColumn(1)).isEmpty();
            // Kept as bytes up to a NUL, as the column's text reads; the
            // workers make text of them.
            r.stored.reserve(coded.size());
            for (size_t i = 0; i < coded.size(); ++i)
                r.stored.emplace_back(q.getColumn(static_cast<int>(i) + 2).getText());
        }
        if (!rows.empty()) last = rows.back().id;
    };
    const auto code = [&](Chunk& rows) {
        KvWorkers::For(static_cast<qsizetype>(rows.size()), [&](qsizetype k) {
            Row& r = rows[static_cast<size_t>(k)];
            try {
                r.v.reserve(coded.size());
                for (size_t i = 0; i < coded.size(); ++i) r.v.push_back(recode(r.stored[i], *coded[i], r.locked));
            } catch (const KvCodecError& e) {
                throw std::runtime_error(QStringLiteral("%1 %2: %3")
                                             .arg(records ? QStringLiteral("record") : QStringLiteral("history copy"))
                                             .arg(r.id)
                                             .arg(QString::fromUtf8(e.what()))
                                             .toStdString());
            }
            r.stored.clear();
        });
    };
    const auto write = [&](const Chunk& rows) {
        for (const Row& r : rows) {
            u.reset();
            const int n = static_cast<int>(r.v.size());
            for (int i = 0; i < n; ++i) u.bindNoCopy(i + 1, r.v[static_cast<size_t>(i)]);
            u.bind(n + 1, static_cast<int64_t>(r.id));
            u.exec();
        }
        total += static_cast<int>(rows.size());
        KvProgress::SetCounts(total, 0);
    };

    if (KvWorkers::Count() <= 1) {
        for (Chunk rows;;) {
            read(rows);
            if (rows.empty()) break;
            code(rows);
            write(rows);
        }
    } else {
        // Two chunks: while the workers code one, this thread writes the
        // one before it and then reads the one after it into its place.
        Chunk chunks[2];
        Chunk* current = &chunks[0];
        Chunk* next = &chunks[1];
        read(*current);
        std::future<void> coding;
        if (!current->empty()) coding = std::async(std::launch::async, [&code, current] { code(*current); });
        while (!current->empty()) {
            // A failure to read waits for the chunk being coded: the first
            // row that does not decode comes before it.
            try {
                read(*next);
            } catch (...) {
                coding.get();
                throw;
            }
            coding.get();
            if (!next->empty()) coding = std::async(std::launch::async, [&code, next] { code(*next); });
            write(*current);
            current->clear();
            std::swap(current, next);
        }
    }
    KvLog::Log(QStringLiteral("成功更新 %1 条记录").arg(total));
}

void TKvSqlite::UpdateRecordsKey(const QString& oldKey, const QString& newKey) {
    try {
        const KvRecordCodec from(oldKey);
        const KvRecordCodec to(newKey);
        SQLite::Database& db = _connection->Db();
        SQLite::Transaction t(db, SQLite::TransactionBehavior::IMMEDIATE);
        ReencodeTable(db, true, from, to);
        ReencodeTable(db, false, from, to);
        t.commit();
    } catch (const std::exception& e) {
        throw std::runtime_error(std::string("更新失败: ") + e.what());
    }
}

KvActionResult TKvSqlite::ConfigSaveWithRecordKey(const QString& document, const QString& newKey) {
    if (!Ready("ConfigSaveWithRecordKey")) return KVR_LOCAL_DB_ERROR;
    try {
        SQLite::Database& db = _connection->Db();
        SQLite::Transaction t(db, SQLite::TransactionBehavior::IMMEDIATE);
        if (ConfigMaskChanged(db)) return KVR_INVALID_PWD;
        if (newKey != _codec.Key()) {
            const KvRecordCodec to(newKey);
            ReencodeTable(db, true, _codec, to);
            ReencodeTable(db, false, _codec, to);
        }
        UpdateConfigDocument(db, document);
        t.commit();
        _codec.SetKey(newKey);
        return KVR_SUCCESS;
    } catch (const std::exception& e) {
        return Failure("ConfigSaveWithRecordKey", e, DbGetPath());
    }
}

KvActionResult TKvSqlite::_ExecSql(const char* operation, const std::function<void(SQLite::Database&)>& body) {
    return _Write(operation, QString(), [&](SQLite::Database& db) {
        body(db);
        return KvActionResult{KVR_SUCCESS};
    });
}

KvActionResult TKvSqlite::_Write(const char* operation, const QString& subject, const WriteBody& body) {
    if (!Ready(operation)) return KVR_LOCAL_DB_ERROR;
    try {
        SQLite::Database& db = _connection->Db();
        // The write lock is taken at BEGIN, before anything is read: a read
        // followed by a write could otherwise find another writer in between.
        SQLite::Transaction t(db, SQLite::TransactionBehavior::IMMEDIATE);
        const KvActionResult r = body(db);
        if (r != KVR_SUCCESS) return r;  // rolled back by t
        db.exec("UPDATE config SET synced=0");
        t.commit();
        return KVR_SUCCESS;
    } catch (const std::exception& e) {
        return Failure(operation, e, subject);
    }
}
