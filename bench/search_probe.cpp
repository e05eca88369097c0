// search_probe: the figures of search inside records, one measurement per
// process (a user's first search after opening is what counts), for the
// script bench/search-bench.
//
//   search_probe make N         builds the search benchmark's notebook of N
//                               records (documents of about 2 KB of mixed
//                               English and Chinese text) unless a complete
//                               one is there, and prints its path;
//   search_probe index FILE     opens FILE as the window does, builds the
//                               content index and runs the queries;
//   search_probe fts FILE       the same work with SQLite FTS5 (trigram
//                               tokenizer, in-memory database) for comparison;
//   search_probe save FILE on|off  the time of one save with and without the
//                               index kept (FILE is changed: give a copy).
//
// The build uses every core the process may run on: the script limits it
// with taskset. Printed as key=value words on one line. Memory: rss_added_MB
// is the resident size after the build minus before it, peak_added_MB the
// highest resident size during it (the kernel's high-water mark, reset just
// before) minus the same base; text_MB is the decoded text in UTF-8.
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <sqlite3.h>
#include <unistd.h>

#include <QFileInfo>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench_notebook.h"
#include "shell/KvEncryptApi.h"
#include "storage/KvContentIndex.h"
#include "storage/KvMemTable.h"
#include "storage/KvRecordCodec.h"
#include "storage/dmDb.h"

namespace {

using Clock = std::chrono::steady_clock;
double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }
double Mb(double bytes) { return bytes / (1024.0 * 1024.0); }

// VmRSS or VmHWM of this process, in bytes.
double Status(const char* key) {
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind(key, 0) == 0) return std::atof(line.c_str() + std::strlen(key) + 1) * 1024.0;
    return 0;
}
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// The queries of the table: name and text.
struct Query {
    const char* name;
    const char* text;
};
constexpr Query kQueries[] = {
    {"rare_1", "zanzibar"},
    {"common_1", "meeting"},
    {"common_2", "meeting budget"},
    {"common_3", "meeting budget coffee"},
    {"rare_3", "zanzibar meeting budget"},
    {"phrase", "\"budget coffee\""},
    {"zh_2", "预算"},
};
constexpr int kRepeats = 15;

// --- the notebook

QString MixedWords(std::mt19937& rng, int bytes, bool rare, bool zhTerm) {
    static const char* en[] = {"account", "meeting", "server",  "password", "garden", "invoice", "travel",
                               "kitchen", "project", "weekend", "library",  "review", "budget",  "coffee",
                               "ticket",  "printer", "doctor",  "holiday",  "music",  "contract"};
    std::uniform_int_distribution<int> word(0, 19), han(0, 1999), run(2, 6), coin(0, 1), num(0, 99);
    QString s;
    int size = 0;
    bool placedRare = !rare, placedZh = !zhTerm;
    while (size < bytes) {
        if (coin(rng)) {
            const QString w = QString::fromLatin1(en[word(rng)]);
            s += num(rng) < 8 ? w.left(1).toUpper() + w.mid(1) : w;
            size += static_cast<int>(w.size());
        } else {
            // A run of common CJK characters with no space inside, as Chinese is written.
            for (int k = run(rng); k > 0; --k) s += QChar(char16_t(0x4E00 + 0x100 + han(rng)));
            size += 3 * 4;
        }
        if (!placedRare && num(rng) < 3) {
            s += QStringLiteral(" Zanzibar");
            placedRare = true;
        }
        if (!placedZh && num(rng) < 3) {
            s += QStringLiteral(" 预算");
            placedZh = true;
        }
        s += num(rng) < 5 ? QStringLiteral("\n") : QStringLiteral(" ");
        ++size;
    }
    return s;
}

