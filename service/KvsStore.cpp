// KvsStore: schema, connection pool and write ordering (see the header).
//
// Schema (version 1; SQLite keeps it in user_version, PostgreSQL in
// kivero_schema; on PostgreSQL every INTEGER is a BIGINT and the
// AUTOINCREMENT keys are BIGSERIAL):
//   users      accounts; pw_hash is an Argon2id encoded hash, never a password
//   tokens     sign-in tokens by their SHA-256 digest; notebook_id is the
//              notebook the token was last used on (0: none yet)
//   notebooks  per user, names unique per user; kvsession is the client
//              record key mask the first sync stored; last_stamp the stamp
//              of the notebook's latest exchange
//   records    encoded records as opaque texts; changed_at is the stamp of
//              the exchange that last wrote the row; deleted rows are
//              tombstones (texts emptied) that later exchanges report
//   comments   feedback messages (type 0 from the user, 1 from the team)
//   reports    start-up reports of client installations
//   qr_requests  the QR sign-in stand-in's pending requests and their
//              one-time codes (digests only)
//   captcha_codes  live captcha codes, upper-case, one per account text and
//              requesting address (KvsCaptcha.h), with their expiry
//   guard      sign-in back-off, known devices and rate windows (KvsGuard.h)
//   insert_keys  new records by the client's id and content (see below)
//   record_writers  the sign-in that wrote each record last (see below)
#include "KvsStore.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <fcntl.h>
#include <libpq-fe.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "KvsLog.h"

