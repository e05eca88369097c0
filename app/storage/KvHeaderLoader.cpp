// KvHeaderLoader: block-wise copy of the list query's rows and their
// decoding on a small pool of workers; see the header.
#include "storage/KvHeaderLoader.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "shell/KvEncryptApi.h"
#include "storage/KvMemTable.h"

namespace {

constexpr size_t kBlockRows = 2048;

}  // namespace

struct KvHeaderLoader::Block {
    struct Raw {
        qint64 n[4];      // id, favorited, created_at, visited_at
        uint32_t off[5];  // title, url, tags, password_checksum, password_tip
        uint32_t len[5];
    };
    std::vector<Raw> raw;
    std::string text;  // every column text of the block, one after another
    std::vector<QVector<QVariant>> rows;
    std::exception_ptr error;
};

namespace {

void Decode(KvHeaderLoader::Block& b, const QString& key, const int (&pos)[10], int fields) {
    std::unordered_map<std::string_view, QString> tagCache;  // tag lists repeat
    b.rows.resize(b.raw.size());
    for (size_t i = 0; i < b.raw.size(); ++i) {
        const auto& r = b.raw[i];
        QVector<QVariant> v(fields);
        for (int k = 0; k < 4; ++k) v[pos[k]] = QVariant::fromValue<qint64>(r.n[k]);
        for (int k = 0; k < 5; ++k) {
            const std::string_view code(b.text.data() + r.off[k], r.len[k]);
            const auto utf8 = [&code] { return QString::fromUtf8(code.data(), static_cast<qsizetype>(code.size())); };
            QString value;
            if (k == 3 || code.empty()) {
                value = utf8();  // the mask is stored as it is
            } else if (k == 2) {
                auto it = tagCache.find(code);
                if (it == tagCache.end())
                    it = tagCache.emplace(code, KvEncrypt::EncodeRecordTitle(utf8(), key, false)).first;
                value = it->second;
            } else {
                value = KvEncrypt::EncodeRecordTitle(utf8(), key, false);
            }
            if (k == 0 && pos[9] >= 0) v[pos[9]] = value.toCaseFolded();
            v[pos[4 + k]] = std::move(value);
        }
        b.rows[i] = std::move(v);
    }
    std::string().swap(b.text);
    std::vector<KvHeaderLoader::Block::Raw>().swap(b.raw);
}

}  // namespace

KvHeaderLoader::KvHeaderLoader(const QString& recordKey, const KvMemTable& headers) : _key(recordKey) {
    _fields = headers.StoredCount();
    const char* names[10] = {"id",  "favorited", "created_at",        "visited_at",   "title",
                             "url", "tags",      "password_checksum", "password_tip", "title_fold"};
    for (int k = 0; k < 10; ++k) _pos[k] = headers.StoredPosition(QString::fromLatin1(names[k]));
}

KvHeaderLoader::~KvHeaderLoader() { Stop(); }

void KvHeaderLoader::Add(sqlite3_stmt* st) {
    if (_blocks.empty() || _blocks.back()->raw.size() == kBlockRows) {
        if (!_blocks.empty()) Submit(_blocks.back().get());
        _blocks.push_back(std::make_unique<Block>());
        _blocks.back()->raw.reserve(kBlockRows);
        _blocks.back()->text.reserve(kBlockRows * 160);
    }
    Block& b = *_blocks.back();
    Block::Raw r{};
    r.n[0] = sqlite3_column_int64(st, 0);
    r.n[1] = sqlite3_column_int64(st, 6);
    r.n[2] = sqlite3_column_int64(st, 7);
    r.n[3] = sqlite3_column_int64(st, 8);
    for (int k = 0; k < 5; ++k) {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, k + 1));
        r.off[k] = static_cast<uint32_t>(b.text.size());
        r.len[k] = p ? static_cast<uint32_t>(sqlite3_column_bytes(st, k + 1)) : 0;
        if (p) b.text.append(p, r.len[k]);
    }
    b.raw.push_back(r);
}

void KvHeaderLoader::Post(Job job) {
    if (_threads.empty()) {
        // Started with the first job: short lists never start one.
        const unsigned cores = std::max(2u, std::thread::hardware_concurrency());
        const unsigned n = std::min(4u, cores - 1);
        for (unsigned i = 0; i < n; ++i) _threads.emplace_back([this] { Work(); });
    }
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _queue.push_back(std::move(job));
    }
    _wake.notify_one();
}

void KvHeaderLoader::Submit(Block* block) {
    Post([this, block] {
        try {
            Decode(*block, _key, _pos, _fields);
        } catch (...) {
            block->error = std::current_exception();
        }
    });
}

void KvHeaderLoader::Dispose(std::vector<std::unique_ptr<KvMemRow>>&& rows) {
    if (rows.size() < kBlockRows) {
        rows.clear();
        return;
    }
    for (size_t from = 0; from < rows.size(); from += kBlockRows) {
        auto part = std::make_shared<std::vector<std::unique_ptr<KvMemRow>>>();
        const size_t to = std::min(rows.size(), from + kBlockRows);
        part->reserve(to - from);
        for (size_t i = from; i < to; ++i) part->push_back(std::move(rows[i]));
        Post([part] { part->clear(); });
    }
    rows.clear();
}

void KvHeaderLoader::Work() {
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> lock(_mutex);
            _wake.wait(lock, [this] { return _closing || !_queue.empty(); });
            if (_queue.empty()) return;
            job = std::move(_queue.front());
            _queue.pop_front();
        }
        job();  // jobs catch their own failures
    }
}

void KvHeaderLoader::Stop() {
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _closing = true;
    }
    _wake.notify_all();
    for (auto& t : _threads)
        if (t.joinable()) t.join();
    _threads.clear();
}

std::vector<QVector<QVariant>> KvHeaderLoader::Finish() {
    if (!_blocks.empty()) {
        if (_threads.empty())
            Decode(*_blocks.back(), _key, _pos, _fields);
        else
            Submit(_blocks.back().get());
    }
    Stop();  // workers drain the queue before they leave
    size_t total = 0;
    for (const auto& b : _blocks) {
        if (b->error) std::rethrow_exception(b->error);
        total += b->rows.size();
    }
    std::vector<QVector<QVariant>> rows;
    rows.reserve(total);
    for (auto& b : _blocks)
        for (auto& v : b->rows) rows.push_back(std::move(v));
    _blocks.clear();
    return rows;
}
