// The notebook service under load: one kivero-service process, started
// fresh on a free loopback port with its own database, and many clients
// (threads, each with its own HTTP connection) syncing at once.
//
//   private:  50 clients, each on its own notebook: one exchange with 1,000
//             new records, then 20 rounds of 50 edits (one exchange each).
//   shared:   10 clients on one notebook, the same work each; every client
//             also takes in the others' records from the answers.
//
// Reported per scenario: exchanges per second, the 50th and 99th percentile
// latency, and the first exchange of the fresh service process (what the
// first user after a start gets). Two floors, each with the scenario's
// concurrency: a tiny HTTP server in this process (the service's own
// transport and settings, as many worker threads) that reads each request and
// answers a body of the size the service answered, to as many clients, each
// on its own kept-alive connection, sending the request bodies of the
// scenario's exchanges, byte for byte in size, in the same order (HTTP and
// the bytes without the service's work); and the database writes of the
// private scenario alone (the same rows, texts of the same sizes, one
// transaction per exchange, WAL with synchronous=NORMAL as the service runs
// it), from as many threads, each with its own connection, waiting for
// SQLite's one writer as the service's workers do, which no service can
// beat. Nothing is asserted on time, but every record is
// checked at the end (each client's view and a fresh full read of each
// notebook hold every record exactly once, in its last version): a lost or
// duplicated record fails the run with exit status 1. An exchange that gets
// no answer (or an error) is a failure of the run, exit status 2, and never
// read as data loss: the records of a client whose exchanges did not all
// complete cannot be checked and are reported as such.
//
// Each client opens a fresh connection at the start of its work and of its
// check: a kept-alive connection left idle while the other clients sign in
// or finish (longer than the service's keep-alive time-out) may be closed by
// the service just as the client sends on it.
//
//   service_bench [PRIVATE_CLIENTS SHARED_CLIENTS] [--db URL] [--processes N]
//                 [--service-cpus LIST;LIST;...]       (defaults 50 10, SQLite, 1)
//
// --db runs the service on that (empty) PostgreSQL database instead of its
// own SQLite file; --processes starts that many service processes on the one
// database, and client i talks to process i mod N (bench/service-scale-bench
// runs the table: SQLite with one process, PostgreSQL with 1, 2 and 4).
// --service-cpus gives service process i the processors of the i-th list
// (taskset's form, "2" or "2-3"; the last list serves the rest), so that
// each process can stand for a machine of its own on a larger one.
#include <fcntl.h>
#include <httplib.h>

#include "KvsHttp.h"
#include "KvsSettings.h"
#include <sqlite3.h>
#include <signal.h>
#include <sched.h>
#include <sys/prctl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;

constexpr int kNewRecords = 1000, kRounds = 20, kEditsPerRound = 50;
// The service's worker threads, and the HTTP floor's.
constexpr int kServiceThreads = 96;
constexpr const char* kAccount = "bench@example.org";
constexpr const char* kPassword = "bench-password";
constexpr const char* kCaptcha = "BENCH";

std::string ExeDir() {
    char exe[4096] = {};
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    return std::filesystem::path(std::string(exe, n > 0 ? static_cast<size_t>(n) : 0)).parent_path().string();
}

// "2", "2-3" or "2,4-5" as a processor set; false for anything else.
bool ParseCpus(const std::string& text, cpu_set_t& set) {
    CPU_ZERO(&set);
    std::stringstream in(text);
    std::string part;
    bool any = false;
    while (std::getline(in, part, ',')) {
        int first = -1, last = -1;
        char dash = 0;
        std::stringstream range(part);
        if (!(range >> first)) return false;
        last = first;
        if (range >> dash && (dash != '-' || !(range >> last))) return false;
        if (first < 0 || last < first || last >= CPU_SETSIZE) return false;
        for (int c = first; c <= last; ++c) CPU_SET(c, &set);
        any = true;
    }
    return any;
}

