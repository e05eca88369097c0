// The service client's frame and calls against a real HTTP server on
// loopback: how each call maps the answer's status, what goes out (headers,
// token, parameters), how answers are read, and how transport failures,
// time-outs and refused addresses end a call.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QProcess>
#include <QTemporaryDir>
#include <array>
#include <chrono>
#include <functional>
#include <thread>

#include "net_fixture.h"
#include "test_wait.h"
#include "shell/KvAppConfig.h"
#include "sync/KvServiceSettings.h"

namespace {

// A loopback port that refuses connections: bound once, then let go.
int ClosedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

// A loopback port whose connection queue is full: the kernel drops new
// connection attempts, so a client waits until its connect time-out.
class FullBacklog {
public:
    FullBacklog() {
        _listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(_listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(_listener, 0);
        socklen_t len = sizeof addr;
        ::getsockname(_listener, reinterpret_cast<sockaddr*>(&addr), &len);
        _port = ntohs(addr.sin_port);
        for (int& fd : _fillers) {
            fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ~FullBacklog() {
        for (int fd : _fillers) ::close(fd);
        ::close(_listener);
    }
    int Port() const { return _port; }

private:
    int _listener = -1;
    int _port = 0;
    std::array<int, 3> _fillers{};
};

QString Base(int port) { return QStringLiteral("http://127.0.0.1:%1/b").arg(port); }

}  // namespace

// --- addresses and the token header line -------------------------------------------------

TEST(NetSettings, OnlyHttpsOrLoopbackHttpCarriesCalls) {
    struct Case {
        const char* url;
        bool allowed;
    };
    const Case cases[] = {
        {"http://127.0.0.1:7416/b", true},
        {"http://127.8.9.10/b", true},
        {"http://0x7f.1/b", true},  // another spelling of 127.0.0.1
        {"http://localhost:80/b", true},
        {"http://LOCALHOST/b", true},
        {"http://[::1]:8080/b", true},
        {"https://notes.example/b", true},
        {"http://notes.example/b", false},
        {"http://192.0.2.1/b", false},
        {"http://127.0.0.1.notes.example/b", false},
        {"http://[::ffff:127.0.0.1]/b", false},
        {"ftp://127.0.0.1/b", false},
        {"file:///etc/passwd", false},
        {"http:/127.0.0.1/b", false},
        {"127.0.0.1/b", false},
    };
    for (const Case& c : cases) {
        const QString reason = KvServiceSettings::CheckServiceUrl(QString::fromLatin1(c.url));
        EXPECT_EQ(reason.isEmpty(), c.allowed) << c.url << ": " << reason.toStdString();
    }
    // A refusal names the address, but never a user name or password in it.
    const QString reason = KvServiceSettings::CheckServiceUrl(QStringLiteral("http://ann:hunter22@notes.example/b"));
    EXPECT_TRUE(reason.contains(QStringLiteral("notes.example")));
    EXPECT_FALSE(reason.contains(QStringLiteral("hunter22")));
}

TEST(NetSettings, EnvironmentNamesTheService) {
    ScopedEnv env("KIVERO_SERVICE_URL", QStringLiteral("http://127.0.0.1:9/b/"));
    EXPECT_EQ(KvServiceSettings::ServiceUrl(), QStringLiteral("http://127.0.0.1:9/b"));
    EXPECT_EQ(KvServiceSettings::ResourceUrl(QStringLiteral("user/comments/")),
              QStringLiteral("http://127.0.0.1:9/b/user/comments/"));
}

TEST(NetFrame, TokenOfAnAuthorizationHeader) {
    // The line "Authorization=" plus the value: up to 100 characters it is
    // the token as it is, beyond that the value alone.
    struct Case {
        int valueLength;
        bool wholeLine;
    };
    for (const Case c : {Case{86, true}, Case{87, false}, Case{1, true}, Case{400, false}}) {
        KvRestResponse response;
        const QByteArray value(c.valueLength, 'v');
        response.headers = {{"Content-Type", "application/json"}, {"authorization", value}};
        const QString expected =
            c.wholeLine ? QStringLiteral("Authorization=") + QString::fromLatin1(value) : QString::fromLatin1(value);
        EXPECT_EQ(TdmNet::GetAuthorization(response), expected) << c.valueLength;
    }
    EXPECT_EQ(TdmNet::GetAuthorization(KvRestResponse{}), QString());
}

// --- statuses, per call --------------------------------------------------------------------

TEST_F(NetTest, EachCallMapsTheStatusesItIsGiven) {
    constexpr std::array<int, 8> statuses = {200, 202, 400, 403, 404, 406, 409, 502};
    using Codes = std::array<KvActionResult, 8>;
    const KvActionResult S = KVR_SUCCESS, E = KVR_SHOW_ERROR, R = KVR_NEED_RELOGIN, X = KVR_SERVER_ERROR,
                         SEL = KVR_SELECT_NOTEBOOK;
    struct Case {
        const char* name;
        std::string method, path;
        // The body of a successful answer; null: the refusal's text.
        std::function<std::string()> okBody;
        // Calls that read the list whatever the status get okBody always.
        bool examinesStatus;
        std::function<KvActionResult(TdmNet&, QString&)> call;
        Codes expected;
    };
    const std::string signedIn = R"({"nickname":"ann","user_id":7})";
    const std::vector<Case> cases = {
        {"Login",
         "POST",
         "/b/noauth/login",
         [&] { return signedIn; },
         true,
         [](TdmNet& n, QString& m) { return n.Login("ann@example", "secret-1", "abcd", m); },
         {X, SEL, E, R, X, E, E, E}},
        {"LoginWechatNative",
         "POST",
         "/b/noauth/wxlogin",
         [&] { return signedIn; },
         true,
         [](TdmNet& n, QString& m) { return n.LoginWechatNative("code-1", m); },
         {SEL, SEL, E, R, X, E, E, E}},
        {"OpenNotebook",
         "POST",
         "/b/user/notebooks/open",
         [this] {
             return R"({"kvsession":")" + Config().AsString(KvField::Kvsession).toStdString() +
                    R"(","name":"Work","uuid":"uuid-of-work","id":5})";
         },
         true,
         [](TdmNet& n, QString& m) { return n.OpenNotebook(5, QString(), m); },
         {S, S, E, R, X, E, E, E}},
        {"CreateNotebook",
         "POST",
         "/b/user/notebooks",
         [] { return R"({"id":9,"name":"New","description":"d"})"; },
         true,
         [](TdmNet& n, QString& m) { return n.CreateNotebook("New", "d", m); },
         {S, X, E, R, X, E, E, E}},
        {"GetSyncedFlag",
         "GET",
         "/b/user/records/synced/0",
         [] { return R"({"counts":0})"; },
         false,
         [](TdmNet& n, QString& m) { return n.GetSyncedFlag(m); },
         {S, S, S, S, S, S, S, E}},
        // A message counts as sent only when the service took it.
        {"SendComments",
         "POST",
         "/b/user/comments/",
         [] { return R"({"id":1})"; },
         true,
         [](TdmNet& n, QString& m) { return n.SendComments("Nice tool", m); },
         {S, X, E, R, X, E, E, E}},
        {"GetNotebooks",
         "GET",
         "/b/user/notebooks/list/client",
         [] { return R"({"notebooks":[]})"; },
         false,
         [](TdmNet& n, QString& m) { return n.GetNotebooks(m); },
         {S, S, S, S, S, S, S, E}},
        {"GetComments",
         "GET",
         "/b/user/comments/",
         [] { return R"({"data":[]})"; },
         false,
         [](TdmNet& n, QString& m) { return n.GetComments(m); },
         {S, S, S, S, S, S, S, E}},
    };
    for (const Case& c : cases) {
        OpenFreshNotebook();
        SignIn();
        for (size_t i = 0; i < statuses.size(); ++i) {
            const int status = statuses[i];
            const bool ok = status == 200 || status == 202;
            const std::string refusal = "refused with " + std::to_string(status);
            const std::string body = (ok || !c.examinesStatus) && status != 502 ? c.okBody() : refusal;
            service.Answer(c.method, c.path, status, body, "application/json",
                           {{"Authorization", std::string(120, 'n')}});
            QString message;
            const KvActionResult r = c.call(*net, message);
            EXPECT_EQ(r, c.expected[i]) << c.name << " answered " << status << ": " << message.toStdString();
            if (status == 502) {
                // The error's text, not the answer's body.
                EXPECT_TRUE(message.contains(QStringLiteral("502"))) << c.name << ": " << message.toStdString();
                EXPECT_FALSE(message.contains(QString::fromStdString(refusal))) << c.name;
            } else if (c.examinesStatus && !ok) {
                EXPECT_EQ(message, QString::fromStdString(refusal)) << c.name << " answered " << status;
            }
        }
    }
}

