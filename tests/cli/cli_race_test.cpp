// Two kivero-cli processes on one notebook at once, as two loops of a
// user's script would run them: one sets a record's link and tags it, the
// other replaces its document and reads it back, and each flips a
// favourite mark of its own. No run fails as "locked" (each waits its turn
// within the busy time-out), no saved change is undone by the other
// process, and a document whose save exited 0 is what the next show reads.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QTemporaryDir>
#include <functional>
#include <thread>

#include "cli_runner.h"

namespace {

constexpr int kRounds = 8;

TEST(CliRace, TwoProcessesWritingOneRecordLoseNothing) {
    QTemporaryDir homeA, homeB;
    ASSERT_TRUE(homeA.isValid() && homeB.isValid());
    // Each process has its own home (settings, captured streams); the
    // notebook is the same file.
    const CliRunner a(homeA.path()), b(homeB.path());
    const QString nb = homeA.filePath(QStringLiteral("shared.kvdbx"));
    ASSERT_EQ(a.Run({QStringLiteral("create"), nb}).status, 0);
    for (const char* doc : {"Shared\nfirst\n", "Favourite A\n", "Favourite B\n"}) {
        const CliResult r = a.Run({QStringLiteral("add"), nb}, doc);
        ASSERT_EQ(r.status, 0) << Cat(r).toStdString();
    }

    // Every failure of a worker, with the run that showed it.
    QStringList failuresA, failuresB;
    auto run = [&nb](const CliRunner& cli, QStringList& failures, const QStringList& args,
                     const QByteArray& input = QByteArray()) {
        const CliResult r = cli.Run(QStringList{args.first(), nb} + args.mid(1), input);
        if (r.status != 0) failures << args.join(u' ') + QStringLiteral("\n") + Cat(r);
        return r;
    };
    std::thread first([&] {
        for (int i = 0; i < kRounds; ++i) {
            run(a, failuresA,
                {QStringLiteral("edit"), QStringLiteral("1"), QStringLiteral("--url"),
                 QStringLiteral("https://a%1.example").arg(i)});
            run(a, failuresA,
                {QStringLiteral("tag"), QStringLiteral("1"), QStringLiteral("add"), QStringLiteral("a%1").arg(i)});
            run(a, failuresA, {i % 2 ? QStringLiteral("unfav") : QStringLiteral("fav"), QStringLiteral("2")});
        }
    });
    std::thread second([&] {
        for (int i = 0; i < kRounds; ++i) {
            const QByteArray doc = QStringLiteral("Shared\ndoc %1\n").arg(i).toUtf8();
            if (run(b, failuresB,
                    {QStringLiteral("edit"), QStringLiteral("1"), QStringLiteral("--doc-file"), QStringLiteral("-")},
                    doc)
                    .status == 0) {
                // The save that exited 0 is what the file holds now (only
                // this process writes the document).
                const CliResult shown = run(b, failuresB, {QStringLiteral("show"), QStringLiteral("1")});
                if (!shown.out.endsWith(QString::fromUtf8(doc)))
                    failuresB << QStringLiteral("document %1 was undone:\n").arg(i) + Cat(shown);
            }
            run(b, failuresB,
                {QStringLiteral("tag"), QStringLiteral("1"), QStringLiteral("add"), QStringLiteral("b%1").arg(i)});
            run(b, failuresB, {i % 2 ? QStringLiteral("unfav") : QStringLiteral("fav"), QStringLiteral("3")});
        }
    });
    first.join();
    second.join();
    EXPECT_TRUE(failuresA.isEmpty()) << failuresA.join(QStringLiteral("\n")).toStdString();
    EXPECT_TRUE(failuresB.isEmpty()) << failuresB.join(QStringLiteral("\n")).toStdString();

    const CliResult shown = a.Run({QStringLiteral("show"), nb, QStringLiteral("1")});
    ASSERT_EQ(shown.status, 0) << Cat(shown).toStdString();
    EXPECT_TRUE(shown.out.contains(QStringLiteral("link: https://a%1.example\n").arg(kRounds - 1)))
        << Cat(shown).toStdString();
    EXPECT_TRUE(shown.out.endsWith(QStringLiteral("Shared\ndoc %1\n").arg(kRounds - 1))) << Cat(shown).toStdString();
    const qsizetype tagsAt = shown.out.indexOf(QStringLiteral("tags: "));
    const QStringList tags =
        shown.out.mid(tagsAt + 6, shown.out.indexOf(u'\n', tagsAt) - tagsAt - 6).split(u',', Qt::SkipEmptyParts);
    for (int i = 0; i < kRounds; ++i)
        for (const QString& tag : {QStringLiteral("a%1").arg(i), QStringLiteral("b%1").arg(i)})
            EXPECT_TRUE(tags.contains(tag)) << tag.toStdString() << " lost: " << Cat(shown).toStdString();
    // Each process's last favourite mark (an even count of flips: off).
    for (const char* id : {"2", "3"}) {
        const CliResult r = a.Run({QStringLiteral("show"), nb, QString::fromLatin1(id)});
        EXPECT_TRUE(r.out.contains(QStringLiteral("favorite: no\n"))) << Cat(r).toStdString();
    }
}

// Another program changes the link just after edit opened the record (a
// trigger on the opening's visit stamp stands in for it, so the moment is
// the same on every run). An edit of the link is refused with its own exit
// status and message, and the other program's link stays; an edit of the
// document alone is no conflict.
TEST(CliRace, AnEditOfAFieldChangedSinceItWasOpenedIsRefused) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const CliRunner cli(home.path());
    const QString nb = home.filePath(QStringLiteral("notes.kvdbx"));
    ASSERT_EQ(cli.Run({QStringLiteral("create"), nb}).status, 0);
    ASSERT_EQ(cli.Run({QStringLiteral("add"), nb, QStringLiteral("--url"), QStringLiteral("https://old.example")},
                      "Note\nbody\n")
                  .status,
              0);
    auto sql = [&](const char* text) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(nb.toUtf8().constData(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, text, nullptr, nullptr, nullptr), SQLITE_OK) << text;
        sqlite3_close(db);
    };
    // The other program's link is the stored code of a second record's.
    ASSERT_EQ(cli.Run({QStringLiteral("add"), nb, QStringLiteral("--url"), QStringLiteral("https://other.example")},
                      "Other\n")
                  .status,
              0);
    sql("CREATE TRIGGER other_program AFTER UPDATE OF visited_at ON records WHEN NEW.id = 1 "
        "BEGIN UPDATE records SET url = (SELECT url FROM records WHERE id = 2) WHERE id = 1; END;");
    // Whether record 1 holds the other program's link.
    auto theirLink = [&] {
        sqlite3* db = nullptr;
        sqlite3_open(nb.toUtf8().constData(), &db);
        sqlite3_stmt* q = nullptr;
        sqlite3_prepare_v2(db, "SELECT url = (SELECT url FROM records WHERE id = 2) FROM records WHERE id=1", -1, &q,
                           nullptr);
        const bool theirs = sqlite3_step(q) == SQLITE_ROW && sqlite3_column_int(q, 0) == 1;
        sqlite3_finalize(q);
        sqlite3_close(db);
        return theirs;
    };

    const CliResult link = cli.Run({QStringLiteral("edit"), nb, QStringLiteral("1"), QStringLiteral("--url"),
                                    QStringLiteral("https://new.example")});
    EXPECT_EQ(link.status, 22) << Cat(link).toStdString();
    EXPECT_TRUE(link.err.contains(QStringLiteral("changed by another program since it was opened")))
        << Cat(link).toStdString();
    EXPECT_TRUE(link.out.isEmpty()) << Cat(link).toStdString();
    EXPECT_TRUE(theirLink());

    const CliResult doc = cli.Run({QStringLiteral("edit"), nb, QStringLiteral("1")}, "Note\nnew body\n");
    EXPECT_EQ(doc.status, 0) << Cat(doc).toStdString();
    sql("DROP TRIGGER other_program;");
    const CliResult shown = cli.Run({QStringLiteral("show"), nb, QStringLiteral("1")});
    EXPECT_TRUE(shown.out.contains(QStringLiteral("link: https://other.example\n"))) << Cat(shown).toStdString();
    EXPECT_TRUE(shown.out.endsWith(QStringLiteral("Note\nnew body\n"))) << Cat(shown).toStdString();
}

}  // namespace
