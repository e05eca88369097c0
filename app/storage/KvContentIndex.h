// KvContentIndex: the in-memory index behind "search everything" - the
// decoded text of every record that is not under its own password (title,
// link, tag list, account name and document; never the account password),
// held only while the notebook is open.
//
// Why a folded text store scanned in parallel rather than an inverted
// index: the index must never reach the disk, so its size is memory the
// user pays for; a trigram posting list costs two to four times the text it
// indexes, while the folded text itself costs about once its size and a
// substring scan over it, split across the cores, answers in milliseconds
// for any script (Chinese has no spaces) and any term length, two-character
// terms included, which a trigram index cannot look up.
//
// What it holds, and where:
// - each record's fields are folded (letter case, accents) and stored as
//   UTF-8 in arena blocks mapped with mmap, locked with mlock while the
//   process's limit allows (LockedBytes tells how much is locked; the rest
//   stays pageable and may reach swap) and excluded from core dumps;
// - replaced and removed texts are wiped at once; Drop wipes every block
//   and unmaps it. No temporary file is ever made.
//
// Building runs on threads of its own, each with a read-only SQLite
// connection and its own copy of the record key, over ranges of record ids;
// the owner keeps working meanwhile. Put and Remove (the owner's changes)
// may come while it builds: the builder then leaves those records alone.
// Search waits until the build is done.
#pragma once

#include <QList>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "storage/KvActionResult.h"

namespace SQLite {
class Database;
}
class KvRecordCodec;

// The fields a hit can be found in.
enum KvSearchField : unsigned {
    kvSearchTitle = 1,
    kvSearchLink = 2,
    kvSearchTags = 4,
    kvSearchAccount = 8,
    kvSearchDocument = 16,
};

struct KvSearchHit {
    qint64 id = 0;
    unsigned fields = 0;  // KvSearchField bits of the fields where a term matched
};

struct KvSearchResult {
    std::vector<KvSearchHit> hits;  // title hits first, then newest first (the list's order)
    int skipped = 0;                // records under their own password, not searched
};

// A query's terms, folded as the texts are: words split at white space, a
// text in double quotes kept as one phrase.
std::vector<std::string> KvSearchTerms(const QString& query);
// The form texts and terms are compared in: no accents, letter case
// folded, UTF-8.
std::string KvSearchFold(QStringView text);
// The cores this process may use: the threads of a build and of a search.
int KvSearchCores();

class KvContentIndex {
public:
    KvContentIndex();
    ~KvContentIndex();
    KvContentIndex(const KvContentIndex&) = delete;
    KvContentIndex& operator=(const KvContentIndex&) = delete;

    // Drops what is held and starts building the index of the notebook at
    // path under recordKey, on threads (0: one per core the process may
    // use) of its own.
    void Start(const QString& path, const QString& recordKey, int threads = 0);
    bool Started() const { return _started; }
    // Blocks until the build started last is done; the build's result.
    KvActionResult WaitReady();
    bool Ready() const { return _ready.load(); }
    // Stops a build, wipes and unmaps the texts; the index is then empty
    // and not started.
    void Drop();

    // Reads the records again from the file (after a save, a restore, a
    // password change): a record the file no longer holds is removed. Does
    // nothing while the index is not started.
    KvActionResult Refresh(const QList<qint64>& ids);
    void Remove(const QList<qint64>& ids);
    // The highest record id the index has read or was built up to: a
    // record with a higher id was stored after it looked.
    qint64 HighestId() const;

    // Records whose fields together hold every term. KVR_INVALID_INPUT when
    // the query has no term.
    KvActionResult Search(const QString& query, KvSearchResult& result);

    // --- figures
    size_t TextBytes() const;    // folded text held
    size_t MappedBytes() const;  // arena blocks mapped
    size_t LockedBytes() const;  // of those, locked in memory
    int RecordCount() const;
    // For the tests: whether any block holds these bytes (the folded form
    // of a term, say) - after Drop none is mapped.
    bool HoldsBytes(const std::string& bytes) const;

private:
    struct Block;
    struct Entry {
        qint64 id = 0;
        qint64 created = 0;
        char* text = nullptr;  // fields separated by NUL bytes, in KvSearchField order
        uint32_t len = 0;
        uint32_t ends[5] = {};  // end of each field in text
        bool locked = false;
    };
    struct Decoded;

    void Build(int worker, int workers);
    // Decodes the current row of a statement (id, created_at, title, url,
    // tags, password_checksum, url_account, doc).
    static bool DecodeRow(void* stmt, const KvRecordCodec& codec, Decoded& out);
    // Under _mutex: stores one record, replacing what it had.
    void Store(Decoded& d);
    void Erase(qint64 id);
    char* Allocate(size_t n);
    void Compact();
    void WipeAll();
    void StopBuild();

    mutable std::shared_mutex _mutex;
    std::vector<Entry> _entries;
    std::unordered_map<qint64, size_t> _where;
    std::vector<std::unique_ptr<Block>> _blocks;
    size_t _live = 0;
    size_t _dead = 0;

    // The build.
    QString _path;
    QString _key;
    std::vector<std::thread> _workers;
    std::atomic<bool> _cancel{false};
    std::atomic<bool> _ready{false};
    std::atomic<qint64> _next_id{0};
    qint64 _max_id = 0;
    qint64 _highest = 0;                  // under _mutex: the highest id stored
    std::unordered_set<qint64> _touched;  // changed by the owner while building
    std::mutex _done_mutex;
    std::condition_variable _done_cv;
    int _running = 0;
    KvActionResult _build_result = KVR_SUCCESS;
    bool _started = false;
};
