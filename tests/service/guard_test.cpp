// What strangers cannot do to a sign-in, and what anonymous senders cannot
// pile up, through real HTTP from several loopback addresses (every address
// of 127.0.0.0/8 reaches the service, so each one plays another requester):
// a captcha code belongs to the address that asked for it; failed sign-ins
// wait longer and longer per address, briefly per account, never for a
// known device; the counters survive a restart; pictures, reports and
// feedback are limited per address or user. Time moves with the service's
// clock, never by sleeping.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sqlite3.h>
#include <sys/socket.h>

#include <functional>

#include "KvsGuard.h"
#include "service_fixture.h"

namespace {

const std::string kAnn = "ann@example.org", kBob = "bob@example.org", kPw = "correct horse";
const std::string kOwner = "127.0.0.1", kStranger = "127.0.0.2", kThird = "127.0.0.3", kGuesser = "127.0.0.4";

int Status(const httplib::Result& r) { return r ? r->status : -1; }

// The wait a refusal names (its Retry-After, which its text repeats), or 0
// when the answer is no "try again later".
int64_t WaitOf(const httplib::Result& r) {
    if (!r || !r->has_header("Retry-After")) return 0;
    const std::string seconds = r->get_header_value("Retry-After");
    EXPECT_NE(r->body.find("Too many attempts. Try again in " + seconds + " second"), std::string::npos) << r->body;
    return std::stoll(seconds);
}

class Guard : public ::testing::Test {
protected:
    void SetUp() override {
        svc.Server().Clock().Freeze();
        svc.AddUser(kAnn, "Ann", kPw);
        svc.AddUser(kBob, "Bob", kPw);
    }

    // A client whose connections come from address.
    httplib::Client From(const std::string& address) const {
        httplib::Client c = svc.Client();
        c.set_socket_options([address](socket_t sock) {
            sockaddr_in local{};
            local.sin_family = AF_INET;
            inet_pton(AF_INET, address.c_str(), &local.sin_addr);
            ::bind(sock, reinterpret_cast<sockaddr*>(&local), sizeof local);
        });
        return c;
    }
    int Picture(const std::string& address, const std::string& account) const {
        return Status(From(address).Post("/b/noauth/captcha", httplib::Params{{"account", account}}));
    }
    httplib::Result Attempt(const std::string& address, const std::string& account, const std::string& password,
                            const std::string& captcha = kCaptcha) const {
        return From(address).Post(
            "/b/noauth/login",
            httplib::Params{{"account", account}, {"password", password}, {"captcha", captcha}, {"from", "10"}});
    }
    // A picture of its own, then the attempt.
    httplib::Result SignIn(const std::string& address, const std::string& account, const std::string& password,
                           const std::string& captcha = kCaptcha) const {
        EXPECT_EQ(Picture(address, account), 200);
        return Attempt(address, account, password, captcha);
    }
    void Advance(int64_t seconds) { svc.Server().Clock().Advance(seconds); }