QString EnsureNotebook(int records) {
    const QString path = KvBench::DataDir() + QStringLiteral("/search-notebook-%1.kvdbx").arg(records);
    if (QFileInfo::exists(path)) {
        try {
            SQLite::Database check(path.toStdString(), SQLite::OPEN_READONLY);
            if (check.execAndGet("SELECT COUNT(*) FROM records").getInt() == records) return path;
        } catch (const std::exception&) {
        }
        KvBench::RemoveFile(path);
    }
    std::fprintf(stderr, "building %s (%d records), once...\n", qPrintable(path), records);
    TestNotebook made;
    if (made.CreateAndOpen(path) != KVR_SUCCESS) std::abort();
    const QString key = made.RecordKey();
    made.Db().CloseDb();

    // Records are coded on every core, then written in one transaction.
    struct Row {
        std::string title, url, tags, mask, account, password, doc;
    };
    std::vector<Row> rows(static_cast<size_t>(records));
    const QString lockMask = KvEncrypt::CreatePasswordMask(QStringLiteral("record-pw"));
    const int threads = KvSearchCores();
    std::vector<std::thread> workers;
    for (int w = 0; w < threads; ++w)
        workers.emplace_back([&, w] {
            std::mt19937 rng(1000 + w);
            std::uniform_int_distribution<int> pct(0, 99);
            for (int i = w; i < records; i += threads) {
                Row& r = rows[static_cast<size_t>(i)];
                const bool locked = i % 10 == 9;
                const bool link = i % 5 < 2;
                const QString contentKey = locked ? QStringLiteral("record-pw") : key;
                const QString doc = QStringLiteral("Note %1 ").arg(i) + MixedWords(rng, 60, false, false) +
                                    QStringLiteral("\n") + MixedWords(rng, 2000, i % 10000 == 17, pct(rng) < 1);
                r.doc = KvEncrypt::EncodeRecordContent(doc, contentKey, true, true).toStdString();
                r.title = KvEncrypt::EncodeRecordTitle(KvEncrypt::GetTitleFromDoc(doc), key, true).toStdString();
                if (i % 2 == 0)
                    r.tags =
                        KvEncrypt::EncodeRecordTitle(QStringLiteral("tag%1,工作").arg(i % 40), key, true).toStdString();
                if (link) {
                    r.url =
                        KvEncrypt::EncodeRecordTitle(QStringLiteral("https://site%1.example/login").arg(i), key, true)
                            .toStdString();
                    r.account = KvEncrypt::EncodeRecordContent(QStringLiteral("user%1@example.com").arg(i), contentKey,
                                                               true, false)
                                    .toStdString();
                    r.password = KvEncrypt::EncodeRecordContent(QStringLiteral("pw%1").arg(i), contentKey, true, false)
                                     .toStdString();
                }
                if (locked) r.mask = lockMask.toStdString();
            }
        });
    for (std::thread& t : workers) t.join();
    SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE);
    SQLite::Transaction t(db);
    SQLite::Statement ins(db,
                          "INSERT INTO records (created_at,synced,tags,title,url,password_checksum,url_account,"
                          "url_password,doc) VALUES (?,1,?,?,?,?,?,?,?)");
    for (int i = 0; i < records; ++i) {
        const Row& r = rows[static_cast<size_t>(i)];
        ins.reset();
        ins.bind(1, static_cast<int64_t>(1500000000 + static_cast<int64_t>(i) * 60));
        ins.bind(2, r.tags);
        ins.bind(3, r.title);
        ins.bind(4, r.url);
        ins.bind(5, r.mask);
        ins.bind(6, r.account);
        ins.bind(7, r.password);
        ins.bind(8, r.doc);
        ins.exec();
    }
    t.commit();
    return path;
}

// Runs a query kRepeats times; prints the first time and the median.
template <typename F>
void TimeQuery(const char* name, F run) {
    std::vector<double> times;
    size_t hits = 0;
    for (int k = 0; k < kRepeats; ++k) {
        const auto start = Clock::now();
        hits = run();
        times.push_back(Ms(Clock::now() - start));
    }
    const double first = times.front();
    std::sort(times.begin(), times.end());
    std::printf(" %s_ms=%.2f %s_first_ms=%.2f %s_hits=%zu", name, times[times.size() / 2], name, first, name, hits);
}