// The service program as a child process.
class Service {
public:
    Service(const std::string& dir, std::string db, int processes, const std::vector<std::string>& cpus = {})
        : _dir(dir) {
        const std::string program = ExeDir() + "/kivero-service";
        if (db.empty()) db = dir + "/service.db";
        Spawn({program, "add-user", kAccount, "Bench", "--db", db}, kPassword + std::string("\n"), true);
        for (int p = 0; p < processes; ++p) {
            const std::string name = "serve" + std::to_string(p);
            _pids.push_back(
                Spawn({program, "serve", "--db", db, "--listen", "127.0.0.1:0", "--threads",
                       std::to_string(kServiceThreads)},
                      "", false, name, cpus.empty() ? std::string() : cpus[std::min<size_t>(p, cpus.size() - 1)]));
            int port = 0;
            for (int i = 0; i < 2000 && port == 0; ++i) {
                std::ifstream f(dir + "/" + name + ".out");
                std::string line;
                if (std::getline(f, line) && line.find("127.0.0.1:") != std::string::npos)
                    port = std::stoi(line.substr(line.find("127.0.0.1:") + 10));
                else
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            if (port == 0) return;
            _ports.push_back(port);
        }
    }
    ~Service() {
        for (pid_t pid : _pids) {
            if (pid <= 0) continue;
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
    // Every process's port; empty unless all started.
    const std::vector<int>& Ports() const { return _ports; }
    int Port() const { return _ports.empty() ? 0 : _ports[0]; }

private:
    // Runs args with input on standard input; the child gets SIGTERM when
    // this process dies, so an interrupted run leaves no server behind.
    pid_t Spawn(std::vector<std::string> args, const std::string& input, bool wait, const std::string& name = "cmd",
                const std::string& cpus = std::string()) {
        cpu_set_t set;
        if (!cpus.empty() && !ParseCpus(cpus, set)) return -1;
        const std::string in = _dir + "/in.txt";
        std::ofstream(in) << input;
        const std::string out = _dir + "/" + name + ".out";
        const std::string err = _dir + "/" + name + ".err";
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::string captcha = std::string("KIVERO_SERVICE_CAPTCHA=") + kCaptcha;
        std::string path = "PATH=/usr/bin:/bin";
        char* envp[] = {captcha.data(), path.data(), nullptr};
        const pid_t parent = getpid();
        const pid_t pid = fork();
        if (pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (getppid() != parent) _exit(127);
            if (!cpus.empty() && sched_setaffinity(0, sizeof set, &set) != 0) _exit(127);
            const int fin = open(in.c_str(), O_RDONLY);
            const int fout = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int ferr = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (fin < 0 || fout < 0 || ferr < 0) _exit(127);
            dup2(fin, 0);
            dup2(fout, 1);
            dup2(ferr, 2);
            execve(argv[0], argv.data(), envp);
            _exit(127);
        }
        if (wait && pid > 0) {
            waitpid(pid, nullptr, 0);
            return -1;
        }
        return pid;
    }
    std::string _dir;
    std::vector<pid_t> _pids;
    std::vector<int> _ports;
};

std::string Opaque(std::mt19937_64& rng, size_t n) {
    static const char abc[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string s(n, 'A');
    for (char& c : s) c = abc[rng() % 64];
    return s;
}

// The stored forms the service checks: a title code is upper-case hex, a
// content code base64url of whole 16-byte blocks (64 characters are 48 bytes).
std::string TitleCode(std::mt19937_64& rng, size_t n) {
    static const char hex[] = "0123456789ABCDEF";
    std::string s(n & ~size_t{1}, '0');
    for (char& c : s) c = hex[rng() % 16];
    return s;
}
std::string ContentCode(std::string text) {
    text.resize((text.size() + 63) / 64 * 64, 'A');
    return text;
}

// A record as the client sends it: encoded texts of realistic sizes.
Json Record(std::mt19937_64& rng, int64_t localId, int64_t sid, const std::string& doc) {
    Json r;
    if (sid) r["sid"] = sid;
    r["id"] = localId;
    r["created_at"] = 1765000000 + localId;
    r["favorited"] = static_cast<int>(rng() % 2);
    r["title"] = TitleCode(rng, 44);
    r["titleex"] = TitleCode(rng, 22);
    r["url"] = TitleCode(rng, 64);
    r["urlex"] = TitleCode(rng, 22);
    r["tags"] = TitleCode(rng, 24);
    r["password_checksum"] = "";
    r["password_tip"] = "";
    r["url_account"] = ContentCode(Opaque(rng, 24));
    r["url_password"] = ContentCode(Opaque(rng, 24));
    r["doc"] = doc;
    return r;
}

// The body sizes of one exchange, as sent and as answered.
struct BodySizes {
    size_t request = 0, answer = 0;
};

struct Shared {
    std::mutex mutex;
    std::vector<double> latencies;  // milliseconds
    std::vector<std::string> failures;   // lost or duplicated records
    std::vector<std::string> unanswered;  // exchanges that failed: nothing can be said of their records
    void Fail(const std::string& why) {
        std::lock_guard<std::mutex> lock(mutex);
        failures.push_back(why);
    }
    void Unanswered(const std::string& why) {
        std::lock_guard<std::mutex> lock(mutex);
        unanswered.push_back(why);
    }
};

// One client: its own connection, token, notebook view (sid -> doc).
class Client {
public:
    Client(int port, int index) : _port(port), _index(index), _rng(1000 + index) { Reconnect(); }
    // A fresh connection for the next burst of exchanges.
    void Reconnect() {
        _http = std::make_unique<httplib::Client>("127.0.0.1", _port);
        _http->set_keep_alive(true);
        _http->set_tcp_nodelay(true);
        _http->set_read_timeout(120, 0);
        _http->set_write_timeout(120, 0);
    }
    bool Login() {
        if (!_http->Post("/b/noauth/captcha", httplib::Params{{"account", kAccount}})) return false;
        auto res = _http->Post("/b/noauth/login", httplib::Params{{"account", kAccount}, {"password", kPassword},
                                                                {"captcha", kCaptcha}, {"from", "10"}});
        if (!res || res->status != 202) return false;
        _token = res->get_header_value("Authorization");
        return true;
    }
    int64_t Create(const std::string& name) {
        auto res = _http->Post("/b/user/notebooks", Auth(), httplib::Params{{"name", name}, {"desc", name}});
        return res && res->status == 200 ? Json::parse(res->body)["id"].get<int64_t>() : 0;
    }
    bool Open(int64_t id) {
        auto res = _http->Post("/b/user/notebooks/open", Auth(), httplib::Params{{"id", std::to_string(id)}});
        if (!res || res->status != 202) return false;
        _token = res->get_header_value("Authorization");
        _notebook = id;
        const Json opened = Json::parse(res->body);
        _uuid = opened["uuid"];
        // The notebook's record key mask, as every client of it sends it
        // back; a notebook without one takes the first mask sent.
        if (opened.contains("kvsession") && opened["kvsession"].is_string() && opened["kvsession"] != "")
            _mask = opened["kvsession"];
        return true;
    }

    // The whole workload; latencies and failures go to shared.
    void Work(Shared& shared) {
        Reconnect();
        _recording = true;
        std::vector<double> mine;
        Json inserts = Json::array();
        for (int i = 1; i <= kNewRecords; ++i) {
            const std::string doc =
                ContentCode("c" + std::to_string(_index) + "-r" + std::to_string(i) + "-v0-" + Opaque(_rng, 600));
            inserts.push_back(Record(_rng, i, 0, doc));
            _pending[i] = doc;
        }
        if (!Exchange(std::move(inserts), Json(), mine, shared)) return;
        for (int round = 1; round <= kRounds; ++round) {
            Json updates = Json::array();
            for (int e = 0; e < kEditsPerRound; ++e) {
                const int64_t sid = _own[_rng() % _own.size()];
                const std::string doc = ContentCode("c" + std::to_string(_index) + "-s" + std::to_string(sid) + "-v" +
                                                    std::to_string(round) + "-" + Opaque(_rng, 600));
                updates.push_back(Record(_rng, sid, sid, doc));
                _view[sid] = doc;
            }
            if (!Exchange(Json(), std::move(updates), mine, shared)) return;
        }
        _complete = true;
        _recording = false;
        std::lock_guard<std::mutex> lock(shared.mutex);
        shared.latencies.insert(shared.latencies.end(), mine.begin(), mine.end());
    }

    // A last exchange to take in everything, then the view must equal a
    // fresh full read of the notebook.
    void Check(Shared& shared) {
        if (!_complete) return;
        Reconnect();
        std::vector<double> ignored;
        if (!Exchange(Json(), Json(), ignored, shared)) return;
        std::map<int64_t, std::string> full;
        Json doc = Document(0, Json(), Json());
        auto res = _http->Post("/b/user/records/sync", Auth(), doc.dump(), "application/json");
        if (!res || res->status != 200) {
            _complete = false;
            return shared.Unanswered("client " + std::to_string(_index) + ": the full read answered " + Answered(res));
        }
        const Json answer = Json::parse(res->body);
        for (const Json& r : answer["server_updates"]) {
            if (!full.emplace(r["sid"].get<int64_t>(), r["doc"].get<std::string>()).second)
                return shared.Fail("a record came twice in one answer");
        }
        if (full != _view)
            shared.Fail("client " + std::to_string(_index) + ": its view (" + std::to_string(_view.size()) +
                        " records) differs from the notebook (" + std::to_string(full.size()) + ")");
    }
    size_t ViewSize() const { return _view.size(); }
    // Every exchange of the work and of the check was answered.
    bool Complete() const { return _complete; }
    double FirstMs() const { return _firstMs; }
    // The body sizes of the work's exchanges, in order.
    const std::vector<BodySizes>& Sizes() const { return _sizes; }

private:
    httplib::Headers Auth() const { return {{"Authorization", _token}}; }
    static std::string Answered(const httplib::Result& res) {
        if (res) return std::to_string(res->status) + " " + res->body.substr(0, 200);
        return "nothing (" + httplib::to_string(res.error()) + ")";
    }
    Json Document(int64_t syncedAt, Json inserts, Json updates) const {
        Json d;
        d["synced_at"] = syncedAt;
        d["id"] = _notebook;
        d["type"] = 2;
        d["uuid"] = _uuid;
        d["checksum"] = _mask;
        d["deletes"] = "";
        if (!inserts.is_null()) d["inserts"] = std::move(inserts);
        if (!updates.is_null()) d["updates"] = std::move(updates);
        return d;
    }
    bool Exchange(Json inserts, Json updates, std::vector<double>& latencies, Shared& shared) {
        const std::string body = Document(_syncedAt, std::move(inserts), std::move(updates)).dump();
        const auto start = Clock::now();
        auto res = _http->Post("/b/user/records/sync", Auth(), body, "application/json");
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (!res || res->status != 200) {
            _complete = false;
            shared.Unanswered("client " + std::to_string(_index) + ": exchange answered " + Answered(res));
            return false;
        }
        if (_firstMs < 0) _firstMs = ms;
        latencies.push_back(ms);
        if (_recording) _sizes.push_back({body.size(), res->body.size()});
        const Json answer = Json::parse(res->body);
        if (answer["conflict_records"] != "") shared.Fail("unexpected conflict");
        _syncedAt = answer["synced_at"];
        for (const Json& r : answer["server_updates"]) _view[r["sid"].get<int64_t>()] = r["doc"].get<std::string>();
        const std::string pairs = answer["synced_client_records"];
        std::stringstream in(pairs);
        std::string pair;
        while (std::getline(in, pair, ',')) {
            const size_t dash = pair.find('-');
            const int64_t local = std::stoll(pair.substr(0, dash)), sid = std::stoll(pair.substr(dash + 1));
            if (!_view.emplace(sid, _pending.at(local)).second) shared.Fail("a service id was given twice");
            _own.push_back(sid);
        }
        _pending.clear();
        return true;
    }

    int _port;
    std::unique_ptr<httplib::Client> _http;
    int _index;
    std::mt19937_64 _rng;
    std::string _token, _uuid, _mask = "bench-mask";
    int64_t _notebook = 0, _syncedAt = 0;
    std::map<int64_t, std::string> _pending;  // local id -> doc, until the answer gives the sid
    std::map<int64_t, std::string> _view;     // sid -> doc
    std::vector<int64_t> _own;
    double _firstMs = -1;
    bool _complete = false;
    bool _recording = false;
    std::vector<BodySizes> _sizes;
};

double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

void Report(const char* name, const std::vector<double>& latencies, double seconds) {
    std::printf("%-22s %7zu exchanges  %9.1f exchanges/s  p50 %8.2f ms  p99 %8.2f ms\n", name, latencies.size(),
                static_cast<double>(latencies.size()) / seconds, Percentile(latencies, 0.50),
                Percentile(latencies, 0.99));
}

enum class Outcome { Checked, Unanswered, Lost };

// clients threads, client i on process i mod the number of ports; shared:
// all on one notebook. sizes gets each client's exchanges' body sizes.
Outcome Scenario(const std::vector<int>& ports, const char* name, int clients, bool sharedNotebook, bool printFirst,
                 std::vector<std::vector<BodySizes>>& sizes) {
    std::vector<std::unique_ptr<Client>> all;
    int64_t common = 0;
    for (int i = 0; i < clients; ++i) {
        auto c = std::make_unique<Client>(ports[static_cast<size_t>(i) % ports.size()], i);
        if (!c->Login()) {
            std::fprintf(stderr, "%s: sign-in failed\n", name);
            return Outcome::Unanswered;
        }
        int64_t id = sharedNotebook ? common : 0;
        if (id == 0) id = c->Create(std::string(name) + "-" + std::to_string(i));
        if (sharedNotebook) common = id;
        if (id == 0 || !c->Open(id)) {
            std::fprintf(stderr, "%s: notebook failed\n", name);
            return Outcome::Unanswered;
        }
        all.push_back(std::move(c));
    }
    Shared shared;
    const auto start = Clock::now();
    std::vector<std::thread> threads;
    for (auto& c : all) threads.emplace_back([&c, &shared] { c->Work(shared); });
    for (auto& t : threads) t.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    threads.clear();
    for (auto& c : all) threads.emplace_back([&c, &shared] { c->Check(shared); });
    for (auto& t : threads) t.join();
    for (auto& c : all) sizes.push_back(c->Sizes());
    if (printFirst && all[0]->FirstMs() >= 0)
        std::printf("%-22s %.2f ms (1,000 new records)\n", "first exchange", all[0]->FirstMs());
    Report(name, shared.latencies, seconds);
    // Only a client whose exchanges were all answered can be checked; and
    // on a shared notebook, a client missed records only if every client
    // completed its work.
    bool everyone = true;
    for (auto& c : all) everyone = everyone && c->Complete();
    const size_t expected = static_cast<size_t>(kNewRecords) * (sharedNotebook ? clients : 1);
    size_t unchecked = 0;
    for (auto& c : all) {
        if (!c->Complete() || (sharedNotebook && !everyone)) {
            ++unchecked;
            continue;
        }
        if (c->ViewSize() != expected)
            shared.Fail(std::string(name) + ": a client holds " + std::to_string(c->ViewSize()) + " records, not " +
                        std::to_string(expected));
    }
    for (const auto& f : shared.unanswered) std::fprintf(stderr, "EXCHANGE FAILED %s: %s\n", name, f.c_str());
    if (unchecked)
        std::fprintf(stderr, "%s: %zu of %d clients could not be checked (an exchange failed)\n", name, unchecked,
                     clients);
    for (const auto& f : shared.failures) std::fprintf(stderr, "FAILED %s: %s\n", name, f.c_str());
    if (!shared.failures.empty()) return Outcome::Lost;
    return shared.unanswered.empty() ? Outcome::Checked : Outcome::Unanswered;
}

// The HTTP floor: a server that reads each request and answers the size the
// service answered, and one client thread per client of the scenario, each
// on its own kept-alive connection, sending bodies of the sizes it sent.
void HttpFloor(const char* name, const std::vector<std::vector<BodySizes>>& plan, int workers) {
    // The service's own transport with the same settings, answering each
    // request with a body of the size the service answered and doing nothing
    // else: what is left over the floor is the service's own work. (The
    // client library's server listens with a backlog of 5, so a burst of
    // connections waited out the kernel's one-second SYN retry.)
    KvsSettings settings;
    settings.threads = workers;
    KvsHttp server(
        settings,
        [](const KvsRequest& req) {
            return KvsReply::Json(200, std::string(std::stoul(req.Header("x-answer-bytes")), 'x'));
        },
        [](const std::string&, const std::string&) { return KvsSettings().maxBody; });
    int port = 0;
    std::string error;
    if (!server.Bind("127.0.0.1", port, error)) {
        std::fprintf(stderr, "%s: cannot listen: %s\n", name, error.c_str());
        return;
    }
    std::thread listener([&server] { server.Run(); });
    std::vector<double> latencies;
    std::mutex m;
    std::atomic<int> unanswered{0};
    const auto start = Clock::now();
    std::vector<std::thread> threads;
    for (const std::vector<BodySizes>& exchanges : plan)
        threads.emplace_back([&, port] {
            httplib::Client c("127.0.0.1", port);
            c.set_keep_alive(true);
            c.set_tcp_nodelay(true);
            c.set_read_timeout(120, 0);
            c.set_write_timeout(120, 0);
            std::vector<double> mine;
            for (const BodySizes& x : exchanges) {
                const std::string body(x.request, 'x');
                const auto t = Clock::now();
                auto res = c.Post("/floor", {{"X-Answer-Bytes", std::to_string(x.answer)}}, body, "application/json");
                // An unanswered request is no round trip: left out of the figures.
                if (!res || res->status != 200 || res->body.size() != x.answer) {
                    unanswered.fetch_add(1);
                    continue;
                }
                mine.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t).count());
            }
            std::lock_guard<std::mutex> lock(m);
            latencies.insert(latencies.end(), mine.begin(), mine.end());
        });
    for (auto& t : threads) t.join();
    Report(name, latencies, std::chrono::duration<double>(Clock::now() - start).count());
    server.Stop();
    listener.join();
    if (unanswered) std::fprintf(stderr, "%s: %d requests unanswered\n", name, unanswered.load());
}

// The database floor: the private scenario's writes straight into SQLite,
// one thread and connection per client, SQLite's one writer at a time.
void DatabaseFloor(const std::string& dir, int clients) {
    const std::string path = dir + "/floor.db";
    {
        sqlite3* db = nullptr;
        sqlite3_open(path.c_str(), &db);
        sqlite3_exec(db,
                     "PRAGMA journal_mode=WAL;"
                     "CREATE TABLE records (sid INTEGER PRIMARY KEY AUTOINCREMENT, notebook_id INTEGER NOT NULL,"
                     " changed_at INTEGER NOT NULL, deleted INTEGER NOT NULL DEFAULT 0, created_at INTEGER, favorited "
                     "INTEGER, title TEXT, titleex TEXT, url TEXT, urlex TEXT, tags TEXT, password_checksum TEXT, "
                     "password_tip TEXT, url_account TEXT, url_password TEXT, doc TEXT);"
                     "CREATE INDEX records_changes ON records(notebook_id, changed_at);",
                     nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    std::vector<double> latencies;
    std::mutex m;
    std::atomic<int64_t> stamp{0};
    std::atomic<int> failed{0};
    // One writer at a time, queued on a lock as the service's workers queue
    // on its writer lock: left to SQLite's busy handler, waiting writers
    // sleep in growing steps and the floor fell below the service.
    std::mutex writer;
    const auto start = Clock::now();
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c)
        threads.emplace_back([&, c] {
            sqlite3* db = nullptr;
            sqlite3_open(path.c_str(), &db);
            sqlite3_busy_timeout(db, 120000);
            sqlite3_exec(db, "PRAGMA synchronous=NORMAL;", nullptr, nullptr, nullptr);
            sqlite3_stmt* ins = nullptr;
            sqlite3_stmt* upd = nullptr;
            sqlite3_prepare_v2(db,
                               "INSERT INTO records(notebook_id, changed_at, created_at, favorited, title, titleex, "
                               "url, urlex, tags, password_checksum, password_tip, url_account, url_password, doc) "
                               "VALUES(?,?,?,?,?,?,?,?,?,'','',?,?,?)",
                               -1, &ins, nullptr);
            sqlite3_prepare_v2(db,
                               "UPDATE records SET changed_at=?, title=?, titleex=?, url=?, urlex=?, tags=?, "
                               "url_account=?, url_password=?, doc=? WHERE sid=?",
                               -1, &upd, nullptr);
            std::mt19937_64 rng(7 + static_cast<uint64_t>(c));
            auto text = [&](sqlite3_stmt* st, int i, size_t n) {
                const std::string s = Opaque(rng, n);
                sqlite3_bind_text(st, i, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
            };
            std::vector<double> mine;
            std::vector<int64_t> sids;
            for (int round = 0; round <= kRounds; ++round) {
                const auto t = Clock::now();
                const std::lock_guard<std::mutex> turn(writer);
                if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
                    failed.fetch_add(1);
                    continue;
                }
                const int64_t now = ++stamp;
                const int rows = round == 0 ? kNewRecords : kEditsPerRound;
                for (int r = 0; r < rows; ++r) {
                    sqlite3_stmt* st = round == 0 ? ins : upd;
                    sqlite3_reset(st);
                    int i = 1;
                    if (round == 0) {
                        sqlite3_bind_int64(st, i++, c);
                        sqlite3_bind_int64(st, i++, now);
                        sqlite3_bind_int64(st, i++, 1765000000 + r);
                        sqlite3_bind_int64(st, i++, 0);
                    } else {
                        sqlite3_bind_int64(st, i++, now);
                    }
                    for (size_t n : {44, 22, 64, 22, 24, 24, 24}) text(st, i++, n);
                    text(st, i++, 600 + 20);
                    if (round > 0) sqlite3_bind_int64(st, i++, sids[rng() % sids.size()]);
                    sqlite3_step(st);
                    if (round == 0) sids.push_back(sqlite3_last_insert_rowid(db));
                }
                if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
                    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
                    failed.fetch_add(1);
                    continue;
                }
                mine.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t).count());
            }
            sqlite3_finalize(ins);
            sqlite3_finalize(upd);
            sqlite3_close(db);
            std::lock_guard<std::mutex> lock(m);
            latencies.insert(latencies.end(), mine.begin(), mine.end());
        });
    for (auto& t : threads) t.join();
    Report("floor (SQLite alone)", latencies, std::chrono::duration<double>(Clock::now() - start).count());
    if (failed) std::fprintf(stderr, "floor (SQLite alone): %d transactions failed\n", failed.load());
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> counts;
    std::string db;
    int processes = 1;
    std::vector<std::string> serviceCpus;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--db" && i + 1 < argc)
            db = argv[++i];
        else if (arg == "--processes" && i + 1 < argc)
            processes = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--service-cpus" && i + 1 < argc) {
            std::stringstream lists(argv[++i]);
            std::string list;
            while (std::getline(lists, list, ';'))
                if (cpu_set_t set; !list.empty() && ParseCpus(list, set))
                    serviceCpus.push_back(list);
                else {
                    std::fprintf(stderr, "--service-cpus: \"%s\" is not a processor list\n", list.c_str());
                    return 2;
                }
        } else
            counts.push_back(arg);
    }
    const int privateClients = counts.size() > 0 ? std::atoi(counts[0].c_str()) : 50;
    const int sharedClients = counts.size() > 1 ? std::atoi(counts[1].c_str()) : 10;
    std::string tmpl = (std::filesystem::temp_directory_path() / "kvs-bench-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) return 1;
    std::vector<Outcome> outcomes;
    {
        Service service(tmpl, db, processes, serviceCpus);
        if (service.Ports().size() != static_cast<size_t>(processes)) {
            std::fprintf(stderr, "kivero-service did not start\n");
            outcomes.push_back(Outcome::Unanswered);
        } else {
            std::printf(
                "kivero-service (%d process%s on %s) from 127.0.0.1:%d; %d rounds of %d edits after %d new "
                "records per client\n",
                processes, processes == 1 ? "" : "es", db.empty() ? "SQLite" : "PostgreSQL", service.Port(), kRounds,
                kEditsPerRound, kNewRecords);
            std::vector<std::vector<BodySizes>> privateSizes, sharedSizes;
            outcomes.push_back(
                Scenario(service.Ports(), "private notebooks", privateClients, false, true, privateSizes));
            outcomes.push_back(
                Scenario(service.Ports(), "one shared notebook", sharedClients, true, false, sharedSizes));
            HttpFloor("floor (private, HTTP)", privateSizes, kServiceThreads);
            HttpFloor("floor (shared, HTTP)", sharedSizes, kServiceThreads);
            DatabaseFloor(tmpl, privateClients);
        }
    }
    std::error_code ec;
    std::filesystem::remove_all(tmpl, ec);
    auto any = [&](Outcome o) { return std::find(outcomes.begin(), outcomes.end(), o) != outcomes.end(); };
    if (any(Outcome::Lost)) {
        std::printf("RECORDS LOST OR DUPLICATED\n");
        return 1;
    }
    if (any(Outcome::Unanswered)) {
        std::printf("EXCHANGES FAILED: the records of those clients could not be checked (none found lost)\n");
        return 2;
    }
    std::printf("every record present exactly once\n");
    return 0;
}
