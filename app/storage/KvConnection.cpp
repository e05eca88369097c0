// The notebook connection and the creation command; see the header.
#include "storage/KvConnection.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <sqlite3.h>

KvConnection::KvConnection() = default;
KvConnection::~KvConnection() = default;

void KvConnection::SetDbPath(const QString& path) {
    Close();
    _driver = QStringLiteral("SQLite");
    _path = path;
}

// Closes any open handle first, so a second call reopens the file; without create, a missing file
// makes the SQLiteCpp constructor throw.
void KvConnection::Connect(bool create) {
    Close();
    // One thread owns the connection (storage lives on the UI thread), so
    // SQLite's lock around every call, column reads included, is left out.
    const int flags = SQLite::OPEN_READWRITE | SQLite::OPEN_NOMUTEX | (create ? SQLite::OPEN_CREATE : 0);
    _db = std::make_unique<SQLite::Database>(_path.toStdString(), flags, _busy_timeout_ms);
}

void KvConnection::SetBusyTimeout(int milliseconds) {
    // Negative values become 0; the value is kept for the next Connect and applied at once to a
    // handle already open.
    _busy_timeout_ms = milliseconds < 0 ? 0 : milliseconds;
    if (_db) _db->setBusyTimeout(_busy_timeout_ms);
}

void KvConnection::Close() { _db.reset(); }

SQLite::Database& KvConnection::Db() {
    // A call before Connect throws a SQLite::Exception, whose code KvSqliteResultCode maps to
    // KVR_LOCAL_DB_ERROR.
    if (!_db) throw SQLite::Exception("The database is not connected");
    return *_db;
}

namespace {

// Owns one prepared statement of a multi-statement text.
struct StmtGuard {
    sqlite3_stmt* stmt = nullptr;
    ~StmtGuard() { sqlite3_finalize(stmt); }
};

// DONE and ROW are accepted so that the same check serves step results as well as prepare and bind
// calls.
void Check(sqlite3* db, int rc) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) throw SQLite::Exception(db, rc);
}

}  // namespace

void KvSqlCommand::Execute(KvConnection& connection) const {
    sqlite3* db = connection.Db().getHandle();
    const QByteArray text = _sql.toUtf8();
    const char* tail = text.constData();
    // next points just past the statement just prepared, so each pass prepares and runs the
    // following one until the text's end.
    while (tail && *tail) {
        StmtGuard g;
        const char* next = nullptr;
        Check(db, sqlite3_prepare_v2(db, tail, -1, &g.stmt, &next));
        tail = next;
        if (!g.stmt) continue;  // white space or a comment
        const int count = sqlite3_bind_parameter_count(g.stmt);
        for (int i = 1; i <= count; ++i) {
            const char* raw = sqlite3_bind_parameter_name(g.stmt, i);
            if (!raw) continue;
            // The prefix character (":", "@" or "$") is dropped and the rest lowercased before
            // lookup, so ":Title" finds "title".
            const QString name = QString::fromUtf8(raw + 1).toLower();
            const auto it = _params.find(name);
            if (it == _params.end()) continue;
            const QVariant& v = it.value();
            // Any value that is neither a string nor null binds through toLongLong, so a double or
            // a bool is bound as an integer.
            if (v.typeId() == QMetaType::QString) {
                const QByteArray s = v.toString().toUtf8();
                Check(db, sqlite3_bind_text(g.stmt, i, s.constData(), static_cast<int>(s.size()), SQLITE_TRANSIENT));
            } else if (v.isNull()) {
                Check(db, sqlite3_bind_null(g.stmt, i));
            } else {
                Check(db, sqlite3_bind_int64(g.stmt, i, v.toLongLong()));
            }
        }
        int rc;
        while ((rc = sqlite3_step(g.stmt)) == SQLITE_ROW) {
        }
        Check(db, rc);
    }
}

KvActionResult KvSqliteResultCode(const std::exception& e) {
    const auto* se = dynamic_cast<const SQLite::Exception*>(&e);
    // The low byte reduces an extended code to its primary one, so SQLITE_BUSY_SNAPSHOT counts as
    // SQLITE_BUSY; any other exception counts as SQLITE_ERROR.
    const int code = se ? se->getErrorCode() & 0xff : SQLITE_ERROR;
    if (code == SQLITE_FULL) return KVR_DISK_FULL;
    if (code == SQLITE_BUSY || code == SQLITE_LOCKED) return KVR_DB_LOCKED;
    return KVR_LOCAL_DB_ERROR;
}
