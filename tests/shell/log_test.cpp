// The log: silent by default, whole lines under concurrency when a sink is
// turned on, and no secret in any line the shell writes.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QList>
#include <thread>
#include <vector>

#include "shell/KvAppConfig.h"
#include "shell/KvCrossPlatform.h"
#include "shell/KvEncryptApi.h"
#include "shell/KvLog.h"
#include "test_home.h"

namespace {

// Points file descriptor 2 at a file for the lifetime of the object.
class CapturedStderr {
public:
    explicit CapturedStderr(const QString& path) : _saved(::dup(STDERR_FILENO)) {
        const int fd = ::open(path.toUtf8().constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, STDERR_FILENO);
        ::close(fd);
    }
    ~CapturedStderr() {
        ::dup2(_saved, STDERR_FILENO);
        ::close(_saved);
    }

private:
    int _saved;
};

class LogTest : public ::testing::Test {
protected:
    void TearDown() override {
        qunsetenv("KIVERO_LOG");
        KvLog::Init();
    }
    QString LogFile() const { return home.Path() + QStringLiteral("/kivero.log"); }
    TestHome home;
};

TEST_F(LogTest, DefaultSinkDiscardsEverything) {
    const QString captured = home.Path() + QStringLiteral("/stderr.txt");
    {
        CapturedStderr capture(captured);
        qunsetenv("KIVERO_LOG");
        KvLog::Init();
        KvLog::Log(QStringLiteral("discarded line"));
        KvLog::Log(QString());
    }
    EXPECT_TRUE(TestHome::ReadAll(captured).isEmpty());
    EXPECT_EQ(QDir(home.Path()).entryList(QDir::Files | QDir::Hidden).size(), 1);  // just the capture file
}

TEST_F(LogTest, StderrSinkWritesLinesUnchanged) {
    const QString captured = home.Path() + QStringLiteral("/stderr.txt");
    {
        CapturedStderr capture(captured);
        qputenv("KIVERO_LOG", "stderr");
        KvLog::Init();
        KvLog::Log(QStringLiteral("Open notebook: 笔记.kvdbx"));
        KvLog::Log(QString());
        KvLog::Log(QStringLiteral("two\nlines\r\nbecome one"));
        qunsetenv("KIVERO_LOG");
        KvLog::Init();
    }
    EXPECT_EQ(TestHome::ReadAll(captured),
              QStringLiteral("Open notebook: 笔记.kvdbx\n\ntwo lines  become one\n").toUtf8());
}

TEST_F(LogTest, ConcurrentLinesStayWhole) {
    qputenv("KIVERO_LOG", LogFile().toUtf8());
    KvLog::Init();
    constexpr int kThreads = 6;
    constexpr int kLines = 400;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            // Long lines, well beyond what a pipe or a stdio buffer writes at once.
            const QString fill(5000 + 97 * t, QChar(u'a' + t));
            for (int i = 0; i < kLines; ++i) KvLog::Log(QStringLiteral("T%1 #%2 ").arg(t).arg(i) + fill);
        });
    for (std::thread& t : threads) t.join();

    const QList<QByteArray> lines = TestHome::ReadAll(LogFile()).split('\n');
    ASSERT_EQ(lines.size(), kThreads * kLines + 1);  // the last element is after the final newline
    EXPECT_TRUE(lines.last().isEmpty());
    std::vector<int> next(kThreads, 0);
    for (qsizetype n = 0; n + 1 < lines.size(); ++n) {
        const QByteArray& line = lines[n];
        ASSERT_TRUE(line.startsWith('T')) << n;
        const int t = line.at(1) - '0';
        ASSERT_TRUE(t >= 0 && t < kThreads) << n;
        const QByteArray head = "T" + QByteArray::number(t) + " #" + QByteArray::number(next[t]) + " ";
        ASSERT_TRUE(line.startsWith(head)) << n;  // each thread's lines in its own order
        ASSERT_EQ(line.mid(head.size()), QByteArray(5000 + 97 * t, char('a' + t))) << n;
        ++next[t];
    }
}

TEST_F(LogTest, NoSecretReachesTheLog) {
    // Everything the shell does with secrets, including its failure paths,
    // with the sink on; then the log must not hold any of them.
    qputenv("KIVERO_LOG", LogFile().toUtf8());
    KvLog::Init();
    const QString password = QStringLiteral("Pa55-word!for-the-log-test");
    const QString document = QStringLiteral("private document text 7f3e");
    const QString title = QStringLiteral("private title 91ab");

    EXPECT_FALSE(KvEncrypt::Load(QStringLiteral("/nonexistent/libkvencrypt.so")));
    ASSERT_TRUE(KvEncrypt::Load());
    const QString mask = KvEncrypt::CreatePasswordMask(password);
    EXPECT_TRUE(KvEncrypt::CheckPasswordWithMask(password, mask));
    const QString keyMask = KvEncrypt::CreateClientRecordKeyMask();
    const QString key = KvEncrypt::GetClientRecordKeyFromMask(keyMask);
    const QString content = KvEncrypt::EncodeRecordContent(document, key, true, true);
    EXPECT_EQ(KvEncrypt::EncodeRecordContent(content, key, false, true), document);
    EXPECT_TRUE(KvEncrypt::EncodeRecordContent(content, QStringLiteral("wrong key"), false, true).isEmpty());
    const QString titleCode = KvEncrypt::EncodeRecordTitle(title, key, true);
    KvEncrypt::GetTitleEx2(titleCode, key);
    const QString deviceId = KvCrossPlatform::GetDeviceId();
    const QString machineId = KvEncrypt::GetMachineId();
    KvCrossPlatform::OpenUrl(QStringLiteral("https://example.com/?token=") + key);
    TKvAppConfig::SetVisitFlag();
    qputenv("HOME", QByteArray("/nonexistent/home"));
    KvCrossPlatform::GetDeviceId();  // a failure path that does log

    const QByteArray log = TestHome::ReadAll(LogFile());
    EXPECT_FALSE(log.isEmpty());  // the sink was really on
    for (const QString& secret :
         {password, mask, keyMask, key, document, content, title, titleCode, deviceId, machineId})
        EXPECT_FALSE(log.contains(secret.toUtf8())) << secret.toStdString();
}

}  // namespace