namespace {

constexpr int kSchemaVersion = 1;
constexpr int kBusyTimeoutMs = 10000;

const char* const kSchema = R"SQL(
CREATE TABLE IF NOT EXISTS users (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  account TEXT NOT NULL UNIQUE,
  nickname TEXT NOT NULL,
  pw_hash TEXT NOT NULL,
  created_at INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS tokens (
  digest TEXT PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id),
  notebook_id INTEGER NOT NULL DEFAULT 0,
  expires_at INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS tokens_expiry ON tokens(expires_at);
CREATE TABLE IF NOT EXISTS notebooks (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  user_id INTEGER NOT NULL REFERENCES users(id),
  name TEXT NOT NULL,
  description TEXT NOT NULL,
  uuid TEXT NOT NULL,
  kvsession TEXT NOT NULL DEFAULT '',
  last_stamp INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL,
  UNIQUE(user_id, name));
CREATE TABLE IF NOT EXISTS records (
  sid INTEGER PRIMARY KEY AUTOINCREMENT,
  notebook_id INTEGER NOT NULL REFERENCES notebooks(id),
  changed_at INTEGER NOT NULL,
  deleted INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL DEFAULT 0,
  favorited INTEGER NOT NULL DEFAULT 0,
  title TEXT NOT NULL DEFAULT '',
  titleex TEXT NOT NULL DEFAULT '',
  url TEXT NOT NULL DEFAULT '',
  urlex TEXT NOT NULL DEFAULT '',
  tags TEXT NOT NULL DEFAULT '',
  password_checksum TEXT NOT NULL DEFAULT '',
  password_tip TEXT NOT NULL DEFAULT '',
  url_account TEXT NOT NULL DEFAULT '',
  url_password TEXT NOT NULL DEFAULT '',
  doc TEXT NOT NULL DEFAULT '');
CREATE INDEX IF NOT EXISTS records_changes ON records(notebook_id, changed_at);
CREATE TABLE IF NOT EXISTS comments (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  user_id INTEGER NOT NULL REFERENCES users(id),
  type INTEGER NOT NULL,
  description TEXT NOT NULL,
  created_at INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS comments_user ON comments(user_id);
CREATE TABLE IF NOT EXISTS reports (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  uuid TEXT NOT NULL,
  version TEXT NOT NULL,
  source TEXT NOT NULL,
  os TEXT NOT NULL,
  created_at INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS qr_requests (
  digest TEXT PRIMARY KEY,
  expires_at INTEGER NOT NULL,
  user_id INTEGER NOT NULL DEFAULT 0,
  code_digest TEXT NOT NULL DEFAULT '',
  code_used INTEGER NOT NULL DEFAULT 0);
)SQL";

// The sign-in guards: captcha codes bound to the requester's address (they
// replace the older per-account "captchas" table, whose codes are only ever
// minutes old), failure counters, known devices and rate windows, and the
// index that keeps a device's start-up reports cheap to trim.
const char* const kGuardSchema = R"SQL(
DROP TABLE IF EXISTS captchas;
CREATE TABLE IF NOT EXISTS captcha_codes (
  account TEXT NOT NULL,
  peer TEXT NOT NULL,
  code TEXT NOT NULL,
  expires_at INTEGER NOT NULL,
  PRIMARY KEY(account, peer));
CREATE INDEX IF NOT EXISTS captcha_codes_expiry ON captcha_codes(expires_at);
CREATE TABLE IF NOT EXISTS guard (
  kind TEXT NOT NULL,
  key TEXT NOT NULL,
  count INTEGER NOT NULL DEFAULT 0,
  since INTEGER NOT NULL,
  until INTEGER NOT NULL DEFAULT 0,
  subject TEXT NOT NULL DEFAULT '',
  PRIMARY KEY(kind, key));
CREATE INDEX IF NOT EXISTS guard_age ON guard(since);
CREATE INDEX IF NOT EXISTS reports_device ON reports(uuid, id);
)SQL";

// The exchange's memory of new records, so that a document sent again after
// its answer was lost does not store them twice: one row per version of a
// record an exchange stored from a client's new record, keyed by the
// notebook, the client's own record id and a digest of the content, with the
// service id, the stamp of that exchange, the digest of the sign-in token
// that sent it and the record's creation time. Added without a schema
// version of its own: every statement is "IF NOT EXISTS". record_writers
// names the sign-in (token digest) whose exchange wrote each record last:
// an edit of one's own last write is no conflict.
const char* const kSchemaInsertKeys = R"SQL(
CREATE TABLE IF NOT EXISTS insert_keys (
  notebook_id INTEGER NOT NULL REFERENCES notebooks(id),
  client_id INTEGER NOT NULL,
  digest TEXT NOT NULL,
  sid INTEGER NOT NULL,
  stamp INTEGER NOT NULL,
  token TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  PRIMARY KEY(notebook_id, client_id, digest));
CREATE TABLE IF NOT EXISTS record_writers (
  sid INTEGER PRIMARY KEY REFERENCES records(sid),
  token TEXT NOT NULL);
)SQL";

// Creates the folder and an empty file with owner-only modes, so that the
// database (and the WAL files SQLite creates with the same mode) is never
// readable by other users, not even for a moment.
bool PrepareFile(const std::string& path, std::string& error) {
    const size_t slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0) {
        std::string dir;
        for (size_t i = 0; i <= slash; ++i) {
            if (path[i] == '/' && !dir.empty()) {
                if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
                    error = dir + ": " + std::strerror(errno);
                    return false;
                }
            }
            dir += path[i];
        }
    }
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    close(fd);
    return true;
}

// ---- SQLite -------------------------------------------------------------

class LiteStatement : public KvsStatementImpl {
public:
    LiteStatement(SQLite::Database& db, const std::string& sql) : _st(db, sql) {}
    void Bind(int index, int64_t value) override { _st.bind(index, value); }
    void Bind(int index, const std::string& value) override { _st.bind(index, value); }
    bool Step() override { return _st.executeStep(); }
    int Exec() override { return _st.exec(); }
    KvsValue Column(int index) override {
        SQLite::Column c = _st.getColumn(index);
        if (c.isInteger()) return KvsValue(c.getInt64());
        return KvsValue(c.getString(), c.isNull());
    }
    void Reset() override { _st.reset(); }
    void ClearBindings() override { _st.clearBindings(); }

private:
    SQLite::Statement _st;
};

