// CSV export and import of a notebook of 100,000 records (documents of about
// 3 KB in clear, one record in ten locked, links with account and password,
// tags on half), next to the sqlite3 command-line tool doing the same kind
// of work on a file of the same size in the same run: ".import --csv" of
// the very file Kivero exported (into a plain table) and ".mode csv" output
// of that table, which is again the same size.
//
// The notebook is made once in bench-data/ beside the program and reused.
// Kivero's figures include decoding (export) or encoding (import) of every
// record; the tool's include starting the tool, which is negligible here.
#include "shell/KvEncryptApi.h"
#include "storage/KvMemTable.h"
#include "storage/dmDb.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr int kRecords = 100000;

QString DataDir() {
    char exe[4096] = {};
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    const QString dir = QFileInfo(QString::fromLocal8Bit(exe, n > 0 ? n : 0)).absolutePath() + "/../bench-data";
    QDir().mkpath(dir);
    return QDir(dir).absolutePath();
}

QString NotebookPath() { return DataDir() + QStringLiteral("/csv-%1.kvdbx").arg(kRecords); }
QString ExportPath() { return DataDir() + QStringLiteral("/csv-export.csv"); }
QString ImportNotebookPath() { return DataDir() + QStringLiteral("/csv-import.kvdbx"); }
QString ToolDbPath() { return DataDir() + QStringLiteral("/csv-tool.db"); }
QString ToolExportPath() { return DataDir() + QStringLiteral("/csv-tool-export.csv"); }

// Text of about n characters from a fixed vocabulary with numbers, commas,
// quotes and line breaks mixed in, so that it compresses and escapes about
// as real notes do.
QString Words(std::mt19937& rng, int n) {
    static const char* vocab[] = {"account", "meeting", "server",  "password", "garden", "invoice", "travel",
                                  "kitchen", "project", "weekend", "library",  "review", "budget",  "coffee",
                                  "ticket",  "printer", "doctor",  "holiday",  "music",  "contract"};
    QString s;
    s.reserve(n + 16);
    std::uniform_int_distribution<int> word(0, 19), num(0, 999999);
    while (s.size() < n) {
        s += QString::fromLatin1(vocab[word(rng)]);
        const int r = num(rng);
        if (r % 7 == 0)
            s += QStringLiteral(" %1\r\n").arg(r);
        else if (r % 11 == 0)
            s += QStringLiteral(", \"quoted\" ");
        else
            s += QLatin1Char(' ');
    }
    return s;
}

void RemoveFile(const QString& path) {
    QFile::remove(path);
    QFile::remove(path + QStringLiteral("-journal"));
}

void Build() {
    const QString path = NotebookPath();
    if (QFileInfo::exists(path)) {
        int found = -1;
        try {
            SQLite::Database check(path.toStdString(), SQLite::OPEN_READONLY);
            found = check.execAndGet("SELECT COUNT(*) FROM records").getInt();
        } catch (const std::exception&) {
        }
        if (found == kRecords) return;
        RemoveFile(path);
    }
    std::fprintf(stderr, "building %s (%d records), once...\n", qPrintable(path), kRecords);
    TdmDb dm;
    if (dm.Db().CreateDb(path) != KVR_SUCCESS || dm.Db().OpenDb(path, QString()) != KVR_SUCCESS) std::abort();
    const QString key =
        KvEncrypt::GetClientRecordKeyFromMask(dm.FDMemTableConfig->AsString(QStringLiteral("kvsession")));
    dm.Db().CloseDb();

    SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE);
    SQLite::Transaction t(db);
    SQLite::Statement ins(db,
                          "INSERT INTO records (created_at,visited_at,synced,favorited,tags,title,url,"
                          "password_checksum,password_tip,url_account,url_password,doc) VALUES "
                          "(?,?,1,?,?,?,?,?,?,?,?,?)");
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> pct(0, 99), tagPick(0, 39);
    const QString lockMask = KvEncrypt::CreatePasswordMask(QStringLiteral("record-pw"));
    const std::string tip = KvEncrypt::EncodeRecordTitle(QStringLiteral("the usual"), key, true).toStdString();
    auto title = [&](const QString& s) { return KvEncrypt::EncodeRecordTitle(s, key, true).toStdString(); };
    for (int i = 0; i < kRecords; ++i) {
        const bool locked = pct(rng) < 10;
        const bool link = pct(rng) < 40;
        const QString contentKey = locked ? QStringLiteral("record-pw") : key;
        const QString doc = Words(rng, 60) + QStringLiteral("\r\n") + Words(rng, 2900);
        QStringList tags;
        if (i % 2 == 0)
            for (int k = 0, n = 1 + pct(rng) % 3; k < n; ++k) tags << QStringLiteral("tag%1").arg(tagPick(rng));
        ins.reset();
        ins.bind(1, static_cast<int64_t>(1500000000 + i * 60));
        ins.bind(2, static_cast<int64_t>(1500000000 + i * 90));
        ins.bind(3, pct(rng) < 5 ? 1 : 0);
        ins.bind(4, tags.isEmpty() ? std::string() : title(tags.join(u',')));
        ins.bind(5, title(KvEncrypt::GetTitleFromDoc(doc)));
        ins.bind(6, link ? title(QStringLiteral("https://site%1.example/login").arg(i)) : std::string());
        ins.bind(7, locked ? lockMask.toStdString() : std::string());
        ins.bind(8, locked ? tip : std::string());
        ins.bind(9, link ? KvEncrypt::EncodeRecordContent(QStringLiteral("user%1@example.com").arg(i), contentKey, true,
                                                          false)
                               .toStdString()
                         : std::string());
        ins.bind(10, link ? KvEncrypt::EncodeRecordContent(QStringLiteral("pw\"%1\\").arg(i), contentKey, true, false)
                                .toStdString()
                          : std::string());
        ins.bind(11, KvEncrypt::EncodeRecordContent(doc, contentKey, true, true).toStdString());
        ins.exec();
    }
    t.commit();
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
    if (QFileInfo::exists(ExportPath())) return;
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

// The same file into a plain table: its first line skipped, the column line
// naming the table's columns.
void BM_Sqlite3ToolImport(benchmark::State& state) {
    EnsureExport();
    for (auto _ : state) {
        state.PauseTiming();
        RemoveFile(ToolDbPath());
        state.ResumeTiming();
        if (!RunTool({ToolDbPath().toStdString(), ".import --csv --skip 1 " + ExportPath().toStdString() + " t"})) {
            state.SkipWithError("sqlite3 .import failed");
            return;
        }
    }
    SetBytes(state, ExportPath());
}

void BM_Sqlite3ToolExport(benchmark::State& state) {
    EnsureExport();
    if (!QFileInfo::exists(ToolDbPath()) &&
        !RunTool({ToolDbPath().toStdString(), ".import --csv --skip 1 " + ExportPath().toStdString() + " t"})) {
        state.SkipWithError("sqlite3 .import failed");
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
