// Storage at realistic scale: the benchmarks' notebook of 100,000 records
// and one of 1,000 made the same way (bench_notebook.h).
//
// Measured: the first open in a fresh process, re-opening (connect,
// configuration, list) on a warm heap, view switches, title search, the tags
// view, opening and saving a record, the memory of the list table, and as
// the floor the list query stepped with the plain SQLite C API, served by
// the list index and, for comparison, by the table alone.
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <QFileInfo>
#include <cstdio>
#include <fstream>
#include <memory>
#include <random>
#include <string>

#include "bench_notebook.h"
#include "shell/KvEncryptApi.h"
#include "storage/KvMemTable.h"
#include "storage/KvStorageTypes.h"
#include "storage/dmDb.h"

namespace {

using KvBench::kBig;
using KvBench::kSmall;
using KvBench::NotebookPath;

std::string ExePath() {
    char exe[4096] = {};
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    return std::string(exe, n > 0 ? static_cast<size_t>(n) : 0);
}

long RssKb() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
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

// The first open, as a user gets it: each iteration starts open_probe (a
// process that opens the notebook and nothing else) and takes the open's own
// wall time from it. The re-opens below run on this process's warm heap and
// are cheaper than any open a user waits for.
void BM_FirstOpenFreshProcess(benchmark::State& state) {
    const std::string probe = QFileInfo(QString::fromLocal8Bit(ExePath())).absolutePath().toStdString() + "/open_probe";
    const std::string path = NotebookPath(static_cast<int>(state.range(0))).toStdString();
    double heap = 0, peak = 0;
    for (auto _ : state) {
        const std::string command = "'" + probe + "' open '" + path + "'";
        FILE* out = popen(command.c_str(), "r");
        double seconds = -1;
        int rows = 0;
        double table = 0, rss = 0;
        if (out == nullptr ||
            std::fscanf(out, "open_s=%lf rows=%d table_MB=%lf heap_MB=%lf rss_MB=%lf peak_rss_MB=%lf", &seconds, &rows,
                        &table, &heap, &rss, &peak) != 6 ||
            pclose(out) != 0) {
            state.SkipWithError("open_probe failed (build it beside this program)");
            return;
        }
        state.SetIterationTime(seconds);
    }
    state.counters["heap_MB"] = heap;
    state.counters["peak_rss_MB"] = peak;
}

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
        if (dm.Db().OpenDb(NotebookPath(kBig), QString(), KvOpenList::No) != KVR_SUCCESS)
            state.SkipWithError("open failed");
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
    const QString text = view == kvViewTitleSearch ? QStringLiteral("coff")
                         : view == kvViewOneTag    ? QStringLiteral("tag1")
                                                   : QString();
    int i = 0;
    qint64 shown = 0;
    for (auto _ : state) {
        // Alternate with the All view so that every call builds a new view.
        if (view == kvViewAll || view == kvViewVisited)
            o.dm->Db().SetView(i++ % 2 ? kvViewAll : kvViewVisited, text);
        else
            o.dm->Db().SetView(view, text);
        state.PauseTiming();
        shown = o.dm->FDMemTableConfig->AsInt(KvField::RecordsNumber);
        if (view != kvViewAll && view != kvViewVisited) o.dm->Db().SetView(kvViewAll, QString());
        state.ResumeTiming();
    }
    state.counters["shown"] = static_cast<double>(shown);
    o.dm->Db().SetView(kvViewAll, QString());
}

void BM_RecordLoad(benchmark::State& state) {
    Open& o = Opened(kBig);
    TKvDb& db = o.dm->Db();
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> pos(1, kBig);
    for (auto _ : state) {
        state.PauseTiming();
        do db.LocatePosition(pos(rng));
        while (db.Records().IsLock());
        state.ResumeTiming();
        if (db.FetchRecord(QString()) != KVR_SUCCESS) state.SkipWithError("load failed");
    }
}

void BM_RecordSave(benchmark::State& state) {
    const int records = static_cast<int>(state.range(0));
    Open& o = Opened(records);
    TKvDb& db = o.dm->Db();
    KvMemTable& rec = *o.dm->FDMemTableRecord;
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // A locked row needs its password first: take the next row instead.
        // (Jumping by id could circle between two locked rows for ever.)
        int position = 2 + (n % 50) * 2;
        db.LocatePosition(position);
        while (db.Records().IsLock() && position < records) db.LocatePosition(++position);
        if (db.FetchRecord(QString()) != KVR_SUCCESS) state.SkipWithError("load failed");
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
    TKvDb& db = o.dm->Db();
    KvMemTable& rec = *o.dm->FDMemTableRecord;
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        int position = 3;
        db.LocatePosition(position);
        while (db.Records().IsLock() && position < kBig) db.LocatePosition(++position);
        db.FetchRecord(QString());
        rec.SetValue(QStringLiteral("doc"), rec.AsString(QStringLiteral("doc")) + QStringLiteral(" x%1").arg(n++));
        state.ResumeTiming();
        o.dm->Db().SaveRecord();
    }
    raw.exec("CREATE INDEX IF NOT EXISTS backups_idx_rid ON record_backups (rid, created_at)");
}

}  // namespace

BENCHMARK(BM_PlainScanListIndex)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_PlainScanTableOnly)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FirstOpenFreshProcess)
    ->Arg(kBig)
    ->Arg(kSmall)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);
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
    KvBench::EnsureNotebook(kBig);
    KvBench::EnsureNotebook(kSmall);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
