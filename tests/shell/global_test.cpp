// The data folder, the text helpers and OpenUrl. Times are checked in UTC
// (the test runner sets TZ=UTC).

#include <gtest/gtest.h>

#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>
#include <vector>

#include "shell/KvCrossPlatform.h"
#include "shell/KvGlobal.h"
#include "test_home.h"
#include "test_wait.h"

namespace {

TEST(KvGlobalText, NormalizeUrl) {
    const struct {
        QString in, out;
    } cases[] = {
        {QStringLiteral("  example.com/path \t\n"), QStringLiteral("http://example.com/path")},
        {QStringLiteral("https://example.com"), QStringLiteral("https://example.com")},
        {QStringLiteral("http://example.com"), QStringLiteral("http://example.com")},
        {QStringLiteral("https:/odd"), QStringLiteral("https:/odd")},
        {QStringLiteral("HTTPS://EXAMPLE.COM"), QStringLiteral("http://HTTPS://EXAMPLE.COM")},
        {QStringLiteral("ftp://files.example.com"), QStringLiteral("http://ftp://files.example.com")},
        {QStringLiteral("http:/"), QStringLiteral("http://http:/")},
        {QStringLiteral("\x01\x1f x \x7f"), QStringLiteral("http://x \x7f")},
        {QString(), QString()},
        {QStringLiteral(" \t\r\n "), QString()},
    };
    for (const auto& c : cases) EXPECT_EQ(KvGlobal::NormalizeUrl(c.in), c.out) << c.in.toStdString();
}

TEST(KvGlobalText, ExtractFileTitle) {
    // Only the final extension of the last path part is removed, and a dot in a folder name does
    // not count. A trailing slash, or a name whose only dot is its first character, gives an empty
    // title.
    const struct {
        QString in, out;
    } cases[] = {
        {QStringLiteral("/home/u/Documents/kivero/notes.kvdbx"), QStringLiteral("notes")},
        {QStringLiteral("/a/b/archive.2024.kvdbx"), QStringLiteral("archive.2024")},
        {QStringLiteral("/a/b/noextension"), QStringLiteral("noextension")},
        {QStringLiteral("plain.kvdbx"), QStringLiteral("plain")},
        {QStringLiteral("/a.dir/file"), QStringLiteral("file")},
        {QStringLiteral("/a/b/"), QString()},
        {QStringLiteral("/a/.hidden"), QString()},
        {QStringLiteral("/笔记/我的 笔记.kvdbx"), QStringLiteral("我的 笔记")},
    };
    for (const auto& c : cases) EXPECT_EQ(KvGlobal::ExtractFileTitle(c.in), c.out) << c.in.toStdString();
}

TEST(KvGlobalText, FormatUnixTimeInUtc) {
    // The expected texts below are in UTC, so under any other zone the test stops here instead of
    // failing every case.
    ASSERT_EQ(qgetenv("TZ"), QByteArray("UTC")) << "run with TZ=UTC";
    // 2147483648 is one past the largest signed 32-bit value and 4294967295 is the largest
    // quint32, so both cases check that the seconds are read as unsigned.
    const struct {
        quint32 seconds;
        const char* text;
    } cases[] = {
        {0u, "1970-01-01 00:00:00"},          {59u, "1970-01-01 00:00:59"},
        {951782400u, "2000-02-29 00:00:00"},  {1700000000u, "2023-11-14 22:13:20"},
        {2147483648u, "2038-01-19 03:14:08"}, {4294967295u, "2106-02-07 06:28:15"},
    };
    for (const auto& c : cases) EXPECT_EQ(KvGlobal::FormatUnixTime(c.seconds), QLatin1String(c.text)) << c.seconds;
}

TEST(KvGlobalText, FormatUnixTimeUsesTheLocalZone) {
    // A POSIX zone text needs no time-zone database: eight hours east of UTC.
    const QByteArray saved = qgetenv("TZ");
    qputenv("TZ", "CST-8");
    EXPECT_EQ(KvGlobal::FormatUnixTime(0), QStringLiteral("1970-01-01 08:00:00"));
    // 1700000000 is 22:13:20 UTC on the 14th; eight hours later gives 06:13:20 on the next day.
    EXPECT_EQ(KvGlobal::FormatUnixTime(1700000000u), QStringLiteral("2023-11-15 06:13:20"));
    qputenv("TZ", saved);
}

// The text as the system formats it, one call each: what FormatUnixTime
// must give, whatever it remembers between calls.
QString SystemText(quint32 seconds) {
    // Each call converts from scratch through QDateTime, so it carries no state over from the
    // previous zone.
    return QDateTime::fromSecsSinceEpoch(static_cast<qint64>(seconds))
        .toLocalTime()
        .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

TEST(KvGlobalText, FormatUnixTimeMatchesTheSystemInEveryZone) {
    const QByteArray saved = qgetenv("TZ");
    // Every second around a few transitions (Berlin's DST start and end in
    // 2021, Lord Howe's half-hour change at 15:00 UTC, an historical change
    // in Kathmandu at a quarter past), then times spread over the whole range
    // in an order that jumps between stretches.
    const quint32 around[] = {1616893200u, 1635642000u, 1617544800u, 504901800u, 0u, 4294960000u};
    // A xorshift sequence from a fixed start, so the same 4000 times come up on every run and a
    // failure can be repeated.
    std::vector<quint32> spread;
    quint64 x = 88172645463325252ull;
    for (int i = 0; i < 4000; ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        spread.push_back(static_cast<quint32>(x));
    }
    spread.push_back(4294967295u);
    // Nowhere/Invented names no zone, so whatever the system falls back to, FormatUnixTime must
    // fall back the same way.
    for (const char* tz : {"UTC", "Europe/Berlin", "Asia/Shanghai", "America/New_York", "Australia/Lord_Howe",
                           "Asia/Kathmandu", "CST-8", "EST5EDT,M3.2.0,M11.1.0", "Nowhere/Invented"}) {
        // TZ changes between zones while the program runs, so FormatUnixTime has to follow the new
        // zone rather than one it saw before.
        qputenv("TZ", tz);
        int wrong = 0;
        const auto check = [&](quint32 s) {
            const QString want = SystemText(s);
            const QString got = KvGlobal::FormatUnixTime(s);
            // Only the first three mismatches per zone are printed, but wrong still counts all of
            // them for the check after the loops.
            if (got != want && wrong++ < 3)
                ADD_FAILURE() << tz << " " << s << ": " << got.toStdString() << " vs " << want.toStdString();
        };
        // Each point is checked over 7201 seconds. The 64-bit counter lets 0 minus 3600 go
        // negative; those seconds are skipped, so only 3601 are checked around 0.
        for (const quint32 at : around)
            for (qint64 s = static_cast<qint64>(at) - 3600; s <= static_cast<qint64>(at) + 3600; ++s)
                if (s >= 0 && s <= 4294967295ll) check(static_cast<quint32>(s));
        for (const quint32 s : spread) check(s);
        EXPECT_EQ(wrong, 0) << tz;
    }
    qputenv("TZ", saved);
}

TEST(KvGlobalText, NewGuidString) {
    const QRegularExpression form(
        QStringLiteral("^\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}$"));
    const QString a = KvGlobal::NewGuidString();
    const QString b = KvGlobal::NewGuidString();
    EXPECT_TRUE(form.match(a).hasMatch()) << a.toStdString();
    // 38 is 32 hex digits, four hyphens and two braces.
    EXPECT_EQ(a.size(), 38);
    EXPECT_NE(a, b);
    EXPECT_EQ(a.at(15), QLatin1Char('1'));  // version digit of a time-based GUID
}

TEST(KvGlobalFolder, DataFolderIsCreatedOnceBelowDocuments) {
    TestHome home;
    // The folder must not exist yet, so the next call is what creates it.
    ASSERT_FALSE(QFileInfo::exists(home.DataDir()));
    EXPECT_EQ(KvGlobal::AppDataDir(), home.DataDir());
    EXPECT_TRUE(QFileInfo(home.DataDir()).isDir());
    EXPECT_EQ(KvGlobal::AppDataDir(), home.DataDir());
    EXPECT_EQ(KvGlobal::AppDataFile(QStringLiteral("x.ini")), home.DataDir() + QStringLiteral("/x.ini"));
    EXPECT_EQ(KvGlobal::DefaultNotebookPath(), home.DataDir() + QStringLiteral("/default.kvdbx"));
}

// A stand-in for the desktop launcher: records how many arguments it got and
// the first one, then renames its record into place so the test never reads
// it half-written.
class OpenUrlTest : public ::testing::Test {
protected:
    void SetUp() override {
        _oldPath = qgetenv("PATH");
        // The script is named xdg-open and placed first on PATH, so OpenUrl finds it before any
        // launcher of the system.
        const QString launcher = _bin.path() + QStringLiteral("/xdg-open");
        ASSERT_TRUE(TestHome::WriteAll(launcher,
                                       "#!/bin/sh\n"
                                       "out=\"$KV_FAKE_LAUNCHER_OUT\"\n"
                                       "{ printf '%s\\n' \"$#\"; printf '%s' \"$1\"; } > \"$out.part\"\n"
                                       "mv \"$out.part\" \"$out\"\n"));
        QFile::setPermissions(launcher, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("PATH", (_bin.path() + QLatin1Char(':')).toUtf8() + _oldPath);
        qputenv("KV_FAKE_LAUNCHER_OUT", Record().toUtf8());
    }
    void TearDown() override {
        qputenv("PATH", _oldPath);
        qunsetenv("KV_FAKE_LAUNCHER_OUT");
    }

    QString Record() const { return _bin.path() + QStringLiteral("/launched.txt"); }

    // Waits for the launcher's record; the launcher runs detached.
    QByteArray WaitForRecord() {
        QElapsedTimer timer;
        timer.start();
        while (!QFileInfo::exists(Record()) && timer.elapsed() < KvTestWait::kPatienceMs) QThread::msleep(10);
        const QByteArray bytes = TestHome::ReadAll(Record());
        // Removed so that the next case waits for its own record instead of reading this one.
        QFile::remove(Record());
        return bytes;
    }

    QTemporaryDir _bin;
    QByteArray _oldPath;
};

TEST_F(OpenUrlTest, TextReachesTheLauncherAsExactlyOneArgument) {
    const QString canary = _bin.path() + QStringLiteral("/pwned");
    // Quotes, ampersands, $() and backtick command substitution, semicolons, pipes, blanks at both
    // ends and non-ASCII text must each arrive byte for byte as one argument.
    const QString cases[] = {
        QStringLiteral("https://example.com/?q=a b&c=\"d\"&e='f'"),
        QStringLiteral("http://x/$(touch ") + canary + QStringLiteral(")"),
        QStringLiteral("http://x/`touch ") + canary + QStringLiteral("`; touch ") + canary +
            QStringLiteral(" | cat > ") + canary,
        QStringLiteral("/home/u/My Files/it's \"quoted\" & *.kvdbx"),
        QStringLiteral("  leading and trailing blanks  "),
        QStringLiteral("http://例え.jp/パス?x=1#frag"),
    };
    for (const QString& text : cases) {
        SCOPED_TRACE(text.toStdString());
        KvCrossPlatform::OpenUrl(text);
        // "1\n" is the argument count the script wrote; the text must follow it unchanged, with no
        // trimming.
        EXPECT_EQ(WaitForRecord(), QByteArray("1\n") + text.toUtf8());
    }
    // Several cases try to create this file through a shell, so it must not exist after all of
    // them.
    EXPECT_FALSE(QFileInfo::exists(canary));
}

TEST_F(OpenUrlTest, MissingLauncherIsIgnored) {
    // PATH names a single folder that does not exist, so no launcher is found.
    qputenv("PATH", _bin.path().toUtf8() + "/nowhere");
    KvCrossPlatform::OpenUrl(QStringLiteral("https://example.com"));  // returns, no crash
}

}  // namespace
