// A call made from a window's thread: the transfer runs elsewhere while the
// thread turns a local event loop, so timers fire and widgets paint, but no
// click reaches a widget, not during the call and not after it. A silent
// service and a stopped one end in the transport's message, and the module
// is usable again. What runs during the wait cannot mix with the call: a
// second call is refused, and an answer for a notebook that was let go
// meanwhile is not applied.
//
// A plain widget stands in for the window; the process is a GUI
// application on the offscreen platform.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <functional>

#include "net_fixture.h"
#include "test_wait.h"

namespace {

// A loopback port that accepts connections (the kernel completes them) and
// never answers.
class SilentPort {
public:
    SilentPort() {
        _fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(_fd, 8);
        socklen_t len = sizeof addr;
        ::getsockname(_fd, reinterpret_cast<sockaddr*>(&addr), &len);
        _port = ntohs(addr.sin_port);
    }
    ~SilentPort() { ::close(_fd); }
    SilentPort(const SilentPort&) = delete;
    SilentPort& operator=(const SilentPort&) = delete;
    int Port() const { return _port; }

private:
    int _fd = -1;
    int _port = 0;
};

// A loopback port nobody listens on: bound once, then let go.
int StoppedPort() {
    SilentPort once;
    return once.Port();
}

QString Base(int port) { return QStringLiteral("http://127.0.0.1:%1/b").arg(port); }

// Counts what reaches it.
class Probe : public QWidget {
public:
    int paints = 0;
    int presses = 0;
    int releases = 0;

protected:
    void paintEvent(QPaintEvent*) override { ++paints; }
    void mousePressEvent(QMouseEvent*) override { ++presses; }
    void mouseReleaseEvent(QMouseEvent*) override { ++releases; }
};

void PostClick(QWidget* target) {
    const QPointF at(10, 10);
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease})
        QCoreApplication::postEvent(
            target, new QMouseEvent(type, at, target->mapToGlobal(at), Qt::LeftButton,
                                    type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier));
}

class NetWaitTest : public NetTest {
protected:
    void SetUp() override {
        // The application must be a GUI one before the fixture makes a plain one.
        static int argc = 1;
        static char name[] = "net_wait_tests";
        static char* argv[] = {name, nullptr};
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        if (!QCoreApplication::instance()) new QApplication(argc, argv);
        NetTest::SetUp();
        probe = std::make_unique<Probe>();
        probe->resize(200, 100);
        probe->show();
        KvTestWait::Until([&] {
            QCoreApplication::processEvents();
            return probe->paints > 0;
        });
    }
    void TearDown() override {
        probe.reset();
        NetTest::TearDown();
    }

    // Runs call with a timer ticking on this thread; on each tick the probe
    // is asked to repaint, and onTick (when set) runs. Counts are taken as
    // the call returns, before anything else runs.
    struct During {
        int ticks = 0;
        int paints = 0;
        int presses = 0;
        int releases = 0;
    };
    During Watch(const std::function<void()>& call, const std::function<void(int)>& onTick = {}) {
        During seen;
        QTimer timer;
        timer.setInterval(5);
        QObject::connect(&timer, &QTimer::timeout, [&] {
            ++seen.ticks;
            probe->update();
            if (onTick) onTick(seen.ticks);
        });
        const int paintsBefore = probe->paints;
        timer.start();
        call();
        timer.stop();
        seen.paints = probe->paints - paintsBefore;
        seen.presses = probe->presses;
        seen.releases = probe->releases;
        return seen;
    }

    std::unique_ptr<Probe> probe;
};

}  // namespace

