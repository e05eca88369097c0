// The service on PostgreSQL beyond one process: two services on one
// database with clients spread over both (every notebook's stamps strictly
// ordered, nothing lost or doubled), a service process killed during a
// burst while the other keeps serving, the database stopped and started
// under a running service, and the copy of a SQLite service's data.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include "service_fixture.h"
#include "service_process.h"

namespace {

constexpr const char* kAnn = "ann@example.com";
constexpr const char* kPw = "correct horse 1";

class Postgres : public ::testing::Test {
protected:
    void SetUp() override {
        cluster = TestPgCluster();
        if (cluster.empty()) GTEST_SKIP() << "no PostgreSQL cluster (KIVERO_TEST_PG_INFO)";
    }
    std::string cluster;
};

// A sign-in on a service process (its fixed captcha); the token or "".
std::string LoginAt(int port, const std::string& captcha) {
    httplib::Client c("127.0.0.1", port);
    auto cap = c.Post("/b/noauth/captcha", httplib::Params{{"account", kAnn}});
    if (!cap || cap->status != 200) return {};
    auto res = c.Post("/b/noauth/login",
                      httplib::Params{{"account", kAnn}, {"password", kPw}, {"captcha", captcha}, {"from", "10"}});
    if (!res || res->status != 202) return {};
    return res->get_header_value("Authorization");
}

// Every record of the notebook as a fresh client sees it: title code -> count.
std::map<std::string, int> Titles(TestClient reader) {
    reader.syncedAt = 0;
    std::map<std::string, int> titles;
    const Json answer = reader.Sync(reader.Document());
    for (const Json& r : answer["server_updates"]) ++titles[r["title"].get<std::string>()];
    return titles;
}

// Two services (each its own store, pool and locks, as two processes have)
// on one database; eight clients of one notebook sync at random through
// either. Every exchange gets its own stamp, each client's stamps rise, and
// the notebook ends with every record once.
TEST_F(Postgres, TwoServicesKeepOneNotebooksStampsStrictlyOrdered) {
    TestPgDatabase db(cluster);
    KvsSettings settings;
    settings.dbPath = db.Url();
    TestService one(settings), two(settings);
    one.AddUser(kAnn, "Ann", kPw);
    TestClient owner{&one, 0, one.Login(kAnn, kPw)};
    const int64_t notebook = owner.Create("shared");
    ASSERT_TRUE(owner.Open(notebook));

    constexpr int kClients = 8, kSyncs = 12;
    std::vector<TestClient> clients;
    for (int i = 0; i < kClients; ++i) {
        TestService& via = i % 2 ? two : one;
        TestClient c{&via, 0, via.Login(kAnn, kPw)};
        ASSERT_TRUE(c.Open(notebook)) << i;
        clients.push_back(c);
    }
    std::mutex mutex;
    std::vector<int64_t> stamps;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kClients; ++i)
        threads.emplace_back([&, i] {
            std::mt19937 rng(1000 + i);
            TestClient& c = clients[i];
            int64_t last = 0;
            for (int n = 0; n < kSyncs; ++n) {
                c.service = rng() % 2 ? &two : &one;
                int status = 0;
                const Json answer = c.Sync(
                    c.Document("", Json::array({Record(n + 1, "c" + std::to_string(i) + "-" + std::to_string(n))})),
                    &status);
                if (status != 200) {
                    ++failures;
                    continue;
                }
                const int64_t stamp = answer["synced_at"];
                if (stamp <= last) ++failures;
                last = stamp;
                std::lock_guard<std::mutex> lock(mutex);
                stamps.push_back(stamp);
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures, 0);
    ASSERT_EQ(stamps.size(), static_cast<size_t>(kClients * kSyncs));
    EXPECT_EQ(std::set<int64_t>(stamps.begin(), stamps.end()).size(), stamps.size()) << "two exchanges shared a stamp";

    const auto titles = Titles(owner);
    EXPECT_EQ(titles.size(), static_cast<size_t>(kClients * kSyncs));
    for (const auto& [title, count] : titles) EXPECT_EQ(count, 1) << title;
}

// Two kivero-service processes on one database; one is killed (SIGKILL)
// during a burst. A client whose exchange got no answer sends the same
// document through the other process: everything acknowledged is there, and
// nothing twice.
TEST_F(Postgres, AKilledProcessLosesNothingAcknowledged) {
    TempDir dir;
    TestPgDatabase db(cluster);
    auto a = std::make_unique<ServiceProcess>(dir.Path(), db.Url(), "a");
    ServiceProcess b(dir.Path(), db.Url(), "b");
    ASSERT_GT(a->Port(), 0) << a->Log();
    ASSERT_GT(b.Port(), 0) << b.Log();
    ASSERT_TRUE(b.AddUser(kAnn, "Ann", kPw));

    TestClient owner;
    owner.port = b.Port();
    owner.token = LoginAt(b.Port(), ServiceProcess::kCaptcha);
    const int64_t notebook = owner.Create("burst");
    ASSERT_TRUE(owner.Open(notebook));

    constexpr int kClients = 6, kSyncs = 20;
    const int portA = a->Port(), portB = b.Port();
    std::vector<TestClient> clients(kClients);
    for (int i = 0; i < kClients; ++i) {
        clients[i].port = i % 2 ? portA : portB;
        clients[i].token = LoginAt(clients[i].port, ServiceProcess::kCaptcha);
        ASSERT_TRUE(clients[i].Open(notebook)) << i;
    }
    std::mutex mutex;
    std::set<std::string> acknowledged;
    std::atomic<int> done{0}, refused{0}, rerouted{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kClients; ++i)
        threads.emplace_back([&, i] {
            TestClient& c = clients[i];
            for (int n = 0; n < kSyncs; ++n) {
                const std::string title = "k" + std::to_string(i) + "-" + std::to_string(n);
                const std::string doc = c.Document("", Json::array({Record(n + 1, title)})).dump();
                // No answer: the same document again, through the process
                // that is left.
                for (int attempt = 0; attempt < 3; ++attempt) {
                    auto res = c.SyncRaw(doc);
                    if (res && res->status == 200) {
                        c.syncedAt = Json::parse(res->body)["synced_at"];
                        std::lock_guard<std::mutex> lock(mutex);
                        acknowledged.insert(TitleCode(title));
                        break;
                    }
                    if (res) ++refused;
                    ++rerouted;
                    c.port = portB;
                }
                ++done;
            }
        });
    // Kill A about a third of the way in.
    KvTestWait::Until([&] { return done >= kClients * kSyncs / 3; });
    a->Child().Signal(SIGKILL);
    for (auto& t : threads) t.join();
    a.reset();

    EXPECT_EQ(refused, 0) << "an exchange was refused rather than left unanswered";
    EXPECT_GT(rerouted, 0) << "the kill came after the burst";
    EXPECT_EQ(acknowledged.size(), static_cast<size_t>(kClients * kSyncs));
    const auto titles = Titles(owner);
    for (const std::string& t : acknowledged) EXPECT_EQ(titles.count(t), 1u) << "acknowledged and lost: " << t;
    for (const auto& [title, count] : titles) EXPECT_EQ(count, 1) << "stored twice: " << title;
}

// The database stopped under a running service: requests get 503 with a
// short text; once it is back, the same service answers again.
TEST_F(Postgres, ADatabaseThatGoesAwayIs503UntilItIsBack) {
    TempDir dir;
    const std::string script = std::string(KV_TEST_SOURCE_DIR) + "/../support/pg-cluster";
    const std::string info = dir.Path() + "/own-cluster.info";
    // A cluster of its own: the shared one stays up for the other tests.
    ASSERT_EQ(std::system((script + " start " + info).c_str()), 0);
    struct Stop {
        std::string cmd;
        ~Stop() { (void)std::system(cmd.c_str()); }
    } stop{script + " stop " + info};
    std::string own;
    {
        std::ifstream in(info);
        std::getline(in, own);
    }
    TestPgDatabase db(own);
    ServiceProcess svc(dir.Path(), db.Url());
    ASSERT_GT(svc.Port(), 0) << svc.Log();
    ASSERT_TRUE(svc.AddUser(kAnn, "Ann", kPw));
    TestClient c;
    c.port = svc.Port();
    c.token = LoginAt(svc.Port(), ServiceProcess::kCaptcha);
    const int64_t notebook = c.Create("home");
    ASSERT_TRUE(c.Open(notebook));
    int status = 0;
    c.Sync(c.Document("", Json::array({Record(1, "before")})), &status);
    ASSERT_EQ(status, 200);

    ASSERT_EQ(std::system((script + " halt " + info).c_str()), 0);
    for (int i = 0; i < 3; ++i) {
        auto res = c.SyncRaw(c.Document("", Json::array({Record(2, "during")})).dump());
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 503);
        EXPECT_LT(res->body.size(), 120u);
        EXPECT_NE(res->body.find("database"), std::string::npos) << res->body;
    }
    auto list = c.Get("/b/user/notebooks/list/client");
    ASSERT_TRUE(list);
    EXPECT_EQ(list->status, 503);

    ASSERT_EQ(std::system((script + " resume " + info).c_str()), 0);
    // Connections the pool held died with the server: at most one request
    // meets that, then every request connects anew.
    int answered = 0;
    for (int i = 0; i < 3 && answered != 200; ++i) {
        const Json answer = c.Sync(c.Document("", Json::array({Record(2, "after")})), &answered);
        if (answered != 200) EXPECT_EQ(answered, 503);
    }
    EXPECT_EQ(answered, 200);
    const auto titles = Titles(c);
    EXPECT_EQ(titles.count(TitleCode("before")), 1u);
    EXPECT_EQ(titles.count(TitleCode("after")), 1u);
    EXPECT_EQ(titles.count(TitleCode("during")), 0u);
}

// `kivero-service migrate`: a SQLite service's accounts, notebooks, records
// and messages into PostgreSQL, where the same sign-in and notebook work and
// new rows continue after the copied ones; an occupied target is refused.
TEST_F(Postgres, MigrateCopiesASqliteServiceIntoPostgres) {
    TempDir dir;
    KvsSettings settings;
    settings.dbPath = dir.Path() + "/service.db";
    int64_t notebook = 0;
    std::set<std::string> written;
    TestService lite(settings);
    lite.AddUser(kAnn, "Ann", kPw);
    TestClient c{&lite, 0, lite.Login(kAnn, kPw)};
    notebook = c.Create("home");
    ASSERT_TRUE(c.Open(notebook));
    Json inserts = Json::array();
    for (int i = 1; i <= 5; ++i) {
        inserts.push_back(Record(i, "r" + std::to_string(i)));
        written.insert(TitleCode("r" + std::to_string(i)));
    }
    int status = 0;
    c.Sync(c.Document("", inserts), &status);
    ASSERT_EQ(status, 200);
    ASSERT_EQ(c.Post("/b/user/comments", {{"description", "hello"}})->status / 100, 2);

    // The SQLite service keeps running while it is copied.
    TestPgDatabase db(cluster);
    ServiceChild migrate(dir.Path(), {"migrate", "--from", settings.dbPath, "--to", db.Url()}, "");
    ASSERT_EQ(migrate.Wait(), 0) << migrate.Err();
    EXPECT_NE(migrate.Out().find("records: 5 rows"), std::string::npos) << migrate.Out();

    KvsSettings pg;
    pg.dbPath = db.Url();
    TestService moved(pg);
    TestClient m{&moved, 0, moved.Login(kAnn, kPw)};
    ASSERT_FALSE(m.token.empty());
    ASSERT_TRUE(m.Open(notebook));
    std::set<std::string> seen;
    for (const auto& [title, count] : Titles(m)) {
        EXPECT_EQ(count, 1);
        seen.insert(title);
    }
    EXPECT_EQ(seen, written);
    EXPECT_GT(m.Create("second"), notebook);
    auto comments = m.Get("/b/user/comments");
    ASSERT_TRUE(comments);
    EXPECT_NE(comments->body.find("hello"), std::string::npos) << comments->body;

    ServiceChild again(dir.Path(), {"migrate", "--from", settings.dbPath, "--to", db.Url()}, "", {}, "again");
    EXPECT_EQ(again.Wait(), 1);
    EXPECT_NE(again.Err().find("empty database"), std::string::npos) << again.Err();
}

}  // namespace
