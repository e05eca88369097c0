// KvContentIndex: the folded text store and its parallel scan; see the header.
#include "storage/KvContentIndex.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <sched.h>
#include <sqlite3.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "storage/KvRecordCodec.h"
#include "storage/KvRecordColumns.h"

namespace {

// Arena blocks are 4 MiB unless one text needs more. Allocate then rounds the request up to whole
// pages: a 5,000,000-byte text with 4096-byte pages gets 1221 pages, a block of 5,001,216 bytes.
constexpr size_t kBlockSize = 4u << 20;
// Ids a worker takes at a time: small enough that the cores share the work
// evenly, large enough that the range query costs nothing.
constexpr qint64 kIdChunk = 512;
// DecodeRow reads columns by these positions: 0 id, 1 created_at, 2 to 4 title, url and tags, 5
// password_checksum, 6 url_account, 7 doc. The BETWEEN range lets Build read one chunk of ids and
// Refresh one id with the same statement.
constexpr const char* kSelect =
    "SELECT id,created_at,title,url,tags,password_checksum,url_account,doc FROM records WHERE id BETWEEN ? AND ?;";

// Zeroes the string's bytes before clearing it, so decoded or folded text does not stay readable
// in its buffer.
void Wipe(std::string& s) {
    if (!s.empty()) explicit_bzero(s.data(), s.size());
    s.clear();
}

// ORs every UTF-16 unit together, so the result is below 128 only when every character is ASCII;
// empty text counts as ASCII.
bool IsAscii(QStringView t) {
    char16_t high = 0;
    for (const QChar c : t) high |= c.unicode();
    return high < 128;
}

// SQLite's column text as a QString; empty when the column is.
QString Column(sqlite3_stmt* st, int i) {
    // SQL NULL and empty text both give a null QString. The byte count bounds the read, so the
    // text need not end in a NUL.
    const int n = sqlite3_column_bytes(st, i);
    return n > 0 ? QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, i)), n) : QString();
}

// The first place of needle (m > 0 bytes) in hay (n bytes), or null. The
// scan is the index's whole cost, so it compares 16 places at a time: where
// both the needle's first and last bytes match, the bytes between are
// compared.
const char* Find(const char* hay, size_t n, const char* needle, size_t m) {
    // A needle longer than the hay cannot match; a one-byte needle goes to memchr.
    if (m > n) return nullptr;
    if (m == 1) return static_cast<const char*>(memchr(hay, needle[0], n));
#ifdef __SSE2__
    const __m128i first = _mm_set1_epi8(needle[0]);
    const __m128i last = _mm_set1_epi8(needle[m - 1]);
    size_t i = 0;
    // The second load reads 16 bytes from i + m - 1, so the loop stops before it would pass n.
    // With n = 40 and m = 5 it runs for i = 0 and 16, and stops at 32 because 32 + 4 + 16 > 40.
    for (; i + m - 1 + 16 <= n; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(hay + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(hay + i + m - 1));
        // Bit j is set where hay[i + j] equals the needle's first byte and hay[i + j + m - 1] its
        // last. Only those places get the memcmp of the m - 2 middle bytes, which is empty for m =
        // 2.
        unsigned mask =
            static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, last))));
        while (mask) {
            // The lowest set bit is taken first, so the earliest match in the window is returned;
            // mask &= mask - 1 then clears it.
            const unsigned bit = static_cast<unsigned>(__builtin_ctz(mask));
            if (memcmp(hay + i + bit + 1, needle + 1, m - 2) == 0) return hay + i + bit;
            mask &= mask - 1;
        }
    }
    // Every place before i has been checked, so memmem on the tail still yields the first match
    // overall.
    return static_cast<const char*>(memmem(hay + i, n - i, needle, m));
#else
    return static_cast<const char*>(memmem(hay, n, needle, m));
#endif
}

