// kivero-cli's service verbs end to end: the built program, real notebook
// files, and a real HTTP server on loopback inside the test that answers as
// the script says and records what it was sent.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <nlohmann/json.hpp>

#include "cli_runner.h"
#include "scripted_service.h"

namespace {

// Both tokens are built from long runs of repeated letters, so ExpectNoSecret can find either one
// whole in any text. The second token belongs to the other account in
// AnotherAccountIsAskedAboutFirst, which lets a request show which sign-in it carried.
const std::string kToken = "tok-" + std::string(60, 'k') + "-" + std::string(60, 'q');
const std::string kOtherToken = "tok-" + std::string(60, 'o') + "-" + std::string(60, 'z');
// Login feeds these values to the program on standard input, one per line, in this order: account,
// password, captcha. ExpectNoSecret also checks that the password and the captcha never appear in
// output or in the log.
const QByteArray kAccount = "ann@example.org";
const QByteArray kPassword = "correct horse";
const QByteArray kCaptcha = "xK7p";
// A PNG's first bytes are enough for the client: it only passes them on.
const std::string kPicture = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(40, '\x01');

// Each test gets a new fixture: a fresh temporary HOME, a notebook created in it, and a loopback
// service scripted with default answers. A test changes an answer by calling Answer or On again
// for the same method and path, and the tests expect the newer answer to be the one used.
class CliServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(home.isValid());
        // This is set before the first run, so the create in SetUp and every later run of the
        // program in the test talk to the in-test server.
        cli.SetEnv(QStringLiteral("KIVERO_SERVICE_URL"), service.BaseUrl());
        nb = home.filePath(QStringLiteral("notes.kvdbx"));
        // Every other verb in these tests works on this file, so a failed create stops the test
        // here.
        ASSERT_EQ(Run({QStringLiteral("create"), nb}).status, 0);
        ScriptSignIn(7, "Ann", kToken);
        service.Answer("POST", "/b/noauth/captcha", 200, kPicture, "image/png");
        // The JSON escape puts a real control character into notebook 6's name. The tests then
        // check that the text listing turns it into a blank while the JSON listing keeps it
        // escaped.
        service.Answer("GET", "/b/user/notebooks/list/client", 200,
                       R"({"notebooks":[{"id":5,"name":"Work","description":"work notes"},)"
                       R"({"id":6,"name":"Home\u001b[2J","description":""}]})");
        // The open handler answers 202 with the token in the Authorization header and an empty
        // kvsession. It echoes back, as a number, the id the client asked for, so it answers any
        // notebook id the same way.
        service.On("POST", "/b/user/notebooks/open", [](const httplib::Request& req, httplib::Response& res) {
            res.status = 202;
            res.set_header("Authorization", kToken);
            // A notebook no client synced yet: the service has no key mask.
            res.set_content(nlohmann::json{{"kvsession", ""},
                                           {"name", "Work"},
                                           {"uuid", "uuid-5"},
                                           {"id", std::stoll(req.get_param_value("id"))}}
                                .dump(),
                            "application/json");
        });
        // The sync handler goes in last. It captures this, so nextSid keeps counting across every
        // sync in one test.
        ScriptSync();
    }

