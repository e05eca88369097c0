// End-to-end tests of kivero-cli: the built program run on temporary
// notebooks, fed on standard input and judged by its output and exit status.
// Where a command must refuse, the notebook file is compared byte for byte
// before and after, so "nothing changed" means exactly that.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <chrono>
#include <functional>
#include <thread>

#include "cli_runner.h"

namespace {

// Fixture for every test below: a fresh temporary directory with a notebook made by the program
// itself, and a runner bound to that directory. Members are built in declaration order, so home
// must stay declared before cli, whose initializer reads home.path(); nb is filled only in SetUp.
class CliTest : public ::testing::Test {
protected:
    // Creating the notebook through the program means a broken create stops every test here. The
    // exact "Created <path>\n" reply is checked once here rather than in each test.
    void SetUp() override {
        // If the temporary directory could not be made, every later path would point nowhere, so
        // the test stops at once.
        ASSERT_TRUE(home.isValid());
        nb = home.filePath(QStringLiteral("notes.kvdbx"));
        const CliResult r = Run({QStringLiteral("create"), nb});
        ASSERT_EQ(r.status, 0) << Cat(r).toStdString();
        ASSERT_EQ(r.out, QStringLiteral("Created %1\n").arg(nb));
    }

    // The input defaults to empty, so the program's standard input ends at once. Several tests
    // rely on this: a command that tried to read a password would then fail with "standard input
    // ended".
    CliResult Run(const QStringList& args, const QByteArray& input = QByteArray()) const {
        return cli.Run(args, input);
    }

    // Adds a record from standard input; returns its id as text.
    QString Add(const QByteArray& input, const QStringList& extra = {}, const QString& notebook = QString()) {
        // Builds "add <notebook> [extra...]" with the fixture's notebook unless another is given,
        // then takes the trimmed output as the id, e.g. "1\n" becomes "1". A failed add records a
        // non-fatal failure and still returns whatever was printed, often the empty string.
        const CliResult r = Run(QStringList{QStringLiteral("add"), notebook.isEmpty() ? nb : notebook} + extra, input);
        EXPECT_EQ(r.status, 0) << Cat(r).toStdString();
        return r.out.trimmed();
    }

    // The lines of ls, split into their tab-separated fields.
    QList<QStringList> Ls(const QStringList& extra = {}, const QByteArray& input = QByteArray(),
                          const QString& notebook = QString()) {
        // Input is passed through so a master password can be fed first, as the master-password
        // test does with "m4ster\n".
        const CliResult r = Run(QStringList{QStringLiteral("ls"), notebook.isEmpty() ? nb : notebook} + extra, input);
        EXPECT_EQ(r.status, 0) << Cat(r).toStdString();
        QList<QStringList> rows;
        // Empty lines are skipped, so an empty listing gives zero rows rather than one empty row;
        // fields are split on tabs only.
        for (const QString& line : r.out.split(u'\n', Qt::SkipEmptyParts)) rows << line.split(u'\t');
        return rows;
    }
    // Keeps only the first field of each row, in the order ls printed them, so comparing with an
    // expected list checks the order as well as which records appear.
    QStringList LsIds(const QStringList& extra = {}) {
        QStringList ids;
        for (const QStringList& row : Ls(extra)) ids << row.value(0);
        return ids;
    }

    // Tests take a snapshot of the whole file before a command and compare it afterwards, so
    // "refused" is checked down to the byte.
    QByteArray FileBytes() const { return CliRunner::Read(nb); }

    // Runs SQL on the notebook from outside the program, as another program
    // would (here: to make the file refuse a write).
    void SqlOnFile(const char* sql) const {
        sqlite3* db = nullptr;
        // An ASSERT in a void helper leaves only this helper, not the calling test; callers go on
        // after a failed open.
        ASSERT_EQ(sqlite3_open(nb.toUtf8().constData(), &db), SQLITE_OK);
        // The result is kept before the handle is closed, so the connection is closed even when
        // the SQL fails, and the assertion below can still name the statement.
        const int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
        sqlite3_close(db);
        ASSERT_EQ(rc, SQLITE_OK) << sql;
    }