// A prepared statement of the raw interface, finalized when it goes.
struct Stmt {
    sqlite3_stmt* p = nullptr;
    Stmt(SQLite::Database& db, const char* sql) {
        // A failed prepare throws SQLite::Exception carrying the handle's message; Build and
        // Refresh catch it as std::exception.
        const int rc = sqlite3_prepare_v2(db.getHandle(), sql, -1, &p, nullptr);
        if (rc != SQLITE_OK) throw SQLite::Exception(db.getHandle(), rc);
    }
    ~Stmt() { sqlite3_finalize(p); }
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;
    void Range(qint64 from, qint64 to) {
        // The statement must be reset before it can be rebound, whether it stopped at its end or
        // mid-rows. Both parameters are bound again each time.
        sqlite3_reset(p);
        sqlite3_bind_int64(p, 1, from);
        sqlite3_bind_int64(p, 2, to);
    }
    // True on a row, false at the end; throws on a failure.
    bool Step(SQLite::Database& db) {
        const int rc = sqlite3_step(p);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        // Any other code, such as SQLITE_BUSY, becomes an exception rather than an early end of
        // rows.
        throw SQLite::Exception(db.getHandle(), rc);
    }
};

}  // namespace

int KvSearchCores() {
    // The cores this process may run on (taskset, a container's share), not
    // those the machine has.
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof(set), &set) == 0) return std::max(1, CPU_COUNT(&set));
    // Used when the affinity cannot be read. hardware_concurrency may return 0, hence the floor of
    // 1.
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

std::string KvSearchFold(QStringView text) {
    std::string out;
    // ASCII has no accents to strip, so only A to Z are lowered, by adding 32, one byte per
    // character.
    if (IsAscii(text)) {
        out.resize(static_cast<size_t>(text.size()));
        for (qsizetype i = 0; i < text.size(); ++i) {
            char c = static_cast<char>(text[i].unicode());
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
            out[static_cast<size_t>(i)] = c;
        }
        return out;
    }
    // Accents go with their combining marks once the text is decomposed.
    QString d = text.toString().normalized(QString::NormalizationForm_D);
    // Compacts in place: w trails i and keeps every unit that is not a nonspacing mark. "É"
    // decomposes to "E" plus U+0301, keeps "E", and case-folds to "e".
    qsizetype w = 0;
    for (qsizetype i = 0; i < d.size(); ++i)
        if (d[i].category() != QChar::Mark_NonSpacing) d[w++] = d[i];
    d.truncate(w);
    const QByteArray u = d.toCaseFolded().toUtf8();
    out.assign(u.constData(), static_cast<size_t>(u.size()));
    return out;
}

// `foo "Bar Baz" FOO` gives "foo" and "bar baz"; the second foo folds to a duplicate and is
// dropped. A quote inside a word ends the word: `a"b c"` gives "a" and "b c". `""` folds to empty
// and is skipped.
std::vector<std::string> KvSearchTerms(const QString& query) {
    std::vector<std::string> terms;
    qsizetype i = 0;
    const qsizetype n = query.size();
    while (i < n) {
        if (query[i].isSpace()) {
            ++i;
            continue;
        }
        qsizetype start = i;
        qsizetype end;
        if (query[i] == u'"') {
            // A phrase runs to the closing quote, or to the end of the query.
            start = ++i;
            while (i < n && query[i] != u'"') ++i;
            end = i;
            if (i < n) ++i;
        } else {
            while (i < n && !query[i].isSpace() && query[i] != u'"') ++i;
            end = i;
        }
        // trimmed drops white space at a phrase's edges, so `" x "` gives "x".
        std::string t = KvSearchFold(QStringView(query).mid(start, end - start).trimmed());
        if (!t.empty() && std::find(terms.begin(), terms.end(), t) == terms.end()) terms.push_back(std::move(t));
    }
    return terms;
}

// One arena block: mapped, locked when the limit allows, never dumped.
struct KvContentIndex::Block {
    char* base = nullptr;
    size_t size = 0;
    size_t used = 0;
    bool locked = false;

    explicit Block(size_t n) : size(n) {
        // A private anonymous mapping is never backed by a file. A failed map throws bad_alloc. A
        // failed mlock, for example past the process's lock limit, only leaves locked false.
        void* p = mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) throw std::bad_alloc();
        base = static_cast<char*>(p);
        madvise(base, n, MADV_DONTDUMP);
        locked = mlock(base, n) == 0;
    }
    ~Block() {
        // Only the used prefix was ever written. Erase has already zeroed dead texts; this covers
        // the live ones.
        explicit_bzero(base, used);
        if (locked) munlock(base, size);
        munmap(base, size);
    }
};

