// The sync exchange on the benchmarks' notebook of 100,000 records
// (bench_notebook.h), next to its floor in the same program:
//
// - sync_build: the client document of 10,000 changed records (every tenth
//   record: 5,000 new ones, 5,000 known to the service), through the record
//   store as the service client asks for it;
// - sync_apply: an answer of 10,000 service records (5,000 overwrite known
//   records without local changes, 5,000 are new), through the store, in
//   its one transaction;
// - floor: the same 10,000 stored records read, every field decoded and
//   encoded again with the codec (the work both steps owe the records at
//   the least), and one plain batched upsert of 10,000 rows in one
//   transaction (the least a write of them costs).
//
// Each figure comes in two forms: "first", one iteration, meant to be the
// only benchmark of a fresh process (bench/sync-bench runs it that way: the
// library, the statements and SQLite's cache are as a user's first sync
// finds them), and "warm", repeats in one process. The notebook is a copy
// of the generated one, so the original stays as built; the apply's copy is
// put back to its starting state between iterations, outside the timing.
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QFile>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "bench_notebook.h"
#include "shell/KvEncryptApi.h"
#include "storage/KvRecordCodec.h"
#include "storage/KvSqlite.h"
#include "storage/KvStorageTypes.h"
#include "test_notebook.h"

namespace {

constexpr int kRecords = KvBench::kBig;
constexpr int kChanged = 10000;
// Service ids of the answer's new records start above every local one.
constexpr int64_t kNewSids = 1000000;

// The one open work copy of the notebook; every record has a service id
// (its local id), and every tenth one is marked as changed: half of those
// as new (service id 0).
struct Work {
    QString path;
    TestNotebook nb;
    std::unique_ptr<TKvSqlite> store;
    std::string answer;
};

void Die(const char* what) {
    std::fprintf(stderr, "sync_bench: %s\n", what);
    std::abort();
}

const char* const kChangedRows =
    "SELECT id,title,url,tags,password_tip,password_checksum,url_account,url_password,doc,sid,created_at,"
    "visited_at,synced,favorited FROM records WHERE synced=0";

// Before the build: every tenth record changed, half of them new.
void MarkChanged(SQLite::Database& db) {
    db.exec("DELETE FROM records WHERE sid>=1000000;"
            "UPDATE records SET sid=id, synced=1;"
            "UPDATE records SET synced=0 WHERE id % 10 = 0;"
            "UPDATE records SET sid=0 WHERE id % 20 = 0;");
}

// Before the apply: nothing changed here since the last exchange (so the
// answer makes no conflict copies), the answer's new records not there yet.
void MarkSynced(SQLite::Database& db) {
    db.exec("DELETE FROM records WHERE sid>=1000000;"
            "UPDATE records SET sid=id, synced=1;");
}

// The answer: 5,000 records that overwrite known ones (every twentieth
// record) with the stored fields of a neighbour, and 5,000 new ones.
std::string MakeAnswer(SQLite::Database& db) {
    using Json = nlohmann::ordered_json;
    Json updates = Json::array();
    SQLite::Statement q(db,
                        "SELECT id,created_at,favorited,tags,title,url,password_checksum,password_tip,url_account,"
                        "url_password,doc FROM records WHERE id % 10 = 5 LIMIT 10000");
    int n = 0;
    while (q.executeStep()) {
        Json r;
        const int64_t id = q.getColumn(0).getInt64();
        // A known record's sid is its id: id + 5 is every twentieth record.
        r["sid"] = n % 2 == 0 ? id + 5 : kNewSids + n;
        r["created_at"] = q.getColumn(1).getInt64();
        r["favorited"] = q.getColumn(2).getInt64();
        const char* names[] = {"tags", "title", "url", "password_checksum", "password_tip", "url_account",
                               "url_password", "doc"};
        for (int i = 0; i < 8; ++i) r[names[i]] = q.getColumn(3 + i).getString();
        updates.push_back(std::move(r));
        ++n;
    }
    if (n != kChanged) Die("the notebook has too few records for the answer");
    Json a;
    a["is_writeable"] = true;
    a["synced_at"] = 1700000000;
    a["server_deletes"] = "";
    a["conflict_records"] = "";
    a["server_updates"] = std::move(updates);
    a["synced_client_records"] = "";
    return a.dump();
}

Work& TheWork() {
    static Work* work = [] {
        auto* w = new Work;
        const QString original = KvBench::EnsureNotebook(kRecords);
        w->path = KvBench::DataDir() + QStringLiteral("/sync-work.kvdbx");
        KvBench::RemoveFile(w->path);
        if (!QFile::copy(original, w->path)) Die("cannot copy the notebook");
        // The copy reaches the disk now: otherwise the first commit's sync
        // would write the whole copied file and be timed with it.
        {
            QFile copy(w->path);
            if (!copy.open(QIODevice::ReadWrite) || ::fsync(copy.handle()) != 0) Die("cannot sync the copy");
        }
        if (w->nb.Open(w->path) != KVR_SUCCESS) Die("cannot open the notebook");
        MarkChanged(w->nb.Sql());
        w->store = w->nb.Store();
        w->answer = MakeAnswer(w->nb.Sql());
        return w;
    }();
    return *work;
}

void SyncBuild(benchmark::State& state) {
    Work& w = TheWork();
    MarkChanged(w.nb.Sql());
    size_t bytes = 0;
    for (auto _ : state) {
        QString doc;
        if (w.store->GetClientUpdateJsonString(doc, &w.nb.Config()) != KVR_SUCCESS)
            Die(qPrintable(w.store->LastDetail()));
        bytes = static_cast<size_t>(doc.size());
        benchmark::DoNotOptimize(doc);
    }
    state.counters["doc_MB"] = static_cast<double>(bytes) / 1e6;
}

void SyncApply(benchmark::State& state) {
    Work& w = TheWork();
    // The answer as the service client hands it over: the bytes received.
    const QByteArray answer = QByteArray::fromStdString(w.answer);
    MarkSynced(w.nb.Sql());
    for (auto _ : state) {
        qint64 at = 0;
        if (w.store->SetServerUpdateJsonString(answer, at) != KVR_SUCCESS) Die(qPrintable(w.store->LastDetail()));
        state.PauseTiming();
        MarkSynced(w.nb.Sql());
        state.ResumeTiming();
    }
    state.counters["answer_MB"] = static_cast<double>(w.answer.size()) / 1e6;
}

// Decoding and encoding the changed records' fields, and writing them back
// with one prepared upsert in one transaction.
void Floor(benchmark::State& state) {
    Work& w = TheWork();
    SQLite::Database& db = w.nb.Sql();
    const KvRecordCodec codec(w.nb.RecordKey());
    const QString lockKey = QStringLiteral("record-pw");  // the generator's record password
    MarkChanged(db);
    for (auto _ : state) {
        struct Row {
            int64_t ints[6];
            std::string text[8];
        };
        std::vector<Row> rows;
        rows.reserve(kChanged);
        {
            SQLite::Statement q(db, kChangedRows);
            while (q.executeStep()) {
                Row r;
                r.ints[0] = q.getColumn(0).getInt64();
                for (int i = 0; i < 8; ++i) r.text[i] = q.getColumn(1 + i).getString();
                for (int i = 1; i < 6; ++i) r.ints[i] = q.getColumn(8 + i).getInt64();
                const QString& key = r.text[4].empty() ? codec.Key() : lockKey;
                for (int i = 0; i < 4; ++i)
                    r.text[i] = codec.EncodeTitle(codec.DecodeTitle(QString::fromStdString(r.text[i]))).toStdString();
                for (int i = 5; i < 8; ++i)
                    r.text[i] = codec.EncodeContent(codec.DecodeContent(QString::fromStdString(r.text[i]), key, i == 7),
                                                    key, i == 7)
                                    .toStdString();
                rows.push_back(std::move(r));
            }
        }
        if (static_cast<int>(rows.size()) != kChanged) Die("the floor read another number of records");
        SQLite::Transaction t(db);
        SQLite::Statement up(db,
                             "INSERT OR REPLACE INTO records (id,title,url,tags,password_tip,password_checksum,"
                             "url_account,url_password,doc,sid,created_at,visited_at,synced,favorited) "
                             "VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
        for (const Row& r : rows) {
            up.bind(1, r.ints[0]);
            for (int i = 0; i < 8; ++i) up.bindNoCopy(2 + i, r.text[i]);
            for (int i = 1; i < 6; ++i) up.bind(9 + i, r.ints[i]);
            up.exec();
            up.reset();
        }
        t.commit();
    }
}

void Register() {
    struct Entry {
        const char* name;
        void (*fn)(benchmark::State&);
    } entries[] = {{"sync_build", SyncBuild}, {"sync_apply", SyncApply}, {"floor", Floor}};
    for (const Entry& e : entries) {
        benchmark::RegisterBenchmark((std::string(e.name) + "/first").c_str(), e.fn)
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark((std::string(e.name) + "/warm").c_str(), e.fn)
            ->Iterations(5)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
}

}  // namespace

int main(int argc, char** argv) {
    Register();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