    // Removed with everything in it when the fixture is destroyed, which also removes the notebook
    // and any files a test wrote there.
    QTemporaryDir home;
    CliRunner cli{home.path()};
    // Path of the notebook made in SetUp; every helper defaults to it.
    QString nb;
};

TEST_F(CliTest, AddsFromStandardInputAndShowsSecretsOnlyOnRequest) {
    // With --ask-password the first input line is the account password; the remaining lines form
    // the document, whose first line shows up as the title. The first record in a new notebook
    // gets id 1.
    const QString id = Add(
        "s3cret-pw\nBank card\nnumber 1234\n",
        {QStringLiteral("--url"), QStringLiteral("https://bank.example"), QStringLiteral("--login"),
         QStringLiteral("ann"), QStringLiteral("--ask-password"), QStringLiteral("--tag"), QStringLiteral("money")});
    EXPECT_EQ(id, QStringLiteral("1"));

    const CliResult plain = Run({QStringLiteral("show"), nb, id});
    ASSERT_EQ(plain.status, 0) << Cat(plain).toStdString();
    // Only the start of the output is compared up to "created: ", because the time that follows
    // changes from run to run.
    EXPECT_TRUE(
        plain.out.startsWith(QStringLiteral("id: 1\ntitle: Bank card\nlink: https://bank.example\n"
                                            "tags: money\nhint: \nfavorite: no\nlocked: no\ncreated: ")))
        << plain.out.toStdString();
    // A blank line separates the header from the document, and the document ends with its own line
    // break.
    EXPECT_TRUE(plain.out.endsWith(QStringLiteral("\n\nBank card\nnumber 1234\n"))) << plain.out.toStdString();
    // Without --secrets neither the password nor the account line may appear anywhere in the
    // output.
    EXPECT_FALSE(plain.out.contains(QStringLiteral("s3cret-pw")));
    EXPECT_FALSE(plain.out.contains(QStringLiteral("account:")));

    const CliResult secrets = Run({QStringLiteral("show"), nb, id, QStringLiteral("--secrets")});
    ASSERT_EQ(secrets.status, 0) << Cat(secrets).toStdString();
    // With --secrets the account and password lines come just before the blank line and the
    // document.
    EXPECT_TRUE(secrets.out.contains(QStringLiteral("\naccount: ann\npassword: s3cret-pw\n\nBank card\n")))
        << secrets.out.toStdString();

    // A document file is taken exactly, without a trailing line break.
    const QString doc = home.filePath(QStringLiteral("doc.md"));
    // The file has no final line break and holds a two-byte UTF-8 character, so the expected
    // output shows both that the bytes are read as UTF-8 and that show ends the document with a
    // line break.
    CliRunner::Write(doc, QByteArray("# Recipe\n\n* flour\n* \xC3\xA9"
                                     "clair"));
    // With --doc-file the document comes from the file, so no standard input is given.
    const QString second = Add(QByteArray(), {QStringLiteral("--doc-file"), doc});
    const CliResult shown = Run({QStringLiteral("show"), nb, second});
    EXPECT_TRUE(shown.out.endsWith(QStringLiteral("\n\n# Recipe\n\n* flour\n* \u00E9clair\n")))
        << Cat(shown).toStdString();

    // Nothing to store: refused, nothing added.
    for (const QByteArray& empty : {QByteArray(), QByteArray(" \n\n")}) {
        const CliResult r = Run({QStringLiteral("add"), nb}, empty);
        EXPECT_EQ(r.status, 6) << Cat(r).toStdString();
        EXPECT_TRUE(r.err.contains(QStringLiteral("Input invalid!"))) << r.err.toStdString();
    }
    // A lone 0xFF byte is not valid UTF-8, so the input is refused with the same status as empty
    // input.
    const CliResult notUtf8 = Run({QStringLiteral("add"), nb}, QByteArray("bad \xFF byte\n"));
    EXPECT_EQ(notUtf8.status, 6) << Cat(notUtf8).toStdString();
    // Only the two good adds remain, which shows none of the three refused adds stored anything.
    EXPECT_EQ(Ls().size(), 2);
}

TEST_F(CliTest, ListsEachViewWithTagAndSearchFilters) {
    // Four records: a is an untagged note, b is a link tagged work, c is a note tagged homework, d
    // is a link tagged money; c is then marked favorite.
    const QString a = Add("Plain note\n");
    const QString b = Add("Work portal\n", {QStringLiteral("--url"), QStringLiteral("https://work.example"),
                                            QStringLiteral("--tag"), QStringLiteral("work")});
    const QString c = Add("Homework list\n", {QStringLiteral("--tag"), QStringLiteral("homework")});
    const QString d = Add("My bank card\n", {QStringLiteral("--url"), QStringLiteral("https://bank.example"),
                                             QStringLiteral("--tag"), QStringLiteral("money")});
    ASSERT_EQ(Run({QStringLiteral("fav"), nb, c}).status, 0);

    struct Case {
        QStringList args;
        QStringList ids;
    };
    // The default listing runs from newest to oldest (d, c, b, a). Records with a link fall under
    // links and the others under notes. "Money" matches nothing, so the tag filter respects case,
    // while "BANK" finds d, so search does not. Filters given together narrow the list, e.g. links
    // with "portal" leaves only b.
    const Case cases[] = {
        {{}, {d, c, b, a}},
        {{QStringLiteral("--view"), QStringLiteral("all")}, {d, c, b, a}},
        {{QStringLiteral("--view"), QStringLiteral("notes")}, {c, a}},
        {{QStringLiteral("--view"), QStringLiteral("links")}, {d, b}},
        {{QStringLiteral("--view"), QStringLiteral("favorites")}, {c}},
        // The tag view matches the tag as text inside the tag list.
        {{QStringLiteral("--tag"), QStringLiteral("work")}, {c, b}},
        {{QStringLiteral("--tag"), QStringLiteral("money")}, {d}},
        {{QStringLiteral("--tag"), QStringLiteral("Money")}, {}},
        {{QStringLiteral("--untagged")}, {a}},
        {{QStringLiteral("--search"), QStringLiteral("BANK")}, {d}},
        {{QStringLiteral("--search"), QStringLiteral("o")}, {c, b, a}},
        {{QStringLiteral("--search"), QStringLiteral("50%")}, {}},
        {{QStringLiteral("--view"), QStringLiteral("links"), QStringLiteral("--search"), QStringLiteral("portal")},
         {b}},
        {{QStringLiteral("--view"), QStringLiteral("notes"), QStringLiteral("--tag"), QStringLiteral("work")}, {c}},
    };
    // The arguments are joined into the failure message so that a failing row of the table can be
    // identified.
    for (const Case& k : cases) EXPECT_EQ(LsIds(k.args), k.ids) << k.args.join(u' ').toStdString();

    const QList<QStringList> rows = Ls();
    ASSERT_EQ(rows.size(), 4);
    // Only the first four fields are compared: id, kinds, title and tags. The fifth field, whose
    // value changes, is only counted below.
    EXPECT_EQ(rows[0].mid(0, 4),
              (QStringList{d, QStringLiteral("link"), QStringLiteral("My bank card"), QStringLiteral("money")}));
    // A favorite note lists both of its kinds, joined by a comma.
    EXPECT_EQ(rows[1].mid(0, 4), (QStringList{c, QStringLiteral("note,favorite"), QStringLiteral("Homework list"),
                                              QStringLiteral("homework")}));
    // An untagged record still yields an empty fourth field, because the split keeps an empty
    // field after its tab.
    EXPECT_EQ(rows[3].mid(0, 4), (QStringList{a, QStringLiteral("note"), QStringLiteral("Plain note"), QString()}));
    EXPECT_EQ(rows[0].size(), 5);

    const CliResult tags = Run({QStringLiteral("tags"), nb});
    // Each line is a count, a tab and a tag, with records without tags grouped under "(no tags)";
    // every group here has one record.
    EXPECT_EQ(tags.out, QStringLiteral("1\t(no tags)\n1\tmoney\n1\thomework\n1\twork\n")) << Cat(tags).toStdString();

    // Opening a record puts it first in the visited view; times are seconds.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    // The sleep above is needed because times are stored in whole seconds. Without a gap of more
    // than a second, the visit could share a second with the adds, and the order of the visited
    // view would not be decided.
    ASSERT_EQ(Run({QStringLiteral("show"), nb, a}).status, 0);
    // value(0) returns an empty string on an empty list, so an empty view fails as a mismatch
    // rather than crashing the test.
    EXPECT_EQ(LsIds({QStringLiteral("--view"), QStringLiteral("visited")}).value(0), a);

    ASSERT_EQ(Run({QStringLiteral("unfav"), nb, c}).status, 0);
    EXPECT_EQ(LsIds({QStringLiteral("--view"), QStringLiteral("favorites")}), QStringList());

    const CliResult badView = Run({QStringLiteral("ls"), nb, QStringLiteral("--view"), QStringLiteral("recent")});
    // An unknown view name is a command-line error, and so is combining --tag with --untagged,
    // which is checked next; both exit with 64.
    EXPECT_EQ(badView.status, 64);
    const CliResult both =
        Run({QStringLiteral("ls"), nb, QStringLiteral("--tag"), QStringLiteral("x"), QStringLiteral("--untagged")});
    EXPECT_EQ(both.status, 64);
}

TEST_F(CliTest, TagsAreAddedAndRemovedWithoutRegardToCase) {
    const QString id = Add("Trip\n", {QStringLiteral("--tag"), QStringLiteral("work")});
    // Adding "Work" to a record tagged "work" is a success with a message, not a second tag and
    // not an error.
    const CliResult again = Run({QStringLiteral("tag"), nb, id, QStringLiteral("add"), QStringLiteral("Work")});
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(again.out, QStringLiteral("Record %1 already has the tag Work.\n").arg(id));
    ASSERT_EQ(Run({QStringLiteral("tag"), nb, id, QStringLiteral("add"), QStringLiteral("two words")}).status, 0);
    // The tags field joins tags with commas and quotes a tag that contains a blank.
    EXPECT_EQ(Ls().value(0).value(3), QStringLiteral("work,\"two words\""));
    // Removing "WORK" takes away the stored "work"; the message repeats the spelling that was
    // given.
    const CliResult removed = Run({QStringLiteral("tag"), nb, id, QStringLiteral("rm"), QStringLiteral("WORK")});
    EXPECT_EQ(removed.out, QStringLiteral("Removed the tag WORK from record %1.\n").arg(id));
    EXPECT_EQ(LsIds({QStringLiteral("--tag"), QStringLiteral("two words")}), QStringList{id});
    EXPECT_EQ(LsIds({QStringLiteral("--tag"), QStringLiteral("work")}), QStringList());
    // Only add and rm are accepted as actions; any other word exits with 64.
    EXPECT_EQ(Run({QStringLiteral("tag"), nb, id, QStringLiteral("swap"), QStringLiteral("x")}).status, 64);
}

TEST_F(CliTest, AFailedTagWriteIsReported) {
    const QString id = Add("Trip\n", {QStringLiteral("--tag"), QStringLiteral("work")});
    // The trigger aborts any UPDATE that touches the tags column, so every tag change fails inside
    // the database.
    SqlOnFile("CREATE TRIGGER fail BEFORE UPDATE OF tags ON records BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    // The snapshot is taken after the trigger exists, so the comparisons below cover only the
    // commands.
    const QByteArray before = FileBytes();
    struct Case {
        QString action, tag;
        int status;
        QString out;
    } cases[] = {
        {QStringLiteral("add"), QStringLiteral("more"), 17, QString()},
        {QStringLiteral("rm"), QStringLiteral("work"), 17, QString()},
        // Nothing to write, so nothing fails.
        {QStringLiteral("add"), QStringLiteral("WORK"), 0, QStringLiteral("Record %1 already has the tag WORK.\n")},
    };
    for (const Case& c : cases) {
        // c.out is a template whose %1 is filled with the id; for the failing cases it is empty,
        // so nothing may be printed to standard output.
        const CliResult r = Run({QStringLiteral("tag"), nb, id, c.action, c.tag});
        EXPECT_EQ(r.status, c.status) << Cat(r).toStdString();
        EXPECT_EQ(r.out, c.out.arg(id));
        // A failed write exits with 17, and the error names the record in "Local db error (record
        // N".
        if (c.status) {
            EXPECT_TRUE(r.err.contains(QStringLiteral("Local db error (record %1").arg(id))) << Cat(r).toStdString();
        }
        EXPECT_EQ(FileBytes(), before);
    }
    EXPECT_EQ(Ls().value(0).value(3), QStringLiteral("work"));
    // edit --tag goes through the same tags update, fails on the trigger, and reports that the
    // whole record was not saved.
    const CliResult edited = Run({QStringLiteral("edit"), nb, id, QStringLiteral("--tag"), QStringLiteral("more")});
    EXPECT_EQ(edited.status, 17) << Cat(edited).toStdString();
    EXPECT_TRUE(edited.err.contains(QStringLiteral("the record was not saved"))) << Cat(edited).toStdString();
    EXPECT_EQ(Ls().value(0).value(3), QStringLiteral("work"));

    // A new record and its tags are one write: neither is stored, no id is printed.
    const QByteArray beforeAdd = FileBytes();
    // The trigger blocks only UPDATE, yet this add fails, so its tags are written by an update
    // after the insert. The unchanged file and the single row below show that the insert was
    // undone along with it.
    const CliResult r = Run({QStringLiteral("add"), nb, QStringLiteral("--tag"), QStringLiteral("later")}, "Plan\n");
    EXPECT_EQ(r.status, 17) << Cat(r).toStdString();
    EXPECT_TRUE(r.out.isEmpty()) << Cat(r).toStdString();
    EXPECT_EQ(FileBytes(), beforeAdd);
    EXPECT_EQ(Ls().size(), 1);
}

TEST_F(CliTest, AFailedSaveIsReported) {
    const QString id = Add("Kept\n");
    // One trigger blocks every insert, so add fails; the other blocks updates of doc, so edit
    // fails.
    SqlOnFile(
        "CREATE TRIGGER no_insert BEFORE INSERT ON records BEGIN SELECT RAISE(ABORT, 'refused'); END;"
        "CREATE TRIGGER no_update BEFORE UPDATE OF doc ON records BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    const QStringList commands[] = {{QStringLiteral("add"), nb}, {QStringLiteral("edit"), nb, id}};
    for (const QStringList& args : commands) {
        const CliResult r = Run(args, "Replaced\n");
        EXPECT_EQ(r.status, 17) << Cat(r).toStdString();
        EXPECT_TRUE(r.err.contains(QStringLiteral("Local db error (the record was not saved"))) << Cat(r).toStdString();
        // A failed save prints nothing to standard output, so no id or "Saved" message can be
        // taken for success.
        EXPECT_TRUE(r.out.isEmpty()) << Cat(r).toStdString();
    }
    const QList<QStringList> rows = Ls();
    ASSERT_EQ(rows.size(), 1);
    // The original title is still there, so the failed edit did not change the stored record.
    EXPECT_EQ(rows[0].value(2), QStringLiteral("Kept"));
}

TEST_F(CliTest, LockedRecordOpensOnlyWithItsPassword) {
    // "acct-pw" is the account password, read first because of --ask-password; "Secret plan"
    // begins the document.
    const QString id = Add("acct-pw\nSecret plan\nstep one\n",
                           {QStringLiteral("--login"), QStringLiteral("ann"), QStringLiteral("--ask-password")});
    // On a record without a password, lock reads one line from piped input: the new record
    // password. On a locked record it reads the current password first, then the new one.
    const CliResult locked =
        Run({QStringLiteral("lock"), nb, id, QStringLiteral("--hint"), QStringLiteral("pet")}, "rex\n");
    ASSERT_EQ(locked.status, 0) << Cat(locked).toStdString();
    EXPECT_EQ(locked.out, QStringLiteral("Record %1 locked.\n").arg(id));
    // Locking adds "locked" to the kinds field.
    EXPECT_EQ(Ls().value(0).value(1), QStringLiteral("note,locked"));

    // Every way in with a wrong or missing password is refused and leaves
    // the file as it was.
    const QByteArray before = FileBytes();
    struct Case {
        QStringList args;
        QByteArray input;
        int status;
        const char* message;
    };
    // Every command that reads the record, lists its copies or changes it asks for the record
    // password. "Rex" is refused where "rex" is correct, so the check respects case. Empty input
    // exits with 6, where a wrong password exits with 3.
    const Case refused[] = {
        {{QStringLiteral("show"), nb, id}, "wrong\n", 3, "Incorrect password!"},
        {{QStringLiteral("show"), nb, id, QStringLiteral("--secrets")}, "Rex\n", 3, "Incorrect password!"},
        {{QStringLiteral("show"), nb, id}, "", 6, "standard input ended before the record password"},
        {{QStringLiteral("edit"), nb, id}, "wrong\nReplaced text\n", 3, "Incorrect password!"},
        {{QStringLiteral("lock"), nb, id}, "wrong\n\n", 3, "Incorrect password!"},
        {{QStringLiteral("history"), nb, id}, "wrong\n", 3, "Incorrect password!"},
        {{QStringLiteral("restore"), nb, id, QStringLiteral("1")}, "wrong\n", 3, "Incorrect password!"},
    };
    for (const Case& k : refused) {
        const CliResult r = Run(k.args, k.input);
        EXPECT_EQ(r.status, k.status) << Cat(r).toStdString();
        EXPECT_TRUE(r.err.contains(QString::fromLatin1(k.message))) << Cat(r).toStdString();
        // The document's text must never appear, whatever the failure.
        EXPECT_FALSE(r.out.contains(QStringLiteral("step one")));
        EXPECT_EQ(FileBytes(), before) << k.args.join(u' ').toStdString();
    }

    const CliResult open = Run({QStringLiteral("show"), nb, id, QStringLiteral("--secrets")}, "rex\n");
    ASSERT_EQ(open.status, 0) << Cat(open).toStdString();
    EXPECT_TRUE(open.out.contains(QStringLiteral("hint: pet\n")));
    EXPECT_TRUE(open.out.contains(QStringLiteral("locked: yes\n")));
    EXPECT_TRUE(open.out.contains(QStringLiteral("account: ann\npassword: acct-pw\n\nSecret plan\nstep one\n")));

    // Change (the hint stays), then remove.
    const CliResult changed = Run({QStringLiteral("lock"), nb, id}, "rex\nfido\n");
    EXPECT_EQ(changed.out, QStringLiteral("Record %1: password changed.\n").arg(id)) << Cat(changed).toStdString();
    // The old password is refused once it has been changed.
    EXPECT_EQ(Run({QStringLiteral("show"), nb, id}, "rex\n").status, 3);
    const CliResult fido = Run({QStringLiteral("show"), nb, id}, "fido\n");
    EXPECT_EQ(fido.status, 0);
    EXPECT_TRUE(fido.out.contains(QStringLiteral("hint: pet\n")));
    // A new password equal to the current one is refused with status 4.
    EXPECT_EQ(Run({QStringLiteral("lock"), nb, id}, "fido\nfido\n").status, 4);

    // An empty new password removes the lock.
    const CliResult unlocked = Run({QStringLiteral("lock"), nb, id}, "fido\n\n");
    EXPECT_EQ(unlocked.out, QStringLiteral("Record %1 unlocked.\n").arg(id)) << Cat(unlocked).toStdString();
    // Once unlocked, show needs no input, and the hint was cleared along with the password.
    const CliResult free = Run({QStringLiteral("show"), nb, id, QStringLiteral("--secrets")});
    EXPECT_EQ(free.status, 0);
    EXPECT_TRUE(free.out.contains(QStringLiteral("hint: \n")));
    EXPECT_TRUE(free.out.endsWith(QStringLiteral("password: acct-pw\n\nSecret plan\nstep one\n")));
    // On an unlocked record an empty new password would change nothing, so it is refused as "Same
    // password" with status 4.
    const CliResult nothing = Run({QStringLiteral("lock"), nb, id}, "\n");
    EXPECT_EQ(nothing.status, 4);
    EXPECT_TRUE(nothing.err.contains(QStringLiteral("Same password")));
}

TEST_F(CliTest, MasterPasswordIsAskedOnEveryCommand) {
    Add("First note\n");
    // On a notebook without a master password, passwd reads one line from piped input: the new
    // password.
    const CliResult set = Run({QStringLiteral("passwd"), nb}, "m4ster\n");
    ASSERT_EQ(set.status, 0) << Cat(set).toStdString();
    EXPECT_EQ(set.out, QStringLiteral("Master password set.\n"));

    const QByteArray before = FileBytes();
    // Every command now reads the master password first; with empty input it stops with status 6.
    const CliResult none = Run({QStringLiteral("ls"), nb});
    EXPECT_EQ(none.status, 6);
    EXPECT_TRUE(none.err.contains(QStringLiteral("standard input ended before the master password")));
    // A wrong password exits with 3 and prints nothing to standard output.
    const CliResult wrong = Run({QStringLiteral("info"), nb}, "m4sterx\n");
    EXPECT_EQ(wrong.status, 3);
    EXPECT_TRUE(wrong.err.contains(QStringLiteral("Incorrect password!")));
    EXPECT_TRUE(wrong.out.isEmpty());
    // add is refused as well, and the document in the input is never read as a document.
    EXPECT_EQ(Run({QStringLiteral("add"), nb}, "Second note\n").status, 3);
    // None of the refused runs wrote to the file.
    EXPECT_EQ(FileBytes(), before);

    const CliResult info = Run({QStringLiteral("info"), nb}, "m4ster\n");
    EXPECT_TRUE(info.out.contains(QStringLiteral("\nmaster password: yes\n"))) << Cat(info).toStdString();
    EXPECT_TRUE(info.out.contains(QStringLiteral("\nrecords: 1\n")));
    // The master password comes first on standard input, the document after it.
    Add("m4ster\nSecond note\n");
    EXPECT_EQ(Ls({}, "m4ster\n").size(), 2);

    // On a protected notebook passwd reads the current password and then the new one; the same
    // password again exits with 4.
    EXPECT_EQ(Run({QStringLiteral("passwd"), nb}, "m4ster\nm4ster\n").status, 4);
    EXPECT_EQ(Run({QStringLiteral("passwd"), nb}, "m4ster\nnew one\n").out,
              QStringLiteral("Master password changed.\n"));
    // After the change the old password is refused.
    EXPECT_EQ(Run({QStringLiteral("ls"), nb}, "m4ster\n").status, 3);
    EXPECT_EQ(Ls({}, "new one\n").size(), 2);

    // An empty new password removes the master password, so the following Ls needs no input.
    EXPECT_EQ(Run({QStringLiteral("passwd"), nb}, "new one\n\n").out, QStringLiteral("Master password removed.\n"));
    const QList<QStringList> rows = Ls();
    ASSERT_EQ(rows.size(), 2);
    // rows[1] is the older of the two records, because listings run newest first.
    EXPECT_EQ(rows[1].value(2), QStringLiteral("First note"));
    EXPECT_TRUE(Run({QStringLiteral("info"), nb}).out.contains(QStringLiteral("\nmaster password: no\n")));
}

TEST_F(CliTest, HistoryListsCopiesAndRestorePutsOneBack) {
    const QString id = Add("Version one\n");
    // edit without --doc-file takes the new document from standard input.
    EXPECT_EQ(Run({QStringLiteral("edit"), nb, id}, "Version two\n").out, QStringLiteral("Saved record %1.\n").arg(id));
    const QString doc = home.filePath(QStringLiteral("v3.txt"));
    CliRunner::Write(doc, "Version three\nbody\n");
    EXPECT_EQ(Run({QStringLiteral("edit"), nb, id, QStringLiteral("--doc-file"), doc}).status, 0);
    // Same text again, and a document-less edit: nothing to save.
    EXPECT_EQ(Run({QStringLiteral("edit"), nb, id, QStringLiteral("--doc-file"), doc}).out,
              QStringLiteral("No change to record %1.\n").arg(id));
    // With no options and empty standard input, edit reports no change, whereas add with empty
    // input is refused with 6.
    EXPECT_EQ(Run({QStringLiteral("edit"), nb, id}).out, QStringLiteral("No change to record %1.\n").arg(id));

    const CliResult history = Run({QStringLiteral("history"), nb, id});
    ASSERT_EQ(history.status, 0) << Cat(history).toStdString();
    // Three copies for three distinct texts: the identical and empty edits added none. Copy 1 is
    // the current text.
    const QStringList lines = history.out.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3) << history.out.toStdString();
    const QStringList titles{QStringLiteral("Version three"), QStringLiteral("Version two"),
                             QStringLiteral("Version one")};
    // Copies are numbered from 1, newest first; the third field is "-" for an unlocked record, and
    // the fourth field is the title of that copy.
    for (int i = 0; i < 3; ++i) {
        const QStringList f = lines[i].split(u'\t');
        ASSERT_EQ(f.size(), 4);
        EXPECT_EQ(f[0], QString::number(i + 1));
        EXPECT_EQ(f[2], QStringLiteral("-"));
        EXPECT_EQ(f[3], titles[i]);
    }

    // Copy 3 is the oldest, so the restore brings back "Version one" in both show and the listing.
    const CliResult restored = Run({QStringLiteral("restore"), nb, id, QStringLiteral("3")});
    EXPECT_EQ(restored.out, QStringLiteral("Restored record %1 from copy 3.\n").arg(id)) << Cat(restored).toStdString();
    EXPECT_TRUE(Run({QStringLiteral("show"), nb, id}).out.endsWith(QStringLiteral("\n\nVersion one\n")));
    EXPECT_EQ(Ls().value(0).value(2), QStringLiteral("Version one"));

    // A copy number past the last one passes the command line but fails when the copies are read,
    // so it exits with 6. Copy 0 is refused on the command line with 64.
    const CliResult beyond = Run({QStringLiteral("restore"), nb, id, QStringLiteral("9")});
    EXPECT_EQ(beyond.status, 6);
    EXPECT_TRUE(beyond.err.contains(QStringLiteral("Input invalid!")));
    EXPECT_EQ(Run({QStringLiteral("restore"), nb, id, QStringLiteral("0")}).status, 64);
}

TEST_F(CliTest, LockingTakesTheHistoryAlong) {
    const QString id = Add("Version one\n");
    ASSERT_EQ(Run({QStringLiteral("edit"), nb, id}, "Version two\n").status, 0);
    // Locking a record whose text already has two copies.
    ASSERT_EQ(Run({QStringLiteral("lock"), nb, id}, "rex\n").status, 0);
    const CliResult history = Run({QStringLiteral("history"), nb, id}, "rex\n");
    ASSERT_EQ(history.status, 0) << Cat(history).toStdString();
    const QStringList lines = history.out.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << history.out.toStdString();
    // Both copies are marked "locked", including the one saved before the lock existed, so locking
    // also covers the copies.
    for (const QString& line : lines) EXPECT_EQ(line.split(u'\t').value(2), QStringLiteral("locked"));

    // The copy from before the lock comes back under the same password.
    const CliResult restored = Run({QStringLiteral("restore"), nb, id, QStringLiteral("2")}, "rex\n");
    ASSERT_EQ(restored.status, 0) << Cat(restored).toStdString();
    EXPECT_EQ(Run({QStringLiteral("show"), nb, id}, "wrong\n").status, 3);
    const CliResult shown = Run({QStringLiteral("show"), nb, id}, "rex\n");
    EXPECT_TRUE(shown.out.contains(QStringLiteral("locked: yes\n"))) << Cat(shown).toStdString();
    EXPECT_TRUE(shown.out.endsWith(QStringLiteral("\n\nVersion one\n"))) << Cat(shown).toStdString();

    // Unlocked again, the history reads as before.
    ASSERT_EQ(Run({QStringLiteral("lock"), nb, id}, "rex\n\n").status, 0);
    // After the unlock, history needs no input, and no copy is marked locked any more.
    const CliResult open = Run({QStringLiteral("history"), nb, id});
    EXPECT_FALSE(open.out.contains(QStringLiteral("locked"))) << Cat(open).toStdString();
}

TEST_F(CliTest, EditChangesOnlyWhatIsGiven) {
    const QString id = Add("old-pw\nMail\nbody\n",
                           {QStringLiteral("--url"), QStringLiteral("https://mail.example"), QStringLiteral("--login"),
                            QStringLiteral("ann"), QStringLiteral("--ask-password")});
    // The lambda runs show again on each call, so each check reads the record as stored at that
    // point.
    auto show = [&] { return Run({QStringLiteral("show"), nb, id, QStringLiteral("--secrets")}).out; };

    // Changing only the login keeps the link, the account password and the document.
    EXPECT_EQ(Run({QStringLiteral("edit"), nb, id, QStringLiteral("--login"), QStringLiteral("bob")}).status, 0);
    EXPECT_TRUE(show().contains(QStringLiteral("link: https://mail.example\n")));
    EXPECT_TRUE(show().endsWith(QStringLiteral("account: bob\npassword: old-pw\n\nMail\nbody\n")))
        << show().toStdString();

    // The account password comes first on standard input, the document after.
    const CliResult both =
        Run({QStringLiteral("edit"), nb, id, QStringLiteral("--ask-password"), QStringLiteral("--url"), QString()},
            "new-pw\nMail\nnew body\n");
    EXPECT_EQ(both.status, 0) << Cat(both).toStdString();
    EXPECT_TRUE(show().endsWith(QStringLiteral("account: bob\npassword: new-pw\n\nMail\nnew body\n")));
    EXPECT_EQ(LsIds({QStringLiteral("--view"), QStringLiteral("notes")}), QStringList{id});

    const CliResult missing =
        Run({QStringLiteral("edit"), nb, id, QStringLiteral("--doc-file"), home.filePath(QStringLiteral("nope.txt"))});
    // A missing document file is a path error (2), not an input error.
    EXPECT_EQ(missing.status, 2);
    EXPECT_TRUE(missing.err.contains(QStringLiteral("Invalid path!")));
    const QString blank = home.filePath(QStringLiteral("blank.txt"));
    CliRunner::Write(blank, "\n");
    // A document file holding only a line break counts as empty and is refused with 6, and the
    // stored document stays as it was.
    EXPECT_EQ(Run({QStringLiteral("edit"), nb, id, QStringLiteral("--doc-file"), blank}).status, 6);
    EXPECT_TRUE(show().endsWith(QStringLiteral("\n\nMail\nnew body\n")));
}

TEST_F(CliTest, RemoveAndFavoriteActOnExactlyTheListedRecords) {
    const QString a = Add("Alpha\n"), b = Add("Beta\n"), c = Add("Gamma\n");
    const QByteArray before = FileBytes();
    // One unknown id refuses the whole command: a is not deleted either, as the unchanged file
    // below shows.
    const CliResult unknown = Run({QStringLiteral("rm"), nb, a, QStringLiteral("99")});
    EXPECT_EQ(unknown.status, 6);
    EXPECT_TRUE(unknown.err.contains(QStringLiteral("Input invalid! (no record with id 99)")))
        << unknown.err.toStdString();
    // An id that is not a number is a command-line error (64).
    EXPECT_EQ(Run({QStringLiteral("fav"), nb, QStringLiteral("x")}).status, 64);
    EXPECT_EQ(FileBytes(), before);

    // The count in the message is the number of ids that were given and marked.
    EXPECT_EQ(Run({QStringLiteral("fav"), nb, b, c}).out, QStringLiteral("Marked as favorite: 2 record(s).\n"));
    // The favorites view also runs newest first, so c comes before b.
    EXPECT_EQ(LsIds({QStringLiteral("--view"), QStringLiteral("favorites")}), (QStringList{c, b}));
    // With piped input rm deletes without asking; the prompt appears only on a terminal.
    EXPECT_EQ(Run({QStringLiteral("rm"), nb, a, c}).out, QStringLiteral("Deleted 2 record(s).\n"));
    EXPECT_EQ(LsIds(), QStringList{b});
    // show of a deleted id exits with 6, the same as any unknown id.
    EXPECT_EQ(Run({QStringLiteral("show"), nb, a}).status, 6);
}

TEST_F(CliTest, CsvExportAndImportRoundTrip) {
    Add("Plain note\n", {QStringLiteral("--tag"), QStringLiteral("home")});
    // The account password holds blanks and double quotes, so export and import must quote and
    // unquote it.
    const QString link = Add("pw \"quoted\"\nBank\n",
                             {QStringLiteral("--url"), QStringLiteral("https://bank.example"),
                              QStringLiteral("--login"), QStringLiteral("ann"), QStringLiteral("--ask-password")});
    // No --ask-password here, so both lines are the document, which is checked again after the
    // import.
    const QString secret = Add("Locked one\nhidden\n");
    ASSERT_EQ(Run({QStringLiteral("fav"), nb, link}).status, 0);
    ASSERT_EQ(Run({QStringLiteral("lock"), nb, secret, QStringLiteral("--hint"), QStringLiteral("h")}, "rex\n").status,
              0);

    const QString csv = home.filePath(QStringLiteral("out.csv"));
    const CliResult exported = Run({QStringLiteral("export"), nb, csv});
    ASSERT_EQ(exported.status, 0) << Cat(exported).toStdString();
    // The locked record is counted among the three exported records.
    EXPECT_EQ(exported.out, QStringLiteral("Exported 3 record(s) to %1.\n").arg(csv));
    // The warning goes to standard error, so standard output holds only the result line.
    EXPECT_TRUE(exported.err.contains(QStringLiteral("clear text")));
    EXPECT_TRUE(CliRunner::Read(csv).startsWith("kivero,version:22, 3 items\r\n"));
    struct stat st {};
    ASSERT_EQ(stat(csv.toLocal8Bit().constData(), &st), 0);
    // Only the owner may read or write the exported file, since it holds the passwords
    // unencrypted.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    const CliResult again = Run({QStringLiteral("export"), nb, csv});
    // An existing target is refused with 9 unless --force is given.
    EXPECT_EQ(again.status, 9);
    EXPECT_TRUE(again.err.contains(QStringLiteral("File existed!")));
    EXPECT_EQ(Run({QStringLiteral("export"), nb, csv, QStringLiteral("--force")}).status, 0);

    const QString other = home.filePath(QStringLiteral("other.kvdbx"));
    ASSERT_EQ(Run({QStringLiteral("create"), other}).status, 0);
    const CliResult imported = Run({QStringLiteral("import"), other, csv});
    ASSERT_EQ(imported.status, 0) << Cat(imported).toStdString();
    EXPECT_EQ(imported.out, QStringLiteral("Imported 3 record(s).\n"));

    // Same kinds, titles, tags and times; ids are new.
    auto withoutIds = [](QList<QStringList> rows) {
        QStringList out;
        for (QStringList& r : rows) out << r.mid(1).join(u'|');
        out.sort();
        return out;
    };
    EXPECT_EQ(withoutIds(Ls({}, {}, other)), withoutIds(Ls()));
    for (const QStringList& row : Ls({}, {}, other)) {
        const bool locked = row.value(1).contains(QStringLiteral("locked"));
        // Imported locked records still need the same record password, so the lock is carried
        // through the CSV file.
        const CliResult shown = Run({QStringLiteral("show"), other, row.value(0), QStringLiteral("--secrets")},
                                    locked ? QByteArray("rex\n") : QByteArray());
        EXPECT_EQ(shown.status, 0) << Cat(shown).toStdString();
        if (row.value(2) == QStringLiteral("Bank")) {
            EXPECT_TRUE(shown.out.contains(QStringLiteral("account: ann\npassword: pw \"quoted\"\n")));
        }
        if (locked) {
            EXPECT_TRUE(shown.out.endsWith(QStringLiteral("\n\nLocked one\nhidden\n")));
        }
    }

    // A missing CSV file is a path error (2), like a missing document file.
    const CliResult missing = Run({QStringLiteral("import"), other, home.filePath(QStringLiteral("none.csv"))});
    EXPECT_EQ(missing.status, 2);
    EXPECT_TRUE(missing.err.contains(QStringLiteral("Invalid path!")));
}

TEST_F(CliTest, BadNotebookFilesGiveAClearMessage) {
    const QString text = home.filePath(QStringLiteral("text.kvdbx"));
    CliRunner::Write(text, "just some text, not a notebook\n");
    const QString empty = home.filePath(QStringLiteral("empty.kvdbx"));
    CliRunner::Write(empty, QByteArray());
    const QString folder = home.filePath(QStringLiteral("folder.kvdbx"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString missing = home.filePath(QStringLiteral("missing.kvdbx"));

    struct Case {
        QString path;
        int status;
        const char* message;
    };
    // A file that exists but is not a notebook, even an empty one, exits with 7; a directory or a
    // missing path exits with 2.
    const Case cases[] = {
        {text, 7, "Db version is unavailable!"},
        {empty, 7, "Db version is unavailable!"},
        {folder, 2, "Invalid path!"},
        {missing, 2, "Invalid path!"},
    };
    // Each bad file is tried with three commands that read a notebook in different ways.
    for (const Case& k : cases)
        for (const QStringList& args :
             {QStringList{QStringLiteral("ls"), k.path}, QStringList{QStringLiteral("info"), k.path},
              QStringList{QStringLiteral("show"), k.path, QStringLiteral("1")}}) {
            // A document is supplied so that a run which did read standard input would not stop
            // merely because the input ran out.
            const CliResult r = Run(args, "Some document\n");
            EXPECT_EQ(r.status, k.status) << Cat(r).toStdString();
            // The message begins with the program name and also names the path.
            EXPECT_TRUE(r.err.startsWith(QStringLiteral("kivero-cli: ") + QString::fromLatin1(k.message)))
                << Cat(r).toStdString();
            EXPECT_TRUE(r.err.contains(k.path));
            EXPECT_TRUE(r.out.isEmpty());
        }
    // The text file is left untouched, and the missing notebook was not created as a side effect.
    EXPECT_EQ(CliRunner::Read(text), QByteArray("just some text, not a notebook\n"));
    EXPECT_FALSE(QFileInfo::exists(missing));

    // create refuses any existing file, not only an existing notebook.
    const CliResult exists = Run({QStringLiteral("create"), text});
    EXPECT_EQ(exists.status, 9);
    EXPECT_TRUE(exists.err.contains(QStringLiteral("File existed!")));
}

TEST_F(CliTest, HelpAndCommandLineErrors) {
    const CliResult help = Run({QStringLiteral("--help")});
    ASSERT_EQ(help.status, 0);
    const QStringList commands{QStringLiteral("create"), QStringLiteral("info"),    QStringLiteral("passwd"),
                               QStringLiteral("ls"),     QStringLiteral("tags"),    QStringLiteral("show"),
                               QStringLiteral("add"),    QStringLiteral("edit"),    QStringLiteral("rm"),
                               QStringLiteral("fav"),    QStringLiteral("unfav"),   QStringLiteral("tag"),
                               QStringLiteral("lock"),   QStringLiteral("history"), QStringLiteral("restore"),
                               QStringLiteral("export"), QStringLiteral("import"),  QStringLiteral("check")};
    for (const QString& c : commands) {
        // Each command must appear in the general help on a line starting with two blanks and
        // followed by a blank.
        EXPECT_TRUE(help.out.contains(QStringLiteral("\n  ") + c + u' ')) << c.toStdString();
        // Each command has its own help, which starts with its usage line and exits with 0.
        const CliResult own = Run({c, QStringLiteral("--help")});
        EXPECT_EQ(own.status, 0) << c.toStdString();
        EXPECT_TRUE(own.out.startsWith(QStringLiteral("Usage: kivero-cli ") + c + u' ')) << own.out.toStdString();
    }

    struct Case {
        QStringList args;
    };
    // Usage errors: no arguments, an unknown command, a missing or extra id, an id that is not a
    // number, a --password option, and passwd given a password as an argument. Each exits with 64
    // and writes a message.
    const Case usage[] = {
        {{}},
        {{QStringLiteral("frobnicate"), nb}},
        {{QStringLiteral("show"), nb}},
        {{QStringLiteral("show"), nb, QStringLiteral("1"), QStringLiteral("2")}},
        {{QStringLiteral("show"), nb, QStringLiteral("one")}},
        // There is no way to hand a password over on the command line.
        {{QStringLiteral("ls"), nb, QStringLiteral("--password"), QStringLiteral("x")}},
        {{QStringLiteral("passwd"), nb, QStringLiteral("secret")}},
    };
    for (const Case& k : usage) {
        const CliResult r = Run(k.args);
        EXPECT_EQ(r.status, 64) << k.args.join(u' ').toStdString() << "\n" << Cat(r).toStdString();
        EXPECT_FALSE(r.err.isEmpty());
    }
}

// What the command line alone shows to be wrong is refused before the
// notebook is opened: no master password is read (standard input is empty
// here, so asking would end in "standard input ended") and the file stays as
// it was.
TEST_F(CliTest, CommandLineFaultsAreRefusedBeforeThePasswordIsAsked) {
    // The master password makes any command that reached the notebook ask for it; with empty
    // input, that would show up as a message about the master password.
    Add("Only note\n");
    ASSERT_EQ(Run({QStringLiteral("passwd"), nb}, "m4ster\n").status, 0);
    const QString taken = home.filePath(QStringLiteral("taken.csv"));
    CliRunner::Write(taken, "kept");
    // 1000 characters, above the length the program accepts for a tag and for a hint.
    const QString longHint(1000, u'h');
    struct Case {
        QStringList args;
        int status;
        const char* err;
    };
    // Malformed arguments exit with 64, while values that are well formed but too long exit with
    // 6; export onto an existing file (9) and import of a missing file (2) are refused before the
    // password too.
    const Case cases[] = {
        {{QStringLiteral("show"), nb, QStringLiteral("0")}, 64, "not a record id: 0"},
        {{QStringLiteral("edit"), nb, QStringLiteral("x")}, 64, "not a record id: x"},
        {{QStringLiteral("edit"), nb, QStringLiteral("1"), QStringLiteral("--tag=")}, 64, "a tag cannot be empty"},
        {{QStringLiteral("add"), nb, QStringLiteral("--tag"), QString(longHint)}, 6, "tag is 1000 bytes long"},
        {{QStringLiteral("rm"), nb, QStringLiteral("1"), QStringLiteral("abc")}, 64, "not a record id: abc"},
        {{QStringLiteral("fav"), nb, QStringLiteral("-1")}, 64, "not a record id: -1"},
        {{QStringLiteral("tag"), nb, QStringLiteral("1"), QStringLiteral("put"), QStringLiteral("work")},
         64,
         "expected add or rm"},
        {{QStringLiteral("lock"), nb, QStringLiteral("1"), QStringLiteral("--hint"), longHint},
         6,
         "password hint is 1000 bytes long"},
        {{QStringLiteral("ls"), nb, QStringLiteral("--tag"), QStringLiteral("a"), QStringLiteral("--untagged")},
         64,
         "exclude each other"},
        {{QStringLiteral("ls"), nb, QStringLiteral("--view"), QStringLiteral("bogus")}, 64, "unknown view 'bogus'"},
        {{QStringLiteral("history"), nb, QStringLiteral("1x")}, 64, "not a record id: 1x"},
        {{QStringLiteral("restore"), nb, QStringLiteral("1"), QStringLiteral("0")}, 64, "not a copy number: 0"},
        {{QStringLiteral("export"), nb, taken}, 9, "use --force to replace it"},
        {{QStringLiteral("import"), nb, home.filePath(QStringLiteral("absent.csv"))}, 2, "no such file"},
    };
    const QByteArray before = FileBytes();
    for (const Case& k : cases) {
        // The trace is cut to 80 characters so that the 1000-character hint does not flood the
        // failure output.
        SCOPED_TRACE(k.args.join(u' ').left(80).toStdString());
        const CliResult r = Run(k.args);
        EXPECT_EQ(r.status, k.status) << Cat(r).toStdString();
        EXPECT_TRUE(r.err.contains(QString::fromLatin1(k.err))) << Cat(r).toStdString();
        // No prompt for the master password and no complaint about it, which shows the refusal
        // came before the notebook was opened.
        EXPECT_FALSE(r.err.contains(QStringLiteral("master password"))) << Cat(r).toStdString();
        EXPECT_TRUE(r.out.isEmpty()) << Cat(r).toStdString();
    }
    EXPECT_EQ(FileBytes(), before);
    // The existing CSV target keeps its content.
    EXPECT_EQ(CliRunner::Read(taken), QByteArray("kept"));
}

// Results that never reached standard output (a full disk) are a failure,
// whatever the command did before writing them.
TEST_F(CliTest, ResultsThatCannotBeWrittenAreAFailure) {
    // The test is skipped on systems without /dev/full.
    if (!QFileInfo::exists(QStringLiteral("/dev/full"))) GTEST_SKIP() << "no /dev/full";
    const QString id = Add("Note\nbody\n", {QStringLiteral("--tag"), QStringLiteral("home")});
    const QString csv = home.filePath(QStringLiteral("full.csv"));
    const QStringList commands[] = {
        {QStringLiteral("show"), nb, id}, {QStringLiteral("ls"), nb},          {QStringLiteral("tags"), nb},
        {QStringLiteral("info"), nb},     {QStringLiteral("history"), nb, id}, {QStringLiteral("export"), nb, csv},
        {QStringLiteral("check"), nb},    {QStringLiteral("--help")},
    };
    for (const QStringList& args : commands) {
        // The third argument sends standard output to /dev/full, where every write fails for lack
        // of space.
        const CliResult r = cli.Run(args, QByteArray(), QStringLiteral("/dev/full"));
        // Every command exits with 74, including export, whose data goes to a file but whose
        // report goes to standard output, and --help, which opens no notebook.
        EXPECT_EQ(r.status, 74) << args.join(u' ').toStdString() << "\n" << Cat(r).toStdString();
        EXPECT_TRUE(r.err.contains(QStringLiteral("cannot write the results to standard output")))
            << Cat(r).toStdString();
    }
}

// The same when only the final close of standard output fails (a network
// file system reports a lost write there), and for commands that changed
// the notebook before they printed: their change is kept, but a run whose
// report did not arrive is not a success.
TEST_F(CliTest, AFailedCloseOfStandardOutputIsAFailure) {
    // Two records, so that fav and edit each have one to act on.
    const QString id = Add("Note\nbody\n");
    const QString other = Add("Other\nbody\n");
    struct Sink {
        const char* name;
        QString stdoutTo;
        bool preload;
    } sinks[] = {
        {"close fails", QString(), true},
        {"full disk", QStringLiteral("/dev/full"), false},
    };
    const QStringList commands[] = {
        {QStringLiteral("show"), nb, id},
        {QStringLiteral("ls"), nb},
        {QStringLiteral("edit"), nb, id, QStringLiteral("--url"), QStringLiteral("https://sink.example")},
        {QStringLiteral("tag"), nb, id, QStringLiteral("add"), QStringLiteral("sink")},
        {QStringLiteral("fav"), nb, other},
        {QStringLiteral("--help")},
    };
    for (const Sink& sink : sinks) {
        // A sink whose device is missing is skipped, while the preload sink always runs.
        if (!sink.stdoutTo.isEmpty() && !QFileInfo::exists(sink.stdoutTo)) continue;
        // A separate runner per sink, so the environment set below never reaches the fixture's
        // cli.
        CliRunner runner(home.path());
        if (sink.preload) {
            // The library named by KV_FCLOSE_FAILS is preloaded into every run of this runner
            // only.
            runner.SetEnv(QStringLiteral("LD_PRELOAD"), QStringLiteral(KV_FCLOSE_FAILS));
            // A sanitizer build wants its runtime first; the shim comes first here.
            runner.SetEnv(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("verify_asan_link_order=0"));
        }
        for (const QStringList& args : commands) {
            SCOPED_TRACE(std::string(sink.name) + ": " + args.join(u' ').toStdString());
            // On the second sink, edit and tag find the change already stored, yet they must still
            // fail with 74 because their report is lost.
            const CliResult r = runner.Run(args, QByteArray(), sink.stdoutTo);
            EXPECT_EQ(r.status, 74) << Cat(r).toStdString();
            EXPECT_TRUE(r.err.contains(QStringLiteral("cannot write the results to standard output")))
                << Cat(r).toStdString();
        }
    }
    // The changes were made all the same.
    const CliResult shown = Run({QStringLiteral("show"), nb, id});
    EXPECT_TRUE(shown.out.contains(QStringLiteral("link: https://sink.example\n"))) << Cat(shown).toStdString();
    EXPECT_TRUE(shown.out.contains(QStringLiteral("tags: sink\n"))) << Cat(shown).toStdString();
}

// Flips a byte near the end of every page but the first: that is where
// SQLite keeps the cells, so each flip lands in stored data.
QByteArray FlipPageBytes(QByteArray bytes) {
    // Uses 4096-byte pages. Page 0, which holds the file header, is left alone, and only whole
    // pages are touched. For a 12288-byte file this flips bytes 8152 and 12248; a file of 4096
    // bytes or less comes back unchanged.
    constexpr qsizetype kPage = 4096;
    for (qsizetype page = 1; (page + 1) * kPage <= bytes.size(); ++page) bytes[(page + 1) * kPage - 40] ^= 0x55;
    return bytes;
}

TEST_F(CliTest, CheckNamesEachDamagedFieldAndNeverItsValue) {
    // Record 1 holds every secret kind: account password, link, login and document.
    const QString plain = Add("pw-secret\nPlain note\nsecret body\n",
                              {QStringLiteral("--url"), QStringLiteral("https://bank.example"),
                               QStringLiteral("--login"), QStringLiteral("ann-login"), QStringLiteral("--ask-password"),
                               QStringLiteral("--tag"), QStringLiteral("home")});
    // Record 2 is then locked; the damage cases use ids 1 and 2 for these two records.
    const QString locked = Add("Locked note\nhidden\n");
    ASSERT_EQ(Run({QStringLiteral("lock"), nb, locked}, "rex\n").status, 0);
    ASSERT_EQ(plain, QStringLiteral("1"));
    // The undamaged file, written back before each case so that every run sees exactly one fault.
    const QByteArray sound = FileBytes();

    // A locked record's contents are under its password: not a finding.
    const CliResult ok = Run({QStringLiteral("check"), nb});
    // Status 0 and "no damage found", and check itself leaves the file unchanged.
    EXPECT_EQ(ok.status, 0) << Cat(ok).toStdString();
    EXPECT_TRUE(ok.out.startsWith(nb + QStringLiteral(": no damage found"))) << Cat(ok).toStdString();
    EXPECT_EQ(FileBytes(), sound);

    struct Damage {
        const char* sql;
        const char* finding;
    };
    // One damaged field per case: a value that does not decode, a number outside its range, or a
    // password mask not in the stored form. The finding names the record and the field, including
    // copies of record 1.
    const Damage cases[] = {
        {"UPDATE records SET url='garbage' WHERE id=1", "record 1: the link does not decode"},
        {"UPDATE records SET tags=substr(tags,2) WHERE id=1", "record 1: the tag list does not decode"},
        {"UPDATE records SET doc='AAAA' WHERE id=1", "record 1: the document does not decode"},
        {"UPDATE records SET url_password=substr(url_password,1,8) WHERE id=1",
         "record 1: the account password does not decode"},
        {"UPDATE record_backups SET title=title||'0' WHERE rid=1", "of record 1: the title does not decode"},
        {"UPDATE records SET favorited=7 WHERE id=1", "record 1: the favorite mark is out of its range"},
        {"UPDATE records SET created_at='soon' WHERE id=2", "record 2: the created time is out of its range"},
        {"UPDATE records SET password_checksum='short' WHERE id=2",
         "record 2: the record password mask is not in the stored form"},
        {"UPDATE config SET synced=5", "configuration: the synced mark is not 0 or 1"},
    };
    for (const Damage& d : cases) {
        CliRunner::Write(nb, sound);
        SqlOnFile(d.sql);
        const CliResult r = Run({QStringLiteral("check"), nb});
        // Damage exits with 17, lists the finding on standard output with a count of 1, and says
        // on standard error that the file is damaged.
        EXPECT_EQ(r.status, 17) << d.sql << "\n" << Cat(r).toStdString();
        EXPECT_TRUE(r.out.contains(QString::fromLatin1(d.finding))) << d.sql << "\n" << Cat(r).toStdString();
        EXPECT_TRUE(r.out.contains(QStringLiteral(": 1 problem(s) found"))) << d.sql << "\n" << Cat(r).toStdString();
        EXPECT_TRUE(r.err.contains(QStringLiteral("is damaged"))) << Cat(r).toStdString();
    }

    // Without a master password, a configuration that does not decode is
    // damage, not a reason to ask for a password.
    CliRunner::Write(nb, sound);
    // Replaces the configuration document with text that does not decode.
    SqlOnFile("UPDATE config SET config='garbage'");
    const CliResult config = Run({QStringLiteral("check"), nb});
    EXPECT_EQ(config.status, 17) << Cat(config).toStdString();
    EXPECT_TRUE(config.out.contains(QStringLiteral("configuration document does not decode")))
        << Cat(config).toStdString();

    // With one, the check asks for it like every command; a wrong one is
    // no finding about the file.
    CliRunner::Write(nb, sound);
    // Sets a master password on the undamaged file.
    ASSERT_EQ(Run({QStringLiteral("passwd"), nb}, "master-pw\n").status, 0);
    const CliResult guarded = Run({QStringLiteral("check"), nb}, "master-pw\n");
    EXPECT_EQ(guarded.status, 0) << Cat(guarded).toStdString();
    // A wrong password exits with 3 and reports no findings, so it is not counted as damage.
    const CliResult wrong = Run({QStringLiteral("check"), nb}, "wrong\n");
    EXPECT_EQ(wrong.status, 3) << Cat(wrong).toStdString();
    EXPECT_FALSE(wrong.out.contains(QStringLiteral("problem"))) << Cat(wrong).toStdString();

    // Bytes flipped inside pages, as a failing disk would.
    CliRunner::Write(nb, FlipPageBytes(sound));
    const CliResult flipped = Run({QStringLiteral("check"), nb});
    EXPECT_NE(flipped.status, 0) << Cat(flipped).toStdString();
    EXPECT_TRUE(flipped.out.contains(QStringLiteral("problem(s) found"))) << Cat(flipped).toStdString();
    // Neither the clean check nor the damaged one may print a secret, the link or the locked
    // record's text.
    for (const CliResult& r : {ok, flipped})
        for (const char* secret : {"pw-secret", "secret body", "ann-login", "bank.example", "hidden"})
            EXPECT_FALSE((r.out + r.err).contains(QString::fromLatin1(secret))) << secret;
}

// Writes a CSV file the way Python's csv module does (minimal quoting, CR LF
// line ends) under Kivero's two header lines.
void PythonCsv(const QString& path, const QString& rowsJson) {
    // Runs python3 -c with a script; argv[1] is the target path and argv[2] the rows as JSON.
    QProcess python;
    // Writes the two header lines itself, with the item count taken from the number of rows, then
    // the rows through csv.writer's default dialect.
    python.start(
        QStringLiteral("python3"),
        {QStringLiteral("-c"),
         QStringLiteral("import csv, json, sys\n"
                        "rows = json.loads(sys.argv[2])\n"
                        "with open(sys.argv[1], 'w', newline='') as f:\n"
                        "    f.write('kivero,version:22, %d items\\r\\n' % len(rows))\n"
                        "    f.write('created time,title,url,favorited,mask,tip,login,password,content,tags\\r\\n')\n"
                        "    csv.writer(f).writerows(rows)\n"),
         path, rowsJson});
    // Waits at most 30 seconds. An ASSERT failure here ends only this helper, and the calling case
    // then goes on with whatever file exists.
    ASSERT_TRUE(python.waitForFinished(30000));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
}

// The faults of hostile use as a user meets them: each ends in the sound
// behaviour (mostly a refusal with a message that says why, the files as
// they were), never in a success that lost or cut something.
TEST_F(CliTest, HostileUseEndsSoundly) {
    // The first record of the fresh notebook, so its id is 1; the decode-damage cases below refer
    // to "record 1".
    const QString id = Add("Kept note\nbody\n", {QStringLiteral("--tag"), QStringLiteral("home")});
    auto file = [&](const char* name) { return home.filePath(QString::fromLatin1(name)); };
    // Writes the body under the test directory and returns the path, so one expression can both
    // prepare a file and name it.
    auto csv = [&](const char* name, const QByteArray& body) {
        CliRunner::Write(file(name), body);
        return file(name);
    };
    // The same two header lines export writes, claiming one item.
    const QByteArray header =
        "kivero,version:22, 1 items\r\n"
        "created time,title,url,favorited,mask,tip,login,password,content,tags\r\n";
    // A well-formed row whose quoted document contains a CR LF line break.
    const QByteArray row = "\"1797513297\",\"Imported\",\"\",\"0\",\"\",\"\",\"\",\"\",\"Imported\r\nbody\",\"\"\r\n";
    // The old copy is removed first because QFile::copy does not overwrite an existing file. It is
    // called twice in one expression below; each call makes a fresh copy at the same path.
    auto copy = [&] {
        QFile::remove(file("copy.kvdbx"));
        QFile::copy(nb, file("copy.kvdbx"));
        return file("copy.kvdbx");
    };
    // Another program holding the notebook's write lock. It must be another
    // process: POSIX locks belong to the process, and this one reads the
    // file (and so closes a descriptor of it) while the lock is held.
    QProcess holder;
    const QString longText(1000, u'a');
    QByteArray binary;
    // 512 bytes from a fixed formula, used as a file that is not text.
    for (int i = 0; i < 512; ++i) binary.append(static_cast<char>((i * 37) & 0xff));

    struct Fault {
        const char* what;
        // Runs in the loop before the snapshot is taken, so any setup it writes is not counted as
        // a change.
        std::function<QStringList()> args;  // prepares what the case needs
        QByteArray input;
        int status;         // -1: any failure
        const char* err;    // in the message on standard error
        QString kept = {};  // stays byte for byte (default: the notebook)
        std::function<void(const CliResult&)> then = nullptr;
    };
    // Cases run in order on one notebook: the successful import adds a record, and the final check
    // relies on the damage made by the show case just before it.
    const Fault faults[] = {
        // On a copy: where export is not refused, it destroys the file.
        {"export onto the notebook itself",
         [&] {
             // The source and the target are the same copy; a failure is required, and the copy
             // must stay byte for byte.
             return QStringList{QStringLiteral("export"), copy(), copy(), QStringLiteral("--force")};
         },
         {},
         -1,
         "kivero-cli: ",
         file("copy.kvdbx")},
        {"export through a symlink to the notebook",
         [&] {
             // The target is a symbolic link to the notebook copy, so writing to it would
             // overwrite the notebook.
             QFile::link(copy(), file("link.csv"));
             return QStringList{QStringLiteral("export"), file("copy.kvdbx"), file("link.csv"),
                                QStringLiteral("--force")};
         },
         {},
         -1,
         "kivero-cli: ",
         file("copy.kvdbx")},
        {"a foreign CSV: an unquoted field with a blank inside",
         [&] {
             // Python quotes only where needed, so "john smith" and "pw 1" stay unquoted, while
             // the document with line breaks is quoted. The CSV file is the kept file here, since
             // this import must change the notebook.
             PythonCsv(file("python.csv"), QStringLiteral(R"([["1797513297", "Bank", "https://bank.example", "0",
                 "", "", "john smith", "pw 1", "Bank\nline two\n", ""]])"));
             return QStringList{QStringLiteral("import"), nb, file("python.csv")};
         },
         {},
         0,
         "",
         file("python.csv"),
         [&](const CliResult& r) {
             EXPECT_EQ(r.out, QStringLiteral("Imported 1 record(s).\n"));
             QString bank;
             for (const QStringList& row : Ls())
                 if (row.value(2) == QStringLiteral("Bank")) bank = row.value(0);
             ASSERT_FALSE(bank.isEmpty());
             const CliResult shown = Run({QStringLiteral("show"), nb, bank, QStringLiteral("--secrets")});
             EXPECT_TRUE(
                 shown.out.contains(QStringLiteral("\naccount: john smith\npassword: pw 1\n\nBank\nline two\n")))
                 << Cat(shown).toStdString();
         }},
        {"CSV: an unterminated quoted field",
         [&] {
             // A bad line comes before a good row, and the unchanged notebook shows that nothing
             // from the file was imported.
             return QStringList{
                 QStringLiteral("import"), nb,
                 csv("open.csv", header + "\"1797513297\",\"T\",\"\",\"0\",\"\",\"\",\"\",\"\",\"Doc\r\n" + row)};
         },
         {},
         -1,
         "line"},
        {"CSV: no header line",
         [&] {
             // Without the header lines, import fails with the program's prefixed message.
             return QStringList{QStringLiteral("import"), nb, csv("headless.csv", row)};
         },
         {},
         -1,
         "kivero-cli: "},
        {"CSV: an empty file",
         [&] {
             return QStringList{QStringLiteral("import"), nb, csv("empty.csv", {})};
         },
         {},
         -1,
         "kivero-cli: "},
        {"CSV: a binary file",
         [&] {
             return QStringList{QStringLiteral("import"), nb, csv("binary.csv", binary)};
         },
         {},
         -1,
         "kivero-cli: "},
        {"CSV: a made-up mask",
         [&] {
             // An unknown mask value is refused with a message pointing to the line.
             return QStringList{
                 QStringLiteral("import"), nb,
                 csv("mask.csv", header + "\"1797513297\",\"T\",\"\",\"0\",\"x\",\"\",\"\",\"\",\"Doc\",\"\"\r\n")};
         },
         {},
         -1,
         "line"},
        {"CSV: a negative created time",
         [&] {
             // A negative created time is refused the same way.
             return QStringList{
                 QStringLiteral("import"), nb,
                 csv("time.csv", header + "\"-1\",\"T\",\"\",\"0\",\"\",\"\",\"\",\"\",\"Doc\",\"\"\r\n")};
         },
         {},
         -1,
         "line"},
        {"a link of 1,000 bytes",
         [&] {
             // Length limits are checked against the input before anything is stored, and they
             // exit with 6.
             return QStringList{QStringLiteral("add"), nb, QStringLiteral("--url"), longText};
         },
         "Doc\n", 6, "the link is 1000 bytes long"},
        {"a tag of 1,000 bytes",
         [&] {
             return QStringList{QStringLiteral("tag"), nb, id, QStringLiteral("add"), longText};
         },
         {},
         6,
         "the tag is 1000 bytes long"},
        {"a UTF-16 document file",
         [&] {
             // The size is given explicitly because the literal contains NUL bytes, and a plain
             // const char* constructor would stop at the first of them.
             return QStringList{QStringLiteral("add"), nb, QStringLiteral("--doc-file"),
                                csv("utf16.txt", QByteArray("H\0e\0l\0l\0o\0\n\0", 12))};
         },
         {},
         6,
         "contains a NUL byte"},
        {"a document of 56 MB",
         [&] {
             // 56 × 1024 × 1024 = 58720256 bytes, the figure the message must report.
             return QStringList{QStringLiteral("add"), nb, QStringLiteral("--doc-file"),
                                csv("huge.txt", QByteArray(56 * 1024 * 1024, 'x'))};
         },
         {},
         6,
         "the document is 58720256 bytes long"},
        {"create with an empty name",
         [&] {
             return QStringList{QStringLiteral("create"), QString()};
         },
         {},
         -1,
         "kivero-cli: "},
        {"create in a missing folder",
         [&] {
             // A path into missing folders is a path error (2), and its message names the missing
             // part.
             return QStringList{QStringLiteral("create"), file("no/such/dir/x.kvdbx")};
         },
         {},
         2,
         "no/such/dir"},
        {"show -1",
         [&] {
             return QStringList{QStringLiteral("show"), nb, QStringLiteral("-1")};
         },
         {},
         64,
         "not a record id: -1"},
        {"info on an SQLite file that is no notebook",
         [&] {
             // A valid SQLite file with a config table that is not the notebook's own. The return
             // codes are not checked; the test relies on the file being unchanged afterwards.
             sqlite3* db = nullptr;
             sqlite3_open(file("other.db").toUtf8().constData(), &db);
             sqlite3_exec(db, "CREATE TABLE config(k,v)", nullptr, nullptr, nullptr);
             sqlite3_close(db);
             return QStringList{QStringLiteral("info"), file("other.db")};
         },
         {},
         -1,
         "kivero-cli: ",
         file("other.db")},
        {"a notebook that another program holds locked",
         [&] {
             // The sqlite3 shell takes an exclusive lock on the notebook. ".print locked" is
             // echoed only after BEGIN has run, so the loop waits until the lock is held, or until
             // five seconds pass with no output.
             holder.start(QStringLiteral("sqlite3"), {nb});
             holder.waitForStarted();
             holder.write("BEGIN EXCLUSIVE;\n.print locked\n");
             while (!holder.readAllStandardOutput().contains("locked") && holder.waitForReadyRead(5000)) {
             }
             // The add must give up with 16 rather than wait; the then step closes the shell's
             // input so it exits and releases the lock before the next case.
             return QStringList{QStringLiteral("add"), nb};
         },
         "Waits\n", 16, "The database has been locked!", QString(),
         [&](const CliResult&) {
             holder.closeWriteChannel();
             holder.waitForFinished(5000);
         }},
        {"show of a record whose document does not decode",
         [&] {
             // Damages record 1's document directly; the snapshot taken afterwards means the
             // failed show itself must write nothing.
             SqlOnFile("UPDATE records SET doc='AAAA' WHERE id=1");
             return QStringList{QStringLiteral("show"), nb, id};
         },
         {},
         -1,
         "record 1"},
        {"check of that notebook",
         [&] {
             // The same damage, now reported by check as a finding with 17.
             return QStringList{QStringLiteral("check"), nb};
         },
         {},
         17,
         "is damaged",
         QString(),
         [&](const CliResult& r) {
             EXPECT_TRUE(r.out.contains(QStringLiteral("record 1: the document does not decode")))
                 << Cat(r).toStdString();
         }},
    };
    for (const Fault& f : faults) {
        SCOPED_TRACE(f.what);
        // The arguments are prepared before the kept file is read, so setup writes are excluded
        // from the comparison.
        const QStringList args = f.args();
        const QString kept = f.kept.isEmpty() ? nb : f.kept;
        const QByteArray before = CliRunner::Read(kept);
        const CliResult r = Run(args, f.input);
        // A status of -1 accepts any nonzero exit; the other cases need an exact one.
        if (f.status < 0) {
            EXPECT_NE(r.status, 0) << Cat(r).toStdString();
        } else {
            EXPECT_EQ(r.status, f.status) << Cat(r).toStdString();
        }
        EXPECT_TRUE(r.err.contains(QString::fromLatin1(f.err))) << Cat(r).toStdString();
        // A failed run must not claim on standard output that it created, exported or imported
        // anything.
        if (f.status != 0) {
            for (const char* claim : {"Created", "Exported", "Imported"})
                EXPECT_FALSE(r.out.contains(QString::fromLatin1(claim))) << Cat(r).toStdString();
        }
        // The kept file must be byte for byte as before, even for the successful import, whose
        // kept file is the CSV.
        EXPECT_EQ(CliRunner::Read(kept), before) << "changed: " << kept.toStdString();
        // Extra checks or cleanup run last, after the shared checks.
        if (f.then) f.then(r);
    }
}

}  // namespace

namespace {

// Reuses CliTest's setup unchanged; the tests below drive the program through CliPty as well as
// through piped input.
class CliTerminalTest : public CliTest {};

TEST_F(CliTerminalTest, PasswordsAreTypedWithoutEchoAndNewOnesTwice) {
    Add("Terminal note\n");
    {
        // Each block ends its CliPty before the next begins, so only one session is ever open.
        CliPty pty(home.path(), {QStringLiteral("passwd"), nb});
        ASSERT_TRUE(pty.WaitFor("New master password (empty to remove): ")) << pty.Seen().toStdString();
        pty.Send("typed-secret\n");
        // On a terminal a new password is asked for twice.
        ASSERT_TRUE(pty.WaitFor("Repeat it: ")) << pty.Seen().toStdString();
        pty.Send("typed-secret\n");
        EXPECT_EQ(pty.Finish(), 0) << pty.Seen().toStdString();
        EXPECT_TRUE(pty.Seen().contains("Master password set.")) << pty.Seen().toStdString();
        // The typed password never appears in what the terminal showed, so echo was off while it
        // was typed.
        EXPECT_FALSE(pty.Seen().contains("typed-secret"));
    }
    {
        // Record 1 is the note added above.
        CliPty pty(home.path(), {QStringLiteral("lock"), nb, QStringLiteral("1")});
        ASSERT_TRUE(pty.WaitFor("Master password of notes.kvdbx: ")) << pty.Seen().toStdString();
        pty.Send("typed-secret\n");
        ASSERT_TRUE(pty.WaitFor("New record password (empty to remove): ")) << pty.Seen().toStdString();
        pty.Send("first\n");
        ASSERT_TRUE(pty.WaitFor("Repeat it: "));
        pty.Send("second\n");
        // Two different entries end the command with 6 and a message that they differ; neither
        // entry was echoed.
        EXPECT_EQ(pty.Finish(), 6);
        EXPECT_TRUE(pty.Seen().contains("differ")) << pty.Seen().toStdString();
        EXPECT_FALSE(pty.Seen().contains("typed-secret") || pty.Seen().contains("first"));
    }
    // The failed lock left the record as a plain note.
    EXPECT_EQ(Ls({}, "typed-secret\n").value(0).value(1), QStringLiteral("note"));
    {
        // Echo is back after a hidden entry: the answer to the question shows.
        CliPty pty(home.path(), {QStringLiteral("rm"), nb, QStringLiteral("1")});
        ASSERT_TRUE(pty.WaitFor("Master password of notes.kvdbx: "));
        pty.Send("typed-secret\n");
        ASSERT_TRUE(pty.WaitFor("Terminal note")) << pty.Seen().toStdString();
        ASSERT_TRUE(pty.WaitFor("Delete these records? [y/N] "));
        pty.Send("n\n");
        EXPECT_EQ(pty.Finish(), 0);
        // The "n" shows after the question because echo is back on, and the terminal turns its
        // line feed into CR LF.
        EXPECT_TRUE(pty.Seen().contains("[y/N] n\r\nNothing deleted.")) << pty.Seen().toStdString();
    }
    // Answering no kept the record.
    EXPECT_EQ(Ls({}, "typed-secret\n").size(), 1);
    {
        CliPty pty(home.path(), {QStringLiteral("export"), nb, home.filePath(QStringLiteral("t.csv"))});
        ASSERT_TRUE(pty.WaitFor("Master password of notes.kvdbx: "));
        pty.Send("typed-secret\n");
        EXPECT_EQ(pty.Finish(), 0);
        // On a terminal export shows its progress.
        EXPECT_TRUE(pty.Seen().contains("Exporting... done.")) << pty.Seen().toStdString();
    }
}

// On a terminal rm lists what it would delete and asks; only an answer
// starting with y deletes. Anything else, an empty line and the end of input
// keep the records, and --yes deletes without asking.
TEST_F(CliTerminalTest, DeleteAsksFirstAndOnlyYesDeletes) {
    struct Case {
        const char* answer;
        bool deletes;
    };
    // "\x04" is Ctrl-D, which ends input on a terminal. An empty line, "no" and end of input keep
    // the record; "yes" and an upper-case "Y" delete it.
    const Case cases[] = {{"\n", false}, {"no\n", false}, {"\x04", false}, {"yes\n", true}, {"Y\n", true}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.answer);
        // Each case gets a new record, because a deleting case removes its own.
        const QString id = Add("Question note\n");
        CliPty pty(home.path(), {QStringLiteral("rm"), nb, id});
        // Before asking, rm lists each record on a line of two blanks, the id, a tab and the
        // title.
        ASSERT_TRUE(pty.WaitFor("  " + id.toUtf8() + "\tQuestion note\r\n")) << pty.Seen().toStdString();
        ASSERT_TRUE(pty.WaitFor("Delete these records? [y/N] ")) << pty.Seen().toStdString();
        pty.Send(k.answer);
        EXPECT_EQ(pty.Finish(), 0) << pty.Seen().toStdString();
        EXPECT_TRUE(pty.Seen().contains(k.deletes ? "Deleted 1 record(s)." : "Nothing deleted."))
            << pty.Seen().toStdString();
        EXPECT_EQ(LsIds().contains(id), !k.deletes);
    }
    const QString id = Add("Unasked note\n");
    // With --yes there is no question, so no input is sent at all.
    CliPty pty(home.path(), {QStringLiteral("rm"), nb, id, QStringLiteral("--yes")});
    EXPECT_EQ(pty.Finish(), 0) << pty.Seen().toStdString();
    EXPECT_FALSE(pty.Seen().contains("[y/N]")) << pty.Seen().toStdString();
    EXPECT_FALSE(LsIds().contains(id));
}

TEST_F(CliTerminalTest, InterruptedPasswordEntryGivesEchoBack) {
    CliPty pty(home.path(), {QStringLiteral("passwd"), nb});
    ASSERT_TRUE(pty.WaitFor("New master password (empty to remove): ")) << pty.Seen().toStdString();
    // Echo is off while the password prompt waits.
    EXPECT_FALSE(pty.EchoOn());
    // The terminal turns Ctrl-C into an interrupt signal for the program.
    pty.Send("half-typ\x03");     // Ctrl-C
    EXPECT_EQ(pty.Finish(), -1);  // ended by the signal
    // Echo is on again after the program died from the signal.
    EXPECT_TRUE(pty.EchoOn());
    EXPECT_FALSE(pty.Seen().contains("half-typ"));
    // The interrupted entry set no master password.
    EXPECT_TRUE(Run({QStringLiteral("info"), nb}).out.contains(QStringLiteral("master password: no")));
}

}  // namespace