    CliResult Run(const QStringList& args, const QByteArray& input = QByteArray()) const {
        return cli.Run(args, input);
    }
    // By default Login sends the three good answers. Tests pass other bytes to hit input checks,
    // or append one more line to answer a later question, such as "y" or "n" when the account
    // changes.
    CliResult Login(const QByteArray& answers = kAccount + '\n' + kPassword + '\n' + kCaptcha + '\n') {
        return Run({QStringLiteral("login"), nb}, answers);
    }
    QString Info() {
        const CliResult r = Run({QStringLiteral("info"), nb});
        EXPECT_EQ(r.status, 0) << Cat(r).toStdString();
        return r.out;
    }
    // Login answers 202 with the nickname and user id in the body and the token in the
    // Authorization response header. Calling this again replaces the scripted identity for later
    // sign-ins.
    void ScriptSignIn(int userId, const std::string& nickname, const std::string& token) {
        service.Answer("POST", "/b/noauth/login", 202,
                       nlohmann::json{{"nickname", nickname}, {"user_id", userId}}.dump(), "application/json",
                       {{"Authorization", token}});
    }
    // A service that takes every change: new records get ids from 900 on.
    void ScriptSync() {
        // Each insert pairs the client's record id with the next server id. For example, in a
        // fresh fixture, inserts with ids 1 and 2 give "1-900,2-901" and leave nextSid at 902.
        service.On("POST", "/b/user/records/sync", [this](const httplib::Request& req, httplib::Response& res) {
            const auto doc = nlohmann::json::parse(req.body);
            std::string pairs;
            if (doc.contains("inserts"))
                for (const auto& r : doc["inserts"]) {
                    if (!pairs.empty()) pairs += ',';
                    pairs += std::to_string(r["id"].get<long long>()) + "-" + std::to_string(nextSid++);
                }
            res.status = 200;
            // synced_at is taken after the ids are handed out, so the example above answers
            // 1700000902. The empty deletes and conflicts and the empty updates array mean the
            // service sends nothing back.
            res.set_content(nlohmann::json{{"is_writeable", true},
                                           {"synced_at", 1700000000 + nextSid},
                                           {"server_deletes", ""},
                                           {"conflict_records", ""},
                                           {"server_updates", nlohmann::json::array()},
                                           {"synced_client_records", pairs}}
                                .dump(),
                            "application/json");
        });
    }
    // The ASSERT inside a void helper returns only from Add, not from the test. The failure is
    // still recorded, so the test is marked failed.
    void Add(const QByteArray& doc) {
        const CliResult r = Run({QStringLiteral("add"), nb}, doc);
        ASSERT_EQ(r.status, 0) << Cat(r).toStdString();
    }
    // Signed in, bound to service notebook 5 and synced once.
    void SignInAndBind() {
        // The login comes first because bind refuses to run without a sign-in (status 13, as the
        // unbound cases show).
        CliResult r = Login();
        ASSERT_EQ(r.status, 0) << Cat(r).toStdString();
        r = Run({QStringLiteral("bind"), nb, QStringLiteral("5")});
        ASSERT_EQ(r.status, 0) << Cat(r).toStdString();
    }
    // Nothing secret in what the program printed.
    static void ExpectNoSecret(const QString& text) {
        // The QByteArray secrets are turned into std::string through constData, which relies on
        // their terminating zero byte. Only whole secrets are searched for.
        for (const std::string& secret : {kToken, kOtherToken, std::string(kPassword.constData()),
                                          std::string(kCaptcha.constData())})
            EXPECT_FALSE(text.contains(QString::fromStdString(secret))) << text.toStdString();
    }

    // Members are built in declaration order: home must exist before cli takes home.path().
    QTemporaryDir home;
    CliRunner cli{home.path()};
    ScriptedService service;
    QString nb;
    // The counter starts at 900 in every test, because each test builds a new fixture.
    long long nextSid = 900;
};