class LiteConn : public KvsConn {
public:
    explicit LiteConn(const std::string& path) : _db(path, SQLite::OPEN_READWRITE | SQLite::OPEN_FULLMUTEX) {
        _db.setBusyTimeout(kBusyTimeoutMs);
        _db.exec("PRAGMA foreign_keys=ON; PRAGMA synchronous=NORMAL;");
    }
    std::unique_ptr<KvsStatementImpl> Prepare(const std::string& sql, bool) override {
        return std::make_unique<LiteStatement>(_db, sql);
    }
    void Run(const std::string& sql) override { _db.exec(sql); }
    bool Healthy() override { return sqlite3_get_autocommit(_db.getHandle()) != 0; }
    bool RoundTrips() const override { return false; }
    // Inside the write transaction (the writer lock held) the keys after
    // the largest one ever given are free; rows inserted with them move
    // that mark on, as AUTOINCREMENT does for keys it picks itself.
    std::vector<int64_t> NewRecordIds(size_t count) override {
        if (count == 0) return {};
        SQLite::Statement last(_db,
                               "SELECT max(COALESCE((SELECT seq FROM sqlite_sequence WHERE name = 'records'), 0), "
                               "COALESCE((SELECT max(sid) FROM records), 0))");
        last.executeStep();
        const int64_t from = last.getColumn(0).getInt64() + 1;
        std::vector<int64_t> ids(count);
        for (size_t i = 0; i < count; ++i) ids[i] = from + static_cast<int64_t>(i);
        return ids;
    }
    SQLite::Database& Db() { return _db; }

private:
    SQLite::Database _db;
};

// ---- PostgreSQL ---------------------------------------------------------

// "?" placeholders become "$1", "$2", ... (none of our statements has a
// question mark inside a quoted text, but quotes are skipped all the same).
std::string PgPlaceholders(const std::string& sql, int& count) {
    std::string out;
    out.reserve(sql.size() + 16);
    bool quoted = false;
    count = 0;
    for (char c : sql) {
        if (c == '\'') quoted = !quoted;
        if (c == '?' && !quoted) {
            out += '$' + std::to_string(++count);
        } else {
            out += c;
        }
    }
    return out;
}

// The shared schema in PostgreSQL's words: 64-bit integers throughout.
std::string PgSchema(std::string sql) {
    auto replaceAll = [&](const std::string& from, const std::string& to) {
        for (size_t at = sql.find(from); at != std::string::npos; at = sql.find(from, at + to.size()))
            sql.replace(at, from.size(), to);
    };
    replaceAll("INTEGER PRIMARY KEY AUTOINCREMENT", "BIGSERIAL PRIMARY KEY");
    replaceAll("INTEGER", "BIGINT");
    return sql;
}

bool IsDownState(const std::string& state) {
    // Connection exceptions, and the server shutting down or restarting.
    return state.rfind("08", 0) == 0 || state == "57P01" || state == "57P02" || state == "57P03";
}

class PgConn : public KvsConn {
public:
    explicit PgConn(const std::string& url) : _conn(PQconnectdb(url.c_str())) {
        if (!_conn || PQstatus(_conn) != CONNECTION_OK) {
            const std::string message = _conn ? PQerrorMessage(_conn) : "out of memory";
            if (_conn) PQfinish(_conn);
            _conn = nullptr;
            KvsStore::DownOnThisThread() = true;
            throw KvsStoreDown("the database cannot be reached: " + Trimmed(message));
        }
        PQsetNoticeProcessor(
            _conn, [](void*, const char*) {}, nullptr);
    }
    ~PgConn() override {
        if (_conn) PQfinish(_conn);
    }

    std::unique_ptr<KvsStatementImpl> Prepare(const std::string& sql, bool once) override;
    std::vector<int64_t> NewRecordIds(size_t count) override;

