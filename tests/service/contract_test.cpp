// The service's contract, resource by resource, through real HTTP: the
// statuses, headers and JSON members the client relies on, the refusals,
// and the sync rules (stamps, tombstones, conflicts, revival, counts).

#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>
#include <tuple>

#include "KvsText.h"
#include "kvencrypt.h"
#include "service_fixture.h"

namespace {

const std::string kAnn = "ann@example.org", kBob = "bob@example.org", kPw = "correct horse";

class Contract : public ::testing::Test {
protected:
    void SetUp() override {
        svc.AddUser(kAnn, "Ann, the first", kPw);
        svc.AddUser(kBob, "Bob", kPw);
    }
    // A client of ann (or another account) on a fresh notebook name.
    TestClient SignedIn(const std::string& account = kAnn) {
        TestClient c;
        c.service = &svc;
        c.token = svc.Login(account, kPw);
        EXPECT_EQ(c.token.size(), 128u);
        return c;
    }
    // Two clients of ann on the same notebook.
    std::pair<TestClient, TestClient> Pair() {
        TestClient a = SignedIn(), b = SignedIn();
        const int64_t id = a.Create("shared");
        EXPECT_TRUE(a.Open(id));
        EXPECT_TRUE(b.Open(id));
        return {a, b};
    }
    int Status(const httplib::Result& r) { return r ? r->status : -1; }

