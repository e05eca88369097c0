// The recent notebooks list against a real settings file under a temporary
// HOME.

#include <gtest/gtest.h>

#include <QStringList>

#include "shell/KvAppConfig.h"
#include "shell/KvRecentPaths.h"
#include "test_home.h"

namespace {

class RecentPaths : public ::testing::Test {
protected:
    // Reads the Recent section straight from the settings, without KvRecentPaths, to show what
    // Save last wrote.
    static QStringList Saved() {
        QStringList list;
        TKvAppConfig::LoadRecentList(list, QStringLiteral("Recent"));
        return list;
    }

    TestHome home;
};

TEST_F(RecentPaths, FreshUserHasAnEmptyList) {
    KvRecentPaths recent;
    // With no settings file under the fresh HOME, Load leaves the list empty, and an out-of-range
    // index gives an empty text.
    recent.Load();
    EXPECT_EQ(recent.Count(), 0);
    EXPECT_EQ(recent.GetLastDbPath(), QString());
    EXPECT_EQ(recent.Detail(0), QString());
    EXPECT_EQ(recent.Text(0), QString());
}

TEST_F(RecentPaths, AddPutsThePathOnTopWithoutDuplicates) {
    // Add moves an existing path to the top instead of repeating it: after /1, /2, /3 the list is
    // /3, /2, /1, and adding /2 gives /2, /3, /1. Paths that differ only in letter case are both
    // kept.
    const struct {
        const char* name;
        QStringList added;
        QStringList expected;
    } cases[] = {
        {"A B A", {"/n/a.kvdbx", "/n/b.kvdbx", "/n/a.kvdbx"}, {"/n/a.kvdbx", "/n/b.kvdbx"}},
        {"same twice", {"/n/a.kvdbx", "/n/a.kvdbx"}, {"/n/a.kvdbx"}},
        {"letter case differs", {"/n/A.kvdbx", "/n/a.kvdbx"}, {"/n/a.kvdbx", "/n/A.kvdbx"}},
        {"middle moves up", {"/1", "/2", "/3", "/2"}, {"/2", "/3", "/1"}},
        {"empty refused", {"/n/a.kvdbx", ""}, {"/n/a.kvdbx"}},
    };
    for (const auto& c : cases) {
        // Each case gets a fresh list that is never loaded or saved, so the settings file plays no
        // part.
        KvRecentPaths recent;
        for (const QString& path : c.added) recent.Add(path);
        EXPECT_EQ(recent.Paths(), c.expected) << c.name;
        EXPECT_EQ(recent.GetLastDbPath(), c.expected.first()) << c.name;
    }
    KvRecentPaths recent;
    // Add returns false when it refuses the empty path.
    EXPECT_FALSE(recent.Add(QString()));
    EXPECT_EQ(recent.Count(), 0);
}

TEST_F(RecentPaths, EntryTextIsTheFileNameWithoutFolderAndExtension) {
    KvRecentPaths recent;
    recent.Add(QStringLiteral("/home/u/Documents/kivero/work.notes.kvdbx"));
    recent.Add(QStringLiteral("/home/u.v/plain"));
    // Index 0 is the newest path. The dot in the folder u.v is not taken for an extension, and
    // only the last extension of work.notes.kvdbx is removed.
    EXPECT_EQ(recent.Text(0), QStringLiteral("plain"));
    EXPECT_EQ(recent.Detail(0), QStringLiteral("/home/u.v/plain"));
    EXPECT_EQ(recent.Text(1), QStringLiteral("work.notes"));
    EXPECT_EQ(recent.Detail(1), QStringLiteral("/home/u/Documents/kivero/work.notes.kvdbx"));
    EXPECT_EQ(recent.Text(2), QString());
    EXPECT_EQ(recent.Text(-1), QString());
}

TEST_F(RecentPaths, ListIsUnlimitedDuringARunAndSaveKeepsTheFirstSix) {
    KvRecentPaths recent;
    for (int i = 0; i < 8; ++i) recent.Add(QStringLiteral("/n/%1.kvdbx").arg(i));
    EXPECT_EQ(recent.Count(), 8);
    // All eight stay in memory, but saving writes only db0 to db5, the six newest.
    recent.Save();
    const QByteArray ini = TestHome::ReadAll(TKvAppConfig::GetIniFileName());
    EXPECT_TRUE(ini.contains("db5=")) << ini.constData();
    EXPECT_FALSE(ini.contains("db6=")) << ini.constData();

    KvRecentPaths next;
    next.Load();
    EXPECT_EQ(next.Paths(),
              (QStringList{"/n/7.kvdbx", "/n/6.kvdbx", "/n/5.kvdbx", "/n/4.kvdbx", "/n/3.kvdbx", "/n/2.kvdbx"}));
    EXPECT_EQ(next.GetLastDbPath(), QStringLiteral("/n/7.kvdbx"));
}

TEST_F(RecentPaths, LoadSkipsEmptyValuesAndKeepsKeyOrder) {
    ASSERT_TRUE(TestHome::WriteAll(TKvAppConfig::GetIniFileName(),
                                   "[Recent]\ndb0=/n/top.kvdbx\ndb1=\ndb2=/n/third.kvdbx\ndb6=/n/late.kvdbx\n"));
    KvRecentPaths recent;
    recent.Add(QStringLiteral("/n/replaced.kvdbx"));
    recent.Load();
    EXPECT_EQ(recent.Paths(), (QStringList{"/n/top.kvdbx", "/n/third.kvdbx"}));
}

TEST_F(RecentPaths, RemovalChangesTheSettingsOnlyAtTheNextSave) {
    KvRecentPaths recent;
    for (const char* path : {"/n/c.kvdbx", "/n/b.kvdbx", "/n/a.kvdbx"}) recent.Add(QString::fromUtf8(path));
    recent.Save();
    // Index 3 is past the end of a three-entry list and -1 is negative, so both are refused.
    EXPECT_FALSE(recent.Remove(3));
    EXPECT_FALSE(recent.Remove(-1));
    EXPECT_TRUE(recent.Remove(1));
    EXPECT_EQ(recent.Paths(), (QStringList{"/n/a.kvdbx", "/n/c.kvdbx"}));
    // The removal exists only in memory until Save, so the settings still list b.
    EXPECT_EQ(Saved(), (QStringList{"/n/a.kvdbx", "/n/b.kvdbx", "/n/c.kvdbx"}));
    recent.Save();
    EXPECT_EQ(Saved(), (QStringList{"/n/a.kvdbx", "/n/c.kvdbx"}));

    // Removing every entry empties the section.
    recent.Remove(0);
    recent.Remove(0);
    recent.Save();
    EXPECT_TRUE(Saved().isEmpty());
    // With the list empty, the last notebook path is empty too.
    EXPECT_EQ(recent.GetLastDbPath(), QString());
}

}  // namespace