struct KvContentIndex::Decoded {
    qint64 id = 0;
    qint64 created = 0;
    bool locked = false;
    // Folded fields in Entry order: title, link, tags, account, document. A locked row leaves them
    // empty.
    std::string field[5];

    void Wipe() {
        for (std::string& f : field) ::Wipe(f);
    }
};

KvContentIndex::KvContentIndex() = default;

KvContentIndex::~KvContentIndex() { Drop(); }

void KvContentIndex::Start(const QString& path, const QString& recordKey, int threads) {
    // Drop joins any earlier build and wipes its texts and key before the new path and key are
    // set.
    Drop();
    _started = true;
    _path = path;
    _key = recordKey;
    _cancel = false;
    _ready = false;
    _build_result = KVR_SUCCESS;
    _next_id = 1;
    _max_id = 0;
    try {
        // The top id is read once, on a connection of its own. If that fails, the index is marked
        // ready with KVR_LOCAL_DB_ERROR and no thread starts, so WaitReady returns at once.
        SQLite::Database db(path.toStdString(), SQLite::OPEN_READONLY);
        SQLite::Statement q(db, "SELECT COALESCE(MAX(id),0) FROM records;");
        if (q.executeStep()) _max_id = q.getColumn(0).getInt64();
    } catch (const std::exception&) {
        _build_result = KVR_LOCAL_DB_ERROR;
        _ready = true;
        return;
    }
    if (threads <= 0) threads = KvSearchCores();
    // A small notebook is not worth more threads than it has chunks.
    threads = static_cast<int>(std::min<qint64>(threads, _max_id / kIdChunk + 1));
    // _running is set before any thread starts, so a fast worker cannot bring it to zero early.
    _running = threads;
    for (int w = 0; w < threads; ++w) _workers.emplace_back([this, w, threads] { Build(w, threads); });
}

void KvContentIndex::Build(int, int) {
    KvActionResult result = KVR_SUCCESS;
    try {
        KvRecordCodec codec(_key);
        SQLite::Database db(_path.toStdString(), SQLite::OPEN_READONLY);
        db.exec("PRAGMA temp_store=MEMORY;");
        Stmt q(db, kSelect);
        std::vector<Decoded> batch;
        while (!_cancel) {
            // fetch_add hands each worker a chunk no other worker gets. Ids stored after Start are
            // above _max_id and are not read here.
            const qint64 from = _next_id.fetch_add(kIdChunk);
            if (from > _max_id) break;
            q.Range(from, from + kIdChunk - 1);
            while (!_cancel && q.Step(db)) {
                batch.emplace_back();
                if (!DecodeRow(q.p, codec, batch.back())) batch.pop_back();
            }
            // Rows are decoded outside the lock; only storing the batch takes _mutex exclusively.
            std::unique_lock lock(_mutex);
            for (Decoded& d : batch) {
                // An id in _touched was refreshed or removed by the owner after this worker may
                // have read it, so the worker's older copy is dropped. Every Decoded is wiped
                // either way.
                if (!_touched.count(d.id)) Store(d);
                d.Wipe();
            }
            lock.unlock();
            batch.clear();
        }
    } catch (const std::exception&) {
        result = KVR_LOCAL_DB_ERROR;
    }
    std::lock_guard g(_done_mutex);
    // One worker's failure sets the result, and a later success does not reset it. The last worker
    // to finish marks the index ready and wakes WaitReady.
    if (result != KVR_SUCCESS) _build_result = result;
    if (--_running == 0) {
        _ready = true;
        _done_cv.notify_all();
    }
}

