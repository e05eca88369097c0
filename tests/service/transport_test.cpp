// The service's HTTP transport under clients that misbehave, through raw
// loopback sockets against the real server: slow and idle connections are
// closed at their deadlines while other clients are answered, bodies over
// their limit are refused by the head alone, header floods are refused,
// connections over the per-address cap are closed, and a forged log line
// cannot be written. Deadlines are set to a second so that nothing waits
// long; each wait ends as soon as what it waits for happens.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <vector>

#include "service_fixture.h"

namespace {

using namespace std::chrono_literals;

// One raw connection, optionally from another loopback source address.
class Raw {
public:
    explicit Raw(int port, const char* source = "127.0.0.1") {
        _fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in from{};
        from.sin_family = AF_INET;
        inet_pton(AF_INET, source, &from.sin_addr);
        bind(_fd, reinterpret_cast<sockaddr*>(&from), sizeof from);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<uint16_t>(port));
        inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
        _connected = connect(_fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
    }
    ~Raw() { close(_fd); }
    Raw(const Raw&) = delete;

    bool Connected() const { return _connected; }
    bool Send(const std::string& bytes) {
        return ::send(_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }
    // What arrives within timeout; closed: the peer closed (or reset) the
    // connection.
    std::string Read(std::chrono::milliseconds timeout, bool& closed) {
        std::string got;
        closed = false;
        const auto end = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0) return got;
            pollfd p{_fd, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return got;
            char buf[4096];
            const ssize_t n = recv(_fd, buf, sizeof buf, 0);
            if (n <= 0) {
                closed = true;
                return got;
            }
            got.append(buf, static_cast<size_t>(n));
        }
    }
    // The whole answer of a connection the service closes after it.
    std::string ReadToClose() {
        bool closed = false;
        return Read(20s, closed);
    }
    // Reads until the service closes the connection, with nothing to read
    // before it; false if it stays open for 20 s.
    bool ClosedWithoutAnswer(std::string& got) {
        bool closed = false;
        got = Read(20s, closed);
        return closed && got.empty();
    }

private:
    int _fd = -1;
    bool _connected = false;
};

int StatusOf(const std::string& answer) {
    return answer.rfind("HTTP/1.1 ", 0) == 0 ? std::atoi(answer.c_str() + 9) : -1;
}

KvsSettings ShortDeadlines() {
    KvsSettings s;
    s.headTimeout = 1;
    s.idleTimeout = 1;
    s.minBodyRate = 1024;
    s.maxBody = 64 * 1024;
    return s;
}

const std::string kPage = "GET /b/pages/wxapp.html HTTP/1.1\r\nHost: x\r\n\r\n";

// Connections that never finish their request: each is closed without an
// answer once its deadline passes, however it trickles, and an ordinary
// request is answered at once meanwhile.
TEST(Transport, SlowAndIdleConnectionsAreClosedAtTheirDeadlines) {
    TestService svc(ShortDeadlines());
    struct Case {
        const char* name;
        std::string first;   // sent at once
        std::string trickle;  // then sent again every 200 ms
    };
    const std::vector<Case> cases = {
        {"idle", "", ""},
        {"head line by line", "GET /b/pages/ HTTP/1.1\r\n", "X-Slow: a\r\n"},
        {"head byte by byte", "G", "E"},
        {"body byte by byte",
         "POST /b/user/records/sync HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
         "Content-Length: 60000\r\n\r\n{",
         "         "},
        {"chunked body", "POST /b/user/records/sync HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n",
         "1\r\n \r\n"},
        {"idle after an answer", kPage, ""},
    };
    std::vector<std::unique_ptr<Raw>> slow;
    for (const Case& c : cases) {
        slow.push_back(std::make_unique<Raw>(svc.Port()));
        ASSERT_TRUE(slow.back()->Connected()) << c.name;
        if (!c.first.empty()) ASSERT_TRUE(slow.back()->Send(c.first)) << c.name;
    }
    // Meanwhile an ordinary client is answered.
    EXPECT_EQ(svc.Client().Get("/b/pages/wxapp.html")->status, 200);

    std::vector<bool> closed(cases.size(), false);
    const auto giveUp = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < giveUp &&
           std::find(closed.begin(), closed.end(), false) != closed.end()) {
        for (size_t i = 0; i < cases.size(); ++i) {
            if (closed[i]) continue;
            bool gone = false;
            const std::string got = slow[i]->Read(200ms, gone);
            if (cases[i].first == kPage) EXPECT_TRUE(got.empty() || StatusOf(got) == 200) << cases[i].name;
            else EXPECT_EQ(got, "") << cases[i].name;  // no answer to a request that never arrived
            closed[i] = gone || (!cases[i].trickle.empty() && !slow[i]->Send(cases[i].trickle));
        }
    }
    for (size_t i = 0; i < cases.size(); ++i) EXPECT_TRUE(closed[i]) << cases[i].name << " stayed open";
    EXPECT_TRUE(KvTestWait::Until([&] { return svc.Server().OpenConnections() == 0; }, 20000));
}