TEST_F(NetTest, SignInKeepsTheTokenTheHeaderCarries) {
    struct Case {
        int valueLength;
        bool wholeLine;
    };
    for (const Case c : {Case{86, true}, Case{87, false}, Case{300, false}}) {
        OpenFreshNotebook();
        const std::string value(static_cast<size_t>(c.valueLength), 'k');
        ScriptSignIn(service, "/b/noauth/login", 202, value);
        QString message;
        EXPECT_EQ(net->Login("ann@example", "secret-1", "abcd", message), KVR_SELECT_NOTEBOOK);
        const QString stored = Cfg().GetKvToken();
        EXPECT_EQ(stored, c.wholeLine ? QStringLiteral("Authorization=") + QString::fromStdString(value)
                                      : QString::fromStdString(value));
        EXPECT_EQ(Config().AsInt(KvField::UserId), 7);
        EXPECT_EQ(Cfg().GetNickname(), QStringLiteral("ann"));
    }
    // Either way the service has answered this installation.
    EXPECT_TRUE(TKvAppConfig::GetVisitFlag());
}

TEST_F(NetTest, SignInAsAnotherUserAsksFirst) {
    SignIn();
    service.Answer("POST", "/b/noauth/login", 202, R"({"nickname":"bob","user_id":8})", "application/json",
                   {{"Authorization", std::string(120, 'b')}});
    QString message;
    EXPECT_EQ(net->Login("bob@example", "secret-2", "abcd", message), KVR_PROCESS_MESSAGE);
    EXPECT_EQ(message, QStringLiteral("8,bob,") + QString(120, QLatin1Char('b')));
    EXPECT_EQ(Config().AsInt(KvField::UserId), 7);
    EXPECT_EQ(Cfg().GetKvToken(), LongToken());
}

