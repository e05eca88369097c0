// KvHeaderLoader: turns the rows of the list query into decoded rows of the
// list table (FDMemTableHeaders).
//
// Decoding titles, addresses, tags and hints is most of the cost of opening
// a large notebook. The caller steps the query on its own thread and hands
// each row over with Add, which copies its columns into a block; full blocks
// are decoded by a few worker threads while the caller reads on. Workers
// touch only their block and the encryption library (whose binding is
// re-entrant); they never see the connection or a table. Finish waits for
// them and returns the rows in query order; the destructor stops and joins
// any worker still running, so no thread outlives the loader. The rows of
// the list being replaced can be handed to Dispose, to be freed by the same
// workers meanwhile.
#pragma once

#include <QString>
#include <QVariant>
#include <QVector>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

struct sqlite3_stmt;
class KvMemTable;
struct KvMemRow;

class KvHeaderLoader {
public:
    // The statement's columns: id, title, url, tags, password_checksum,
    // password_tip, favorited, created_at, visited_at.
    KvHeaderLoader(const QString& recordKey, const KvMemTable& headers);
    ~KvHeaderLoader();
    KvHeaderLoader(const KvHeaderLoader&) = delete;
    KvHeaderLoader& operator=(const KvHeaderLoader&) = delete;

    void Add(sqlite3_stmt* row);
    // Frees rows of the previous list on the workers (at once when there
    // are few); Finish waits for it too.
    void Dispose(std::vector<std::unique_ptr<KvMemRow>>&& rows);
    // The decoded rows in the order added. Rethrows a worker's failure.
    std::vector<QVector<QVariant>> Finish();

    struct Block;

private:
    using Job = std::function<void()>;
    void Submit(Block* block);
    void Post(Job job);
    void Work();
    void Stop();

    const QString _key;
    int _fields = 0;
    int _pos[10] = {};
    std::vector<std::unique_ptr<Block>> _blocks;
    std::vector<std::thread> _threads;
    std::mutex _mutex;
    std::condition_variable _wake;
    std::deque<Job> _queue;
    bool _closing = false;
};
