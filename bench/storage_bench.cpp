// Storage at realistic scale: a notebook of 100,000 records (documents of
// about 2 KB, one record in ten locked, tags on half, one history copy each)
// and one of 1,000 records, both made once beside the program in
// bench-data/ and reused by later runs.
//
// Measured: opening (connect, configuration, list), view switches, title
// search, the tags view, opening and saving a record, the memory of the list
// table, and as the floor the list query stepped with the plain SQLite C
// API, served by the list index and, for comparison, by the table alone.
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <cstdio>
#include <fstream>
#include <memory>
#include <random>
#include <string>

#include "shell/KvEncryptApi.h"
#include "storage/KvMemTable.h"
#include "storage/dmDb.h"

namespace {

constexpr int kBig = 100000;
constexpr int kSmall = 1000;

QString DataDir() {
    char exe[4096] = {};
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    const QString dir = QFileInfo(QString::fromLocal8Bit(exe, n > 0 ? n : 0)).absolutePath() + "/../bench-data";
    QDir().mkpath(dir);
    return QDir(dir).absolutePath();
}

QString NotebookPath(int records) { return DataDir() + QStringLiteral("/storage-%1.kvdbx").arg(records); }

long RssKb() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Text of about n characters from a fixed vocabulary with numbers mixed in,
// so that it compresses about as well as real notes do.
QString Words(std::mt19937& rng, int n) {
    static const char* vocab[] = {"account", "meeting", "server",  "password", "garden", "invoice", "travel",
                                  "kitchen", "project", "weekend", "library",  "review", "budget",  "coffee",
                                  "ticket",  "printer", "doctor",  "holiday",  "music",  "contract"};
    QString s;
    s.reserve(n + 16);
    std::uniform_int_distribution<int> word(0, 19), num(0, 999999);
    while (s.size() < n) {
        s += QString::fromLatin1(vocab[word(rng)]);
        s += (num(rng) % 7 == 0) ? QStringLiteral(" %1\n").arg(num(rng)) : QStringLiteral(" ");
    }
    return s;
}

void Build(const QString& path, int records) {
    if (QFileInfo::exists(path)) {
        int found = -1;
        try {
            SQLite::Database check(path.toStdString(), SQLite::OPEN_READONLY);
            found = check.execAndGet("SELECT COUNT(*) FROM records").getInt();
        } catch (const std::exception&) {
        }
        if (found == records) return;
        QFile::remove(path);
    }
    std::fprintf(stderr, "building %s (%d records), once...\n", qPrintable(path), records);
    TdmDb dm;
    if (dm.Db().CreateDb(path) != KVR_SUCCESS || dm.Db().OpenDb(path, QString()) != KVR_SUCCESS) std::abort();
    const QString key =
        KvEncrypt::GetClientRecordKeyFromMask(dm.FDMemTableConfig->AsString(QStringLiteral("kvsession")));
    dm.Db().CloseDb();

    SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE);
    SQLite::Transaction t(db);
    SQLite::Statement ins(
        db,
        "INSERT INTO records (created_at,visited_at,synced,favorited,tags,title,url,"
        "password_checksum,password_tip,url_account,url_password,doc) VALUES (?,?,?,?,?,?,?,?,?,?,?,?)");
    SQLite::Statement copy(db,
                           "INSERT INTO record_backups (rid,created_at,title,url,password_tip,url_account,"
                           "url_password,doc,password_checksum) SELECT id,created_at,title,url,password_tip,"
                           "url_account,url_password,doc,password_checksum FROM records WHERE id=?");
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> pct(0, 99), tagPick(0, 39);
    const QString lockMask = KvEncrypt::CreatePasswordMask(QStringLiteral("record-pw"));
    const std::string tip = KvEncrypt::EncodeRecordTitle(QStringLiteral("the usual"), key, true).toStdString();
    const qint64 start = 1500000000;
    for (int i = 0; i < records; ++i) {
        const bool locked = pct(rng) < 10;
        const bool link = pct(rng) < 40;
        const QString contentKey = locked ? QStringLiteral("record-pw") : key;
        const QString doc = Words(rng, 60) + QStringLiteral("\n") + Words(rng, 2000);
        QStringList tags;
        if (i % 2 == 0)
            for (int k = 0, n = 1 + pct(rng) % 3; k < n; ++k) tags << QStringLiteral("tag%1").arg(tagPick(rng));
        ins.reset();
        ins.bind(1, static_cast<int64_t>(start + i * 60));
        ins.bind(2, static_cast<int64_t>(start + (i * 7919) % (records * 60)));
        ins.bind(3, 1);
        ins.bind(4, pct(rng) < 5 ? 1 : 0);
        ins.bind(
            5, tags.isEmpty() ? std::string() : KvEncrypt::EncodeRecordTitle(tags.join(u','), key, true).toStdString());
        ins.bind(6, KvEncrypt::EncodeRecordTitle(KvEncrypt::GetTitleFromDoc(doc), key, true).toStdString());
        ins.bind(7, link
                        ? KvEncrypt::EncodeRecordTitle(QStringLiteral("https://site%1.example/login").arg(i), key, true)
                              .toStdString()
                        : std::string());
        ins.bind(8, locked ? lockMask.toStdString() : std::string());
        ins.bind(9, locked ? tip : std::string());
        ins.bind(
            10,
            link
                ? KvEncrypt::EncodeRecordContent(QStringLiteral("user%1").arg(i), contentKey, true, false).toStdString()
                : std::string());
        ins.bind(
            11,
            link ? KvEncrypt::EncodeRecordContent(QStringLiteral("pw%1").arg(i), contentKey, true, false).toStdString()
                 : std::string());
        ins.bind(12, KvEncrypt::EncodeRecordContent(doc, contentKey, true, true).toStdString());
        ins.exec();
        copy.reset();
        copy.bind(1, static_cast<int64_t>(db.getLastInsertRowid()));
        copy.exec();
    }
    db.exec("UPDATE config SET synced=0");
    t.commit();
}