bool KvContentIndex::DecodeRow(void* stmt, const KvRecordCodec& codec, Decoded& d) {
    auto* st = static_cast<sqlite3_stmt*>(stmt);
    d.id = sqlite3_column_int64(st, 0);
    d.created = sqlite3_column_int64(st, 1);
    // A non-empty password_checksum marks the record locked: it gets an entry with no text, which
    // Search counts as skipped.
    d.locked = sqlite3_column_bytes(st, 5) > 0;
    if (d.locked) return true;  // its text is under a password the index does not have
    // A value that does not decode is left out; the rest of the record is
    // still found.
    auto title = [&](int col) -> QString {
        // Each decoding failure is caught per column, so one bad value leaves only that field
        // empty.
        const int n = sqlite3_column_bytes(st, col);
        if (n <= 0) return QString();
        try {
            return codec.DecodeTitle(reinterpret_cast<const char*>(sqlite3_column_text(st, col)), n);
        } catch (const std::exception&) {
            return QString();
        }
    };
    auto content = [&](int col, bool compressed) -> QString {
        try {
            return codec.DecodeContent(Column(st, col), codec.Key(), compressed);
        } catch (const std::exception&) {
            return QString();
        }
    };
    d.field[0] = KvSearchFold(title(2));
    d.field[1] = KvSearchFold(title(3));
    d.field[2] = KvSearchFold(title(4));
    // The account and document columns are decoded with each column's own compression flag from
    // KvRecordColumns.
    d.field[3] = KvSearchFold(content(6, KvRecordColumns::Of(KvRecordColumns::Account).compressed));
    QString doc = content(7, KvRecordColumns::Of(KvRecordColumns::Document).compressed);
    d.field[4] = KvSearchFold(doc);
    if (!doc.isEmpty()) {
        // The decoded document is the largest clear text this makes: wipe it.
        doc.detach();
        explicit_bzero(doc.data(), static_cast<size_t>(doc.size()) * sizeof(QChar));
    }
    return true;
}

char* KvContentIndex::Allocate(size_t n) {
    // Bump allocation: a text never spans two blocks, and the unused rest of a full block stays
    // empty.
    if (_blocks.empty() || _blocks.back()->size - _blocks.back()->used < n) {
        const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        _blocks.push_back(std::make_unique<Block>(std::max(kBlockSize, (n + page - 1) / page * page)));
    }
    Block& b = *_blocks.back();
    char* p = b.base + b.used;
    b.used += n;
    return p;
}

void KvContentIndex::Store(Decoded& d) {
    // Erasing first keeps one entry per id in _entries and _where.
    Erase(d.id);
    Entry e;
    e.id = d.id;
    e.created = d.created;
    e.locked = d.locked;
    if (!d.locked) {
        size_t n = 0;
        // Each field costs its bytes plus one NUL. The fields "ab", "", "c", "", "xyz" give n = 11
        // and ends {2, 3, 5, 6, 10}.
        for (const std::string& f : d.field) n += f.size() + 1;
        e.text = Allocate(n);
        size_t at = 0;
        for (int k = 0; k < 5; ++k) {
            memcpy(e.text + at, d.field[k].data(), d.field[k].size());
            at += d.field[k].size();
            e.ends[k] = static_cast<uint32_t>(at);
            e.text[at++] = '\0';  // no term holds a NUL: a match never spans two fields
        }
        e.len = static_cast<uint32_t>(n);
        // _live counts the bytes of current texts; Erase moves replaced bytes to _dead until
        // Compact.
        _live += n;
    }
    _where[e.id] = _entries.size();
    _entries.push_back(e);
    _highest = std::max(_highest, e.id);
}

void KvContentIndex::Erase(qint64 id) {
    const auto it = _where.find(id);
    if (it == _where.end()) return;
    const size_t at = it->second;
    Entry& e = _entries[at];
    if (e.text) {
        explicit_bzero(e.text, e.len);
        _live -= e.len;
        _dead += e.len;
    }
    _where.erase(it);
    // The last entry moves into the freed slot and its _where index is updated, so removal costs
    // O(1). The order of _entries is therefore arbitrary; Search sorts.
    if (at != _entries.size() - 1) {
        _entries[at] = _entries.back();
        _where[_entries[at].id] = at;
    }
    _entries.pop_back();
    // Compacts only when more than 16 MiB is dead and dead exceeds live: 20 MiB dead against 10
    // live compacts, against 30 live it does not.
    if (_dead > (16u << 20) && _dead > _live) Compact();
}