TEST_F(NetTest, OpeningANotebookBindsTheFileAndTakesTheFreshToken) {
    SignIn();
    const std::string mask = Config().AsString(KvField::Kvsession).toStdString();
    service.Answer("POST", "/b/user/notebooks/open", 202,
                   R"({"kvsession":")" + mask + R"(","name":"Work","uuid":"uuid-of-work","id":5})", "application/json",
                   {{"Authorization", std::string(130, 'f')}});
    QString message;
    EXPECT_EQ(net->OpenNotebook(5, QString(), message), KVR_SUCCESS) << message.toStdString();
    EXPECT_EQ(Cfg().GetNotebookId(), 5);
    EXPECT_EQ(Config().AsString(KvField::NotebookUuid), QStringLiteral("uuid-of-work"));
    EXPECT_EQ(Config().AsString(KvField::NotebookTitle), QStringLiteral("Work"));
    EXPECT_EQ(Cfg().GetKvToken(), QString(130, QLatin1Char('f')));
    // The request carried the earlier token.
    EXPECT_EQ(service.LastRequest().Header("Authorization"), LongToken().toStdString());
}

// --- what goes out ------------------------------------------------------------------------

TEST_F(NetTest, ClientHeadersGoOutAndTheTokenOnlyToUserResources) {
    SignIn();
    service.Answer("POST", "/b/noauth/login", 400, "no");
    service.Answer("GET", "/b/user/notebooks/list/client", 200,
                   R"({"notebooks":[{"id":3,"name":"Work","description":")" + std::string(2000, 'w') + R"("}]})");
    QString message;
    net->Login("ann@example", "secret-1", "abcd", message);
    ScriptedRequest login = service.LastRequest();
    EXPECT_FALSE(login.HasHeader("Authorization"));
    EXPECT_EQ(login.Header("Accept"), "application/json, text/plain; q=0.9, text/html;q=0.8,");
    EXPECT_EQ(login.Header("Accept-Charset"), "utf-8, *;q=0.8");
    EXPECT_EQ(login.Header("User-Agent"), "Kivero Client/1.0");
    EXPECT_EQ(login.Header("Content-Type"), "application/x-www-form-urlencoded");

    ASSERT_EQ(net->GetNotebooks(message), KVR_SUCCESS) << message.toStdString();
    ScriptedRequest list = service.LastRequest();
    EXPECT_EQ(list.Header("Authorization"), LongToken().toStdString());  // the raw token, no scheme word
    EXPECT_EQ(list.Header("Accept"), "*/*");
    EXPECT_EQ(list.Header("Accept-Charset"), "");
    EXPECT_EQ(list.Header("Accept-Encoding"), "gzip,deflate,br");
    EXPECT_EQ(list.Header("User-Agent"), "Kivero Client/1.0");
    // The service compressed the list; the client decoded it.
    EXPECT_FALSE(net->RESTResponseNotebooks().Header("Content-Encoding").isEmpty());
    KvMemTable& notebooks = *net->FDMemTableNotebooks();
    ASSERT_EQ(notebooks.RecordCount(), 1);
    EXPECT_EQ(notebooks.ValueAt(0, KvNetField::Description).toString().size(), 2000);
}

