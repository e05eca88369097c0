// The sync call's frame: the document goes out as the JSON body, the
// answer's status decides, a failed apply shows a short reason rather than
// the answer, and nothing is sent when the document cannot be built. The
// exchange itself is a small scripted one installed after the client is
// made (the client installs the real one), so these tests see the frame
// alone. Last, a whole session with the log sink on: no secret reaches it.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "net_fixture.h"
#include "shell/KvLog.h"
#include "storage/KvSyncExchange.h"

namespace {

// What the scripted exchange does; reset by each test.
struct ExchangeScript {
    KvActionResult build = KVR_SUCCESS;
    QString document = QStringLiteral(R"({"synced_at":0,"id":5,"deletes":""})");
    KvActionResult apply = KVR_SUCCESS;
    qint64 syncedAt = 1700000000;
    QString detail;
    int builds = 0;
    int applies = 0;
    QString lastAnswer;
};
ExchangeScript g_script;

class ScriptedExchange : public KvSyncExchange {
public:
    KvActionResult Build(QString& document, const KvMemTable&) override {
        ++g_script.builds;
        if (g_script.build != KVR_SUCCESS) return g_script.build;
        document = g_script.document;
        return KVR_SUCCESS;
    }
    KvActionResult Apply(const QString& answer, qint64& syncedAt, const QString&) override {
        ++g_script.applies;
        g_script.lastAnswer = answer;
        if (g_script.apply != KVR_SUCCESS) return g_script.apply;
        syncedAt = g_script.syncedAt;
        return KVR_SUCCESS;
    }
    QString Detail() const override { return g_script.detail; }
};

std::unique_ptr<KvSyncExchange> MakeScriptedExchange(SQLite::Database&, const QString&) {
    return std::make_unique<ScriptedExchange>();
}

class NetSyncTest : public NetTest {
protected:
    void SetUp() override {
        NetTest::SetUp();
        g_script = ExchangeScript{};
        KvSyncExchanges::Install(&MakeScriptedExchange);
        SignInAndBind();
        service.ClearRequests();
    }
};

const std::string kAnswer = R"({"is_writeable":true,"synced_at":1700000000,"secret_marker":"answer-text"})";

}  // namespace

TEST_F(NetSyncTest, TheDocumentGoesOutAsJsonAndTheStatusDecides) {
    struct Case {
        int status;
        KvActionResult expected;
        bool bodyIsMessage;
    };
    const Case cases[] = {
        {200, KVR_SUCCESS, false},   {409, KVR_PROCESS_MESSAGE, true}, {403, KVR_NEED_RELOGIN, true},
        {400, KVR_SHOW_ERROR, true}, {404, KVR_SERVER_ERROR, true},    {502, KVR_SHOW_ERROR, false},
    };
    for (const Case& c : cases) {
        const std::string body = c.status == 200 ? kAnswer : "refused with " + std::to_string(c.status);
        service.Answer("POST", "/b/user/records/sync", c.status, body);
        g_script.applies = 0;
        QString message;
        EXPECT_EQ(net->DoSync(message), c.expected) << c.status << ": " << message.toStdString();
        EXPECT_EQ(g_script.applies, c.status == 200 ? 1 : 0) << c.status;
        if (c.bodyIsMessage) {
            EXPECT_EQ(message, QString::fromStdString(body)) << c.status;
        }
        if (c.status == 502) {
            EXPECT_TRUE(message.contains(QStringLiteral("502")));
            EXPECT_FALSE(message.contains(QStringLiteral("refused")));
        }
        const ScriptedRequest sent = service.LastRequest();
        EXPECT_EQ(sent.Header("Content-Type"), "application/json");
        EXPECT_EQ(sent.body, g_script.document.toStdString());
        EXPECT_EQ(sent.Header("Authorization"), LongToken().toStdString());
        EXPECT_TRUE(sent.params.empty());
    }
    // The successful exchange stored the service's time.
    EXPECT_EQ(Cfg().GetSyncedAt(), 1700000000);
    EXPECT_EQ(g_script.lastAnswer, QString::fromStdString(kAnswer));
}

TEST_F(NetSyncTest, AFailedApplyShowsAShortReasonNotTheAnswer) {
    g_script.apply = KVR_LOCAL_DB_ERROR;
    g_script.detail = QStringLiteral("\"synced_client_records\" is missing");
    service.Answer("POST", "/b/user/records/sync", 200, kAnswer);
    QString message;
    EXPECT_EQ(net->DoSync(message), KVR_SHOW_ERROR);
    EXPECT_EQ(message,
              QStringLiteral("The service's answer could not be applied: \"synced_client_records\" is missing"));
    EXPECT_EQ(Cfg().GetSyncedAt(), 0);

    // An answer that is not UTF-8 never reaches the apply.
    g_script.applies = 0;
    service.Answer("POST", "/b/user/records/sync", 200, "{\"synced_at\":\"\xC3\x28\"}");
    EXPECT_EQ(net->DoSync(message), KVR_SHOW_ERROR);
    EXPECT_TRUE(message.startsWith(QStringLiteral("The service's answer could not be applied: ")));
    EXPECT_EQ(g_script.applies, 0);
}

