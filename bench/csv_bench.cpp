// CSV export and import of the benchmarks' notebook of 100,000 records
// (bench_notebook.h), next to the sqlite3 command-line tool doing the same
// work on the same bytes in the same run; and the other bulk paths over the
// same notebook: the notebook check and re-encoding every record under a
// new record key. KIVERO_WORKERS sets how many threads code the records.
//
// Like for like: both imports read the very file Kivero exported, every
// record line of it, into a fresh file each time, in one transaction, into
// a table that carries an index over the list columns as the notebook's
// records table does; each side's row count is checked, so neither can win
// by stopping early. The tool's export writes that same table again as CSV
// from a copy imported afresh for the run, never from a file earlier runs
// have grown.
//
// Kivero's figures include decoding (export) or encoding (import) of every
// record, and the list reload after an import; the tool's include starting
// the tool, which is a few milliseconds here.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench_notebook.h"
#include "shell/KvEncryptApi.h"
#include "storage/KvDataConfig.h"
#include "storage/KvMemTable.h"
#include "storage/KvNotebookCheck.h"
#include "storage/dmDb.h"
#include "test_notebook.h"

extern char** environ;

namespace {

constexpr int kRecords = KvBench::kBig;
using KvBench::DataDir;
using KvBench::RemoveFile;

QString NotebookPath() { return KvBench::NotebookPath(kRecords); }
QString ExportPath() { return DataDir() + QStringLiteral("/csv-export.csv"); }
QString ImportNotebookPath() { return DataDir() + QStringLiteral("/csv-import.kvdbx"); }
QString ToolDbPath() { return DataDir() + QStringLiteral("/csv-tool.db"); }
QString ToolExportPath() { return DataDir() + QStringLiteral("/csv-tool-export.csv"); }

void Build() { KvBench::EnsureNotebook(kRecords); }

// A file made from another is remade when that one is newer (the notebook
// is rebuilt when it is incomplete).
bool UpToDate(const QString& path, const QString& source) {
    const QFileInfo made(path);
    return made.exists() && made.lastModified() >= QFileInfo(source).lastModified();
}

// Runs the sqlite3 tool with the arguments and waits for it; false when it
// cannot be started or fails.
bool RunTool(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>("sqlite3"));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, "sqlite3", nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void SetBytes(benchmark::State& state, const QString& path) {
    const qint64 size = QFileInfo(path).size();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * size);
    state.counters["file_MB"] = static_cast<double>(size) / 1e6;
}

// The file that every import reads: Kivero's own export of the notebook.
void EnsureExport() {
    Build();
    if (UpToDate(ExportPath(), NotebookPath())) return;
    TdmDb dm;
    int count = 0;
    if (dm.Db().OpenDb(NotebookPath(), QString()) != KVR_SUCCESS ||
        dm.Db().ExportCsv(ExportPath(), count) != KVR_SUCCESS)
        std::abort();
}

void BM_KiveroExport(benchmark::State& state) {
    Build();
    TdmDb dm;
    if (dm.Db().OpenDb(NotebookPath(), QString()) != KVR_SUCCESS) std::abort();
    int count = 0;
    for (auto _ : state) {
        if (dm.Db().ExportCsv(ExportPath(), count) != KVR_SUCCESS || count != kRecords) {
            state.SkipWithError("export failed");
            return;
        }
    }
    state.counters["records"] = count;
    SetBytes(state, ExportPath());
}

// Every record and history copy decoded and checked, nothing written.
void BM_KiveroCheck(benchmark::State& state) {
    Build();
    TestNotebook nb;
    if (nb.Open(NotebookPath()) != KVR_SUCCESS) std::abort();
    auto store = nb.Store();
    qint64 checked = 0;
    for (auto _ : state) {
        KvNotebookCheck check(*store, TKvDataConfig::GetConfigKey(QString()));
        if (!check.Run()) {
            state.SkipWithError("the notebook check found damage");
            return;
        }
        checked = check.RecordsChecked() + check.CopiesChecked();
    }
    state.counters["rows"] = static_cast<double>(checked);
}