    void Run(const std::string& sql) override {
        PGresult* res = PQexec(_conn, sql.c_str());
        Check(res);
        PQclear(res);
    }

    bool Healthy() override { return PQstatus(_conn) == CONNECTION_OK && PQtransactionStatus(_conn) == PQTRANS_IDLE; }
    bool RoundTrips() const override { return true; }

    // Runs a statement, prepared once per connection; the caller owns the
    // result.
    PGresult* Execute(const std::string& sql, int nParams, const std::vector<std::string>& values,
                      const std::vector<bool>& nulls) {
        auto it = _prepared.find(sql);
        if (it == _prepared.end()) {
            const std::string name = "s" + std::to_string(_prepared.size() + 1);
            PGresult* res = PQprepare(_conn, name.c_str(), sql.c_str(), nParams, nullptr);
            Check(res);
            PQclear(res);
            it = _prepared.emplace(sql, name).first;
        }
        const auto params = Params(nParams, values, nulls);
        PGresult* res = PQexecPrepared(_conn, it->second.c_str(), nParams, params.data(), nullptr, nullptr, 0);
        Check(res);
        return res;
    }

    // Runs a statement built for one use, unprepared (parsed, bound and run
    // in one round trip); the caller owns the result.
    PGresult* ExecuteOnce(const std::string& sql, int nParams, const std::vector<std::string>& values,
                          const std::vector<bool>& nulls) {
        const auto params = Params(nParams, values, nulls);
        PGresult* res = PQexecParams(_conn, sql.c_str(), nParams, nullptr, params.data(), nullptr, nullptr, 0);
        Check(res);
        return res;
    }

private:
    static std::vector<const char*> Params(int nParams, const std::vector<std::string>& values,
                                           const std::vector<bool>& nulls) {
        std::vector<const char*> params(static_cast<size_t>(nParams), nullptr);
        for (int i = 0; i < nParams && i < static_cast<int>(values.size()); ++i)
            if (!nulls[static_cast<size_t>(i)]) params[static_cast<size_t>(i)] = values[static_cast<size_t>(i)].c_str();
        return params;
    }
    static std::string Trimmed(std::string s) {
        while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
        return s;
    }

    // Throws for a failed result (and frees it): KvsStoreDown for a lost
    // server, KvsStoreRetry for a deadlock or a serialization failure.
    void Check(PGresult* res) {
        const ExecStatusType status = res ? PQresultStatus(res) : PGRES_FATAL_ERROR;
        if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return;
        const char* field = res ? PQresultErrorField(res, PG_DIAG_SQLSTATE) : nullptr;
        const std::string state = field ? field : "";
        const std::string message = Trimmed(res ? PQresultErrorMessage(res) : PQerrorMessage(_conn));
        if (res) PQclear(res);
        if (PQstatus(_conn) != CONNECTION_OK || IsDownState(state)) {
            KvsStore::DownOnThisThread() = true;
            throw KvsStoreDown("the database went away: " + message);
        }
        if (state == "40001" || state == "40P01") throw KvsStoreRetry(message);
        throw std::runtime_error(message);
    }

    PGconn* _conn = nullptr;
    std::unordered_map<std::string, std::string> _prepared;
};