// Two records exist before the sign-in, so the first sync at bind must send both of them as
// inserts.
TEST_F(CliServiceTest, SignInChooseANotebookBindAndSync) {
    Add("Plan\nthe first draft");
    Add("Groceries\nmilk");

    CliResult r = Login();
    ASSERT_EQ(r.status, 0) << Cat(r).toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("Signed in as Ann"))) << r.out.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("Captcha picture: "))) << r.err.toStdString();
    ExpectNoSecret(r.out + r.err);
    const auto requests = service.Requests();
    // Login makes exactly two requests, captcha then login. The captcha request carries the
    // account; the login request carries the password, the captcha and from=10, and no
    // Authorization header, because no token exists yet.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].path, "/b/noauth/captcha");
    EXPECT_EQ(requests[0].Param("account"), kAccount.toStdString());
    EXPECT_EQ(requests[1].path, "/b/noauth/login");
    EXPECT_EQ(requests[1].Param("password"), kPassword.toStdString());
    EXPECT_EQ(requests[1].Param("captcha"), kCaptcha.toStdString());
    EXPECT_EQ(requests[1].Param("from"), "10");
    EXPECT_FALSE(requests[1].HasHeader("Authorization"));
    EXPECT_TRUE(Info().contains(QStringLiteral("signed in: Ann\n")));

    service.ClearRequests();
    r = Run({QStringLiteral("notebooks"), nb});
    ASSERT_EQ(r.status, 0) << Cat(r).toStdString();
    // A control sequence in a name arrives as a plain blank.
    EXPECT_EQ(r.out, QStringLiteral("5\tWork\twork notes\n6\tHome [2J\t\n"));
    EXPECT_EQ(service.LastRequest().Header("Authorization"), kToken);

    service.ClearRequests();
    r = Run({QStringLiteral("bind"), nb, QStringLiteral("5")});
    ASSERT_EQ(r.status, 0) << Cat(r).toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("Synced with service notebook 5 (\"Work\"): 2 records")))
        << r.out.toStdString();
    const auto sent = service.Requests();
    // Bind makes two requests: open for id 5 with an empty password, then the first sync.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].Param("id"), "5");
    EXPECT_EQ(sent[0].Param("password"), "");
    // The body of sent[1], the sync, holds the notebook id, both records as inserts, and the
    // checksum the notebook made for itself.
    const auto doc = nlohmann::json::parse(sent[1].body);
    // The service had no key mask: the notebook keeps and sends its own.
    EXPECT_EQ(doc["checksum"].get<std::string>().size(), 43u);
    EXPECT_EQ(doc["inserts"].size(), 2u);
    EXPECT_EQ(doc["id"], 5);
    EXPECT_EQ(sent[1].Header("Authorization"), kToken);

    const QString info = Info();
    EXPECT_TRUE(info.contains(QStringLiteral("service notebook 5, uuid-5"))) << info.toStdString();
    EXPECT_TRUE(info.contains(QStringLiteral("unsynced changes: no"))) << info.toStdString();
    // The same list as one JSON document: the name whole (JSON escapes the
    // control character), the bound notebook marked.
    r = Run({QStringLiteral("notebooks"), nb, QStringLiteral("--json")});
    ASSERT_EQ(r.status, 0) << Cat(r).toStdString();
    EXPECT_FALSE(r.out.contains(QChar(0x1b)));
    // Both sides are compared as parsed JSON, so key order and spacing do not matter.
    EXPECT_EQ(nlohmann::json::parse(r.out.toStdString()),
              nlohmann::json::parse(R"([{"id":5,"name":"Work","description":"work notes","bound":true},)"
                                    R"({"id":6,"name":"Home\u001b[2J","description":"","bound":false}])"));

    // The records still read under the notebook's own key.
    r = Run({QStringLiteral("show"), nb, QStringLiteral("1")});
    ASSERT_EQ(r.status, 0) << Cat(r).toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("the first draft")));

    // Nothing changed since: the next sync sends nothing but the frame.
    service.ClearRequests();
    ASSERT_EQ(Run({QStringLiteral("sync"), nb}).status, 0);
    // A sync with no local changes leaves out the inserts and updates keys, sends an empty deletes
    // string, and repeats the same checksum as the bind.
    const auto again = nlohmann::json::parse(service.LastRequest().body);
    EXPECT_FALSE(again.contains("inserts"));
    EXPECT_FALSE(again.contains("updates"));
    EXPECT_EQ(again["deletes"], "");
    EXPECT_EQ(again["checksum"], doc["checksum"]);
}