// Moves the live texts into fresh blocks, so that the space of replaced
// ones does not pile up over a long session.
void KvContentIndex::Compact() {
    std::vector<std::unique_ptr<Block>> old;
    // The old blocks are swapped out first, so Allocate fills fresh ones. They are destroyed only
    // after every live text has been copied.
    old.swap(_blocks);
    for (Entry& e : _entries) {
        if (!e.text) continue;
        char* p = Allocate(e.len);
        memcpy(p, e.text, e.len);
        e.text = p;
    }
    _dead = 0;
    old.clear();  // each block wipes itself
}

void KvContentIndex::StopBuild() {
    // Workers check _cancel between rows and chunks; it stays set until the next Start.
    _cancel = true;
    for (std::thread& t : _workers) t.join();
    _workers.clear();
}

void KvContentIndex::WipeAll() {
    std::unique_lock lock(_mutex);
    _entries.clear();
    _where.clear();
    _touched.clear();
    // Destroying each Block zeroes its used bytes and unmaps it.
    _blocks.clear();
    _live = _dead = 0;
    _highest = 0;
}

void KvContentIndex::Drop() {
    // Workers are joined before WipeAll, so none can Store into cleared state.
    StopBuild();
    WipeAll();
    if (!_key.isEmpty()) {
        _key.detach();
        explicit_bzero(_key.data(), static_cast<size_t>(_key.size()) * sizeof(QChar));
        _key.clear();
    }
    _started = false;
    _ready = false;
}

KvActionResult KvContentIndex::WaitReady() {
    // Without Start there is no build to wait for.
    if (!_started) return KVR_LOCAL_DB_ERROR;
    std::unique_lock g(_done_mutex);
    _done_cv.wait(g, [this] { return _ready.load(); });
    g.unlock();
    // _ready is set only by the last worker to finish, or by Start when it gives up early with no
    // workers, so this join does not wait on running scans.
    for (std::thread& t : _workers) t.join();
    _workers.clear();
    return _build_result;
}

KvActionResult KvContentIndex::Refresh(const QList<qint64>& ids) {
    if (!_started || ids.isEmpty()) return KVR_SUCCESS;
    try {
        KvRecordCodec codec(_key);
        SQLite::Database db(_path.toStdString(), SQLite::OPEN_READONLY);
        db.exec("PRAGMA temp_store=MEMORY;");
        Stmt q(db, kSelect);
        for (const qint64 id : ids) {
            // Each id is read with the same statement on a connection of its own. If an exception
            // stops the loop, the ids already handled stay updated.
            q.Range(id, id);
            Decoded d;
            // DecodeRow runs only when the row exists; a missing row erases the id.
            const bool found = q.Step(db) && DecodeRow(q.p, codec, d);
            std::unique_lock lock(_mutex);
            // While the build runs, the id is marked so that the builder will not overwrite this
            // newer copy.
            if (!_ready) _touched.insert(id);
            if (found)
                Store(d);
            else
                Erase(id);
            lock.unlock();
            d.Wipe();
        }
    } catch (const std::exception&) {
        return KVR_LOCAL_DB_ERROR;
    }
    return KVR_SUCCESS;
}

void KvContentIndex::Remove(const QList<qint64>& ids) {
    if (!_started) return;
    std::unique_lock lock(_mutex);
    for (const qint64 id : ids) {
        // Marked as in Refresh, so a running build does not bring the record back.
        if (!_ready) _touched.insert(id);
        Erase(id);
    }
}

