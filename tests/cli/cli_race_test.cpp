// Two kivero-cli processes on one notebook at once, as two loops of a
// user's script would run them: one sets a record's link and tags it, the
// other replaces its document and reads it back, and each flips a
// favourite mark of its own. No run fails as "locked" (each waits its turn
// within the busy time-out), no saved change is undone by the other
// process, and a document whose save exited 0 is what the next show reads.
#include <gtest/gtest.h>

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
            run(a, failuresA, {QStringLiteral("edit"), QStringLiteral("1"), QStringLiteral("--url"),
                               QStringLiteral("https://a%1.example").arg(i)});
            run(a, failuresA, {QStringLiteral("tag"), QStringLiteral("1"), QStringLiteral("add"),
                               QStringLiteral("a%1").arg(i)});
            run(a, failuresA, {i % 2 ? QStringLiteral("unfav") : QStringLiteral("fav"), QStringLiteral("2")});
        }
    });
    std::thread second([&] {
        for (int i = 0; i < kRounds; ++i) {
            const QByteArray doc = QStringLiteral("Shared\ndoc %1\n").arg(i).toUtf8();
            if (run(b, failuresB, {QStringLiteral("edit"), QStringLiteral("1"), QStringLiteral("--doc-file"),
                                   QStringLiteral("-")},
                    doc)
                    .status == 0) {
                // The save that exited 0 is what the file holds now (only
                // this process writes the document).
                const CliResult shown = run(b, failuresB, {QStringLiteral("show"), QStringLiteral("1")});
                if (!shown.out.endsWith(QString::fromUtf8(doc)))
                    failuresB << QStringLiteral("document %1 was undone:\n").arg(i) + Cat(shown);
            }
            run(b, failuresB, {QStringLiteral("tag"), QStringLiteral("1"), QStringLiteral("add"),
                               QStringLiteral("b%1").arg(i)});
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

}  // namespace