// Logging out leaves the binding in the file. Signing in again therefore makes four requests
// (captcha, login, open, sync). Only the record added while signed out is sent as an insert,
// because the bind's sync had nothing to send.
TEST_F(CliServiceTest, SigningInABoundFileOpensItsNotebookAndSyncs) {
    SignInAndBind();
    ASSERT_EQ(Run({QStringLiteral("logout"), nb}).status, 0);
    EXPECT_TRUE(Info().contains(QStringLiteral("signed in: no\n")));
    Add("After logout\nbody");

    service.ClearRequests();
    const CliResult r = Login();
    ASSERT_EQ(r.status, 0) << Cat(r).toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("Synced with service notebook 5"))) << r.out.toStdString();
    const auto requests = service.Requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[2].path, "/b/user/notebooks/open");
    EXPECT_EQ(requests[3].path, "/b/user/records/sync");
    EXPECT_EQ(nlohmann::json::parse(requests[3].body)["inserts"].size(), 1u);
}

// Each row gives a command line, the expected exit status and a phrase expected on standard error.
// Every row must be refused without any request to the service and without changing one byte of
// the file.
TEST_F(CliServiceTest, WithoutSignInOrBindingTheVerbsSayWhatToDo) {
    struct Case {
        QStringList args;
        int status;
        QString says;
    } cases[] = {
        {{QStringLiteral("sync"), nb}, 13, QStringLiteral("not signed in")},
        {{QStringLiteral("notebooks"), nb}, 13, QStringLiteral("kivero-cli login FILE")},
        {{QStringLiteral("bind"), nb, QStringLiteral("0")}, 64, QStringLiteral("not a service notebook id")},
        {{QStringLiteral("bind"), nb, QStringLiteral("-5")}, 64, QStringLiteral("not a service notebook id")},
        {{QStringLiteral("feedback"), nb, QStringLiteral("shout")}, 64, QStringLiteral("'send' or 'list'")},
    };
    // This is a byte-for-byte copy of the notebook taken before the refused verbs, to compare
    // against afterwards.
    const QByteArray before = CliRunner::Read(nb);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(u' ').toStdString());
        const CliResult r = Run(c.args);
        EXPECT_EQ(r.status, c.status) << Cat(r).toStdString();
        EXPECT_TRUE(r.err.contains(c.says)) << r.err.toStdString();
    }
    EXPECT_TRUE(service.Requests().empty());
    EXPECT_EQ(CliRunner::Read(nb), before);

    // Once signed in, sync on an unbound file fails with its own status (19) and names the bind
    // command instead of login.
    ASSERT_EQ(Login().status, 0);
    const CliResult r = Run({QStringLiteral("sync"), nb});
    EXPECT_EQ(r.status, 19) << Cat(r).toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("kivero-cli bind FILE ID")));
}

// Each bad length sits just outside its range: "short" has 5 characters, the account with 121,
// "12345" has 5, and the password with 61. Input that ends after the account is refused too. Every
// case exits 6 with nothing sent.
TEST_F(CliServiceTest, SignInInputIsCheckedBeforeAnythingIsSent) {
    struct Case {
        QByteArray answers;
        QString says;
    } cases[] = {
        {"short\n" + kPassword + "\nx\n", QStringLiteral("Invalid account length!(6-120)")},
        {QByteArray(121, 'a') + "\n" + kPassword + "\nx\n", QStringLiteral("Invalid account length!(6-120)")},
        {kAccount + "\n12345\nx\n", QStringLiteral("Invalid password length!(6-60)")},
        {kAccount + "\n" + QByteArray(61, 'p') + "\nx\n", QStringLiteral("Invalid password length!(6-60)")},
        {kAccount + "\n", QStringLiteral("standard input ended before the password")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says.toStdString());
        const CliResult r = Login(c.answers);
        EXPECT_EQ(r.status, 6) << Cat(r).toStdString();
        EXPECT_TRUE(r.err.contains(c.says)) << r.err.toStdString();
    }
    EXPECT_TRUE(service.Requests().empty());
}

