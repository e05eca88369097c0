// KvsStore: the service's one SQLite file. It creates the schema, keeps a
// small pool of connections (one per worker at a time; a connection is never
// used by two threads at once), and hands out the locks that order writes:
//
// - every write runs in a KvsWrite: the process-wide writer lock, then
//   BEGIN IMMEDIATE, so SQLite never has to refuse one of our own writers
//   and a failed write rolls back whole;
// - the exchanges of one notebook are serialized by that notebook's own
//   lock (NotebookLock), taken before the writer lock, so their stamps are
//   strictly ordered while other notebooks parse and answer side by side.
//
// The file runs in WAL mode (readers never wait for the writer) with a busy
// time-out, which covers other processes such as `kivero-service add-user`
// writing while the server runs. A new file is created with mode 0600.
#pragma once

#include <SQLiteCpp/SQLiteCpp.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class KvsStore {
public:
    // Opens or creates the file (and its folder, mode 0700) and brings the
    // schema up to date. Nothing and a message on failure.
    static std::unique_ptr<KvsStore> Open(const std::string& path, std::string& error);
    ~KvsStore();

    // A connection borrowed from the pool for one request.
    class Lease {
    public:
        Lease(KvsStore& store, std::unique_ptr<SQLite::Database> db) : _store(store), _db(std::move(db)) {}
        ~Lease();
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        SQLite::Database& Db() { return *_db; }

    private:
        KvsStore& _store;
        std::unique_ptr<SQLite::Database> _db;
    };
    Lease Connection();

    std::mutex& WriterMutex() { return _writerMutex; }
    // The lock that serializes one notebook's exchanges; it lives as long as
    // the store.
    std::mutex& NotebookLock(int64_t notebookId);

    const std::string& Path() const { return _path; }

private:
    explicit KvsStore(std::string path) : _path(std::move(path)) {}
    std::unique_ptr<SQLite::Database> NewConnection();

    std::string _path;
    std::mutex _poolMutex;
    std::vector<std::unique_ptr<SQLite::Database>> _pool;
    std::mutex _writerMutex;
    std::mutex _notebookLocksMutex;
    std::map<int64_t, std::unique_ptr<std::mutex>> _notebookLocks;
};

// One write transaction: the writer lock, BEGIN IMMEDIATE, and a rollback
// unless Commit() was reached (an exception or an early return undoes
// everything written in it).
class KvsWrite {
public:
    KvsWrite(KvsStore& store, SQLite::Database& db);
    ~KvsWrite();
    KvsWrite(const KvsWrite&) = delete;
    KvsWrite& operator=(const KvsWrite&) = delete;
    void Commit();

private:
    std::lock_guard<std::mutex> _lock;
    SQLite::Database& _db;
    bool _open = false;
};
