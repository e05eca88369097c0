// The sync call's frame: the document the notebook builds goes out as the
// JSON body, the answer's status decides, the answer's bytes reach the
// exchange as they came, a failed apply shows a short reason rather than
// the answer, and nothing is sent when the document cannot be built. The
// exchange is the real one on the fixture's notebook file. Last, a whole
// session with the log sink on: no secret reaches it.
#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "net_fixture.h"
#include "shell/KvLog.h"

namespace {

// An answer the exchange accepts: nothing changed on the service's side.
// The extra member is ignored, and must not reach the log.
const std::string kAnswer =
    R"({"is_writeable":true,"synced_at":1700000000,"server_deletes":"","conflict_records":"",)"
    R"("server_updates":[],"synced_client_records":"","secret_marker":"answer-text"})";

class NetSyncTest : public NetTest {
protected:
    void SetUp() override {
        NetTest::SetUp();
        // One record with unsent changes, so the document carries a record.
        ASSERT_EQ(book->AddRecord(recordId, QStringLiteral("Plan\nfirst"), QStringLiteral("https://example.org/")),
                  KVR_SUCCESS);
        SignInAndBind();
        service.ClearRequests();
    }

    // The document the notebook would send now.
    std::string Document() {
        QString doc;
        EXPECT_EQ(book->Db().GetClientUpdateJsonString(doc), KVR_SUCCESS) << book->Db().LastDetail().toStdString();
        return doc.toStdString();
    }
    int64_t Unsent() { return book->Sql().execAndGet("SELECT COUNT(*) FROM records WHERE synced=0").getInt64(); }

    qint64 recordId = 0;
};

}  // namespace

TEST_F(NetSyncTest, TheDocumentGoesOutAsJsonAndTheStatusDecides) {
    struct Case {
        int status;
        KvActionResult expected;
        bool bodyIsMessage;
    };
    // The accepted answer last: until then the record stays unsent.
    const Case cases[] = {
        {409, KVR_PROCESS_MESSAGE, true}, {403, KVR_NEED_RELOGIN, true},  {400, KVR_SHOW_ERROR, true},
        {404, KVR_SERVER_ERROR, true},    {502, KVR_SHOW_ERROR, false}, {200, KVR_SUCCESS, false},
    };
    for (const Case& c : cases) {
        std::string body = "refused with " + std::to_string(c.status);
        if (c.status == 200) {
            // The service takes the new record as its record 900.
            body = kAnswer;
            body.replace(body.find(R"("synced_client_records":"")") + 25, 0, std::to_string(recordId) + "-900");
        }
        service.Answer("POST", "/b/user/records/sync", c.status, body);
        const std::string document = Document();
        ASSERT_NE(document.find("\"inserts\""), std::string::npos) << c.status;
        QString message;
        EXPECT_EQ(net->DoSync(message), c.expected) << c.status << ": " << message.toStdString();
        if (c.bodyIsMessage) {
            EXPECT_EQ(message, QString::fromStdString(body)) << c.status;
        }
        if (c.status == 502) {
            EXPECT_TRUE(message.contains(QStringLiteral("502")));
            EXPECT_FALSE(message.contains(QStringLiteral("refused")));
        }
        const ScriptedRequest sent = service.LastRequest();
        EXPECT_EQ(sent.Header("Content-Type"), "application/json");
        EXPECT_EQ(sent.body, document);
        EXPECT_EQ(sent.Header("Authorization"), LongToken().toStdString());
        EXPECT_TRUE(sent.params.empty());
        // Only the accepted answer was applied.
        EXPECT_EQ(Unsent(), c.status == 200 ? 0 : 1) << c.status;
        EXPECT_EQ(Cfg().GetSyncedAt(), c.status == 200 ? 1700000000 : 0) << c.status;
    }
}

TEST_F(NetSyncTest, AFailedApplyShowsAShortReasonNotTheAnswer) {
    struct Case {
        const char* name;
        std::string answer;
        QString message;  // the whole message, or empty to check its start
    };
    std::string noPairs = kAnswer;
    noPairs.replace(noPairs.find(R"("synced_client_records")"), 1, "\"x");
    const Case cases[] = {
        {"a member missing", noPairs,
         QStringLiteral("The service's answer could not be applied: the service's answer is refused: "
                        "the answer has no \"synced_client_records\"")},
        // Bytes that are not UTF-8 and a raw NUL reach the exchange as they
        // came, and its parser refuses them.
        {"not UTF-8", "{\"synced_at\":\"\xC3\x28\"}", QString()},
        {"a NUL byte", std::string("{\"synced_at\":\"\0\"}", 17), QString()},
    };
    for (const Case& c : cases) {
        service.Answer("POST", "/b/user/records/sync", 200, c.answer);
        QString message;
        EXPECT_EQ(net->DoSync(message), KVR_SHOW_ERROR) << c.name;
        if (!c.message.isEmpty()) {
            EXPECT_EQ(message, c.message) << c.name;
        }
        EXPECT_TRUE(message.startsWith(QStringLiteral("The service's answer could not be applied: "))) << c.name;
        EXPECT_FALSE(message.contains(QStringLiteral("answer-text"))) << c.name;
        EXPECT_EQ(Cfg().GetSyncedAt(), 0) << c.name;
        EXPECT_EQ(Unsent(), 1) << c.name;
    }
}

TEST_F(NetSyncTest, NothingIsSentWhenTheDocumentCannotBeBuilt) {
    struct Case {
        const char* name;
        const char* sql;
        KvActionResult expected;
        const char* message;
    };
    // A record that may not go out is the user's to mend: shown as it is.
    // Any other failure keeps its code.
    const Case cases[] = {
        {"a long link kept in clear", "UPDATE records SET url=replace(hex(zeroblob(600)), '0', 'x')", KVR_SHOW_ERROR,
         "its link is 1,000 bytes or more and is stored unencoded"},
        {"a table missing", "DROP TABLE deletes", KVR_LOCAL_DB_ERROR, "cannot read the notebook"},
    };
    for (const Case& c : cases) {
        book->Sql().exec(c.sql);
        QString message;
        EXPECT_EQ(net->DoSync(message), c.expected) << c.name;
        EXPECT_TRUE(message.contains(QLatin1String(c.message))) << c.name << ": " << message.toStdString();
    }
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
        // The body carries the record's stored codes: none may reach the log.
        const std::string docCode =
            book->Sql().execAndGet("SELECT doc FROM records WHERE id=" + std::to_string(recordId)).getString();
        ASSERT_FALSE(docCode.empty());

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
                                          captcha.toStdString(), picture, docCode, std::string("answer-text")})
            EXPECT_FALSE(log.contains(QByteArray::fromStdString(secret))) << "the log holds " << secret;
        // Nor the tail of a token cut differently.
        EXPECT_FALSE(log.contains(QByteArray(60, 'q')));
        EXPECT_FALSE(log.contains(QByteArray(60, 'r')));
        EXPECT_FALSE(log.contains(QByteArray(60, 's')));
    }
    KvLog::Init();  // the sink off again
}