// A body over its resource's limit is refused by its Content-Length before
// a byte of it is sent; a chunked one as soon as it grows past the limit.
TEST(Transport, BodiesOverTheirLimitAreRefusedByTheHead) {
    TestService svc(ShortDeadlines());
    struct Case {
        const char* name;
        std::string request;
        int status;
    };
    const auto post = [](const std::string& path, size_t length) {
        return "POST " + path + " HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n" +
               "Content-Length: " + std::to_string(length) + "\r\n\r\n";
    };
    const std::vector<Case> cases = {
        {"report form", post("/b/noauth/client", 8193), 413},
        {"sign-in form", post("/b/noauth/login", 1u << 30), 413},
        {"sync document", post("/b/user/records/sync", 64 * 1024 + 1), 413},
        {"unknown resource", post("/b/nothing", 100000), 413},
        {"length past 64 bits",
         "POST /b/noauth/client HTTP/1.1\r\nHost: x\r\nContent-Length: 99999999999999999999999\r\n\r\n", 400},
        {"chunked past the limit",
         "POST /b/noauth/client HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n2001\r\n" +
             std::string(0x2001, 'a') + "\r\n0\r\n\r\n",
         413},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Raw raw(svc.Port());
        ASSERT_TRUE(raw.Send(c.request));
        const std::string answer = raw.ReadToClose();
        EXPECT_EQ(StatusOf(answer), c.status) << answer;
        if (c.status == 413) EXPECT_NE(answer.find("The request is too large."), std::string::npos);
    }

    // Within its limits a form is taken: a feedback message of 4,000
    // characters of three UTF-8 bytes each, percent-encoded (36,000 bytes).
    svc.AddUser("ann@example.org", "Ann", "pw-pw-pw");
    const std::string token = svc.Login("ann@example.org", "pw-pw-pw");
    std::string longText;
    for (int i = 0; i < 4000; ++i) longText += "\xe4\xb8\xad";
    auto res = svc.Client().Post("/b/user/comments/", {{"Authorization", token}},
                                 httplib::Params{{"description", longText}});
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200) << res->body;
}

// Heads too large or with too many lines get 431 and the connection closes.
TEST(Transport, HeaderFloodsAreRefused) {
    TestService svc;
    std::string many = "GET /b/pages/ HTTP/1.1\r\nHost: x\r\n";
    for (int i = 0; i < 101; ++i) many += "X-" + std::to_string(i) + ": a\r\n";
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"101 lines", many + "\r\n"},
        {"one 17 KiB line", "GET /b/pages/ HTTP/1.1\r\nX-Big: " + std::string(17 * 1024, 'a') + "\r\n\r\n"},
        {"endless head", "GET /b/pages/ HTTP/1.1\r\n" + std::string(64 * 1024, 'a')},
    };
    for (const auto& [name, request] : cases) {
        SCOPED_TRACE(name);
        Raw raw(svc.Port());
        raw.Send(request);
        EXPECT_EQ(StatusOf(raw.ReadToClose()), 431);
    }
    Raw malformed(svc.Port());
    ASSERT_TRUE(malformed.Send("GET /b/pages/ HTTP/1.1\r\nNo colon here\r\n\r\n"));
    EXPECT_EQ(StatusOf(malformed.ReadToClose()), 400);
}