// Each case scripts the sync answer, takes a copy of the file, and runs sync. Any question it asks
// gets c.input as the answer: "n" to the key conflict, and nothing for the others.
TEST_F(CliServiceTest, RefusalsOfTheServiceEndAsTheWindowRoutesThem) {
    SignInAndBind();
    Add("Unsent\nchange");
    struct Case {
        const char* name;
        int status;           // the service's answer
        std::string body;
        QByteArray input;     // answer to a question
        int exit;
        QString says;
        bool fileUnchanged;
    } cases[] = {
        {"a server error is the transport's text", 502, "<html>bad gateway</html>", "", 12, QString(), true},
        {"a conflict of keys keeps the binding on no", 409, "checksum differs", "n\n", 14,
         QStringLiteral("nothing was changed"), true},
        {"an unreadable answer is refused whole", 200, R"({"is_writeable":true,"synced_at":5})", "", 12,
         QStringLiteral("could not be applied"), true},
        {"an unexpected status", 404, "gone", "", 15, QString(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // This replaces the handler that accepts everything from SetUp, so it also stays in force
        // after the loop.
        service.Answer("POST", "/b/user/records/sync", c.status, c.body, "text/plain");
        const QByteArray before = CliRunner::Read(nb);
        const CliResult r = Run({QStringLiteral("sync"), nb}, c.input);
        EXPECT_EQ(r.status, c.exit) << Cat(r).toStdString();
        if (!c.says.isEmpty()) {
            EXPECT_TRUE(r.err.contains(c.says)) << r.err.toStdString();
        }
        // The answer's body is never shown as the reason of a failed apply.
        if (c.status == 200) {
            EXPECT_FALSE(r.err.contains(QStringLiteral("synced_at\":5"))) << r.err.toStdString();
        }
        if (c.fileUnchanged) {
            EXPECT_EQ(CliRunner::Read(nb), before);
        }
    }

    // Yes to the question forgets the binding; the sign-in stays.
    service.Answer("POST", "/b/user/records/sync", 409, "checksum differs", "text/plain");
    // Answering "y" to the conflict question still exits 14, but it drops the binding.
    CliResult r = Run({QStringLiteral("sync"), nb}, "y\n");
    EXPECT_EQ(r.status, 14) << Cat(r).toStdString();
    QString info = Info();
    EXPECT_TRUE(info.contains(QStringLiteral("sync: not bound"))) << info.toStdString();
    EXPECT_TRUE(info.contains(QStringLiteral("signed in: Ann")));

    // A refused token signs the file out.
    // Bound again, the service still refuses the file; no to the question.
    ASSERT_EQ(Run({QStringLiteral("bind"), nb, QStringLiteral("5")}).status, 14);
    // Open now answers 403. Bind exits 13, shows the service's text, and leaves the file signed
    // out.
    service.Answer("POST", "/b/user/notebooks/open", 403, "token expired", "text/plain");
    r = Run({QStringLiteral("bind"), nb, QStringLiteral("5")});
    EXPECT_EQ(r.status, 13) << Cat(r).toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("token expired")));
    EXPECT_TRUE(Info().contains(QStringLiteral("signed in: no\n")));
}

TEST_F(CliServiceTest, AnotherAccountIsAskedAboutFirst) {
    SignInAndBind();
    // The nickname holds a comma and a space, so the check on info confirms it is printed whole.
    const std::string nickname = "Bob, the 2nd";
    ScriptSignIn(8, nickname, kOtherToken);

    // With a different user on a bound file, the program asks before switching. "n" exits 14 and
    // keeps Ann signed in.
    CliResult r = Login(kAccount + '\n' + kPassword + '\n' + kCaptcha + "\nn\n");
    EXPECT_EQ(r.status, 14) << Cat(r).toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("logged in with another account")));
    ExpectNoSecret(r.out + r.err);
    EXPECT_TRUE(Info().contains(QStringLiteral("signed in: Ann\n")));

    // "y" switches to Bob, drops the binding, and from then on sends the new token.
    r = Login(kAccount + '\n' + kPassword + '\n' + kCaptcha + "\ny\n");
    ASSERT_EQ(r.status, 0) << Cat(r).toStdString();
    ExpectNoSecret(r.out + r.err);
    const QString info = Info();
    EXPECT_TRUE(info.contains(QStringLiteral("signed in: Bob, the 2nd\n"))) << info.toStdString();
    EXPECT_TRUE(info.contains(QStringLiteral("sync: not bound"))) << info.toStdString();
    service.ClearRequests();
    ASSERT_EQ(Run({QStringLiteral("notebooks"), nb}).status, 0);
    EXPECT_EQ(service.LastRequest().Header("Authorization"), kOtherToken);
}