// One open notebook per size, shared by the benchmarks that need one.
struct Open {
    explicit Open(int records) : dm(std::make_unique<TdmDb>()) {
        if (dm->Db().OpenDb(NotebookPath(records), QString()) != KVR_SUCCESS) std::abort();
    }
    std::unique_ptr<TdmDb> dm;
};

Open& Opened(int records) {
    static std::unique_ptr<Open> big, small;
    auto& slot = records == kBig ? big : small;
    if (!slot) slot = std::make_unique<Open>(records);
    return *slot;
}

const char* kListSql =
    "SELECT id,title,url,tags,password_checksum,password_tip,favorited,created_at,visited_at FROM records "
    "ORDER BY created_at DESC";

// The floor: the list query stepped with the C API, every column read.
void PlainScan(benchmark::State& state, const char* from) {
    const std::string sql = std::string(kListSql).replace(std::string(kListSql).find("FROM records"), 12, from);
    for (auto _ : state) {
        sqlite3* db = nullptr;
        sqlite3_open_v2(NotebookPath(kBig).toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr);
        int rows = 0;
        size_t bytes = 0;
        while (sqlite3_step(st) == SQLITE_ROW) {
            ++rows;
            for (int c = 0; c < 9; ++c) bytes += static_cast<size_t>(sqlite3_column_bytes(st, c));
            benchmark::DoNotOptimize(sqlite3_column_text(st, 1));
        }
        sqlite3_finalize(st);
        sqlite3_close(db);
        state.counters["rows"] = rows;
        benchmark::DoNotOptimize(bytes);
    }
}

void BM_PlainScanListIndex(benchmark::State& state) { PlainScan(state, "FROM records"); }
void BM_PlainScanTableOnly(benchmark::State& state) { PlainScan(state, "FROM records NOT INDEXED"); }

void BM_OpenDb(benchmark::State& state) {
    const QString path = NotebookPath(static_cast<int>(state.range(0)));
    TdmDb dm;
    for (auto _ : state) {
        if (dm.Db().OpenDb(path, QString()) != KVR_SUCCESS) state.SkipWithError("open failed");
    }
    state.counters["rows"] = dm.FDMemTableHeaders->RecordCount();
}

// The two halves of an open: the configuration, then the list.
void BM_OpenConfigOnly(benchmark::State& state) {
    TdmDb dm;
    for (auto _ : state)
        if (dm.Db().config->Load(NotebookPath(kBig), QString()) != KVR_SUCCESS) state.SkipWithError("open failed");
}

void BM_LoadList(benchmark::State& state) {
    Open& o = Opened(kBig);
    for (auto _ : state)
        if (o.dm->Db().LoadData() != KVR_SUCCESS) state.SkipWithError("load failed");
}

// One title code decoded through the binding: the unit of the list's cost.
void BM_DecodeTitle(benchmark::State& state) {
    const QString key = KvEncrypt::GetClientRecordKeyFromMask(KvEncrypt::CreateClientRecordKeyMask());
    const QString code = KvEncrypt::EncodeRecordTitle(QStringLiteral("A typical note title of some length"), key, true);
    for (auto _ : state) benchmark::DoNotOptimize(KvEncrypt::EncodeRecordTitle(code, key, false));
}