// Every record and history copy re-encoded under another record key, in
// one transaction, on a copy of the notebook made afresh for each run.
void BM_KiveroReencode(benchmark::State& state) {
    Build();
    const QString copy = DataDir() + QStringLiteral("/reencode.kvdbx");
    for (auto _ : state) {
        state.PauseTiming();
        RemoveFile(copy);
        if (!QFile::copy(NotebookPath(), copy)) std::abort();
        auto nb = std::make_unique<TestNotebook>();
        if (nb->Open(copy) != KVR_SUCCESS) std::abort();
        auto store = nb->Store();
        const QString key = nb->RecordKey();
        state.ResumeTiming();
        store->UpdateRecordsKey(key, key + QStringLiteral("-next"));
        state.PauseTiming();
        store.reset();
        nb.reset();
        state.ResumeTiming();
    }
    RemoveFile(copy);
}

void BM_KiveroImport(benchmark::State& state) {
    EnsureExport();
    int count = 0;
    for (auto _ : state) {
        state.PauseTiming();
        RemoveFile(ImportNotebookPath());
        auto dm = std::make_unique<TdmDb>();
        if (dm->Db().CreateDb(ImportNotebookPath()) != KVR_SUCCESS ||
            dm->Db().OpenDb(ImportNotebookPath(), QString()) != KVR_SUCCESS)
            std::abort();
        state.ResumeTiming();
        // The facade's import: insert, reload of the list, sync mark.
        if (dm->Db().ImportCsv(ExportPath(), count) != KVR_SUCCESS || count != kRecords) {
            state.SkipWithError("import failed");
            return;
        }
        state.PauseTiming();
        dm.reset();
        state.ResumeTiming();
    }
    state.counters["records"] = count;
    SetBytes(state, ExportPath());
}

// The tool's table: the export's ten columns, and an index over the columns
// the notebook's list index covers.
const char* const kToolSchema =
    "CREATE TABLE t (created_time INTEGER, title TEXT, url TEXT, favorited INTEGER, mask TEXT, tip TEXT, "
    "login TEXT, password TEXT, content TEXT, tags TEXT);"
    "CREATE INDEX t_idx_list ON t (created_time, title, url, tags, mask, tip, favorited);";

// A fresh tool database holding the export's records (its two head lines
// skipped): false when the tool fails or reads another number of records.
bool ToolImport() {
    RemoveFile(ToolDbPath());
    if (!RunTool(
            {ToolDbPath().toStdString(), kToolSchema, ".import --csv --skip 2 " + ExportPath().toStdString() + " t"}))
        return false;
    try {
        SQLite::Database db(ToolDbPath().toStdString(), SQLite::OPEN_READONLY);
        return db.execAndGet("SELECT COUNT(*) FROM t").getInt() == kRecords;
    } catch (const std::exception&) {
        return false;
    }
}

void BM_Sqlite3ToolImport(benchmark::State& state) {
    EnsureExport();
    for (auto _ : state) {
        if (!ToolImport()) {
            state.SkipWithError("sqlite3 .import failed or read another number of records");
            return;
        }
    }
    SetBytes(state, ExportPath());
}

void BM_Sqlite3ToolExport(benchmark::State& state) {
    EnsureExport();
    if (!ToolImport()) {
        state.SkipWithError("sqlite3 .import failed or read another number of records");
        return;
    }
    for (auto _ : state) {
        if (!RunTool({ToolDbPath().toStdString(), ".mode csv", ".once " + ToolExportPath().toStdString(),
                      "SELECT * FROM t;"})) {
            state.SkipWithError("sqlite3 .mode csv failed");
            return;
        }
    }
    SetBytes(state, ToolExportPath());
}

}  // namespace

BENCHMARK(BM_KiveroExport)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Sqlite3ToolExport)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_KiveroImport)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Sqlite3ToolImport)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_KiveroCheck)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_KiveroReencode)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

int main(int argc, char** argv) {
    if (!KvEncrypt::Load()) {
        std::fprintf(stderr, "libkvencrypt.so not found beside the program\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
