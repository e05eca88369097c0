// KvsStore: the service's database, one of two engines behind one small
// interface:
//
// - SQLite (the embedded default): one file, a process-wide writer lock
//   taken before BEGIN IMMEDIATE, so SQLite never has to refuse one of our
//   own writers; WAL mode with a busy time-out for other processes such as
//   `kivero-service add-user`. A new file is created with mode 0600.
// - PostgreSQL (a "postgresql://" or "postgres://" address): several
//   service processes share one database, so every lock lives in the
//   database: a write takes a transaction-scoped advisory lock (the writer
//   lock's stand-in), and a sync exchange locks its notebook's row instead,
//   so exchanges of other notebooks run side by side while one notebook's
//   stamps stay strictly ordered across processes.
//
// The units write their SQL once, in the part of the language both engines
// share ("?" placeholders, INSERT ... ON CONFLICT, RETURNING); a statement
// reads like SQLiteCpp's (bind, executeStep, getColumn, exec, reset).
// Each process keeps a pool of connections (one per worker at a time; a
// connection is never used by two threads at once). The schema is created
// and upgraded on start, versioned, in one transaction.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// The database cannot be reached (a PostgreSQL server that went away): the
// routes answer 503 for the request that met it.
class KvsStoreDown : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A deadlock or a serialization failure: the whole transaction is run again.
class KvsStoreRetry : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One column of a result row.
class KvsValue {
public:
    KvsValue() = default;
    KvsValue(int64_t n) : _num(n), _isNum(true) {}
    KvsValue(std::string text, bool isNull) : _text(std::move(text)), _isNull(isNull) {}
    int64_t getInt64() const;
    int getInt() const { return static_cast<int>(getInt64()); }
    std::string getString() const;
    bool isNull() const { return _isNull; }
    bool isInteger() const { return _isNum; }

private:
    std::string _text;
    int64_t _num = 0;
    bool _isNum = false;
    bool _isNull = false;
};

class KvsStatementImpl {
public:
    virtual ~KvsStatementImpl() = default;
    virtual void Bind(int index, int64_t value) = 0;
    virtual void Bind(int index, const std::string& value) = 0;
    virtual bool Step() = 0;
    virtual int Exec() = 0;
    virtual KvsValue Column(int index) = 0;
    virtual void Reset() = 0;
    virtual void ClearBindings() = 0;
};

// One connection of either engine.
class KvsConn {
public:
    virtual ~KvsConn() = default;
    // once: a statement whose text is built for one use (a list of rows):
    // PostgreSQL runs it unprepared, so the connection keeps no plan of it.
    virtual std::unique_ptr<KvsStatementImpl> Prepare(const std::string& sql, bool once) = 0;
    // Runs statements without parameters or results.
    virtual void Run(const std::string& sql) = 0;
    // False when the connection is broken and must not go back to the pool.
    virtual bool Healthy() = 0;
    // count new keys of the records table, not yet used, for rows the caller
    // inserts with them in the current write transaction.
    virtual std::vector<int64_t> NewRecordIds(size_t count) = 0;
    // Every statement is a round trip to a server (worth sending many rows
    // in one), rather than a call into this process.
    virtual bool RoundTrips() const = 0;
};

class KvsStatement {
public:
    KvsStatement(KvsConn& db, const std::string& sql, bool once = false) : _impl(db.Prepare(sql, once)) {}
    void bind(int index, int64_t value) { _impl->Bind(index, value); }
    void bind(int index, int value) { _impl->Bind(index, static_cast<int64_t>(value)); }
    void bind(int index, bool value) { _impl->Bind(index, static_cast<int64_t>(value)); }
    void bind(int index, const std::string& value) { _impl->Bind(index, value); }
    void bind(int index, const char* value) { _impl->Bind(index, std::string(value)); }
    // The next row; false at the end.
    bool executeStep() { return _impl->Step(); }
    // Runs a statement without results; the number of rows it changed.
    int exec() { return _impl->Exec(); }
    KvsValue getColumn(int index) { return _impl->Column(index); }
    void reset() { _impl->Reset(); }
    void clearBindings() { _impl->ClearBindings(); }

private:
    std::unique_ptr<KvsStatementImpl> _impl;
};

class KvsStore {
public:
    // Opens or creates the database (a SQLite file, with its folder, mode
    // 0700; or a PostgreSQL address) and brings the schema up to date.
    // Nothing and a message on failure.
    static std::unique_ptr<KvsStore> Open(const std::string& where, std::string& error);
    static bool IsPostgres(const std::string& where);
    // The database for the log and messages: a PostgreSQL address without
    // its password.
    static std::string Describe(const std::string& where);
    // Copies everything a SQLite service keeps (a consistent snapshot, so
    // the service may keep running) into a PostgreSQL database whose tables
    // are empty, in one transaction. The rows copied per table, or nothing
    // and a message.
    static std::optional<std::vector<std::pair<std::string, int64_t>>> Migrate(const std::string& from,
                                                                               const std::string& to,
                                                                               std::string& error);
    ~KvsStore();

    // A connection borrowed from the pool for one request.
    class Lease {
    public:
        Lease(KvsStore& store, std::unique_ptr<KvsConn> db) : _store(store), _db(std::move(db)) {}
        ~Lease();
        Lease(Lease&&) = default;
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        KvsConn& Db() { return *_db; }

    private:
        KvsStore& _store;
        std::unique_ptr<KvsConn> _db;
    };
    // Throws KvsStoreDown when no connection can be made.
    Lease Connection();

    bool Postgres() const { return _postgres; }
    std::mutex& WriterMutex() { return _writerMutex; }
    // The lock that serializes one notebook's exchanges within this process;
    // it lives as long as the store.
    std::mutex& NotebookLock(int64_t notebookId);

    const std::string& Path() const { return _path; }

    // Set on this thread when a request met an unreachable database; the
    // routes read and clear it around each request.
    static bool& DownOnThisThread();

private:
    KvsStore(std::string path, bool postgres) : _path(std::move(path)), _postgres(postgres) {}
    std::unique_ptr<KvsConn> NewConnection();

    std::string _path;
    bool _postgres = false;
    std::mutex _poolMutex;
    std::vector<std::unique_ptr<KvsConn>> _pool;
    std::mutex _writerMutex;
    std::mutex _notebookLocksMutex;
    std::map<int64_t, std::unique_ptr<std::mutex>> _notebookLocks;
};

// One write transaction, rolled back unless Commit() was reached (an
// exception or an early return undoes everything written in it). With a
// notebook id it is that notebook's exchange: on PostgreSQL it locks the
// notebook's row instead of the writer lock.
class KvsWrite {
public:
    KvsWrite(KvsStore& store, KvsConn& db, int64_t notebookId = 0);
    ~KvsWrite();
    KvsWrite(const KvsWrite&) = delete;
    KvsWrite& operator=(const KvsWrite&) = delete;
    void Commit();

private:
    std::unique_lock<std::mutex> _lock;
    KvsConn& _db;
    bool _open = false;
};