// The list requests send Accept-Charset with no value. The scripted
// server drops empty headers when it parses them, so this looks at the
// request's bytes as they arrive.
TEST_F(NetTest, ListRequestsSendAnEmptyAcceptCharset) {
    SignIn();
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    socklen_t len = sizeof addr;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
    std::string request;
    std::thread server([&] {
        const int fd = ::accept(listener, nullptr, nullptr);
        if (fd < 0) return;
        char buffer[4096];
        while (request.find("\r\n\r\n") == std::string::npos) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            request.append(buffer, static_cast<size_t>(n));
        }
        const std::string body = R"({"data":[]})";
        const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                                   "\r\nConnection: close\r\n\r\n" + body;
        ::send(fd, answer.data(), answer.size(), 0);
        ::close(fd);
    });
    ScopedEnv env("KIVERO_SERVICE_URL", Base(ntohs(addr.sin_port)));
    QString message;
    EXPECT_EQ(net->GetComments(message), KVR_SUCCESS) << message.toStdString();
    server.join();
    ::close(listener);
    EXPECT_NE(request.find("\r\nAccept-Charset:\r\n"), std::string::npos) << request;
    EXPECT_NE(request.find("\r\nAccept: */*\r\n"), std::string::npos) << request;
}

TEST_F(NetTest, EachCallSendsOnlyItsOwnParameters) {
    SignIn();
    service.Answer("POST", "/b/user/notebooks/open", 400, "no");
    service.Answer("POST", "/b/user/notebooks", 200, R"({"id":9,"name":"n","description":"d"})");
    service.Answer("POST", "/b/user/comments/", 200, "{}");
    service.Answer("GET", "/b/user/records/synced/0", 200, R"({"counts":0})");
    QString message;
    net->OpenNotebook(5, QStringLiteral("pw & more"), message);
    const QString awkward = QStringLiteral("a&b=c d+e%20\u00e9\U0001F600");
    net->CreateNotebook(awkward, QStringLiteral("desc"), message);
    net->SendComments(QStringLiteral("hello"), message);
    net->GetSyncedFlag(message);
    const std::vector<ScriptedRequest> seen = service.Requests();
    ASSERT_EQ(seen.size(), 4u);
    const httplib::Params open{{"id", "5"}, {"password", "pw & more"}};
    const httplib::Params create{{"name", awkward.toStdString()}, {"desc", "desc"}};
    const httplib::Params comments{{"description", "hello"}};
    EXPECT_EQ(seen[0].params, open);
    EXPECT_EQ(seen[1].params, create);
    EXPECT_EQ(seen[2].params, comments);
    EXPECT_EQ(seen[3].method, "GET");
    EXPECT_TRUE(seen[3].params.empty());
}