TEST_F(NetSyncTest, NothingIsSentWhenTheDocumentCannotBeBuilt) {
    struct Case {
        KvActionResult build;
        KvActionResult expected;
    };
    // A record that may not go out is the user's to mend: shown as it is.
    // Any other failure keeps its code.
    for (const Case c : {Case{KVR_INVALID_INPUT, KVR_SHOW_ERROR}, Case{KVR_LOCAL_DB_ERROR, KVR_LOCAL_DB_ERROR}}) {
        g_script.build = c.build;
        g_script.detail = QStringLiteral("record 12: its link is 1,000 bytes or more and is stored unencoded");
        QString message;
        EXPECT_EQ(net->DoSync(message), c.expected);
        EXPECT_EQ(message, g_script.detail);
    }
    EXPECT_GE(g_script.builds, 2);
    EXPECT_TRUE(service.Requests().empty());
}

// A whole session with the log sink on: sign-in with a captcha, notebook
// list and opening, sync, feedback, the synced-flag task, a second user's
// sign-in (whose message carries the token) and a refused open whose body
// holds the key mask. The log must hold none of the secrets.
TEST_F(NetSyncTest, TheLogOfAWholeSessionHoldsNoSecret) {
    QTemporaryDir dir;
    const QString logPath = dir.filePath(QStringLiteral("kivero.log"));
    {
        ScopedEnv sink("KIVERO_LOG", logPath);
        KvLog::Init();

        const std::string token = "TOKEN-" + std::string(120, 'q');
        const std::string freshToken = "FRESH-" + std::string(120, 'r');
        const std::string otherToken = "OTHER-" + std::string(120, 's');
        const std::string mask = Config().AsString(KvField::Kvsession).toStdString();
        const QString password = QStringLiteral("Pass-Word-991");
        const QString captcha = QStringLiteral("CAPT-7731");
        const std::string picture = "PICTURE-BYTES-0042";
        g_script.document = QStringLiteral(R"({"synced_at":0,"checksum":"BODY-MARKER-55"})");

        Cfg().Logout();
        service.Answer("POST", "/b/noauth/captcha", 200, picture, "image/png");
        ScriptSignIn(service, "/b/noauth/login", 202, token);
        service.Answer("GET", "/b/user/notebooks/list/client", 200,
                       R"({"notebooks":[{"id":5,"name":"W","description":""}]})");
        service.Answer("POST", "/b/user/notebooks/open", 202,
                       R"({"kvsession":")" + mask + R"(","name":"Work","uuid":"uuid-of-work","id":5})",
                       "application/json", {{"Authorization", freshToken}});
        service.Answer("POST", "/b/user/records/sync", 200, kAnswer);
        service.Answer("POST", "/b/user/comments/", 200, "{}");
        service.Answer("GET", "/b/user/records/synced/1700000000", 200, R"({"counts":2})");

        QString message;
        QByteArray image;
        ASSERT_EQ(net->GetCaptcha(QStringLiteral("ann@example"), image, message), KVR_SUCCESS);
        EXPECT_EQ(image.toStdString(), picture);
        ASSERT_EQ(net->Login(QStringLiteral("ann@example"), password, captcha, message), KVR_OPEN_NOTEBOOK);
        ASSERT_EQ(net->GetNotebooks(message), KVR_SUCCESS);
        ASSERT_EQ(net->OpenNotebook(5, QString(), message), KVR_SUCCESS);
        ASSERT_EQ(net->DoSync(message), KVR_SUCCESS) << message.toStdString();
        ASSERT_EQ(net->SendComments(QStringLiteral("thanks"), message), KVR_SUCCESS);
        net->DoGetSyncedFlagTask();
        net->WaitForTasks();
        RunQueued();

        // Another user: the message carries the token for the window only.
        service.Answer("POST", "/b/noauth/login", 202, R"({"nickname":"bob","user_id":8})", "application/json",
                       {{"Authorization", otherToken}});
        EXPECT_EQ(net->Login(QStringLiteral("bob@example"), password, captcha, message), KVR_PROCESS_MESSAGE);
        EXPECT_TRUE(message.contains(QString::fromStdString(otherToken)));
        // A refusal whose text holds the key mask.
        service.Answer("POST", "/b/user/notebooks/open", 400, "no: " + mask);
        EXPECT_EQ(net->OpenNotebook(5, QString(), message), KVR_SHOW_ERROR);

        ASSERT_EQ(service.Requests().size(), 9u);
        EXPECT_EQ(service.Requests()[1].Param("password"), password.toStdString());

        const QByteArray log = TestHome::ReadAll(logPath);
        // The sink was on and the calls were logged.
        EXPECT_TRUE(log.contains("Request Post to  http://127.0.0.1:")) << log.left(400).toStdString();
        EXPECT_TRUE(log.contains("Response code : 202"));
        EXPECT_TRUE(log.contains("/b/user/records/sync"));
        for (const std::string& secret : {token, freshToken, otherToken, mask, password.toStdString(),
                                          captcha.toStdString(), picture, std::string("BODY-MARKER-55")})
            EXPECT_FALSE(log.contains(QByteArray::fromStdString(secret))) << "the log holds " << secret;
        // Nor the tail of a token cut differently.
        EXPECT_FALSE(log.contains(QByteArray(60, 'q')));
        EXPECT_FALSE(log.contains(QByteArray(60, 'r')));
        EXPECT_FALSE(log.contains(QByteArray(60, 's')));
    }
    KvLog::Init();  // the sink off again
}
