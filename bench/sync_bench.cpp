// The sync exchange on the benchmarks' notebook of 100,000 records
// (bench_notebook.h), next to its floors in the same program:
//
// - sync_build: the client document of 10,000 changed records (every tenth
//   record: 5,000 new ones, 5,000 known to the service), through the record
//   store as the service client asks for it;
// - sync_apply: an answer of 10,000 service records (5,000 overwrite known
//   records without local changes, 5,000 are new), through the store, in
//   its one transaction;
// - floor_build: what the build does at the least: the same 10,000 rows
//   read, every field's code checked for its form and copied into a JSON
//   document of the same members;
// - floor_apply: what the apply does at the least: the same answer bytes
//   parsed, every field's code checked for its form, and each record
//   upserted by its service id (a prepared update, an insert where it
//   updated nothing) in one transaction.
//
// Neither floor decodes a field: the build and the apply move codes as they
// are and only check their form (the build's and the apply's title checks
// and the build's match codes are the extra work they are measured with).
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
#include "kvrecord_forms.h"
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

// The members of a record in the documents, in the order of the table's
// columns after the id: the eight coded fields, with their forms.
struct FloorField {
    const char* member;
    KvRecordForms::Code code;
};
constexpr FloorField kFloorFields[] = {
    {"title", KvRecordForms::Code::TitleCode},     {"url", KvRecordForms::Code::TitleCode},
    {"tags", KvRecordForms::Code::TitleCode},      {"password_tip", KvRecordForms::Code::TitleCode},
    {"password_checksum", KvRecordForms::Code::Mask}, {"url_account", KvRecordForms::Code::ContentCode},
    {"url_password", KvRecordForms::Code::ContentCode}, {"doc", KvRecordForms::Code::ContentCode},
};

bool FormHolds(KvRecordForms::Code code, std::string_view value) {
    return value.empty() || KvRecordForms::MeetsForm(code, value);
}

// A JSON text member: the codes need no escaping, but a floor that did not
// look would do less than a writer must.
void AppendText(std::string& out, std::string_view value) {
    out += '"';
    for (const char c : value) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += c;
        }
    }
    out += '"';
}

// The changed records read, their codes' form checked, and copied into a
// document: the least the build must do with them.
void FloorBuild(benchmark::State& state) {
    Work& w = TheWork();
    SQLite::Database& db = w.nb.Sql();
    MarkChanged(db);
    size_t bytes = 0;
    for (auto _ : state) {
        std::string inserts = "[";
        std::string updates = "[";
        int rows = 0;
        SQLite::Statement q(db, kChangedRows);
        while (q.executeStep()) {
            const int64_t sid = q.getColumn(9).getInt64();
            std::string& out = sid > 0 ? updates : inserts;
            if (out.size() > 1) out += ',';
            out += '{';
            if (sid > 0) out += "\"sid\":" + std::to_string(sid) + ',';
            out += "\"id\":" + std::to_string(q.getColumn(0).getInt64());
            out += ",\"created_at\":" + std::to_string(q.getColumn(10).getInt64());
            out += ",\"favorited\":" + std::to_string(q.getColumn(13).getInt64());
            for (int i = 0; i < 8; ++i) {
                const SQLite::Column c = q.getColumn(1 + i);
                const std::string_view value(static_cast<const char*>(c.getBlob()) ? c.getText() : "",
                                             static_cast<size_t>(c.getBytes()));
                if (!FormHolds(kFloorFields[i].code, value)) Die("a stored code is not of its form");
                out += ",\"";
                out += kFloorFields[i].member;
                out += "\":";
                AppendText(out, value);
            }
            out += '}';
            ++rows;
        }
        if (rows != kChanged) Die("the floor read another number of records");
        std::string doc = "{\"synced_at\":0,\"deletes\":\"\",\"inserts\":" + inserts + "],\"updates\":" + updates + "]}";
        bytes = doc.size();
        benchmark::DoNotOptimize(doc);
    }
    state.counters["doc_MB"] = static_cast<double>(bytes) / 1e6;
}

// The answer parsed, its codes' form checked, and every record upserted by
// its service id in one transaction: the least the apply must do.
void FloorApply(benchmark::State& state) {
    Work& w = TheWork();
    SQLite::Database& db = w.nb.Sql();
    MarkSynced(db);
    for (auto _ : state) {
        const nlohmann::json answer = nlohmann::json::parse(w.answer);
        const nlohmann::json& records = answer.at("server_updates");
        SQLite::Transaction t(db, SQLite::TransactionBehavior::IMMEDIATE);
        SQLite::Statement update(db,
                                 "UPDATE records SET favorited=?,title=?,url=?,tags=?,password_tip=?,"
                                 "password_checksum=?,url_account=?,url_password=?,doc=? WHERE sid=?");
        SQLite::Statement insert(db,
                                 "INSERT INTO records (favorited,title,url,tags,password_tip,password_checksum,"
                                 "url_account,url_password,doc,sid,created_at,synced) VALUES (?,?,?,?,?,?,?,?,?,?,?,1)");
        int applied = 0;
        for (const nlohmann::json& r : records) {
            const int64_t sid = r.at("sid").get<int64_t>();
            const int64_t favorited = r.at("favorited").get<int64_t>();
            const int64_t created = r.at("created_at").get<int64_t>();
            if (sid <= 0 || (favorited != 0 && favorited != 1)) Die("the answer has a record out of its range");
            const std::string* values[8];
            for (int i = 0; i < 8; ++i) {
                values[i] = &r.at(kFloorFields[i].member).get_ref<const std::string&>();
                if (!FormHolds(kFloorFields[i].code, *values[i])) Die("the answer has a code out of its form");
            }
            update.bind(1, favorited);
            for (int i = 0; i < 8; ++i) update.bindNoCopy(2 + i, *values[i]);
            update.bind(10, sid);
            const int changed = update.exec();
            update.reset();
            if (changed == 0) {
                insert.bind(1, favorited);
                for (int i = 0; i < 8; ++i) insert.bindNoCopy(2 + i, *values[i]);
                insert.bind(10, sid);
                insert.bind(11, created);
                insert.exec();
                insert.reset();
            }
            ++applied;
        }
        t.commit();
        if (applied != kChanged) Die("the floor applied another number of records");
        state.PauseTiming();
        MarkSynced(db);
        state.ResumeTiming();
    }
}

void Register() {
    struct Entry {
        const char* name;
        void (*fn)(benchmark::State&);
    } entries[] = {{"sync_build", SyncBuild}, {"floor_build", FloorBuild}, {"sync_apply", SyncApply}, {"floor_apply", FloorApply}};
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