    TestService svc;
};

httplib::Params LoginForm(const std::string& account, const std::string& password, const std::string& captcha) {
    return {{"account", account}, {"password", password}, {"captcha", captcha}, {"from", "10"}};
}

// --- sign-in and captcha ---------------------------------------------------

TEST_F(Contract, LoginAnswers202WithALongTokenAndTheUser) {
    auto c = svc.Client();
    auto cap = c.Post("/b/noauth/captcha", httplib::Params{{"account", kAnn}});
    ASSERT_EQ(Status(cap), 200);
    EXPECT_EQ(cap->get_header_value("Content-Type"), "image/png");
    EXPECT_EQ(cap->body.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    auto res = c.Post("/b/noauth/login", LoginForm(kAnn, kPw, kCaptcha));
    ASSERT_EQ(Status(res), 202);
    const std::string token = res->get_header_value("Authorization");
    EXPECT_GT(token.size(), 100u);
    EXPECT_TRUE(KvsText::IsAlnumOfLength(token, token.size()));
    const Json body = Json::parse(res->body);
    EXPECT_EQ(body["nickname"], "Ann, the first");
    EXPECT_TRUE(body["user_id"].is_number_integer());
}

TEST_F(Contract, CaptchaIsCaseInsensitiveSingleUseAndExpires) {
    auto c = svc.Client();
    // Lower case is accepted.
    c.Post("/b/noauth/captcha", httplib::Params{{"account", kAnn}});
    EXPECT_EQ(Status(c.Post("/b/noauth/login", LoginForm(kAnn, kPw, "k7pqx"))), 202);
    // Used up by that sign-in: the same code again is refused.
    auto again = c.Post("/b/noauth/login", LoginForm(kAnn, kPw, kCaptcha));
    EXPECT_EQ(Status(again), 400);
    EXPECT_NE(again->body.find("captcha"), std::string::npos);
    // A wrong sign-in uses the code up too: the next try needs a new picture.
    c.Post("/b/noauth/captcha", httplib::Params{{"account", kAnn}});
    EXPECT_EQ(Status(c.Post("/b/noauth/login", LoginForm(kAnn, "wrong password", kCaptcha))), 400);
    EXPECT_EQ(Status(c.Post("/b/noauth/login", LoginForm(kAnn, kPw, kCaptcha))), 400);
    // A code is per account.
    c.Post("/b/noauth/captcha", httplib::Params{{"account", kBob}});
    EXPECT_EQ(Status(c.Post("/b/noauth/login", LoginForm(kAnn, kPw, kCaptcha))), 400);
    // Expiry: five minutes.
    c.Post("/b/noauth/captcha", httplib::Params{{"account", kAnn}});
    svc.Server().Clock().Advance(KvsSettings::kCaptchaLifetime - 1);
    EXPECT_EQ(Status(c.Post("/b/noauth/login", LoginForm(kAnn, kPw, kCaptcha))), 202);
    c.Post("/b/noauth/captcha", httplib::Params{{"account", kAnn}});
    svc.Server().Clock().Advance(KvsSettings::kCaptchaLifetime);
    EXPECT_EQ(Status(c.Post("/b/noauth/login", LoginForm(kAnn, kPw, kCaptcha))), 400);
}

TEST_F(Contract, UnknownAccountAndWrongPasswordGetTheSameAnswer) {
    auto c = svc.Client();
    std::vector<httplib::Result> answers;
    for (const auto& [account, password] :
         std::vector<std::pair<std::string, std::string>>{{"nobody@example.org", kPw}, {kAnn, "not the password"}}) {
        ASSERT_EQ(Status(c.Post("/b/noauth/captcha", httplib::Params{{"account", account}})), 200);
        answers.push_back(c.Post("/b/noauth/login", LoginForm(account, password, kCaptcha)));
    }
    ASSERT_EQ(Status(answers[0]), 400);
    EXPECT_EQ(answers[0]->status, answers[1]->status);
    EXPECT_EQ(answers[0]->body, answers[1]->body);
    EXPECT_FALSE(answers[0]->has_header("Authorization"));
}

TEST_F(Contract, SignInFieldsAreChecked) {
    auto c = svc.Client();
    for (const std::string& account : {std::string("short"), std::string(121, 'a'), std::string("bad\xff\xfe utf8")}) {
        SCOPED_TRACE(account);
        EXPECT_EQ(Status(c.Post("/b/noauth/captcha", httplib::Params{{"account", account}})), 400);
        EXPECT_EQ(Status(c.Post("/b/noauth/login", LoginForm(account, kPw, kCaptcha))), 400);
    }
    // Login answered with anything but 202 is no sign-in; a missing field is refused, not crashed on.
    EXPECT_EQ(Status(c.Post("/b/noauth/login", httplib::Params{})), 400);
}

// --- tokens ------------------------------------------------------------------

TEST_F(Contract, EveryUserResourceRefusesABadOrExpiredTokenWith403) {
    TestClient ann = SignedIn();
    ASSERT_TRUE(ann.Open(ann.Create("n1")));
    const std::string good = ann.token;
    struct Call {
        const char* method;
        const char* path;
    };
    const Call calls[] = {{"GET", "/b/user/notebooks/list/client"}, {"POST", "/b/user/notebooks"},
                          {"POST", "/b/user/notebooks/open"},       {"GET", "/b/user/records/synced/0"},
                          {"POST", "/b/user/records/sync"},         {"POST", "/b/user/comments/"},
                          {"GET", "/b/user/comments/"}};
    auto run = [&](const Call& call, const std::optional<std::string>& token) {
        httplib::Headers h;
        if (token) h.emplace("Authorization", *token);
        auto c = svc.Client();
        return std::string(call.method) == "GET" ? c.Get(call.path, h) : c.Post(call.path, h, "", "text/plain");
    };
    std::string other = good;
    other[0] = other[0] == 'A' ? 'B' : 'A';
    const std::optional<std::string> bad[] = {std::nullopt, "", "short", other, "Bearer " + good, good + "x"};
    for (const Call& call : calls) {
        for (const auto& token : bad) {
            SCOPED_TRACE(std::string(call.method) + " " + call.path + " " + token.value_or("(none)").substr(0, 10));
            EXPECT_EQ(Status(run(call, token)), 403);
        }
        EXPECT_NE(Status(run(call, good)), 403) << call.path;
    }
    // Expiry: the token lifetime, then 403 everywhere.
    svc.Server().Clock().Advance(svc.Server().Settings().tokenLifetime);
    for (const Call& call : calls) EXPECT_EQ(Status(run(call, good)), 403) << call.path;
}

TEST_F(Contract, TokensAreStoredOnlyAsDigests) {
    TestClient ann = SignedIn();
    std::string error;
    auto store = KvsStore::Open(svc.Db(), error);
    ASSERT_TRUE(store) << error;
    auto lease = store->Connection();
    KvsStatement tokens(lease.Db(), "SELECT digest FROM tokens");
    int rows = 0;
    while (tokens.executeStep()) {
        ++rows;
        const std::string digest = tokens.getColumn(0).getString();
        EXPECT_EQ(digest.size(), 64u);
        EXPECT_EQ(ann.token.find(digest), std::string::npos);
    }
    // Nor is a password kept: only its Argon2id hash.
    KvsStatement hashes(lease.Db(), "SELECT pw_hash FROM users");
    while (hashes.executeStep()) EXPECT_EQ(hashes.getColumn(0).getString().rfind("$argon2id$", 0), 0u);
    EXPECT_EQ(rows, 1);
}

// --- notebooks -----------------------------------------------------------------

TEST_F(Contract, NotebooksAreListedCreatedAndOpened) {
    TestClient ann = SignedIn();
    auto created = ann.Post("/b/user/notebooks", {{"name", "Travel"}, {"desc", "trips"}});
    ASSERT_EQ(Status(created), 200);
    const Json made = Json::parse(created->body);
    EXPECT_EQ(made["name"], "Travel");
    EXPECT_EQ(made["description"], "trips");
    const int64_t id = made["id"];

    EXPECT_EQ(Status(ann.Post("/b/user/notebooks", {{"name", "Travel"}, {"desc", "again"}})), 409);
    EXPECT_EQ(ann.Create("travel"), id + 1);  // names are compared exactly

    auto list = ann.Get("/b/user/notebooks/list/client");
    ASSERT_EQ(Status(list), 200);
    const Json books = Json::parse(list->body)["notebooks"];
    ASSERT_EQ(books.size(), 2u);
    EXPECT_EQ(books[0]["id"], id);
    EXPECT_EQ(books[0]["name"], "Travel");
    EXPECT_EQ(books[0]["description"], "trips");

    const std::string loginToken = ann.token;
    auto open = ann.Post("/b/user/notebooks/open", {{"id", std::to_string(id)}, {"password", ""}});
    ASSERT_EQ(Status(open), 202);
    const std::string fresh = open->get_header_value("Authorization");
    EXPECT_EQ(fresh.size(), 128u);
    EXPECT_NE(fresh, loginToken);
    const Json opened = Json::parse(open->body);
    // Every notebook comes with its own record key mask, one a client can
    // take its record key from.
    const std::string mask = opened["kvsession"];
    EXPECT_FALSE(KvEncrypt::GetClientRecordKeyFromMask(mask.c_str()).empty());
    ASSERT_TRUE(ann.Open(id + 1));
    EXPECT_NE(ann.checksum, mask);
    EXPECT_FALSE(KvEncrypt::GetClientRecordKeyFromMask(ann.checksum.c_str()).empty());
    EXPECT_EQ(opened["name"], "Travel");
    EXPECT_EQ(opened["uuid"].get<std::string>().size(), 36u);
    EXPECT_EQ(opened["id"], id);
}

TEST_F(Contract, NotebookFieldsAreChecked) {
    TestClient ann = SignedIn();
    const std::string smile = "\xF0\x9F\x98\x80";  // two UTF-16 units
    struct Case {
        std::string name, desc;
        int status;
    };
    const Case cases[] = {
        {"", "x", 400},
        {std::string(65, 'n'), "", 200},
        {std::string(66, 'n'), "", 400},
        {std::string(63, 'm') + smile, "", 200},
        {std::string(64, 'm') + smile, "", 400},
        {"d", std::string(255, 'd'), 200},
        {"e", std::string(256, 'd'), 400},
        {"bad\xC0\xAF", "", 400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.size());
        EXPECT_EQ(Status(ann.Post("/b/user/notebooks", {{"name", c.name}, {"desc", c.desc}})), c.status);
    }
    for (const char* id : {"", "abc", "-1", "1.5", "99999999999999999999"})
        EXPECT_EQ(Status(ann.Post("/b/user/notebooks/open", {{"id", id}})), 400) << id;
}

TEST_F(Contract, AnotherUsersNotebookIsNeitherListedNorOpenedNorSynced) {
    TestClient ann = SignedIn(), bob = SignedIn(kBob);
    const int64_t annBook = ann.Create("mine");
    ASSERT_TRUE(ann.Open(annBook));
    ASSERT_EQ(ann.Sync(ann.Document("", Json::array({Record(1, "secret")})))["synced_client_records"], "1-1");

    EXPECT_EQ(Json::parse(bob.Get("/b/user/notebooks/list/client")->body)["notebooks"].size(), 0u);
    auto open = bob.Post("/b/user/notebooks/open", {{"id", std::to_string(annBook)}});
    EXPECT_EQ(Status(open), 404);
    EXPECT_EQ(Status(bob.Post("/b/user/notebooks/open", {{"id", "9999"}})), 404);  // same answer as missing
    EXPECT_EQ(open->body, bob.Post("/b/user/notebooks/open", {{"id", "9999"}})->body);

    // Bob forging ann's notebook id and uuid in a sync document.
    bob.notebookId = annBook;
    bob.uuid = ann.uuid;
    bob.checksum = ann.checksum;
    int status = 0;
    bob.Sync(bob.Document("1", Json(), Json::array({Record(1, "taken", "x", 1)})), &status);
    EXPECT_EQ(status, 404);
    // Ann's record is untouched.
    TestClient again = SignedIn();
    ASSERT_TRUE(again.Open(annBook));
    const Json answer = again.Sync(again.Document());
    ASSERT_EQ(answer["server_updates"].size(), 1u);
    EXPECT_EQ(answer["server_updates"][0]["title"], TitleCode("secret"));
}

// --- sync ----------------------------------------------------------------------

// Every client of a notebook gets the mask it was made with; a document with
// another checksum or another notebook's uuid is refused and stores nothing.
TEST_F(Contract, ANotebooksMaskIsGivenToEveryClientAndAnotherChecksumGets409) {
    auto [a, b] = Pair();
    ASSERT_FALSE(a.checksum.empty());
    EXPECT_EQ(a.checksum, b.checksum);
    ASSERT_TRUE(a.Sync(a.Document()).is_object());

    b.checksum = "another-mask";
    auto refused = b.SyncRaw(b.Document("", Json::array({Record(1, "lost?")})).dump());
    EXPECT_EQ(Status(refused), 409);
    EXPECT_FALSE(refused->body.empty());
    b.checksum = "";
    EXPECT_EQ(Status(b.SyncRaw(b.Document().dump())), 409);
    b.checksum = a.checksum;
    b.uuid = "00000000-0000-4000-8000-000000000000";
    EXPECT_EQ(Status(b.SyncRaw(b.Document().dump())), 409);
    // Nothing of the refused exchanges was stored.
    a.syncedAt = 0;
    EXPECT_EQ(a.Sync(a.Document())["server_updates"].size(), 0u);
}

// A notebook stored without a mask (by an older service) takes the first
// non-empty checksum a client sends, and holds every later one to it.
TEST_F(Contract, ANotebookWithoutAMaskTakesTheFirstChecksum) {
    auto [a, b] = Pair();
    {
        std::string error;
        auto store = KvsStore::Open(svc.Db(), error);
        ASSERT_TRUE(store) << error;
        auto lease = store->Connection();
        lease.Db().Run("UPDATE notebooks SET kvsession = ''");
    }
    TestClient reopen = SignedIn();
    auto open = [&] {
        auto res = reopen.Post("/b/user/notebooks/open", {{"id", std::to_string(a.notebookId)}});
        return Json::parse(res->body)["kvsession"].get<std::string>();
    };
    EXPECT_EQ(open(), "");
    a.checksum = "";
    ASSERT_TRUE(a.Sync(a.Document()).is_object());  // an empty checksum is not taken
    EXPECT_EQ(open(), "");
    a.checksum = "mask-of-a";
    ASSERT_TRUE(a.Sync(a.Document()).is_object());
    EXPECT_EQ(open(), "mask-of-a");
    b.checksum = "mask-of-b";
    EXPECT_EQ(Status(b.SyncRaw(b.Document().dump())), 409);
}

TEST_F(Contract, StampsIncreaseStrictlyWithinOneSecond) {
    auto [a, b] = Pair();
    int64_t last = 0;
    for (int i = 0; i < 6; ++i) {
        TestClient& c = i % 2 ? b : a;
        const Json answer = c.Sync(c.Document());
        ASSERT_TRUE(answer.is_object());
        EXPECT_GT(answer["synced_at"].get<int64_t>(), last);
        last = answer["synced_at"];
    }
    // The clock going back changes nothing.
    svc.Server().Clock().Advance(-3600);
    EXPECT_GT(a.Sync(a.Document())["synced_at"].get<int64_t>(), last);
}

// Exchanges of one notebook from many connections at once: every stamp is
// distinct, every insert is kept once, and the clients' answers add up.
TEST_F(Contract, ConcurrentExchangesOfOneNotebookKeepOrderAndEveryRecord) {
    constexpr int kThreads = 8, kExchanges = 15, kPerExchange = 4;
    std::vector<TestClient> clients;
    const int64_t id = SignedIn().Create("busy");
    for (int t = 0; t < kThreads; ++t) {
        clients.push_back(SignedIn());
        ASSERT_TRUE(clients.back().Open(id));
    }
    std::mutex mutex;
    std::set<int64_t> stamps, sids;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            TestClient& c = clients[t];
            for (int e = 0; e < kExchanges; ++e) {
                Json inserts = Json::array();
                for (int k = 0; k < kPerExchange; ++k) inserts.push_back(Record(k + 1, "t" + std::to_string(t)));
                const Json answer = c.Sync(c.Document("", inserts));
                std::lock_guard<std::mutex> lock(mutex);
                EXPECT_TRUE(stamps.insert(answer.value("synced_at", int64_t(0))).second);
                const std::string pairs = answer.value("synced_client_records", std::string());
                for (size_t at = pairs.find('-'); at != std::string::npos; at = pairs.find('-', at + 1))
                    EXPECT_TRUE(sids.insert(std::stoll(pairs.substr(at + 1))).second);
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(sids.size(), size_t{kThreads * kExchanges * kPerExchange});
    TestClient reader = SignedIn();
    ASSERT_TRUE(reader.Open(id));
    EXPECT_EQ(reader.Sync(reader.Document())["server_updates"].size(), sids.size());
}

TEST_F(Contract, InsertsGetIdsAndReachTheOtherClientButNeverEchoBack) {
    auto [a, b] = Pair();
    const Json answer = a.Sync(a.Document("", Json::array({Record(12, "one"), Record(13, "two")})));
    ASSERT_TRUE(answer.is_object());
    EXPECT_EQ(answer["is_writeable"], true);
    EXPECT_EQ(answer["synced_client_records"], "12-1,13-2");
    EXPECT_EQ(answer["server_updates"].size(), 0u);
    EXPECT_EQ(answer["server_deletes"], "");
    EXPECT_EQ(answer["conflict_records"], "");

    const Json got = b.Sync(b.Document());
    ASSERT_EQ(got["server_updates"].size(), 2u);
    const Json& r = got["server_updates"][0];
    EXPECT_EQ(r["sid"], 1);
    EXPECT_EQ(r["title"], TitleCode("one"));
    EXPECT_EQ(r["doc"], ContentCode("d"));
    EXPECT_EQ(r["created_at"], 1700000012);
    for (const char* member : {"sid", "created_at", "favorited"}) EXPECT_TRUE(r[member].is_number_integer());
    for (const char* member : {"tags", "title", "url", "password_checksum", "password_tip", "url_account",
                               "url_password", "doc"})
        EXPECT_TRUE(r[member].is_string()) << member;
    EXPECT_EQ(got["synced_client_records"], "");
    // Nothing new since: empty answers for both.
    EXPECT_EQ(b.Sync(b.Document())["server_updates"].size(), 0u);
    EXPECT_EQ(a.Sync(a.Document())["server_updates"].size(), 0u);
}

TEST_F(Contract, OpaqueTextsComeBackByteForByte) {
    auto [a, b] = Pair();
    Json rec = Record(1, "t\xC3\xA9\xE4\xB8\xAD\"\\\n\x01", std::string(200000, 'z'));
    rec["password_checksum"] = "Zm9vYmFyZm9vYmFyZm9v-_";
    rec["url_password"] = ContentCode("a-b_c");
    rec["favorited"] = 1;
    a.Sync(a.Document("", Json::array({rec})));
    const Json got = b.Sync(b.Document())["server_updates"][0];
    for (const char* member : {"title", "doc", "password_checksum", "url_password", "favorited"})
        EXPECT_EQ(got[member], rec[member]) << member;
}

TEST_F(Contract, DeletionsBecomeTombstonesSentToOthersOnce) {
    auto [a, b] = Pair();
    a.Sync(a.Document("", Json::array({Record(1, "keep"), Record(2, "drop")})));
    b.Sync(b.Document());
    const Json deleted = a.Sync(a.Document("2"));
    EXPECT_EQ(deleted["server_deletes"], "");  // its own deletion is not echoed
    const Json got = b.Sync(b.Document());
    EXPECT_EQ(got["server_deletes"], "2");
    EXPECT_EQ(got["server_updates"].size(), 0u);
    EXPECT_EQ(b.Sync(b.Document())["server_deletes"], "");
    // A client that never saw the record gets the tombstone only when it
    // asks from before it: harmless, the id is unknown there.
    TestClient fresh = SignedIn();
    ASSERT_TRUE(fresh.Open(a.notebookId));
    fresh.checksum = a.checksum;
    const Json all = fresh.Sync(fresh.Document());
    EXPECT_EQ(all["server_updates"].size(), 1u);
    EXPECT_EQ(all["server_deletes"], "2");
    // Deleting an unknown id or an already deleted one is ignored.
    EXPECT_TRUE(a.Sync(a.Document("2,777")).is_object());
}

TEST_F(Contract, AnEditElsewhereIsAConflictAndTheServiceVersionWins) {
    auto [a, b] = Pair();
    a.Sync(a.Document("", Json::array({Record(1, "plan")})));
    b.Sync(b.Document());
    const Json first = a.Sync(a.Document("", Json(), Json::array({Record(1, "plan by A", "A", 1)})));
    EXPECT_EQ(first["conflict_records"], "");
    const Json second = b.Sync(b.Document("", Json(), Json::array({Record(5, "plan by B", "B", 1)})));
    EXPECT_EQ(second["conflict_records"], "1");
    ASSERT_EQ(second["server_updates"].size(), 1u);
    EXPECT_EQ(second["server_updates"][0]["title"], TitleCode("plan by A"));
    // The service kept A's version; A hears nothing new.
    EXPECT_EQ(a.Sync(a.Document())["server_updates"].size(), 0u);
    // After the conflict B is up to date, and its next edit wins cleanly.
    const Json third = b.Sync(b.Document("", Json(), Json::array({Record(5, "plan merged", "M", 1)})));
    EXPECT_EQ(third["conflict_records"], "");
    EXPECT_EQ(a.Sync(a.Document())["server_updates"][0]["title"], TitleCode("plan merged"));
}

TEST_F(Contract, AnEditBeatsADeletionBothWays) {
    auto [a, b] = Pair();
    a.Sync(a.Document("", Json::array({Record(1, "r1"), Record(2, "r2")})));
    b.Sync(b.Document());
    // A deletes 1; B, not knowing, edits it: the record comes back.
    a.Sync(a.Document("1"));
    const Json revived = b.Sync(b.Document("", Json(), Json::array({Record(1, "r1 edited", "e", 1)})));
    EXPECT_EQ(revived["conflict_records"], "");
    EXPECT_EQ(revived["server_deletes"], "");
    const Json back = a.Sync(a.Document());
    ASSERT_EQ(back["server_updates"].size(), 1u);
    EXPECT_EQ(back["server_updates"][0]["sid"], 1);
    EXPECT_EQ(back["server_updates"][0]["title"], TitleCode("r1 edited"));
    // A edits 2; B, not knowing, deletes it: the deletion is not applied and
    // B gets the edited record back.
    a.Sync(a.Document("", Json(), Json::array({Record(2, "r2 edited", "e", 2)})));
    const Json kept = b.Sync(b.Document("2"));
    ASSERT_EQ(kept["server_updates"].size(), 1u);
    EXPECT_EQ(kept["server_updates"][0]["title"], TitleCode("r2 edited"));
    EXPECT_EQ(a.Sync(a.Document())["server_deletes"], "");
    // A deletion of a record unchanged since the deleter's last exchange works.
    b.Sync(b.Document("2"));
    EXPECT_EQ(a.Sync(a.Document())["server_deletes"], "2");
}

TEST_F(Contract, AnUpdateOfAnUnknownIdIsKeptAsANewRecord) {
    auto [a, b] = Pair();
    TestClient other = SignedIn();
    ASSERT_TRUE(other.Open(other.Create("other")));
    other.Sync(other.Document("", Json::array({Record(1, "elsewhere")})));  // sid 1 in another notebook
    const Json answer = a.Sync(a.Document("", Json(), Json::array({Record(7, "orphan", "o", 1), Record(8, "x", "o", 4242)})));
    EXPECT_EQ(answer["synced_client_records"], "7-2,8-3");
    EXPECT_EQ(b.Sync(b.Document())["server_updates"].size(), 2u);
    other.syncedAt = 0;
    const Json untouched = other.Sync(other.Document());
    ASSERT_EQ(untouched["server_updates"].size(), 1u);
    EXPECT_EQ(untouched["server_updates"][0]["title"], TitleCode("elsewhere"));
}

// "local-sid,local-sid" as pairs.
std::vector<std::pair<int64_t, int64_t>> Pairs(const std::string& text) {
    std::vector<std::pair<int64_t, int64_t>> out;
    std::stringstream in(text);
    std::string pair;
    while (std::getline(in, pair, ','))
        out.emplace_back(std::stoll(pair.substr(0, pair.find('-'))), std::stoll(pair.substr(pair.find('-') + 1)));
    return out;
}

// A document far larger than one statement's list of rows, and one that
// names the same record more than once: each record ends up once, in the
// version the document gives last.
TEST_F(Contract, LargeDocumentsAndRecordsNamedTwiceInOneDocumentAreStoredOnce) {
    auto [a, b] = Pair();
    constexpr int kMany = 2500;
    Json many = Json::array();
    for (int i = 1; i <= kMany; ++i) many.push_back(Record(i, "r" + std::to_string(i)));
    const Json stored = a.Sync(a.Document("", many));
    const auto pairs = Pairs(stored["synced_client_records"].get<std::string>());
    ASSERT_EQ(pairs.size(), static_cast<size_t>(kMany));
    std::set<int64_t> locals, sids;
    for (const auto& [local, sid] : pairs) {
        locals.insert(local);
        sids.insert(sid);
    }
    EXPECT_EQ(locals.size(), static_cast<size_t>(kMany));
    EXPECT_EQ(sids.size(), static_cast<size_t>(kMany));
    const Json all = b.Sync(b.Document());
    ASSERT_EQ(all["server_updates"].size(), static_cast<size_t>(kMany));
    std::map<int64_t, std::string> titles;
    for (const Json& r : all["server_updates"]) titles[r["sid"].get<int64_t>()] = r["title"];
    EXPECT_EQ(titles.size(), static_cast<size_t>(kMany));
    EXPECT_EQ(titles.begin()->first, *sids.begin());

    // Deleted then edited in one document: the edit revives it. Edited
    // twice: the later edit holds. The same new record twice: two records,
    // as if sent in two documents.
    const int64_t x = *sids.begin(), y = *std::next(sids.begin());
    const Json mixed = a.Sync(a.Document(std::to_string(x),
                                         Json::array({Record(9001, "twice"), Record(9001, "twice")}),
                                         Json::array({Record(1, "revived", "d", x), Record(2, "first edit", "d", y),
                                                      Record(2, "second edit", "d", y)})));
    EXPECT_EQ(mixed["conflict_records"], "");
    const auto twice = Pairs(mixed["synced_client_records"].get<std::string>());
    ASSERT_EQ(twice.size(), 2u);
    EXPECT_NE(twice[0].second, twice[1].second);
    const Json seen = b.Sync(b.Document());
    EXPECT_EQ(seen["server_deletes"], "");
    std::map<int64_t, std::string> changed;
    for (const Json& r : seen["server_updates"]) changed[r["sid"].get<int64_t>()] = r["title"];
    EXPECT_EQ(changed.size(), 4u);
    EXPECT_EQ(changed[x], TitleCode("revived"));
    EXPECT_EQ(changed[y], TitleCode("second edit"));
}

// A document sent again after its answer was lost (the service committed,
// the client never heard): nothing is stored twice and no edit of its own
// becomes a conflict. The client's synced_at stays where it was, exactly as
// a client that never got the answer would send it.
TEST_F(Contract, ADocumentSentAgainAfterALostAnswerStoresNothingTwice) {
    auto [a, b] = Pair();
    a.Sync(a.Document("", Json::array({Record(1, "kept")})));
    const int64_t before = a.syncedAt;
    const Json doc = a.Document("", Json::array({Record(2, "new one"), Record(3, "new two")}),
                                Json::array({Record(1, "kept, edited", "e", 1)}));
    const Json first = a.Sync(doc);
    ASSERT_EQ(first["synced_client_records"], "2-2,3-3");
    a.syncedAt = before;  // the answer was lost
    const Json again = a.Sync(a.Document("", doc["inserts"], doc["updates"]));
    EXPECT_EQ(again["synced_client_records"], "2-2,3-3");
    EXPECT_EQ(again["conflict_records"], "");
    // Nothing of its own comes back as a record it does not know yet.
    for (const Json& u : again["server_updates"]) EXPECT_EQ(u["sid"], 1) << u.dump();
    const Json seen = b.Sync(b.Document());
    EXPECT_EQ(seen["server_updates"].size(), 3u);
    EXPECT_EQ(seen["server_updates"][0]["title"], TitleCode("kept, edited"));

    // The same client record sent again once the client has completed an
    // exchange since is a new record (the user wrote it again), and a record
    // of the same id with other content is another record.
    const Json later = a.Sync(a.Document("", Json::array({Record(2, "new one"), Record(3, "other text")})));
    EXPECT_EQ(later["synced_client_records"], "2-4,3-5");
    // Another file (another notebook file bound to the same notebook) with
    // the same local id and other content: another record.
    const Json other = b.Sync(b.Document("", Json::array({Record(2, "from b")})));
    EXPECT_EQ(other["synced_client_records"], "2-6");
}

// The lost answer's records changed elsewhere before the client sent the
// document again: the client gets the ids, and the change with its next
// exchange (as a record it now knows), never a second copy.
TEST_F(Contract, ALostInsertChangedOrDeletedElsewhereReachesTheClientNextTime) {
    auto [a, b] = Pair();
    const int64_t before = a.Sync(a.Document())["synced_at"];
    const Json doc = a.Document("", Json::array({Record(1, "edited by b"), Record(2, "deleted by b")}));
    ASSERT_EQ(a.Sync(doc)["synced_client_records"], "1-1,2-2");
    b.Sync(b.Document());
    b.Sync(b.Document("2", Json(), Json::array({Record(9, "b's edit", "b", 1)})));
    a.syncedAt = before;
    const Json again = a.Sync(doc);
    EXPECT_EQ(again["synced_client_records"], "1-1,2-2");
    EXPECT_EQ(again["server_updates"].size(), 0u);
    EXPECT_EQ(again["server_deletes"], "");
    const Json next = a.Sync(a.Document());
    ASSERT_EQ(next["server_updates"].size(), 1u);
    EXPECT_EQ(next["server_updates"][0]["sid"], 1);
    EXPECT_EQ(next["server_updates"][0]["title"], TitleCode("b's edit"));
    EXPECT_EQ(next["server_deletes"], "2");
    EXPECT_EQ(a.Sync(a.Document())["server_updates"].size(), 0u);
}

// The answer was lost and the file's user edited the new record before the
// next sync: the record the lost exchange stored takes the edit. Another
// file (another sign-in) with a record of the same id and creation time is
// another record, and so is an edit once someone else changed the row.
TEST_F(Contract, ANewRecordEditedAfterALostAnswerStaysOneRecord) {
    auto [a, b] = Pair();
    const int64_t before = a.Sync(a.Document())["synced_at"];
    ASSERT_EQ(a.Sync(a.Document("", Json::array({Record(1, "draft"), Record(2, "note")})))["synced_client_records"],
              "1-1,2-2");
    a.syncedAt = before;
    const Json edited = a.Sync(a.Document("", Json::array({Record(1, "draft, edited"), Record(2, "note")})));
    EXPECT_EQ(edited["synced_client_records"], "1-1,2-2");
    EXPECT_EQ(edited["server_updates"].size(), 0u);
    const Json seen = b.Sync(b.Document());
    ASSERT_EQ(seen["server_updates"].size(), 2u);
    EXPECT_EQ(seen["server_updates"][0]["title"], TitleCode("draft, edited"));

    // b's own record 1, made in the same second, never synced: its own record.
    EXPECT_EQ(b.Sync(b.Document("", Json::array({Record(1, "b's draft")})))["synced_client_records"], "1-3");
    // a again loses an answer; b edits the record before a sends its edit:
    // a's edit is kept as a record of its own, b's stays.
    const int64_t at = a.Sync(a.Document())["synced_at"];
    ASSERT_EQ(a.Sync(a.Document("", Json::array({Record(5, "shared")})))["synced_client_records"], "5-4");
    b.Sync(b.Document());
    b.Sync(b.Document("", Json(), Json::array({Record(9, "shared by b", "b", 4)})));
    a.syncedAt = at;
    const Json again = a.Sync(a.Document("", Json::array({Record(5, "shared by a")})));
    EXPECT_EQ(again["synced_client_records"], "5-5");
    ASSERT_EQ(again["server_updates"].size(), 1u);  // b's version of record 4
    EXPECT_EQ(again["server_updates"][0]["sid"], 4);
    EXPECT_EQ(again["server_updates"][0]["title"], TitleCode("shared by b"));
}

// The client wrote a version, never heard the answer (or could not store
// its time), and edits or deletes that record again: its own last write is
// no news to it, so neither is a conflict. Another sign-in's write is.
TEST_F(Contract, AnEditOfOnesOwnLostWriteIsNoConflict) {
    auto [a, b] = Pair();
    a.Sync(a.Document("", Json::array({Record(1, "one"), Record(2, "two")})));
    b.Sync(b.Document());
    const int64_t before = a.syncedAt;
    a.Sync(a.Document("", Json(), Json::array({Record(1, "one v2", "x", 1), Record(2, "two v2", "x", 2)})));
    a.syncedAt = before;  // lost
    const Json again = a.Sync(a.Document("2", Json(), Json::array({Record(1, "one v3", "y", 1)})));
    EXPECT_EQ(again["conflict_records"], "");
    EXPECT_EQ(again["server_updates"].size(), 0u);
    const Json seen = b.Sync(b.Document());
    ASSERT_EQ(seen["server_updates"].size(), 1u);
    EXPECT_EQ(seen["server_updates"][0]["title"], TitleCode("one v3"));
    EXPECT_EQ(seen["server_deletes"], "2");

    // b writes last now: a's edit from before b's is a conflict again.
    b.Sync(b.Document("", Json(), Json::array({Record(1, "one by b", "b", 1)})));
    EXPECT_EQ(a.Sync(a.Document("", Json(), Json::array({Record(1, "one v4", "z", 1)})))["conflict_records"], "1");
}

TEST_F(Contract, SyncedCountsChangesAfterATime) {
    auto [a, b] = Pair();
    auto counts = [](TestClient& c, int64_t since) {
        auto res = c.Get("/b/user/records/synced/" + std::to_string(since));
        EXPECT_EQ(res ? res->status : -1, 200);
        return res && res->status == 200 ? Json::parse(res->body)["counts"].get<int64_t>() : -1;
    };
    EXPECT_EQ(counts(b, 0), 0);
    const int64_t before = b.Sync(b.Document())["synced_at"];
    a.Sync(a.Document("", Json::array({Record(1, "x"), Record(2, "y"), Record(3, "z")})));
    EXPECT_EQ(counts(b, before), 3);
    const int64_t after = b.Sync(b.Document())["synced_at"];
    EXPECT_EQ(counts(b, after), 0);
    a.Sync(a.Document("3"));  // a tombstone is a change too
    EXPECT_EQ(counts(b, after), 1);
    for (const char* bad : {"abc", "-5", "1e3"}) EXPECT_EQ(Status(b.Get(std::string("/b/user/records/synced/") + bad)), 400);
    // A token that never opened or synced a notebook has nothing to count.
    TestClient plain = SignedIn();
    EXPECT_EQ(Status(plain.Get("/b/user/records/synced/0")), 400);
}

TEST_F(Contract, MalformedSyncDocumentsAre400AndChangeNothing) {
    auto [a, b] = Pair();
    const Json good = a.Document("", Json::array({Record(1, "r")}));
    auto with = [&](const std::function<void(Json&)>& edit) {
        Json d = good;
        edit(d);
        return d.dump();
    };
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"not json", "{"},
        {"array", "[]"},
        {"invalid utf-8", std::string("{\"synced_at\":0,\"title\":\"\xff\"}")},
        {"synced_at text", with([](Json& d) { d["synced_at"] = "0"; })},
        {"synced_at negative", with([](Json& d) { d["synced_at"] = -1; })},
        {"synced_at float", with([](Json& d) { d["synced_at"] = 1.5; })},
        {"id missing", with([](Json& d) { d.erase("id"); })},
        {"uuid number", with([](Json& d) { d["uuid"] = 5; })},
        {"deletes array", with([](Json& d) { d["deletes"] = Json::array({1}); })},
        {"deletes junk", with([](Json& d) { d["deletes"] = "1,,2"; })},
        {"deletes sign", with([](Json& d) { d["deletes"] = "-3"; })},
        {"inserts object", with([](Json& d) { d["inserts"] = Json::object(); })},
        {"record not object", with([](Json& d) { d["inserts"][0] = 3; })},
        {"record title missing", with([](Json& d) { d["inserts"][0].erase("title"); })},
        {"record doc number", with([](Json& d) { d["inserts"][0]["doc"] = 1; })},
        {"record id text", with([](Json& d) { d["inserts"][0]["id"] = "1"; })},
        {"record field too long", with([](Json& d) { d["inserts"][0]["tags"] = std::string(16 * 1024 + 1, 't'); })},
        {"update without sid", with([](Json& d) { d["updates"] = d["inserts"]; })},
    };
    for (const auto& [name, body] : cases) {
        SCOPED_TRACE(name);
        auto res = a.SyncRaw(body);
        EXPECT_EQ(Status(res), 400);
        EXPECT_FALSE(res->body.empty());
    }
    EXPECT_EQ(b.Sync(b.Document())["server_updates"].size(), 0u);
}

// Every client record is held to the rules clients apply to the records
// they receive: one bad record would otherwise make every client of the
// notebook refuse every later answer. The field is named, and nothing of the
// refused exchange is stored.
TEST_F(Contract, RecordsThatClientsWouldRefuseAre400WithTheFieldNamed) {
    auto [a, b] = Pair();
    a.Sync(a.Document("", Json::array({Record(1, "first")})));
    const std::string tooLongTitle(2 * 999 + 2, 'A');
    const std::vector<std::tuple<std::string, std::string, Json>> cases = {
        {"favorited", "favorited is not 0 or 1", 2},
        {"favorited", "favorited is not 0 or 1", -1},
        {"title", "title is not empty or a title code", "plain title"},
        {"title", "title is not empty or a title code", "abcd"},  // lower-case hex
        {"title", "title is not empty or a title code", "ABC"},   // odd length
        {"title", "title is not empty or a title code", tooLongTitle},
        {"titleex", "titleex is not empty or a title code", "x"},
        {"url", "url is not empty or a title code", "https://example.org"},
        {"urlex", "urlex is not empty or a title code", "G0"},
        {"tags", "tags is not empty or a title code", "work,home"},
        {"password_tip", "password_tip is not empty or a title code", "my dog"},
        {"password_checksum", "password_checksum is not empty or a password mask", "short"},
        {"password_checksum", "password_checksum is not empty or a password mask", std::string(21, 'A') + "+"},
        {"url_account", "url_account is not empty or a content code", "ann"},
        {"url_password", "url_password is not empty or a content code", std::string(63, 'A') + "="},
        {"doc", "doc is not empty or a content code", std::string(21, 'A')},  // 15 bytes: no whole block
        {"doc", "doc is not empty or a content code", std::string(65, 'A')},  // no whole byte at the end
        {"doc", "doc is not empty or a content code", std::string(32, 'A')},  // 24 bytes: 16 and 8
    };
    for (const char* member : {"inserts", "updates"}) {
        for (const auto& [field, message, value] : cases) {
            SCOPED_TRACE(std::string(member) + " " + field + " " + value.dump().substr(0, 40));
            const bool updates = std::string(member) == "updates";
            Json bad = Record(2, "bad", "d", updates ? 1 : 0);
            bad[field] = value;
            const Json records = Json::array({Record(3, "good", "d", updates ? 1 : 0), bad});
            const Json doc = updates ? a.Document("1", Json(), records) : a.Document("1", records);
            auto res = a.SyncRaw(doc.dump());
            ASSERT_EQ(Status(res), 400);
            EXPECT_NE(res->body.find(std::string(member) + "[1]." + message), std::string::npos) << res->body;
        }
    }
    // Empty values of every field, and the forms themselves, are accepted.
    Json empty = Record(4, "");
    for (const char* field : {"title", "titleex", "url", "urlex", "tags", "password_checksum", "password_tip",
                              "url_account", "url_password", "doc"})
        empty[field] = "";
    Json full = Record(5, "full");
    full["favorited"] = 1;
    full["password_checksum"] = std::string(20, 'a') + "-_";
    full["doc"] = std::string(27, 'A');  // 20 bytes: a block and a 4-byte tail
    EXPECT_EQ(a.Sync(a.Document("", Json::array({empty, full})))["synced_client_records"], "4-2,5-3");
    // Nothing of the refused exchanges: record 1 is neither deleted nor
    // edited, and no other record was stored.
    const Json seen = b.Sync(b.Document());
    ASSERT_EQ(seen["server_updates"].size(), 3u);
    EXPECT_EQ(seen["server_updates"][0]["title"], TitleCode("first"));
    EXPECT_EQ(seen["server_deletes"], "");
}

TEST_F(Contract, BodiesOverTheLimitAreRefused) {
    KvsSettings small;
    small.maxBody = 64 * 1024;
    TestService tiny(small);
    tiny.AddUser(kAnn, "Ann", kPw);
    TestClient a;
    a.service = &tiny;
    a.token = tiny.Login(kAnn, kPw);
    ASSERT_TRUE(a.Open(a.Create("n")));
    auto res = a.SyncRaw(a.Document("", Json::array({Record(1, "big", std::string(100 * 1024, 'b'))})).dump());
    EXPECT_EQ(Status(res), 413);
}

// --- feedback and report ---------------------------------------------------------

TEST_F(Contract, FeedbackIsStoredPerUserAndListedNewestFirst) {
    TestClient ann = SignedIn(), bob = SignedIn(kBob);
    ASSERT_EQ(Status(ann.Post("/b/user/comments/", {{"description", "first"}})), 200);
    svc.Server().Clock().Advance(5);
    ASSERT_EQ(svc.Server().Comments().PostTeamMessage(svc.Server().Accounts().FindUser(kAnn), "thanks"), "");
    ASSERT_EQ(Status(bob.Post("/b/user/comments/", {{"description", "bob's"}})), 200);
    EXPECT_EQ(Status(ann.Post("/b/user/comments/", {{"description", ""}})), 400);
    EXPECT_EQ(Status(ann.Post("/b/user/comments/", {{"description", std::string(4001, 'x')}})), 400);

    auto list = ann.Get("/b/user/comments/");
    ASSERT_EQ(Status(list), 200);
    const Json data = Json::parse(list->body)["data"];
    ASSERT_EQ(data.size(), 2u);
    EXPECT_EQ(data[0]["description"], "thanks");
    EXPECT_EQ(data[0]["type"], 1);
    EXPECT_EQ(data[1]["description"], "first");
    EXPECT_EQ(data[1]["type"], 0);
    for (const char* m : {"id", "user_id", "type", "created_at"}) EXPECT_TRUE(data[1][m].is_number_integer()) << m;
}

TEST_F(Contract, StartUpReportIsStored) {
    auto c = svc.Client();
    EXPECT_EQ(Status(c.Post("/b/noauth/client", httplib::Params{{"uuid", "abcdefghijklmnopqrstuv"}, {"version", "0.1.0"},
                                                               {"from", "10"}, {"os", "2"}})),
              200);
    EXPECT_EQ(Status(c.Post("/b/noauth/client", httplib::Params{{"uuid", std::string(65, 'u')}})), 400);
    EXPECT_EQ(Status(c.Post("/b/noauth/client", httplib::Params{})), 400);
}

// --- pages and the QR sign-in ------------------------------------------------------

TEST_F(Contract, LoginPagesAreServed) {
    auto c = svc.Client();
    for (const char* page : {"", "wxapp.html", "reset.html", "register.html"}) {
        auto res = c.Get(std::string("/b/pages/") + page);
        ASSERT_EQ(Status(res), 200) << page;
        EXPECT_NE(res->get_header_value("Content-Type").find("text/html"), std::string::npos);
        EXPECT_FALSE(res->get_header_value("Content-Security-Policy").empty());
    }
    EXPECT_EQ(Status(c.Get("/b/pages/other.html")), 404);
    EXPECT_EQ(Status(c.Get("/b/nothing")), 404);
}

// The QR stand-in end to end: the page, its approval on "another device",
// the poll's one-time code, and the code's single use.
TEST_F(Contract, QrSignInApprovesOnAnotherDeviceAndItsCodeWorksOnce) {
    auto c = svc.Client();
    auto page = c.Get("/b/pages/connect/qrconnect?appid=x&redirect_uri=https%3A%2F%2Fevil.example%2F&state=10");
    ASSERT_EQ(Status(page), 200);
    EXPECT_NE(page->body.find("<svg"), std::string::npos);
    EXPECT_EQ(page->body.find("evil.example"), std::string::npos);  // the redirect is never taken from the request
    EXPECT_NE(page->body.find("'../wxapp.html?code='"), std::string::npos);
    const size_t at = page->body.find("/pages/approve?r=");
    ASSERT_NE(at, std::string::npos);
    const std::string id = page->body.substr(at + 17, 32);
    ASSERT_TRUE(KvsText::IsAlnumOfLength(id, 32));

    auto state = [&] { return Json::parse(c.Get("/b/pages/qrstatus?r=" + id)->body); };
    EXPECT_EQ(state()["state"], "waiting");

    // The other device: account first, then password and captcha.
    auto form = c.Get("/b/pages/approve?r=" + id + "&account=" + httplib::detail::encode_query_param(kAnn));
    ASSERT_EQ(Status(form), 200);
    EXPECT_NE(form->body.find("data:image/png;base64,"), std::string::npos);
    EXPECT_NE(form->body.find("method=\"post\""), std::string::npos);
    auto wrong = c.Post("/b/pages/approve", httplib::Params{{"r", id}, {"account", kAnn}, {"password", "nope nope"},
                                                           {"captcha", kCaptcha}});
    EXPECT_EQ(Status(wrong), 400);
    EXPECT_EQ(state()["state"], "waiting");
    c.Get("/b/pages/approve?r=" + id + "&account=" + httplib::detail::encode_query_param(kAnn));
    auto ok = c.Post("/b/pages/approve", httplib::Params{{"r", id}, {"account", kAnn}, {"password", kPw},
                                                        {"captcha", "k7pqx"}});
    EXPECT_EQ(Status(ok), 200);

    const Json approved = state();
    ASSERT_EQ(approved["state"], "approved");
    const std::string code = approved["code"];
    EXPECT_TRUE(KvsText::IsAlnumOfLength(code, 32));
    EXPECT_EQ(state()["state"], "done");  // handed out once

    auto login = c.Post("/b/noauth/wxlogin", httplib::Params{{"code", code}, {"state", "10"}});
    ASSERT_EQ(Status(login), 202);
    EXPECT_EQ(login->get_header_value("Authorization").size(), 128u);
    EXPECT_EQ(Json::parse(login->body)["nickname"], "Ann, the first");
    EXPECT_EQ(Status(c.Post("/b/noauth/wxlogin", httplib::Params{{"code", code}, {"state", "10"}})), 400);
    for (const char* bad : {"", "short", "0123456789012345678901234567890!"})
        EXPECT_EQ(Status(c.Post("/b/noauth/wxlogin", httplib::Params{{"code", bad}})), 400) << bad;
}

TEST_F(Contract, QrRequestsAndCodesExpire) {
    auto c = svc.Client();
    auto newRequest = [&] {
        const std::string body = c.Get("/b/pages/connect/qrconnect")->body;
        return body.substr(body.find("/pages/approve?r=") + 17, 32);
    };
    auto approve = [&](const std::string& id) {
        c.Get("/b/pages/approve?r=" + id + "&account=" + httplib::detail::encode_query_param(kAnn));
        return Status(c.Post("/b/pages/approve",
                             httplib::Params{{"r", id}, {"account", kAnn}, {"password", kPw}, {"captcha", kCaptcha}}));
    };
    const std::string stale = newRequest();
    svc.Server().Clock().Advance(KvsSettings::kQrRequestLifetime);
    EXPECT_EQ(Json::parse(c.Get("/b/pages/qrstatus?r=" + stale)->body)["state"], "expired");
    EXPECT_EQ(approve(stale), 400);

    const std::string id = newRequest();
    ASSERT_EQ(approve(id), 200);
    const std::string code = Json::parse(c.Get("/b/pages/qrstatus?r=" + id)->body)["code"];
    svc.Server().Clock().Advance(KvsSettings::kWxCodeLifetime);
    EXPECT_EQ(Status(c.Post("/b/noauth/wxlogin", httplib::Params{{"code", code}, {"state", "10"}})), 400);
}

}  // namespace