TEST_F(NetTest, InputsTheServiceMayNotGetAreRefusedBeforeSending) {
    SignIn();
    const QString nul = QStringLiteral("abc") + QChar(0) + QStringLiteral("def");
    const QString loneSurrogate = QStringLiteral("abcdef") + QChar(0xD800);
    struct Case {
        const char* name;
        std::function<KvActionResult(TdmNet&, QString&)> call;
        QString message;  // empty: any reason
    };
    const std::vector<Case> cases = {
        {"account of 5", [](TdmNet& n, QString& m) { return n.Login("a@b.c", "secret-1", "abcd", m); },
         QStringLiteral("Invalid account length!(6-120)")},
        {"account of 121", [](TdmNet& n, QString& m) { return n.Login(QString(121, 'a'), "secret-1", "abcd", m); },
         QStringLiteral("Invalid account length!(6-120)")},
        {"password of 5", [](TdmNet& n, QString& m) { return n.Login("ann@example", "12345", "abcd", m); },
         QStringLiteral("Invalid password length!(6-60)")},
        {"password of 61", [](TdmNet& n, QString& m) { return n.Login("ann@example", QString(61, 'p'), "abcd", m); },
         QStringLiteral("Invalid password length!(6-60)")},
        {"account with NUL", [&](TdmNet& n, QString& m) { return n.Login(nul, "secret-1", "abcd", m); }, {}},
        {"captcha with a lone surrogate",
         [&](TdmNet& n, QString& m) { return n.Login("ann@example", "secret-1", loneSurrogate, m); },
         {}},
        {"empty feedback", [](TdmNet& n, QString& m) { return n.SendComments(QString(), m); },
         QStringLiteral("Input can not be empty")},
        {"blank feedback", [](TdmNet& n, QString& m) { return n.SendComments(QStringLiteral(" \n "), m); },
         QStringLiteral("Input can not be empty")},
        {"feedback with NUL", [&](TdmNet& n, QString& m) { return n.SendComments(nul, m); }, {}},
        {"notebook name with NUL", [&](TdmNet& n, QString& m) { return n.CreateNotebook(nul, "d", m); }, {}},
        {"notebook password with NUL", [&](TdmNet& n, QString& m) { return n.OpenNotebook(5, nul, m); }, {}},
        {"wechat code with NUL", [&](TdmNet& n, QString& m) { return n.LoginWechatNative(nul, m); }, {}},
        {"captcha account with NUL",
         [&](TdmNet& n, QString& m) {
             QByteArray image;
             return n.GetCaptcha(nul, image, m);
         },
         {}},
    };
    for (const Case& c : cases) {
        QString message;
        EXPECT_EQ(c.call(*net, message), KVR_INVALID_INPUT) << c.name;
        if (c.message.isEmpty())
            EXPECT_FALSE(message.isEmpty()) << c.name;
        else
            EXPECT_EQ(message, c.message) << c.name;
    }
    EXPECT_TRUE(service.Requests().empty());
    // Account and password at their bounds pass.
    EXPECT_TRUE(TdmNet::CheckAccount(QString(6, 'a')).isEmpty());
    EXPECT_TRUE(TdmNet::CheckAccount(QString(120, 'a')).isEmpty());
    EXPECT_TRUE(TdmNet::CheckPassword(QString(6, 'p')).isEmpty());
    EXPECT_TRUE(TdmNet::CheckPassword(QString(60, 'p')).isEmpty());
}

TEST_F(NetTest, WithoutAnOpenNotebookNothingIsSent) {
    net->Bind(nullptr);
    QString message;
    EXPECT_EQ(net->Login("ann@example", "secret-1", "abcd", message), KVR_INVALID_INPUT);
    EXPECT_EQ(net->GetNotebooks(message), KVR_INVALID_INPUT);
    EXPECT_EQ(net->DoSync(message), KVR_INVALID_INPUT);
    EXPECT_TRUE(service.Requests().empty());
}

// --- answers ---------------------------------------------------------------------------------