void BM_HeadersMemory(benchmark::State& state) {
    for (auto _ : state) {
        const long before = RssKb();
        auto dm = std::make_unique<TdmDb>();
        if (dm->Db().OpenDb(NotebookPath(kBig), QString()) != KVR_SUCCESS) state.SkipWithError("open failed");
        state.counters["table_MB"] = static_cast<double>(dm->FDMemTableHeaders->MemoryBytes()) / (1024.0 * 1024.0);
        state.counters["rss_growth_MB"] = static_cast<double>(RssKb() - before) / 1024.0;
    }
}

void BM_SetView(benchmark::State& state) {
    Open& o = Opened(kBig);
    const int view = static_cast<int>(state.range(0));
    const QString text = view == 7 ? QStringLiteral("coff") : view == 6 ? QStringLiteral("tag1") : QString();
    int i = 0;
    qint64 shown = 0;
    for (auto _ : state) {
        // Alternate with the All view so that every call builds a new view.
        if (view == 0 || view == 1)
            o.dm->Db().SetView(i++ % 2 ? 0 : 1, text);
        else
            o.dm->Db().SetView(view, text);
        state.PauseTiming();
        shown = o.dm->FDMemTableConfig->AsInt(QStringLiteral("records_number"));
        if (view != 0 && view != 1) o.dm->Db().SetView(0, QString());
        state.ResumeTiming();
    }
    state.counters["shown"] = static_cast<double>(shown);
    o.dm->Db().SetView(0, QString());
}

void BM_RecordLoad(benchmark::State& state) {
    Open& o = Opened(kBig);
    TKvDataRecords& r = *o.dm->Db().kvrecord;
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> pos(1, kBig);
    for (auto _ : state) {
        state.PauseTiming();
        do r.Locate(pos(rng));
        while (r.IsLock());
        state.ResumeTiming();
        if (r.Fetch(QString()) != KVR_SUCCESS) state.SkipWithError("load failed");
    }
}

void BM_RecordSave(benchmark::State& state) {
    const int records = static_cast<int>(state.range(0));
    Open& o = Opened(records);
    TKvDataRecords& r = *o.dm->Db().kvrecord;
    KvMemTable& rec = *o.dm->FDMemTableRecord;
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        r.Locate(2 + (n % 50) * 2);
        while (r.IsLock()) r.Locate(r.GetId() % records + 1);
        if (r.Fetch(QString()) != KVR_SUCCESS) state.SkipWithError("load failed");
        rec.SetValue(QStringLiteral("doc"), rec.AsString(QStringLiteral("doc")) + QStringLiteral(" edit %1").arg(n++));
        state.ResumeTiming();
        o.dm->Db().SaveRecord();
    }
}

// The same save with the history index removed, to show what it is worth.
void BM_RecordSaveWithoutRidIndex(benchmark::State& state) {
    Open& o = Opened(kBig);
    SQLite::Database raw(NotebookPath(kBig).toStdString(), SQLite::OPEN_READWRITE);
    raw.exec("DROP INDEX IF EXISTS backups_idx_rid");
    TKvDataRecords& r = *o.dm->Db().kvrecord;
    KvMemTable& rec = *o.dm->FDMemTableRecord;
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        r.Locate(3);
        while (r.IsLock()) r.Locate(r.GetId() % kBig + 1);
        r.Fetch(QString());
        rec.SetValue(QStringLiteral("doc"), rec.AsString(QStringLiteral("doc")) + QStringLiteral(" x%1").arg(n++));
        state.ResumeTiming();
        o.dm->Db().SaveRecord();
    }
    raw.exec("CREATE INDEX IF NOT EXISTS backups_idx_rid ON record_backups (rid, created_at)");
}

}  // namespace

BENCHMARK(BM_PlainScanListIndex)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_PlainScanTableOnly)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_OpenDb)->Arg(kBig)->Arg(kSmall)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_OpenConfigOnly)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_LoadList)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_DecodeTitle);
BENCHMARK(BM_HeadersMemory)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SetView)->Arg(0)->Arg(3)->Arg(5)->Arg(6)->Arg(7)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_RecordLoad)->Unit(benchmark::kMillisecond)->Iterations(50);
BENCHMARK(BM_RecordSave)->Arg(kBig)->Arg(kSmall)->Unit(benchmark::kMillisecond)->Iterations(50);
BENCHMARK(BM_RecordSaveWithoutRidIndex)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv) {
    if (!KvEncrypt::Load()) {
        std::fprintf(stderr, "libkvencrypt.so not found beside the program\n");
        return 1;
    }
    Build(NotebookPath(kBig), kBig);
    Build(NotebookPath(kSmall), kSmall);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