KvActionResult KvContentIndex::Search(const QString& query, KvSearchResult& result) {
    result = KvSearchResult();
    std::vector<std::string> terms = KvSearchTerms(query);
    // A query without terms returns before waiting for the build.
    if (terms.empty()) return KVR_INVALID_INPUT;
    const KvActionResult built = WaitReady();
    if (built != KVR_SUCCESS) return built;

    // The shared lock lets the scan threads read together while Refresh and Remove wait.
    std::shared_lock lock(_mutex);
    const size_t n = _entries.size();
    // One part per 4096 entries, capped at the cores. 10000 entries on 8 cores give 3 parts, split
    // at 3333 and 6666.
    const size_t parts = std::min<size_t>(static_cast<size_t>(KvSearchCores()), n / 4096 + 1);
    struct Part {
        std::vector<std::pair<size_t, unsigned>> hits;
        int skipped = 0;
    };
    std::vector<Part> found(parts);
    auto scan = [&](size_t p) {
        const size_t from = n * p / parts, to = n * (p + 1) / parts;
        Part& out = found[p];
        for (size_t i = from; i < to; ++i) {
            const Entry& e = _entries[i];
            if (e.locked) {
                ++out.skipped;
                continue;
            }
            // Each term must be somewhere; the fields it is in are found by
            // searching on from the end of the field of each match, so a
            // record costs at most one pass per term.
            unsigned fields = 0;
            bool all = true;
            for (const std::string& t : terms) {
                uint32_t start = 0;
                bool seen = false;
                while (const char* p = Find(e.text + start, e.len - start, t.data(), t.size())) {
                    const auto at = static_cast<uint32_t>(p - e.text);
                    int k = 0;
                    while (at > e.ends[k]) ++k;
                    fields |= 1u << k;
                    seen = true;
                    // The document is the last field. Otherwise the search goes on from the next
                    // field, so each field is checked once per term.
                    if (k == 4) break;
                    start = e.ends[k] + 1;
                }
                if (!seen) {
                    all = false;
                    break;
                }
            }
            if (!all) continue;
            // fields is the union, over all terms, of the fields where each term matched.
            out.hits.emplace_back(i, fields);
        }
    };
    std::vector<std::thread> threads;
    for (size_t p = 1; p < parts; ++p) threads.emplace_back(scan, p);
    // Part 0 runs on the calling thread. Each part writes only its own slot in found, so no lock
    // is needed.
    scan(0);
    for (std::thread& t : threads) t.join();

    std::vector<std::pair<size_t, unsigned>> all;
    for (Part& p : found) {
        result.skipped += p.skipped;
        all.insert(all.end(), p.hits.begin(), p.hits.end());
    }
    // Title hits first, then newest created_at, then the higher id, so the order is total.
    std::sort(all.begin(), all.end(), [&](const auto& a, const auto& b) {
        const bool ta = a.second & kvSearchTitle, tb = b.second & kvSearchTitle;
        if (ta != tb) return ta;
        const Entry &ea = _entries[a.first], &eb = _entries[b.first];
        if (ea.created != eb.created) return ea.created > eb.created;
        return ea.id > eb.id;
    });
    result.hits.reserve(all.size());
    for (const auto& [i, fields] : all) result.hits.push_back({_entries[i].id, fields});
    // The terms are the query's folded text and are zeroed before returning.
    for (std::string& t : terms) Wipe(t);
    return KVR_SUCCESS;
}

size_t KvContentIndex::TextBytes() const {
    std::shared_lock lock(_mutex);
    // The bytes of current texts; dead bytes awaiting Compact are not counted.
    return _live;
}

size_t KvContentIndex::MappedBytes() const {
    std::shared_lock lock(_mutex);
    size_t n = 0;
    for (const auto& b : _blocks) n += b->size;
    return n;
}

size_t KvContentIndex::LockedBytes() const {
    std::shared_lock lock(_mutex);
    size_t n = 0;
    for (const auto& b : _blocks)
        if (b->locked) n += b->size;
    return n;
}

qint64 KvContentIndex::HighestId() const {
    std::shared_lock lock(_mutex);
    // _max_id covers ids the build was to read; _highest covers ids stored later by Refresh.
    return std::max(_max_id, _highest);
}

int KvContentIndex::RecordCount() const {
    std::shared_lock lock(_mutex);
    return static_cast<int>(_entries.size());
}

bool KvContentIndex::HoldsBytes(const std::string& bytes) const {
    std::shared_lock lock(_mutex);
    // Only the used part of each block is searched; texts already erased are zeroed there.
    for (const auto& b : _blocks)
        if (memmem(b->base, b->used, bytes.data(), bytes.size())) return true;
    return false;
}