TEST_F(NetTest, ListsFillTheirTablesWithCalculatedFields) {
    SignIn();
    net->SetTeamName(QStringLiteral("The team"));
    service.Answer("GET", "/b/user/comments/", 200,
                   R"({"data":[{"id":1,"user_id":7,"type":0,"description":"Hello","created_at":86400},)"
                   R"({"id":2,"user_id":0,"type":1,"description":"Welcome","created_at":0}]})");
    service.Answer(
        "GET", "/b/user/notebooks/list/client", 200,
        R"({"notebooks":[{"id":3,"name":"Work","description":"w"},{"id":4,"name":"Home","description":""}]})");
    service.Answer("POST", "/b/user/notebooks", 200, R"({"id":9,"name":"New","description":"made"})");
    QString message;
    ASSERT_EQ(net->GetComments(message), KVR_SUCCESS) << message.toStdString();
    KvMemTable& comments = *net->FDMemTableComments();
    ASSERT_EQ(comments.RecordCount(), 2);
    EXPECT_EQ(comments.ValueAt(0, KvField::CreatedAtStr).toString(), QStringLiteral("1970-01-02 00:00:00"));  // TZ=UTC
    EXPECT_EQ(comments.ValueAt(0, KvNetField::Author).toString(), QStringLiteral("ann"));
    EXPECT_EQ(comments.ValueAt(0, KvField::ImageIndex).toInt(), 9);
    EXPECT_EQ(comments.ValueAt(1, KvNetField::Author).toString(), QStringLiteral("The team"));
    EXPECT_EQ(comments.ValueAt(1, KvField::ImageIndex).toInt(), 10);
    EXPECT_EQ(comments.ValueAt(1, KvNetField::Description).toString(), QStringLiteral("Welcome"));

    ASSERT_EQ(net->GetNotebooks(message), KVR_SUCCESS);
    KvMemTable& notebooks = *net->FDMemTableNotebooks();
    ASSERT_EQ(notebooks.RecordCount(), 2);
    EXPECT_EQ(notebooks.ValueAt(1, KvField::Name).toString(), QStringLiteral("Home"));
    EXPECT_EQ(notebooks.ValueAt(1, KvField::ImageIndex).toInt(), 8);
    ASSERT_EQ(net->CreateNotebook(QStringLiteral("New"), QStringLiteral("made"), message), KVR_SUCCESS);
    ASSERT_EQ(notebooks.RecordCount(), 3);
    EXPECT_EQ(notebooks.ValueAt(2, KvField::Id).toInt(), 9);
    EXPECT_EQ(notebooks.ValueAt(2, KvNetField::Description).toString(), QStringLiteral("made"));
}

TEST_F(NetTest, AnswersThatDoNotReadAreErrorsAndChangeNothing) {
    SignIn();
    const std::string good = R"({"data":[{"id":1,"user_id":7,"type":0,"description":"Hello","created_at":5}]})";
    service.Answer("GET", "/b/user/comments/", 200, good);
    QString message;
    ASSERT_EQ(net->GetComments(message), KVR_SUCCESS);
    auto row = [](const std::string& member) {
        std::string fields = R"("id":2,"user_id":7,"type":0,"description":"x","created_at":5)";
        return R"({"data":[{)" + (member.empty() ? fields : member) + "}]}";
    };
    struct Case {
        const char* name;
        std::string body;
    };
    const std::vector<Case> cases = {
        {"HTML", "<html><body>Bad gateway</body></html>"},
        {"empty", ""},
        {"an array", "[]"},
        {"no data", R"({"rows":[]})"},
        {"data not an array", R"({"data":{}})"},
        {"an element not an object", R"({"data":[3]})"},
        {"a missing member", row(R"("id":2,"user_id":7,"type":0,"description":"x")")},
        {"an id as text", row(R"("id":"2","user_id":7,"type":0,"description":"x","created_at":5)")},
        {"a fractional id", row(R"("id":2.5,"user_id":7,"type":0,"description":"x","created_at":5)")},
        {"an id beyond 32 bits", row(R"("id":4294967296,"user_id":7,"type":0,"description":"x","created_at":5)")},
        {"a negative time", row(R"("id":2,"user_id":7,"type":0,"description":"x","created_at":-1)")},
        {"a text with NUL", row(R"("id":2,"user_id":7,"type":0,"description":"a\u0000b","created_at":5)")},
        {"invalid UTF-8", row("\"id\":2,\"user_id\":7,\"type\":0,\"description\":\"\xC3\x28\",\"created_at\":5")},
        {"a description as a number", row(R"("id":2,"user_id":7,"type":0,"description":1,"created_at":5)")},
    };
    for (const Case& c : cases) {
        service.Answer("GET", "/b/user/comments/", 200, c.body);
        EXPECT_EQ(net->GetComments(message), KVR_SHOW_ERROR) << c.name;
        EXPECT_FALSE(message.isEmpty()) << c.name;
        ASSERT_EQ(net->FDMemTableComments()->RecordCount(), 1) << c.name;
        EXPECT_EQ(net->FDMemTableComments()->ValueAt(0, KvField::Id).toInt(), 1) << c.name;
    }
}