TEST_F(NetWaitTest, ASilentOrStoppedServiceEndsInTheTransportsMessageWhileTheWindowLives) {
    SignInAndBind();
    net->SetTimeoutPercent(10);  // 500 ms to connect, 500 ms of silence
    SilentPort silent;
    struct Case {
        const char* name;
        int port;
        // The call lasts until a time-out: the loop turns meanwhile.
        bool lasts;
    };
    for (const Case& c : {Case{"silent", silent.Port(), true}, Case{"stopped", StoppedPort(), false}}) {
        ScopedEnv env("KIVERO_SERVICE_URL", Base(c.port));
        QString message;
        KvActionResult r = KVR_SUCCESS;
        const During seen = Watch([&] { r = net->GetNotebooks(message); },
                                  [&](int tick) {
                                      if (tick == 1) PostClick(probe.get());
                                  });
        EXPECT_EQ(r, KVR_SHOW_ERROR) << c.name;
        // The transport's own words, as the call's error.
        EXPECT_FALSE(message.isEmpty()) << c.name;
        EXPECT_EQ(message, net->RESTResponseNotebooks().error) << c.name;
        if (c.lasts) {
            EXPECT_TRUE(message.contains(QStringLiteral("read time-out"))) << message.toStdString();
            EXPECT_GT(seen.ticks, 1) << c.name;
            EXPECT_GT(seen.paints, 0) << c.name;
        }
        EXPECT_EQ(seen.presses + seen.releases, 0) << c.name;
        // The click held back during the call does not act after it either.
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
        EXPECT_EQ(probe->presses + probe->releases, 0) << c.name;
    }

    // Usable again: the next call reaches the service and succeeds, and a
    // click after the calls reaches the widget.
    service.Answer("GET", "/b/user/notebooks/list/client", 200,
                   R"({"notebooks":[{"id":5,"name":"Work",)"
                   R"("description":"d"}]})");
    QString message;
    EXPECT_EQ(net->GetNotebooks(message), KVR_SUCCESS) << message.toStdString();
    EXPECT_EQ(net->FDMemTableNotebooks()->RecordCount(), 1);
    PostClick(probe.get());
    QCoreApplication::processEvents();
    EXPECT_EQ(probe->presses, 1);
    EXPECT_EQ(probe->releases, 1);
}

TEST_F(NetWaitTest, WhatRunsDuringTheWaitCannotMixWithTheCall) {
    qint64 id = 0;
    ASSERT_EQ(book->AddRecord(id, QStringLiteral("Plan"), QString()), KVR_SUCCESS);
    SignInAndBind();
    // The service holds its answer until the test lets it go.
    std::atomic<bool> release{false};
    service.On("POST", "/b/user/records/sync", [&](const httplib::Request&, httplib::Response& res) {
        KvTestWait::Until([&] { return release.load(); });
        res.set_content(R"({"is_writeable":true,"synced_at":1700000000,"server_deletes":"",)"
                        R"("conflict_records":"","server_updates":[],"synced_client_records":")" +
                            std::to_string(id) + R"(-900"})",
                        "application/json");
    });
    KvActionResult second = KVR_SUCCESS;
    QString secondMessage;
    QString message;
    KvActionResult r = KVR_SUCCESS;
    Watch([&] { r = net->DoSync(message); },
          [&](int tick) {
              if (tick != 1) return;
              // Only once the sync's request has arrived.
              KvTestWait::Until([&] { return !service.Requests().empty(); });
              second = net->GetComments(secondMessage);
              net->Bind(nullptr);  // the notebook is let go, as a lock would
              release = true;
          });
    EXPECT_EQ(second, KVR_SHOW_ERROR);
    EXPECT_TRUE(secondMessage.contains(QStringLiteral("still running"))) << secondMessage.toStdString();
    EXPECT_EQ(r, KVR_SHOW_ERROR);
    EXPECT_TRUE(message.contains(QStringLiteral("closed or changed"))) << message.toStdString();
    // Nothing of the answer reached the file: the record is still unsent.
    EXPECT_EQ(book->Sql().execAndGet("SELECT COUNT(*) FROM records WHERE synced=0 AND sid=0").getInt64(), 1);
    EXPECT_EQ(net->LastSyncSummary().sent, 0);

    // Bound again, the same sync goes through and says what it did.
    net->Bind(&book->Db());
    EXPECT_EQ(net->DoSync(message), KVR_SUCCESS) << message.toStdString();
    EXPECT_EQ(net->LastSyncSummary().sent, 1);
    EXPECT_EQ(book->Sql().execAndGet("SELECT sid FROM records WHERE id=" + std::to_string(id)).getInt64(), 900);
}