class PgStatement : public KvsStatementImpl {
public:
    PgStatement(PgConn& conn, const std::string& sql, bool once) : _conn(conn), _once(once) {
        _sql = PgPlaceholders(sql, _nParams);
    }
    ~PgStatement() override { Clear(); }
    void Bind(int index, int64_t value) override { Set(index, std::to_string(value)); }
    void Bind(int index, const std::string& value) override { Set(index, value); }
    bool Step() override {
        if (!_res) {
            _res = Execute();
            _row = -1;
        }
        return ++_row < PQntuples(_res);
    }
    int Exec() override {
        Clear();
        _res = Execute();
        const int changed = std::atoi(PQcmdTuples(_res));
        Clear();
        return changed;
    }
    KvsValue Column(int index) override {
        if (!_res || _row < 0 || _row >= PQntuples(_res) || index >= PQnfields(_res))
            throw std::runtime_error("no such column");
        if (PQgetisnull(_res, _row, index)) return KvsValue(std::string(), true);
        return KvsValue(std::string(PQgetvalue(_res, _row, index), PQgetlength(_res, _row, index)), false);
    }
    void Reset() override { Clear(); }
    void ClearBindings() override {
        _values.assign(_nParams, std::string());
        _nulls.assign(_nParams, true);
    }

private:
    PGresult* Execute() {
        return _once ? _conn.ExecuteOnce(_sql, _nParams, _values, _nulls)
                     : _conn.Execute(_sql, _nParams, _values, _nulls);
    }
    void Set(int index, std::string value) {
        if (index < 1 || index > _nParams) throw std::runtime_error("no such parameter");
        if (static_cast<int>(_values.size()) < _nParams) ClearBindings();
        _values[index - 1] = std::move(value);
        _nulls[index - 1] = false;
    }
    void Clear() {
        if (_res) PQclear(_res);
        _res = nullptr;
    }

    PgConn& _conn;
    bool _once = false;
    std::string _sql;
    int _nParams = 0;
    std::vector<std::string> _values;
    std::vector<bool> _nulls;
    PGresult* _res = nullptr;
    int _row = -1;
};

std::unique_ptr<KvsStatementImpl> PgConn::Prepare(const std::string& sql, bool once) {
    return std::make_unique<PgStatement>(*this, sql, once);
}

// One round trip for all the keys; the sequence never gives a key twice,
// whichever process asks.
std::vector<int64_t> PgConn::NewRecordIds(size_t count) {
    std::vector<int64_t> ids;
    if (count == 0) return ids;
    ids.reserve(count);
    KvsStatement next(*this,
                      "SELECT nextval(pg_get_serial_sequence('records', 'sid')) "
                      "FROM generate_series(1, CAST(? AS BIGINT))");
    next.bind(1, static_cast<int64_t>(count));
    while (next.executeStep()) ids.push_back(next.getColumn(0).getInt64());
    if (ids.size() != count) throw std::runtime_error("the database gave too few record keys");
    return ids;
}

// Advisory lock keys: the schema upgrade and the writer lock.
constexpr int64_t kSchemaLockKey = 0x4b7653;
constexpr int64_t kWriterLockKey = 0x4b7657;

}  // namespace

int64_t KvsValue::getInt64() const {
    if (_isNum) return _num;
    if (_text == "t") return 1;
    if (_text == "f") return 0;
    return std::strtoll(_text.c_str(), nullptr, 10);
}

std::string KvsValue::getString() const { return _isNum ? std::to_string(_num) : _text; }

bool& KvsStore::DownOnThisThread() {
    thread_local bool down = false;
    return down;
}

bool KvsStore::IsPostgres(const std::string& where) {
    return where.rfind("postgresql://", 0) == 0 || where.rfind("postgres://", 0) == 0;
}