int Index(const char* path) {
    auto dm = std::make_unique<TdmDb>();
    if (dm->Db().OpenDb(QString::fromLocal8Bit(path), QString()) != KVR_SUCCESS) return 1;
    const double base = Status("VmRSS:");
    ResetPeak();
    const auto start = Clock::now();
    dm->Db().StartContentIndex();
    KvSearchResult result;
    // The first search waits for the build: that wait is the build's time.
    if (dm->Db().SearchContent(QStringLiteral("zanzibar"), result) != KVR_SUCCESS) return 1;
    const double build = Ms(Clock::now() - start) / 1000.0;
    const double peak = Status("VmHWM:") - base;
    const KvContentIndex& index = dm->Db().ContentIndex();
    std::printf(
        "engine=own cores=%d build_s=%.3f records=%d skipped=%d text_MB=%.1f rss_added_MB=%.1f "
        "peak_added_MB=%.1f mapped_MB=%.1f locked_MB=%.1f",
        KvSearchCores(), build, index.RecordCount(), result.skipped, Mb(double(index.TextBytes())),
        Mb(Status("VmRSS:") - base), Mb(peak), Mb(double(index.MappedBytes())), Mb(double(index.LockedBytes())));
    for (const Query& q : kQueries)
        TimeQuery(q.name, [&] {
            dm->Db().SearchContent(QString::fromUtf8(q.text), result);
            return result.hits.size();
        });
    std::printf("\n");
    return 0;
}