// Kept-alive requests on one connection: pipelined ones are answered in
// order, and a client that asks "100-continue" is told to go on.
TEST(Transport, KeptAliveAndPipelinedRequestsAreAnsweredInOrder) {
    TestService svc;
    Raw raw(svc.Port());
    ASSERT_TRUE(raw.Send(kPage + "GET /b/nothing HTTP/1.1\r\nHost: x\r\n\r\n" + kPage));
    bool closed = false;
    std::string got;
    ASSERT_TRUE(KvTestWait::Until([&] {
        got += raw.Read(50ms, closed);
        return got.find("No such resource.") != std::string::npos && got.rfind("HTTP/1.1 200") > got.find("404");
    }, 20000)) << got;
    EXPECT_EQ(StatusOf(got), 200);
    EXPECT_FALSE(closed);

    Raw asks(svc.Port());
    ASSERT_TRUE(asks.Send("POST /b/noauth/client HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\n"
                          "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 7\r\n\r\n"));
    got.clear();
    ASSERT_TRUE(KvTestWait::Until([&] { return (got += asks.Read(50ms, closed)).find("\r\n\r\n") != std::string::npos; },
                                  20000));
    EXPECT_EQ(StatusOf(got), 100);
    ASSERT_TRUE(asks.Send("uuid=ab"));
    got.clear();
    ASSERT_TRUE(KvTestWait::Until([&] { return (got += asks.Read(50ms, closed)).find("\r\n\r\n") != std::string::npos; },
                                  20000));
    EXPECT_EQ(StatusOf(got), 200) << got;
}

// Connections beyond the per-address cap are closed as they come, while
// another address is still served.
TEST(Transport, ConnectionsOverThePerAddressCapAreClosed) {
    KvsSettings s;
    s.maxConnectionsPerAddress = 4;
    TestService svc(s);
    std::vector<std::unique_ptr<Raw>> held;
    for (int i = 0; i < 4; ++i) {
        held.push_back(std::make_unique<Raw>(svc.Port(), "127.0.0.2"));
        ASSERT_TRUE(held.back()->Connected());
    }
    ASSERT_TRUE(KvTestWait::Until([&] { return svc.Server().OpenConnections() >= 4; }, 20000));
    Raw over(svc.Port(), "127.0.0.2");
    over.Send(kPage);
    std::string got;
    EXPECT_TRUE(over.ClosedWithoutAnswer(got)) << got;
    EXPECT_EQ(svc.Client().Get("/b/pages/wxapp.html")->status, 200);
    // The held ones are served as usual.
    ASSERT_TRUE(held[0]->Send(kPage));
    bool closed = false;
    ASSERT_TRUE(KvTestWait::Until([&] { return (got += held[0]->Read(50ms, closed)).find("\r\n\r\n") != std::string::npos; },
                                  20000));
    EXPECT_EQ(StatusOf(got), 200);
}

// Every logged text from outside is escaped: a path carrying a line break
// and a terminal escape makes one line, with both shown as "\x0a", "\x1b".
TEST(Transport, ALogLineCannotBeForged) {
    TestService svc;
    testing::internal::CaptureStderr();
    KvsLog::SetQuiet(false);
    Raw raw(svc.Port());
    raw.Send("GET /b/%0A2026-01-01%2000:00:00%20user%201%20signed%20in%1b[2J%5c HTTP/1.1\r\nHost: x\r\n\r\n");
    std::string got;
    bool closed = false;
    KvTestWait::Until([&] { return (got += raw.Read(50ms, closed)).find("No such resource.") != std::string::npos; }, 20000);
    KvsLog::SetQuiet(true);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    EXPECT_EQ(log.find('\x1b'), std::string::npos);
    EXPECT_NE(log.find("GET /b/\\x0a2026-01-01 00:00:00 user 1 signed in\\x1b[2J\\\\ 404\n"), std::string::npos) << log;
}

}  // namespace