std::unique_ptr<KvsStore> KvsStore::Open(const std::string& path, std::string& error) {
    if (IsPostgres(path)) {
        std::unique_ptr<KvsStore> store(new KvsStore(path, true));
        try {
            auto db = store->NewConnection();
            // Processes starting together upgrade one at a time.
            db->Run("BEGIN; SELECT pg_advisory_xact_lock(" + std::to_string(kSchemaLockKey) +
                    "); CREATE TABLE IF NOT EXISTS kivero_schema (version BIGINT NOT NULL);");
            KvsStatement get(*db, "SELECT max(version) FROM kivero_schema");
            get.executeStep();
            const int64_t version = get.getColumn(0).isNull() ? 0 : get.getColumn(0).getInt64();
            get.reset();
            if (version > kSchemaVersion) {
                db->Run("ROLLBACK");
                error = "the database was made by a newer kivero-service (schema " + std::to_string(version) + ")";
                return nullptr;
            }
            db->Run(PgSchema(kSchema));
            db->Run(PgSchema(kGuardSchema));
            db->Run(PgSchema(kSchemaInsertKeys));
            db->Run("DELETE FROM kivero_schema; INSERT INTO kivero_schema(version) VALUES(" +
                    std::to_string(kSchemaVersion) + "); COMMIT;");
            store->_pool.push_back(std::move(db));
        } catch (const std::exception& e) {
            error = e.what();
            return nullptr;
        }
        return store;
    }
    if (!PrepareFile(path, error)) return nullptr;
    std::unique_ptr<KvsStore> store(new KvsStore(path, false));
    try {
        auto conn = store->NewConnection();
        SQLite::Database& db = static_cast<LiteConn&>(*conn).Db();
        db.exec("PRAGMA journal_mode=WAL;");
        const int version = db.execAndGet("PRAGMA user_version;").getInt();
        if (version > kSchemaVersion) {
            error = path + ": made by a newer kivero-service (schema " + std::to_string(version) + ")";
            return nullptr;
        }
        SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
        db.exec(kSchema);
        db.exec(kGuardSchema);
        db.exec(kSchemaInsertKeys);
        db.exec("PRAGMA user_version=" + std::to_string(kSchemaVersion) + ";");
        tx.commit();
        store->_pool.push_back(std::move(conn));
    } catch (const std::exception& e) {
        error = path + ": " + e.what();
        return nullptr;
    }
    return store;
}

KvsStore::~KvsStore() = default;

std::unique_ptr<KvsConn> KvsStore::NewConnection() {
    if (_postgres) return std::make_unique<PgConn>(_path);
    return std::make_unique<LiteConn>(_path);
}

KvsStore::Lease KvsStore::Connection() {
    {
        std::lock_guard<std::mutex> lock(_poolMutex);
        if (!_pool.empty()) {
            auto db = std::move(_pool.back());
            _pool.pop_back();
            return Lease(*this, std::move(db));
        }
    }
    return Lease(*this, NewConnection());
}

KvsStore::Lease::~Lease() {
    if (!_db) return;
    std::lock_guard<std::mutex> lock(_store._poolMutex);
    // A broken connection (the server went away, or a transaction left
    // open) is dropped; after a lost server the pooled ones are as dead, so
    // they go too, and the next requests connect anew.
    if (KvsStore::DownOnThisThread()) {
        _store._pool.clear();
        return;
    }
    if (!_db->Healthy()) return;
    _store._pool.push_back(std::move(_db));
}

std::mutex& KvsStore::NotebookLock(int64_t notebookId) {
    std::lock_guard<std::mutex> lock(_notebookLocksMutex);
    auto& slot = _notebookLocks[notebookId];
    if (!slot) slot = std::make_unique<std::mutex>();
    return *slot;
}

KvsWrite::KvsWrite(KvsStore& store, KvsConn& db, int64_t notebookId) : _db(db) {
    if (!store.Postgres()) {
        _lock = std::unique_lock<std::mutex>(store.WriterMutex());
        _db.Run("BEGIN IMMEDIATE;");
        _open = true;
        return;
    }
    _db.Run("BEGIN;");
    _open = true;
    if (notebookId > 0)
        _db.Run("SELECT id FROM notebooks WHERE id = " + std::to_string(notebookId) + " FOR UPDATE;");
    else
        _db.Run("SELECT pg_advisory_xact_lock(" + std::to_string(kWriterLockKey) + ");");
}

KvsWrite::~KvsWrite() {
    if (!_open) return;
    try {
        _db.Run("ROLLBACK;");
    } catch (const std::exception& e) {
        KvsLog::Line(std::string("rollback failed: ") + e.what());
    }
}

void KvsWrite::Commit() {
    _db.Run("COMMIT;");
    _open = false;
}
