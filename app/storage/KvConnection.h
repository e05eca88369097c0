// KvConnection and KvSqlCommand: the notebook's one database connection and
// the parameterised multi-statement command that creates a notebook.
//
// KvConnection keeps the driver name and path between opens, like a
// connection component: it is either disconnected or holds exactly one open
// SQLite database. Connecting never creates a file unless asked to, and
// issues no pragma. Every connection waits up to its busy time-out for
// another process's lock before a statement gives up with SQLITE_BUSY, so
// two programs on one notebook take turns instead of failing at once. KvSqlCommand runs its statements one after
// another and binds every named parameter that a statement carries, matched without regard to letter case; values never
// become part of the statement text.
#pragma once

#include <QMap>
#include <QString>
#include <QVariant>
#include <exception>
#include <memory>

#include "storage/KvActionResult.h"

namespace SQLite {
class Database;
}

class KvConnection {
public:
    KvConnection();
    ~KvConnection();
    KvConnection(const KvConnection&) = delete;
    KvConnection& operator=(const KvConnection&) = delete;

    // Disconnects, clears the settings, then sets the driver and the path.
    void SetDbPath(const QString& path);
    QString DriverName() const { return _driver; }
    QString Database() const { return _path; }

    // Opens the file at the path for reading and writing; with create, makes
    // it when missing. Throws SQLite::Exception on failure (then stays
    // disconnected).
    void Connect(bool create = false);
    // How long a statement waits for another connection's lock; applies to
    // the next Connect and to the open database at once.
    static constexpr int kDefaultBusyTimeoutMs = 5000;
    void SetBusyTimeout(int milliseconds);
    int BusyTimeout() const { return _busy_timeout_ms; }
    void Close();
    bool Connected() const { return static_cast<bool>(_db); }
    // The open database; only valid while connected.
    SQLite::Database& Db();
    SQLite::Database* DbOrNull() { return _db.get(); }

private:
    QString _driver;
    QString _path;
    std::unique_ptr<SQLite::Database> _db;
    int _busy_timeout_ms = kDefaultBusyTimeoutMs;
};

class KvSqlCommand {
public:
    explicit KvSqlCommand(QString sql = QString()) : _sql(std::move(sql)) {}
    void SetCommandText(const QString& sql) { _sql = sql; }
    const QString& CommandText() const { return _sql; }
    // Name without the leading colon; letter case does not matter.
    void SetParam(const QString& name, const QVariant& value) { _params[name.toLower()] = value; }
    void ClearParams() { _params.clear(); }
    // Runs every statement of the text in order on the connection. Throws
    // SQLite::Exception on the first failure.
    void Execute(KvConnection& connection) const;

private:
    QString _sql;
    QMap<QString, QVariant> _params;
};

// What a failed SQLite call means for the user: another program holds the
// notebook (KVR_DB_LOCKED), the disk is full (KVR_DISK_FULL), or anything
// else (KVR_LOCAL_DB_ERROR). For the exchange objects, which report their
// failures themselves; the record store's Failure() says more.
KvActionResult KvSqliteResultCode(const std::exception& e);
