// The settings file, against a real INI file under a temporary HOME.

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QStringList>
#include <atomic>
#include <thread>
#include <vector>

#include "shell/KvAppConfig.h"
#include "shell/KvGlobal.h"
#include "test_home.h"

namespace {

// Each test gets its own TestHome. The member is built before the test body and torn down after
// it, so every test starts with no INI file; MissingFileReadsAsDefaultsAndIsNotCreated relies on
// that.
class AppConfig : public ::testing::Test {
protected:
    // Reads the raw bytes of the file so tests can check the written layout and key names, not
    // only what the loaders parse back.
    QByteArray IniText() const { return TestHome::ReadAll(TKvAppConfig::GetIniFileName()); }
    // An ASSERT inside this void helper ends only the helper, so a failed write shows as a failure
    // while the calling test keeps running.
    void WriteIni(const char* text) { ASSERT_TRUE(TestHome::WriteAll(TKvAppConfig::GetIniFileName(), text)); }

    TestHome home;
};

TEST_F(AppConfig, FileIsNamedAfterTheProgramInTheDataFolder) {
    // The file sits directly in the data folder, and that folder exists once the fixture is set
    // up.
    EXPECT_EQ(TKvAppConfig::GetIniFileName(), home.DataDir() + QStringLiteral("/shell_settings_tests.ini"));
    EXPECT_TRUE(QFileInfo(home.DataDir()).isDir());
}

// The first reading on a fresh user returns true and stores FirstRun=0 in the program's own
// section, so every later reading returns false. Reading the flag consumes it.
TEST_F(AppConfig, FreshUserFirstRunIsConsumedByItsFirstReading) {
    EXPECT_TRUE(TKvAppConfig::GetFirstRunFlag());
    EXPECT_FALSE(TKvAppConfig::GetFirstRunFlag());
    EXPECT_FALSE(TKvAppConfig::GetFirstRunFlag());
    const QByteArray ini = IniText();
    EXPECT_TRUE(ini.contains("[Kivero]"));
    EXPECT_TRUE(ini.contains("FirstRun=0")) << ini.constData();
}

TEST_F(AppConfig, MissingFileReadsAsDefaultsAndIsNotCreated) {
    // Outputs start at -1 so a loader that left them untouched would fail. The expected defaults
    // are position 100,100, size 300 by 500, state 0, then font 0, colour 5 and lock 0.
    int left = -1, top = -1, width = -1, height = -1, state = -1;
    TKvAppConfig::LoadUiState(left, top, width, height, state);
    EXPECT_EQ((std::vector<int>{left, top, width, height, state}), (std::vector<int>{100, 100, 300, 500, 0}));
    int font = -1, color = -1, lock = -1;
    TKvAppConfig::LoadUiOption(font, color, lock);
    EXPECT_EQ((std::vector<int>{font, color, lock}), (std::vector<int>{0, 5, 0}));
    EXPECT_FALSE(TKvAppConfig::GetVisitFlag());
    EXPECT_FALSE(TKvAppConfig::GetPrivacyAgreement());
    // The list starts non-empty to show that loading clears it rather than appending to it.
    QStringList recent{QStringLiteral("stale")};
    TKvAppConfig::LoadRecentList(recent, QStringLiteral("Recent"));
    EXPECT_TRUE(recent.isEmpty());
    // Reading alone never creates the file.
    EXPECT_FALSE(QFileInfo::exists(TKvAppConfig::GetIniFileName()));
}

TEST_F(AppConfig, UnreadableValuesGiveTheirDefaults) {
    // Each value falls back on its own. "abc", "12.5", an empty value and 9999999999999 (past int
    // range) give their defaults. " 5 " reads as 5, so surrounding blanks are tolerated.
    // FontScheme=2 is kept while ColorScheme=x gives 5. FirstRun=maybe still counts as a first
    // run, and an empty Network reads as not visited.
    WriteIni(
        "[Kivero]\nFirstRun=maybe\nNetwork=\n"
        "[Position]\nLeft=abc\nTop=12.5\nWidth=\nHeight=9999999999999\nState= 5 \n"
        "[UI]\nFontScheme=2\nColorScheme=x\n");
    int left, top, width, height, state;
    TKvAppConfig::LoadUiState(left, top, width, height, state);
    EXPECT_EQ((std::vector<int>{left, top, width, height, state}), (std::vector<int>{100, 100, 300, 500, 5}));
    int font, color, lock;
    TKvAppConfig::LoadUiOption(font, color, lock);
    EXPECT_EQ((std::vector<int>{font, color, lock}), (std::vector<int>{2, 5, 0}));
    EXPECT_FALSE(TKvAppConfig::GetVisitFlag());
    EXPECT_TRUE(TKvAppConfig::GetFirstRunFlag());
}

TEST_F(AppConfig, ValuesRoundTripAndAreWrittenAsDecimal) {
    // A negative left edge must survive the round trip and appear in the file as the decimal text
    // "Left=-20".
    TKvAppConfig::SaveUiState(-20, 40, 800, 600, 3);
    TKvAppConfig::SaveUiOption(1, 2, 15);
    TKvAppConfig::SetPrivacyAgreement();
    int left, top, width, height, state;
    TKvAppConfig::LoadUiState(left, top, width, height, state);
    EXPECT_EQ((std::vector<int>{left, top, width, height, state}), (std::vector<int>{-20, 40, 800, 600, 3}));
    int font, color, lock;
    TKvAppConfig::LoadUiOption(font, color, lock);
    EXPECT_EQ((std::vector<int>{font, color, lock}), (std::vector<int>{1, 2, 15}));
    EXPECT_TRUE(TKvAppConfig::GetPrivacyAgreement());

    const QByteArray ini = IniText();
    // These lines fix which section holds which key. The third SaveUiOption argument is stored as
    // WaitLockSeconds in [UI].
    for (const char* line : {"[Position]", "Left=-20", "State=3", "[UI]", "WaitLockSeconds=15", "PrivacyAgreement=1"})
        EXPECT_TRUE(ini.contains(line)) << line << "\n" << ini.constData();
}

// The language choice: the three known values round-trip and are written as
// they are; a missing, empty or unknown value (hand-edited, or from a newer
// build) reads as following the system, and the other UI keys stay put.
TEST_F(AppConfig, LanguageChoiceRoundTripsAndUnknownValuesFollowTheSystem) {
    // Nothing is saved yet, so the language reads as "system".
    EXPECT_EQ(TKvAppConfig::LoadLanguage().toStdString(), "system");
    // UI options are saved first so the check after the loop shows that saving a language leaves
    // them unchanged.
    TKvAppConfig::SaveUiOption(1, 2, 15);
    for (const char* value : {"en", "cn", "system"}) {
        TKvAppConfig::SaveLanguage(QString::fromLatin1(value));
        EXPECT_EQ(TKvAppConfig::LoadLanguage().toStdString(), value);
        EXPECT_TRUE(IniText().contains(QByteArray("Language=") + value)) << IniText().constData();
    }
    int font, color, lock;
    TKvAppConfig::LoadUiOption(font, color, lock);
    EXPECT_EQ((std::vector<int>{font, color, lock}), (std::vector<int>{1, 2, 15}));

    // A value outside en, cn and system reads back as "system".
    TKvAppConfig::SaveLanguage(QStringLiteral("fr"));
    EXPECT_EQ(TKvAppConfig::LoadLanguage().toStdString(), "system");
    // Of these texts only " en " yields "en": blanks around a value are trimmed, but "CN" does not
    // match "cn", so case is not folded.
    for (const char* text :
         {"[UI]\nLanguage=\n", "[UI]\nLanguage=CN\n", "[UI]\nLanguage=de\n", "[UI]\nLanguage= en \n"}) {
        WriteIni(text);
        EXPECT_EQ(TKvAppConfig::LoadLanguage().toStdString(),
                  std::string(text).find(" en ") != std::string::npos ? "en" : "system")
            << text;
    }
}

TEST_F(AppConfig, RecentListKeepsPositionsSkipsGapsAndIgnoresExtraKeys) {
    // Four entries first, so db3 exists before the shorter list is saved over it.
    TKvAppConfig::SaveRecentList({QStringLiteral("/old/0.kvdbx"), QStringLiteral("/old/1.kvdbx"),
                                  QStringLiteral("/old/2.kvdbx"), QStringLiteral("/old/3.kvdbx")},
                                 QStringLiteral("Recent"));
    // A save replaces the whole section, so no stale db3 survives.
    TKvAppConfig::SaveRecentList({QStringLiteral("/a/first.kvdbx"), QString(), QStringLiteral("/b/third.kvdbx")},
                                 QStringLiteral("Recent"));
    // The empty second entry is not written, yet "third" keeps key db2. Keys follow list positions
    // rather than being renumbered, and db3 from the earlier save is gone.
    const QByteArray ini = IniText();
    EXPECT_TRUE(ini.contains("db0="));
    EXPECT_FALSE(ini.contains("db1="));
    EXPECT_TRUE(ini.contains("db2="));
    EXPECT_FALSE(ini.contains("db3="));

    // Loading skips the gap at db1, giving a two-item list.
    QStringList list;
    TKvAppConfig::LoadRecentList(list, QStringLiteral("Recent"));
    EXPECT_EQ(list, (QStringList{QStringLiteral("/a/first.kvdbx"), QStringLiteral("/b/third.kvdbx")}));

    // db1 and db5 are kept in key order, while db6 and db7 are dropped as extra keys.
    WriteIni("[Recent]\ndb1=/x/one.kvdbx\ndb5=/x/five.kvdbx\ndb6=/x/six.kvdbx\ndb7=/x/seven.kvdbx\n");
    TKvAppConfig::LoadRecentList(list, QStringLiteral("Recent"));
    EXPECT_EQ(list, (QStringList{QStringLiteral("/x/one.kvdbx"), QStringLiteral("/x/five.kvdbx")}));
}

TEST_F(AppConfig, RecentPathsWithAwkwardCharactersRoundTrip) {
    // Spaces, commas, non-ASCII text, "=", ";", quotes, a backslash, a leading "@", "#" and
    // brackets all come back unchanged and in order.
    const QStringList paths{QStringLiteral("/home/u/My Notes, 2024.kvdbx"), QStringLiteral("/home/u/笔记/a=b;c.kvdbx"),
                            QStringLiteral("@/odd/\"quoted\"\\back.kvdbx"), QStringLiteral("/x/#hash [1].kvdbx")};
    TKvAppConfig::SaveRecentList(paths, QStringLiteral("Recent"));
    QStringList list;
    TKvAppConfig::LoadRecentList(list, QStringLiteral("Recent"));
    EXPECT_EQ(list, paths);
}

TEST_F(AppConfig, VisitFlagIsWrittenOnceAndNotRewritten) {
    // The first call writes Network=1.
    TKvAppConfig::SetVisitFlag();
    EXPECT_TRUE(TKvAppConfig::GetVisitFlag());
    EXPECT_TRUE(IniText().contains("Network=1"));

    // A hand-laid-out file would lose its layout if it were written back.
    const char* laidOut = "; kept by hand\n[Kivero]\nNetwork = 1\n\n[UI]\nFontScheme=3\n";
    // When the file already has the flag (here with blanks around "=", plus a comment and a blank
    // line), a second SetVisitFlag leaves the bytes identical.
    WriteIni(laidOut);
    TKvAppConfig::SetVisitFlag();
    EXPECT_EQ(IniText(), QByteArray(laidOut));
}

// Documents is a plain file, so writes fail without any error reaching the caller. Loads then
// return defaults and the first-run flag is still reported.
TEST_F(AppConfig, UnusableDataFolderLosesWritesQuietly) {
    // Documents is a plain file, so the data folder cannot be made.
    TestHome bare(false);
    ASSERT_TRUE(TestHome::WriteAll(bare.Documents(), "not a folder"));
    TKvAppConfig::SaveUiState(1, 2, 3, 4, 1);
    int left, top, width, height, state;
    TKvAppConfig::LoadUiState(left, top, width, height, state);
    EXPECT_EQ((std::vector<int>{left, top, width, height, state}), (std::vector<int>{100, 100, 300, 500, 0}));
    EXPECT_TRUE(TKvAppConfig::GetFirstRunFlag());
}

TEST_F(AppConfig, TwoThreadsWritingDifferentKeysLoseNeither) {
    // Each call rewrites the whole file; without the lock one thread would
    // write back a copy that misses the other's latest change.
    constexpr int kRounds = 300;
    // Each counter is touched only by its own thread until the joins.
    int optionMismatches = 0, stateMismatches = 0;
    std::thread options([&] {
        for (int i = 1; i <= kRounds; ++i) {
            TKvAppConfig::SaveUiOption(i, i + 1, i + 2);
            int font, color, lock;
            TKvAppConfig::LoadUiOption(font, color, lock);
            if (font != i || color != i + 1 || lock != i + 2) ++optionMismatches;
        }
    });
    std::thread placement([&] {
        for (int i = 1; i <= kRounds; ++i) {
            // i % 6 keeps the state in 0..5.
            TKvAppConfig::SaveUiState(i, -i, 2 * i, 3 * i, i % 6);
            // A third kind of write, to another section, is mixed in every 50 rounds.
            if (i % 50 == 0) TKvAppConfig::SetVisitFlag();
            int left, top, width, height, state;
            TKvAppConfig::LoadUiState(left, top, width, height, state);
            if (left != i || top != -i || width != 2 * i || height != 3 * i || state != i % 6) ++stateMismatches;
        }
    });
    // After both joins the file must hold each thread's last round. For 300 rounds that is 300,
    // 301, 302 and 300, -300, 600, 900, 0, since 300 % 6 = 0.
    options.join();
    placement.join();
    EXPECT_EQ(optionMismatches, 0);
    EXPECT_EQ(stateMismatches, 0);

    int font, color, lock, left, top, width, height, state;
    TKvAppConfig::LoadUiOption(font, color, lock);
    TKvAppConfig::LoadUiState(left, top, width, height, state);
    EXPECT_EQ((std::vector<int>{font, color, lock}), (std::vector<int>{kRounds, kRounds + 1, kRounds + 2}));
    EXPECT_EQ((std::vector<int>{left, top, width, height, state}),
              (std::vector<int>{kRounds, -kRounds, 2 * kRounds, 3 * kRounds, kRounds % 6}));
    EXPECT_TRUE(TKvAppConfig::GetVisitFlag());
}

TEST_F(AppConfig, FirstRunIsReportedOnceWhenThreadsRace) {
    // Reading and consuming the flag is one step: of many racing callers on a
    // fresh user exactly one sees the first start.
    constexpr int kThreads = 8;
    // Atomic because all eight threads increment it.
    std::atomic<int> firsts{0};
    std::vector<std::thread> threads;
    // 8 threads times 20 calls make 160 readings, and exactly one of them may return true.
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 20; ++i)
                if (TKvAppConfig::GetFirstRunFlag()) ++firsts;
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(firsts.load(), 1);
}

}  // namespace