    TestService svc;
};

// --- the captcha -------------------------------------------------------------

TEST_F(Guard, AStrangerCannotSpendOrReplaceTheOwnersCaptcha) {
    const std::vector<std::pair<const char*, std::function<void()>>> strangers = {
        {"asks for a new picture of the account", [&] { EXPECT_EQ(Picture(kStranger, kAnn), 200); }},
        {"guesses a wrong code", [&] { EXPECT_EQ(Status(Attempt(kStranger, kAnn, kPw, "WRONG")), 400); }},
        {"types the owner's code without a picture of its own",
         [&] { EXPECT_EQ(Status(Attempt(kStranger, kAnn, kPw)), 400); }},
        {"tries a password with a picture of its own",
         [&] { EXPECT_EQ(Status(SignIn(kStranger, kAnn, "not the password")), 400); }},
    };
    for (const auto& [name, stranger] : strangers) {
        SCOPED_TRACE(name);
        ASSERT_EQ(Picture(kOwner, kAnn), 200);
        stranger();
        EXPECT_EQ(Status(Attempt(kOwner, kAnn, kPw)), 202);
        // Single use: the owner's next attempt needs a new picture.
        EXPECT_EQ(Status(Attempt(kOwner, kAnn, kPw)), 400);
    }
    // Every address's own code works, once.
    EXPECT_EQ(Status(SignIn(kThird, kAnn, kPw)), 202);
    EXPECT_EQ(Status(Attempt(kThird, kAnn, kPw)), 400);
}

// --- who the requester is ------------------------------------------------------

TEST(GuardAddress, TheRequesterIsTheConnectionUnlessATrustedProxyForwardsForIt) {
    KvsSettings settings;
    settings.trustedProxies = {"127.0.0.1", "::1", "10.0.0.2"};
    struct Case {
        const char* peer;
        const char* forwardedFor;
        const char* requester;
    };
    for (const Case& c : std::vector<Case>{
             {"198.51.100.9", "203.0.113.5", "198.51.100.9"},            // not a proxy: its header is not believed
             {"127.0.0.1", "203.0.113.5", "203.0.113.5"},                // the proxy's word
             {"::ffff:127.0.0.1", "203.0.113.5", "203.0.113.5"},         // the same proxy, written as IPv6
             {"127.0.0.1", "", "127.0.0.1"},                             // forwarded for nobody
             {"127.0.0.1", "6.6.6.6, 203.0.113.5", "203.0.113.5"},       // the sender's own claim comes first
             {"127.0.0.1", "203.0.113.5, 10.0.0.2", "203.0.113.5"},      // through two trusted proxies
             {"::1", "2001:db8::7", "2001:db8::7"},                      // over IPv6
             {"127.0.0.1", "203.0.113.5, not-an-address", "127.0.0.1"},  // garbage: the proxy itself
             {"127.0.0.1", "10.0.0.2", "127.0.0.1"},                     // only proxies named
         }) {
        SCOPED_TRACE(std::string(c.peer) + " / " + c.forwardedFor);
        EXPECT_EQ(KvsGuard::Requester(settings, c.peer, c.forwardedFor), c.requester);
    }
    // No proxy trusted: the header never counts.
    EXPECT_EQ(KvsGuard::Requester(KvsSettings{}, "127.0.0.1", "203.0.113.5"), "127.0.0.1");
}

TEST(GuardAddress, AnIpv6SubscriberIsOneAddress) {
    for (const auto& [address, key] : std::vector<std::pair<std::string, std::string>>{
             {"203.0.113.5", "203.0.113.5"},
             {"::ffff:203.0.113.5", "203.0.113.5"},
             {"2001:db8:1:2:aaaa:bbbb:cccc:dddd", "2001:db8:1:2::/64"},
             {"2001:DB8:1:2::1", "2001:db8:1:2::/64"},
             {"2001:db8:1:3::1", "2001:db8:1:3::/64"},
         })
        EXPECT_EQ(KvsGuard::AddressKey(address), key) << address;
}

// Behind a trusted proxy (here the owner's own loopback address), each
// forwarded-for address is a requester of its own.
TEST(GuardProxy, RequestersBehindATrustedProxyKeepTheirOwnCaptchas) {
    KvsSettings settings;
    settings.trustedProxies = {"127.0.0.1"};
    TestService svc(settings);
    svc.AddUser(kAnn, "Ann", kPw);
    auto c = svc.Client();
    auto post = [&](const char* forwardedFor, const std::string& path, const httplib::Params& form) {
        return Status(c.Post(path, httplib::Headers{{"X-Forwarded-For", forwardedFor}}, form));
    };
    const httplib::Params picture{{"account", kAnn}};
    auto login = [&](const std::string& password) {
        return httplib::Params{{"account", kAnn}, {"password", password}, {"captcha", kCaptcha}};
    };
    ASSERT_EQ(post("203.0.113.5", "/b/noauth/captcha", picture), 200);
    ASSERT_EQ(post("198.51.100.9", "/b/noauth/captcha", picture), 200);
    EXPECT_EQ(post("198.51.100.9", "/b/noauth/login", login("guess")), 400);
    EXPECT_EQ(post("198.51.100.9", "/b/noauth/login", login(kPw)), 400);  // its code is spent
    EXPECT_EQ(post("203.0.113.5", "/b/noauth/login", login(kPw)), 202);   // the owner's is not
}

// --- the back-off --------------------------------------------------------------

TEST_F(Guard, FailuresWaitLongerPerAddressBrieflyPerAccountAndNeverForAKnownDevice) {
    ASSERT_EQ(Status(SignIn(kOwner, kAnn, kPw)), 202);  // the owner's device is known from now on
    for (int i = 0; i < KvsGuard::kFreeFailures; ++i) {
        const auto r = SignIn(kStranger, kAnn, "guess " + std::to_string(i));
        EXPECT_EQ(Status(r), 400);
        EXPECT_EQ(r->body, "Wrong account or password.");
    }
    // From the fifth failure on, each one doubles the wait, up to the cap.
    for (const int64_t wait : {1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 900, 900}) {
        SCOPED_TRACE(wait);
        const auto early = SignIn(kStranger, kAnn, kPw);  // even the right password waits
        EXPECT_EQ(Status(early), KvsGuard::kShownStatus);
        EXPECT_EQ(WaitOf(early), wait);
        Advance(wait);
        EXPECT_EQ(WaitOf(SignIn(kStranger, kAnn, "another guess")), 0);
    }
    // Another address, never signed in to the account: the account's wait,
    // short by design.
    EXPECT_EQ(WaitOf(SignIn(kThird, kAnn, kPw)), KvsGuard::kAccountMaxWait);
    // The owner's known device does not wait, and its sign-in clears the
    // account's wait; the stranger's own wait stays.
    EXPECT_EQ(Status(SignIn(kOwner, kAnn, kPw)), 202);
    EXPECT_EQ(Status(SignIn(kThird, kAnn, kPw)), 202);
    EXPECT_EQ(WaitOf(SignIn(kStranger, kAnn, kPw)), KvsGuard::kPeerMaxWait);
}

// Wrong captchas count against the address alone, so the address's counter
// is all these cases see. A success on another account neither clears nor
// shortens the address's back-off: its wait starts again.
TEST_F(Guard, ASuccessClearsAnAddressOnlyOfMistakesOnThatAccount) {
    struct Case {
        const char* name;
        std::string address, mistyped, signedIn;
        int64_t waitAfterSuccess, waitAfterOneMore;
    };
    for (const Case& c :
         std::vector<Case>{{"the owner's own typing", kOwner, kAnn, kAnn, 0, 0},
                           {"a guesser signing in to an account of its own", kGuesser, kAnn, kBob, 1, 2}}) {
        SCOPED_TRACE(c.name);
        for (int i = 0; i < KvsGuard::kFreeFailures; ++i) {
            const auto r = SignIn(c.address, c.mistyped, kPw, "WRONG");
            ASSERT_EQ(Status(r), 400);
            EXPECT_NE(r->body.find("captcha"), std::string::npos);
        }
        EXPECT_EQ(WaitOf(SignIn(c.address, c.signedIn, kPw)), 1);
        Advance(1);
        ASSERT_EQ(Status(SignIn(c.address, c.signedIn, kPw)), 202);
        EXPECT_EQ(WaitOf(SignIn(c.address, c.mistyped, kPw, "WRONG")), c.waitAfterSuccess);
        Advance(c.waitAfterSuccess);
        if (c.waitAfterSuccess) {
            EXPECT_EQ(WaitOf(SignIn(c.address, c.mistyped, kPw, "WRONG")), 0);
        }
        EXPECT_EQ(WaitOf(SignIn(c.address, c.mistyped, kPw)), c.waitAfterOneMore);
        Advance(KvsGuard::kForgetAfter);
    }
}

TEST(GuardStore, TheCountersOutliveARestart) {
    TempDir dir;
    KvsSettings settings;
    settings.dbPath = dir.Path() + "/service.db";
    int64_t waited = 0;
    {
        TestService first(settings);
        first.Server().Clock().Freeze();
        first.AddUser(kAnn, "Ann", kPw);
        auto c = first.Client();
        for (int failures = 0; failures < KvsGuard::kFreeFailures + 5; ++failures) {
            const int64_t wait = KvsGuard::WaitAfter(failures, KvsGuard::kPeerMaxWait);
            first.Server().Clock().Advance(wait);
            waited += wait;
            ASSERT_EQ(Status(c.Post("/b/noauth/captcha", httplib::Params{{"account", kAnn}})), 200);
            const auto r = c.Post("/b/noauth/login",
                                  httplib::Params{{"account", kAnn}, {"password", "guess"}, {"captcha", kCaptcha}});
            ASSERT_EQ(Status(r), 400);
            ASSERT_FALSE(r->has_header("Retry-After")) << r->body;
        }
    }
    TestService second(settings);
    second.Server().Clock().Advance(waited);
    auto c = second.Client();
    ASSERT_EQ(Status(c.Post("/b/noauth/captcha", httplib::Params{{"account", kAnn}})), 200);
    const auto r =
        c.Post("/b/noauth/login", httplib::Params{{"account", kAnn}, {"password", kPw}, {"captcha", kCaptcha}});
    const int64_t wait = WaitOf(r);  // 32 seconds, less what the restart took
    EXPECT_GE(wait, 30);
    EXPECT_LE(wait, 32);
}

// --- limits on anonymous and repeated requests -------------------------------------

int64_t CountRows(const std::string& dbPath, const std::string& sql) {
    sqlite3* db = nullptr;
    int64_t n = -1;
    if (sqlite3_open_v2(dbPath.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
            n = sqlite3_column_int64(st, 0);
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return n;
}

TEST_F(Guard, PicturesReportsAndFeedbackAreLimitedPerAddressOrUser) {
    const std::string annToken = svc.Login(kAnn, kPw), bobToken = svc.Login(kBob, kPw);
    const std::string db = svc.Dir() + "/service.db";
    int sent = 0;
    struct Case {
        const char* name;
        int limit;
        int64_t window;
        int refusal;  // 429 where no one reads the answer; else the status the client shows
        // One request; `other`: from another address or user.
        std::function<httplib::Result(bool other)> send;
        // What is stored so far (-1: nothing to count).
        std::function<int64_t()> stored;
    };
    const std::vector<Case> cases = {
        {"captcha pictures per address", KvsCaptcha::kIssuesPerMinute, 60, 429,
         [&](bool other) {
             return From(other ? kThird : kStranger).Post("/b/noauth/captcha", httplib::Params{{"account", kAnn}});
         },
         [] { return int64_t{-1}; }},
        {"start-up reports per address", KvsComments::kReportsPerMinute, 60, 429,
         [&](bool other) {
             return From(other ? kThird : kStranger)
                 .Post("/b/noauth/client", httplib::Params{{"uuid", "device-" + std::to_string(++sent)},
                                                           {"version", "1.0"},
                                                           {"from", "10"},
                                                           {"os", "2"}});
         },
         [&] { return CountRows(db, "SELECT COUNT(*) FROM reports"); }},
        {"feedback per user", KvsComments::kMessagesPerHour, 3600, KvsGuard::kShownStatus,
         [&](bool other) {
             return From(kOwner).Post("/b/user/comments/", {{"Authorization", other ? bobToken : annToken}},
                                      httplib::Params{{"description", "message " + std::to_string(++sent)}});
         },
         [&] { return CountRows(db, "SELECT COUNT(*) FROM comments"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int i = 0; i < c.limit; ++i) ASSERT_EQ(Status(c.send(false)), 200) << i;
        const int64_t before = c.stored();
        const auto over = c.send(false);
        EXPECT_EQ(Status(over), c.refusal);
        ASSERT_TRUE(over && over->has_header("Retry-After"));
        EXPECT_GT(std::stoll(over->get_header_value("Retry-After")), 0);
        EXPECT_LE(std::stoll(over->get_header_value("Retry-After")), c.window);
        EXPECT_EQ(c.stored(), before);  // refused means nothing stored
        EXPECT_EQ(Status(c.send(true)), 200);
        Advance(c.window);
        EXPECT_EQ(Status(c.send(false)), 200);
    }
}

TEST_F(Guard, ADeviceKeepsOnlyItsLatestReports) {
    auto report = [&](const std::string& uuid, int version) {
        return Status(svc.Client().Post(
            "/b/noauth/client",
            httplib::Params{{"uuid", uuid}, {"version", std::to_string(version)}, {"from", "10"}, {"os", "2"}}));
    };
    for (int v = 1; v <= KvsComments::kReportsPerDevice + 2; ++v) ASSERT_EQ(report("device-a", v), 200);
    ASSERT_EQ(report("device-b", 1), 200);
    const std::string db = svc.Dir() + "/service.db";
    EXPECT_EQ(CountRows(db, "SELECT COUNT(*) FROM reports WHERE uuid = 'device-a'"), KvsComments::kReportsPerDevice);
    EXPECT_EQ(CountRows(db, "SELECT MIN(CAST(version AS INTEGER)) FROM reports WHERE uuid = 'device-a'"), 3);
    EXPECT_EQ(CountRows(db, "SELECT COUNT(*) FROM reports WHERE uuid = 'device-b'"), 1);
}

}  // namespace