// The same records decoded on every core, then written into an FTS5 table
// with the trigram tokenizer in an in-memory database (one writer).
int Fts(const char* path) {
    auto dm = std::make_unique<TdmDb>();
    if (dm->Db().OpenDb(QString::fromLocal8Bit(path), QString()) != KVR_SUCCESS) return 1;
    const double base = Status("VmRSS:");
    ResetPeak();
    const auto start = Clock::now();
    SQLite::Database mem(":memory:", SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    mem.exec("PRAGMA temp_store=MEMORY;");
    mem.exec(
        "CREATE VIRTUAL TABLE t USING fts5(title, url, tags, account, doc, created UNINDEXED, "
        "tokenize='trigram');");
    struct Rec {
        qint64 id, created;
        std::string f[5];
    };
    SQLite::Database src(path, SQLite::OPEN_READONLY);
    qint64 maxId = src.execAndGet("SELECT MAX(id) FROM records").getInt64();
    const int threads = KvSearchCores();
    std::vector<std::vector<Rec>> parts(static_cast<size_t>(threads));
    std::vector<std::thread> workers;
    // The record key of the open notebook, from its session mask.
    const QString rk =
        KvEncrypt::GetClientRecordKeyFromMask(dm->FDMemTableConfig->AsString(QStringLiteral("kvsession")));
    for (int w = 0; w < threads; ++w)
        workers.emplace_back([&, w] {
            KvRecordCodec codec(rk);
            SQLite::Database db(path, SQLite::OPEN_READONLY);
            SQLite::Statement q(db,
                                "SELECT id,created_at,title,url,tags,url_account,doc FROM records WHERE "
                                "password_checksum='' AND id BETWEEN ? AND ?");
            const qint64 from = maxId * w / threads + 1, to = maxId * (w + 1) / threads;
            q.bind(1, static_cast<int64_t>(from));
            q.bind(2, static_cast<int64_t>(to));
            while (q.executeStep()) {
                Rec r;
                r.id = q.getColumn(0).getInt64();
                r.created = q.getColumn(1).getInt64();
                for (int c = 0; c < 3; ++c)
                    r.f[c] = codec.DecodeTitle(QString::fromStdString(q.getColumn(2 + c).getString())).toStdString();
                r.f[3] =
                    codec.DecodeContent(QString::fromStdString(q.getColumn(5).getString()), rk, false).toStdString();
                r.f[4] =
                    codec.DecodeContent(QString::fromStdString(q.getColumn(6).getString()), rk, true).toStdString();
                parts[static_cast<size_t>(w)].push_back(std::move(r));
            }
        });
    for (std::thread& t : workers) t.join();
    size_t text = 0;
    {
        SQLite::Transaction t(mem);
        SQLite::Statement ins(mem, "INSERT INTO t(rowid,title,url,tags,account,doc,created) VALUES (?,?,?,?,?,?,?)");
        for (auto& part : parts)
            for (Rec& r : part) {
                ins.reset();
                ins.bind(1, static_cast<int64_t>(r.id));
                for (int c = 0; c < 5; ++c) {
                    ins.bind(2 + c, r.f[c]);
                    text += r.f[c].size();
                }
                ins.bind(7, static_cast<int64_t>(r.created));
                ins.exec();
            }
        t.commit();
    }
    parts.clear();
    parts.shrink_to_fit();
    const double build = Ms(Clock::now() - start) / 1000.0;
    std::printf("engine=fts5_trigram cores=%d build_s=%.3f text_MB=%.1f rss_added_MB=%.1f peak_added_MB=%.1f", threads,
                build, Mb(double(text)), Mb(Status("VmRSS:") - base), Mb(Status("VmHWM:") - base));
    for (const Query& q : kQueries) {
        // Terms of three characters or more go through MATCH; a shorter one
        // (the two Chinese characters) has no trigram and needs LIKE, a scan.
        const std::vector<std::string> terms = KvSearchTerms(QString::fromUtf8(q.text));
        bool shortTerm = false;
        std::string match, like;
        for (const std::string& t : terms) {
            if (QString::fromStdString(t).size() < 3) shortTerm = true;
            match += (match.empty() ? "" : " AND ") + std::string("\"") + t + "\"";
        }
        std::string sql = shortTerm ? "SELECT rowid FROM t WHERE title LIKE ?1 OR url LIKE ?1 OR tags LIKE ?1 OR "
                                      "account LIKE ?1 OR doc LIKE ?1"
                                    : "SELECT rowid FROM t WHERE t MATCH ?";
        sql += " ORDER BY created DESC";
        SQLite::Statement st(mem, sql);
        TimeQuery(q.name, [&] {
            st.reset();
            st.bind(1, shortTerm ? "%" + terms.front() + "%" : match);
            size_t n = 0;
            while (st.executeStep()) ++n;
            return n;
        });
    }
    std::printf("\n");
    return 0;
}

int Save(const char* path, bool withIndex) {
    auto dm = std::make_unique<TdmDb>();
    TKvDb& db = dm->Db();
    if (db.OpenDb(QString::fromLocal8Bit(path), QString()) != KVR_SUCCESS) return 1;
    if (withIndex) {
        KvSearchResult r;
        db.SearchContent(QStringLiteral("zanzibar"), r);
    }
    std::vector<double> times;
    for (int k = 0; k < 21; ++k) {
        if (db.LoadRecord(1, QString()) != KVR_SUCCESS) return 1;
        dm->FDMemTableRecord->SetValue(QStringLiteral("doc"),
                                       QStringLiteral("Note 1 edited\n预算 meeting edit %1").arg(k));
        const auto start = Clock::now();
        if (db.SaveRecord() != KVR_SUCCESS) return 1;
        times.push_back(Ms(Clock::now() - start));
    }
    std::sort(times.begin(), times.end());
    std::printf("save_index=%s save_ms=%.2f\n", withIndex ? "on" : "off", times[times.size() / 2]);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: search_probe make N | index FILE | fts FILE | save FILE on|off\n");
        return 64;
    }
    if (!KvEncrypt::Load()) {
        std::fprintf(stderr, "search_probe: libkvencrypt.so not found beside the program\n");
        return 1;
    }
    const std::string mode = argv[1];
    if (mode == "make") {
        std::printf("%s\n", qPrintable(EnsureNotebook(std::atoi(argv[2]))));
        return 0;
    }
    if (mode == "index") return Index(argv[2]);
    if (mode == "fts") return Fts(argv[2]);
    if (mode == "save" && argc == 4) return Save(argv[2], std::strcmp(argv[3], "on") == 0);
    std::fprintf(stderr, "search_probe: unknown mode %s\n", argv[1]);
    return 64;
}