TEST_F(CliServiceTest, ServiceMessagesArePrintedAsPlainText) {
    // The body holds an escape, a bell and a newline.
    service.Answer("POST", "/b/noauth/login", 400, "wrong \x1b]0;owned\x07 captcha\nor password", "text/plain");
    const CliResult r = Login();
    EXPECT_EQ(r.status, 12) << Cat(r).toStdString();
    // Each control character, the newline included, becomes one blank. So "wrong " followed by the
    // escape gives two spaces, and the bell followed by " captcha" gives two more.
    EXPECT_TRUE(r.err.contains(QStringLiteral("wrong  ]0;owned  captcha or password"))) << r.err.toStdString();
    EXPECT_FALSE(r.err.contains(QChar(0x1b)));
    EXPECT_TRUE(Info().contains(QStringLiteral("signed in: no\n")));
}

// The runner sets TZ=UTC, so the printed times do not depend on the machine. User id 0 prints as
// "Kivero" and user 7 as the signed-in nickname.
TEST_F(CliServiceTest, FeedbackIsSentAndListed) {
    ASSERT_EQ(Login().status, 0);
    service.Answer("POST", "/b/user/comments/", 200, "");
    service.Answer("GET", "/b/user/comments/", 200,
                   R"({"data":[{"id":2,"user_id":0,"type":1,"description":"Thanks!","created_at":1700000000},)"
                   R"({"id":1,"user_id":7,"type":0,"description":"Sync works","created_at":1699990000}]})");
    CliResult r = Run({QStringLiteral("feedback"), nb, QStringLiteral("send")}, "Sync works\n");
    ASSERT_EQ(r.status, 0) << Cat(r).toStdString();
    EXPECT_EQ(service.LastRequest().Param("description"), "Sync works");
    // Feedback made only of blanks is refused with status 6 before it is sent.
    r = Run({QStringLiteral("feedback"), nb, QStringLiteral("send")}, "  \n");
    EXPECT_EQ(r.status, 6) << Cat(r).toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("Input can not be empty")));

    r = Run({QStringLiteral("feedback"), nb, QStringLiteral("list")});
    ASSERT_EQ(r.status, 0) << Cat(r).toStdString();
    EXPECT_EQ(r.out, QStringLiteral("2023-11-14 22:13:20\tKivero\tThanks!\n"
                                    "2023-11-14 19:26:40\tAnn\tSync works\n"));
}

// With the log on, a whole sign-in, bind and sync leave no secret in it.
TEST_F(CliServiceTest, TheLogHoldsNoSecrets) {
    // The log file sits in the temporary home. The variable is set before any run, so add,
    // sign-in, bind and sync all write to the log.
    const QString log = home.filePath(QStringLiteral("kivero.log"));
    cli.SetEnv(QStringLiteral("KIVERO_LOG"), log);
    Add("Plan\nthe first draft");
    SignInAndBind();
    // The checksum is taken from the bind's sync body so it can be searched for in the log. The
    // log must mention the sync path, so an empty log cannot pass.
    const std::string checksum = nlohmann::json::parse(service.LastRequest().body)["checksum"];
    ASSERT_EQ(Run({QStringLiteral("sync"), nb}).status, 0);
    const QString text = QString::fromUtf8(CliRunner::Read(log));
    ASSERT_TRUE(text.contains(QStringLiteral("user/records/sync"))) << "the log was written";
    ExpectNoSecret(text);
    EXPECT_FALSE(text.contains(QString::fromStdString(checksum)));
    EXPECT_FALSE(text.contains(QStringLiteral("the first draft")));
}

}  // namespace