TEST_F(NetTest, SignInAndOpenAnswersThatDoNotReadChangeNothing) {
    SignIn();
    const QString mask = Config().AsString(KvField::Kvsession);
    const std::string ok = mask.toStdString();
    struct Case {
        const char* name;
        const char* path;
        std::string body;
    };
    const std::vector<Case> cases = {
        {"login not JSON", "/b/noauth/login", "welcome"},
        {"login without nickname", "/b/noauth/login", R"({"user_id":8})"},
        {"login user id as text", "/b/noauth/login", R"({"nickname":"bob","user_id":"8"})"},
        {"login nickname with NUL", "/b/noauth/login", R"({"nickname":"b\u0000b","user_id":8})"},
        {"open not JSON", "/b/user/notebooks/open", "<html/>"},
        {"open id as text", "/b/user/notebooks/open",
         R"({"kvsession":")" + ok + R"(","name":"Work","uuid":"u-2","id":"6"})"},
        {"open id 0", "/b/user/notebooks/open", R"({"kvsession":")" + ok + R"(","name":"Work","uuid":"u-2","id":0})"},
        {"open without uuid", "/b/user/notebooks/open", R"({"kvsession":")" + ok + R"(","name":"Work","id":6})"},
    };
    for (const Case& c : cases) {
        service.Answer("POST", c.path, 202, c.body, "application/json", {{"Authorization", std::string(140, 'z')}});
        QString message;
        const KvActionResult r = std::string(c.path) == "/b/noauth/login"
                                     ? net->Login("bob@example", "secret-2", "abcd", message)
                                     : net->OpenNotebook(6, QString(), message);
        EXPECT_EQ(r, KVR_SHOW_ERROR) << c.name;
        EXPECT_FALSE(message.isEmpty()) << c.name;
        EXPECT_EQ(Cfg().GetKvToken(), LongToken()) << c.name;
        EXPECT_EQ(Config().AsInt(KvField::UserId), 7) << c.name;
        EXPECT_EQ(Cfg().GetNotebookId(), 0) << c.name;
        EXPECT_EQ(Config().AsString(KvField::Kvsession), mask) << c.name;
    }
}

TEST_F(NetTest, ANewNotebookTheAnswerDoesNotDescribeAddsNoRow) {
    SignIn();
    for (const std::string& body : {std::string("created"), std::string(R"({"id":"9","name":"n","description":"d"})"),
                                    std::string(R"({"id":9,"description":"d"})")}) {
        service.Answer("POST", "/b/user/notebooks", 200, body);
        QString message;
        EXPECT_EQ(net->CreateNotebook(QStringLiteral("n"), QStringLiteral("d"), message), KVR_SUCCESS) << body;
        EXPECT_EQ(net->FDMemTableNotebooks()->RecordCount(), 0) << body;
    }
}

TEST_F(NetTest, OnlyAPictureOf200ReplacesTheCaptcha) {
    QByteArray image("earlier picture");
    QString message;
    service.Answer("POST", "/b/noauth/captcha", 404, "no picture", "text/plain");
    EXPECT_EQ(net->GetCaptcha(QStringLiteral("ann@example"), image, message), KVR_SUCCESS);
    EXPECT_EQ(image, QByteArray("earlier picture"));
    service.Answer("POST", "/b/noauth/captcha", 200, std::string("\x89PNG\r\n\x1a\n\0\0", 10), "image/png");
    EXPECT_EQ(net->GetCaptcha(QStringLiteral("ann@example"), image, message), KVR_SUCCESS);
    EXPECT_EQ(image, QByteArray("\x89PNG\r\n\x1a\n\0\0", 10));
    EXPECT_EQ(service.LastRequest().Param("account"), "ann@example");
}

// --- transport ---------------------------------------------------------------------------------

TEST_F(NetTest, AnUnreachableServiceEndsEveryWindowCallWithItsError) {
    SignInAndBind();
    ScopedEnv env("KIVERO_SERVICE_URL", Base(ClosedPort()));
    QByteArray image("before");
    const std::vector<std::pair<const char*, std::function<KvActionResult(TdmNet&, QString&)>>> calls = {
        {"Login", [](TdmNet& n, QString& m) { return n.Login("ann@example", "secret-1", "abcd", m); }},
        {"LoginWechatNative", [](TdmNet& n, QString& m) { return n.LoginWechatNative("code", m); }},
        {"GetCaptcha", [&](TdmNet& n, QString& m) { return n.GetCaptcha("ann@example", image, m); }},
        {"GetNotebooks", [](TdmNet& n, QString& m) { return n.GetNotebooks(m); }},
        {"OpenNotebook", [](TdmNet& n, QString& m) { return n.OpenNotebook(5, QString(), m); }},
        {"CreateNotebook", [](TdmNet& n, QString& m) { return n.CreateNotebook("n", "d", m); }},
        {"GetSyncedFlag", [](TdmNet& n, QString& m) { return n.GetSyncedFlag(m); }},
        {"SendComments", [](TdmNet& n, QString& m) { return n.SendComments("hello", m); }},
        {"GetComments", [](TdmNet& n, QString& m) { return n.GetComments(m); }},
    };
    for (const auto& [name, call] : calls) {
        QString message;
        EXPECT_EQ(call(*net, message), KVR_SHOW_ERROR) << name;
        EXPECT_TRUE(message.contains(QStringLiteral("127.0.0.1"))) << name << ": " << message.toStdString();
    }
    EXPECT_EQ(image, QByteArray("before"));
}

