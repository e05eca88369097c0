// KvsStore: schema, connection pool and write ordering (see the header).
//
// Schema (user_version 1):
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

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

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

}  // namespace

std::unique_ptr<KvsStore> KvsStore::Open(const std::string& path, std::string& error) {
    if (!PrepareFile(path, error)) return nullptr;
    std::unique_ptr<KvsStore> store(new KvsStore(path));
    try {
        auto db = store->NewConnection();
        db->exec("PRAGMA journal_mode=WAL;");
        const int version = db->execAndGet("PRAGMA user_version;").getInt();
        if (version > kSchemaVersion) {
            error = path + ": made by a newer kivero-service (schema " + std::to_string(version) + ")";
            return nullptr;
        }
        SQLite::Transaction tx(*db, SQLite::TransactionBehavior::IMMEDIATE);
        db->exec(kSchema);
        db->exec(kGuardSchema);
        db->exec(kSchemaInsertKeys);
        db->exec("PRAGMA user_version=" + std::to_string(kSchemaVersion) + ";");
        tx.commit();
        store->_pool.push_back(std::move(db));
    } catch (const std::exception& e) {
        error = path + ": " + e.what();
        return nullptr;
    }
    return store;
}

KvsStore::~KvsStore() = default;

std::unique_ptr<SQLite::Database> KvsStore::NewConnection() {
    auto db = std::make_unique<SQLite::Database>(_path, SQLite::OPEN_READWRITE | SQLite::OPEN_FULLMUTEX);
    db->setBusyTimeout(kBusyTimeoutMs);
    db->exec("PRAGMA foreign_keys=ON; PRAGMA synchronous=NORMAL;");
    return db;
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
    _store._pool.push_back(std::move(_db));
}

std::mutex& KvsStore::NotebookLock(int64_t notebookId) {
    std::lock_guard<std::mutex> lock(_notebookLocksMutex);
    auto& slot = _notebookLocks[notebookId];
    if (!slot) slot = std::make_unique<std::mutex>();
    return *slot;
}

KvsWrite::KvsWrite(KvsStore& store, SQLite::Database& db) : _lock(store.WriterMutex()), _db(db) {
    _db.exec("BEGIN IMMEDIATE;");
    _open = true;
}

KvsWrite::~KvsWrite() {
    if (!_open) return;
    try {
        _db.exec("ROLLBACK;");
    } catch (const std::exception& e) {
        KvsLog::Line(std::string("rollback failed: ") + e.what());
    }
}

void KvsWrite::Commit() {
    _db.exec("COMMIT;");
    _open = false;
}