TEST_F(NetTest, ConnectAndReadTimeOutsEndTheCall) {
    SignIn();
    net->SetTimeoutPercent(5);  // 250 ms to connect, 250 ms of silence
    {
        FullBacklog stuck;
        ScopedEnv env("KIVERO_SERVICE_URL", Base(stuck.Port()));
        QString message;
        EXPECT_EQ(net->SendComments(QStringLiteral("hello"), message), KVR_SHOW_ERROR);
        EXPECT_TRUE(message.contains(QStringLiteral("timeout"), Qt::CaseInsensitive) ||
                    message.contains(QStringLiteral("timed out"), Qt::CaseInsensitive))
            << message.toStdString();
    }
    service.On("POST", "/b/user/comments/", [](const httplib::Request&, httplib::Response& res) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        res.set_content("{}", "application/json");
    });
    QString message;
    EXPECT_EQ(net->SendComments(QStringLiteral("hello"), message), KVR_SHOW_ERROR);
    EXPECT_TRUE(message.contains(QStringLiteral("read time-out"))) << message.toStdString();
    EXPECT_EQ(service.Requests().size(), 1u);  // it did reach the service
}

TEST_F(NetTest, PlainHttpToAnotherMachineIsRefusedWithoutSending) {
    SignIn();
    // The second address reaches this machine's service if anything is sent.
    for (const QString& base :
         {QStringLiteral("http://192.0.2.1/b"), QStringLiteral("http://[::ffff:127.0.0.1]:%1/b").arg(service.Port())}) {
        ScopedEnv env("KIVERO_SERVICE_URL", base);
        QString message;
        EXPECT_EQ(net->Login("ann@example", "secret-1", "abcd", message), KVR_SHOW_ERROR) << base.toStdString();
        EXPECT_EQ(message, KvServiceSettings::CheckServiceUrl(base + QStringLiteral("/noauth/login")));
        EXPECT_EQ(net->GetNotebooks(message), KVR_SHOW_ERROR);
    }
    EXPECT_TRUE(service.Requests().empty());
}

TEST_F(NetTest, ASelfSignedCertificateIsRefused) {
    QTemporaryDir dir;
    const QString cert = dir.filePath(QStringLiteral("cert.pem"));
    const QString key = dir.filePath(QStringLiteral("key.pem"));
    QProcess openssl;
    openssl.start(
        QStringLiteral("openssl"),
        {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
         QStringLiteral("-nodes"), QStringLiteral("-keyout"), key, QStringLiteral("-out"), cert,
         QStringLiteral("-days"), QStringLiteral("1"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
         QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1")});
    if (!openssl.waitForFinished(60000) || openssl.exitCode() != 0)
        GTEST_SKIP() << "openssl could not make a test certificate";

    httplib::SSLServer tls(cert.toStdString().c_str(), key.toStdString().c_str());
    bool reached = false;
    tls.Post(".*", [&](const httplib::Request&, httplib::Response& res) {
        reached = true;
        res.status = 202;
    });
    const int port = tls.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    std::thread thread([&] { tls.listen_after_bind(); });
    KvTestWait::Until([&] { return tls.is_running(); });

    SignIn();
    ScopedEnv env("KIVERO_SERVICE_URL", QStringLiteral("https://127.0.0.1:%1/b").arg(port));
    QString message;
    EXPECT_EQ(net->Login("ann@example", "secret-1", "abcd", message), KVR_SHOW_ERROR);
    EXPECT_TRUE(message.contains(QStringLiteral("certificate"), Qt::CaseInsensitive)) << message.toStdString();
    tls.stop();
    thread.join();
    EXPECT_FALSE(reached);
}
