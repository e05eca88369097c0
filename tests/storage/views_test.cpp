// The eight views of the record list and the tags view, on a small notebook
// whose times are set so that every order is known.
#include <QFile>

#include "shell/KvLog.h"
#include "storage/KvListReader.h"
#include "storage/KvStorageTypes.h"
#include "storage_fixture.h"

// Builds five records whose ids the expected lists take to be 1 to 5 in insertion order. Their
// times, favourite marks and tags are then written straight into the file, so each view's order
// follows from these numbers alone.
class ViewsTest : public StorageTest {
protected:
    void SetUp() override {
        StorageTest::SetUp();
        CreateAndOpen();
        // One record to add: its text, link, favorited value, comma-separated tags and visited
        // time.
        struct R {
            const char* doc;
            const char* url;
            int favorited;
            const char* tags;
            int visited;
        } rows[] = {
            {"My bank card", "", 1, "a,b", 50}, {"Homework list", "https://h.example", 2, "b,homework", 10},
            {"Groceries", "", 0, "", 400},      {"Work stuff", "https://w.example", 0, "work", 20},
            {"ÄRGER im Büro", "", 0, "", 30},
        };
        for (const R& r : rows) {
            const qint64 id = AddRecord(QString::fromUtf8(r.doc), QString::fromUtf8(r.url));
            ASSERT_TRUE(LocateId(id));
            // SkipEmptyParts turns an empty tag string into no tags at all, so "Groceries" and the
            // last row stay untagged rather than getting an empty tag.
            for (const QString& tag : QString::fromUtf8(r.tags).split(u',', Qt::SkipEmptyParts))
                ASSERT_TRUE(KvDbInner::Records(db()).AddTag(tag));
            // created_at is 100 times the id, so creation order equals id order. For example,
            // record 3 gets created_at 300 and visited_at 400, which makes it the most recently
            // visited.
            RawExec("UPDATE records SET created_at=" + std::to_string(100 * id) +
                    ", visited_at=" + std::to_string(r.visited) + ", favorited=" + std::to_string(r.favorited) +
                    " WHERE id=" + std::to_string(id));
        }
        // The raw UPDATEs bypass the module's tables, so the data is loaded again before any view
        // is read.
        ASSERT_EQ(db().LoadData(), KVR_SUCCESS);
    }
    // Ids of the list rows in the order the headers table holds them.
    QList<qint64> Shown() {
        QList<qint64> ids;
        for (int i = 0; i < headers().RecordCount(); ++i)
            ids << headers().ValueAt(i, QStringLiteral("id")).toLongLong();
        return ids;
    }
};

// Traced from the fixture: view 1 sorts by visited_at descending (3:400, 1:50, 5:30, 4:20, 2:10),
// giving 3,1,5,4,2. View 2 keeps the records without a link (1, 3, 5) in newest-first order. View
// 3 keeps the two with one.
TEST_F(ViewsTest, EachViewShowsItsRowsInItsOrder) {
    struct Case {
        int view;
        QString text;
        QList<qint64> ids;
    } cases[] = {
        {0, QString(), {5, 4, 3, 2, 1}},
        {1, QString(), {3, 1, 5, 4, 2}},
        {2, QString(), {5, 3, 1}},
        {3, QString(), {4, 2}},
        {4, QString(), {1}},                  // favorited 2 is not a favourite here
        {6, QStringLiteral("work"), {4, 2}},  // homework contains work
        {6, QStringLiteral("Work"), {}},      // letter case counts for tags
        {6, QString(), {5, 3}},
        {7, QStringLiteral("BANK"), {1}},
        {7, QStringLiteral("ärger"), {5}},  // case folding beyond ASCII
        {7, QStringLiteral("büro"), {5}},
        {7, QString(), {5, 4, 3, 2, 1}},
        {9, QString(), {5, 4, 3, 2, 1}},  // unknown: sort of view 0, filter kept
    };
    for (const Case& c : cases) {
        db().SetView(c.view, c.text);
        EXPECT_EQ(Shown(), c.ids) << "view " << c.view << " " << c.text.toStdString();
        // The config's records_number must follow the number of rows shown, including zero for the
        // empty "Work" case.
        EXPECT_EQ(cfg().AsInt(QStringLiteral("records_number")), c.ids.size());
    }
}

// The list read row by row (for a front end that prints it) keeps the rows,
// the order and the shown texts of the list's own views, damaged rows and
// ties of the visited order included; its filters narrow one another.
TEST_F(ViewsTest, ReadingTheListRowByRowMatchesEachView) {
    // Record 2 gets a link that is no title code (it then shows as a note),
    // record 3 a damaged tag list, record 4 a title that is no code; records
    // 1 and 5 share their visited time (the newer comes first).
    RawExec("UPDATE records SET url='ZZ' WHERE id=2");
    // With the line above and the three below, these edits give each record a different kind of
    // damage while the list's own views are compared against the row reader.
    RawExec("UPDATE records SET tags='A' WHERE id=3");
    RawExec("UPDATE records SET title='Work' WHERE id=4");
    RawExec("UPDATE records SET visited_at=50 WHERE id=5");
    // Record 3 gets a non-empty password_checksum, which both sides report as locked.
    RawExec("UPDATE records SET password_checksum='mask' WHERE id=3");
    // The raw edits only reach the module's tables after a reload.
    ASSERT_EQ(db().LoadData(), KVR_SUCCESS);
    // Packs every compared field into one "id|title|tags|link|locked|favorited" string, so a list
    // comparison checks all fields and the order at once.
    auto rowText = [](qint64 id, const QString& title, const QString& tags, bool link, bool locked, qint64 fav) {
        return QStringLiteral("%1|%2|%3|%4|%5|%6").arg(id).arg(title, tags).arg(link).arg(locked).arg(fav);
    };
    // Collects the rows that ReadList hands to the callback, in the order it delivers them; the
    // call itself must succeed.
    auto read = [&](const KvListQuery& q) {
        QStringList rows;
        EXPECT_EQ(db().ReadList(q,
                                [&](const KvListEntry& e) {
                                    rows << rowText(e.id, e.title, e.tags, e.link, e.locked, e.favorited);
                                }),
                  KVR_SUCCESS);
        return rows;
    };
    // Builds the same strings from the headers table after switching the module's view. Here link
    // means a non-empty url and locked means a non-empty password_checksum.
    auto shown = [&](int view, const QString& text) {
        db().SetView(view, text);
        QStringList rows;
        for (int i = 0; i < headers().RecordCount(); ++i) {
            auto v = [&](const char* field) { return headers().ValueAt(i, QLatin1String(field)); };
            rows << rowText(v("id").toLongLong(), v("title").toString(), v("tags").toString(),
                            !v("url").toString().isEmpty(), !v("password_checksum").toString().isEmpty(),
                            v("favorited").toLongLong());
        }
        return rows;
    };
    // Each unfiltered view is read both ways and must match row for row.
    for (int view : {kvViewAll, kvViewVisited, kvViewNotes, kvViewLinks, kvViewFavorites}) {
        KvListQuery q;
        q.view = view;
        EXPECT_EQ(read(q), shown(view, QString())) << "view " << view;
    }
    struct Filter {
        int view;
        QString text;
    } filters[] = {{kvViewOneTag, QStringLiteral("work")}, {kvViewOneTag, QStringLiteral("b")},
                   {kvViewOneTag, QString()},              {kvViewTitleSearch, QStringLiteral("ärger")},
                   {kvViewTitleSearch, QStringLiteral("DAMAGED")}, {kvViewTitleSearch, QString()}};
    for (const Filter& f : filters) {
        // A one-tag filter goes into q.tag and a title search into q.title; an empty text is
        // compared as given.
        KvListQuery q;
        (f.view == kvViewOneTag ? q.tag : q.title) = f.text;
        EXPECT_EQ(read(q), shown(f.view, f.text)) << "view " << f.view << " " << f.text.toStdString();
    }
    // The all view is newest first, so its positions 0 to 4 hold records 5, 4, 3, 2, 1.
    const QStringList all = shown(kvViewAll, QString());
    ASSERT_EQ(all.size(), 5);
    // Record 4's replaced title shows as the damaged placeholder, but its link still counts (1).
    EXPECT_TRUE(all[1].startsWith(QStringLiteral("4|(damaged record 4)|work|1|")));
    // Record 3's damaged tag list shows as no tags. It has no link (0) and is locked (1) through
    // the checksum set above.
    EXPECT_TRUE(all[2].startsWith(QStringLiteral("3|(damaged record 3)||0|1|")));
    // Record 2 keeps its tags, but its "ZZ" link neither shows a title nor counts as a link (0).
    EXPECT_TRUE(all[3].startsWith(QStringLiteral("2|(damaged record 2)|b,homework|0|")));
    // Combined: untagged notes whose shown title holds an r, and links tagged
    // "work".
    KvListQuery notes;
    // Notes left after both narrowings: records 1 and 2 carry tags, so only the untagged 5 and 3
    // remain. Both shown titles ("ÄRGER im Büro", "(damaged record 3)") hold an r whatever its
    // case.
    notes.view = kvViewNotes;
    notes.tag = QString();
    notes.title = QStringLiteral("R");
    EXPECT_EQ(read(notes), (QStringList{all[0], all[2]}));
    KvListQuery links;
    // Only record 4 is still a link with the tag "work", since record 2's link now counts as none.
    links.view = kvViewLinks;
    links.tag = QStringLiteral("work");
    EXPECT_EQ(read(links), (QStringList{all[1]}));
}

// The tags view is opened while the links view is current, and the record list must keep that
// filter.
TEST_F(ViewsTest, TagsViewCountsAndKeepsTheRecordFilter) {
    db().SetUiText(QStringLiteral("Items without tag"), QStringLiteral("Conflicted item"));
    db().SetView(kvViewLinks, QString());
    db().SetView(kvViewTags, QString());
    // Four is the number of distinct tags (work, b, homework, a); the untagged row is not counted
    // here.
    EXPECT_EQ(cfg().AsInt(QStringLiteral("records_number")), 4);
    EXPECT_EQ(Shown(), (QList<qint64>{4, 2})) << "the record filter stays";
    // Expected rows: the untagged row first, then each tag in the order it first appears among the
    // newest-first records 4, 2, 1. The count is per record, so b counts 2 (records 1 and 2).
    struct Row {
        QString tag, name;
        qint64 number;
    } expected[] = {
        {QString(), QStringLiteral("Items without tag"), 2},
        {QStringLiteral("work"), QStringLiteral("work"), 1},
        {QStringLiteral("b"), QStringLiteral("b"), 2},
        {QStringLiteral("homework"), QStringLiteral("homework"), 1},
        {QStringLiteral("a"), QStringLiteral("a"), 1},
    };
    ASSERT_EQ(tags().RecordCount(), 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(tags().ValueAt(i, QStringLiteral("tag_str")).toString(), expected[i].tag);
        EXPECT_EQ(tags().ValueAt(i, QStringLiteral("name")).toString(), expected[i].name);
        EXPECT_EQ(tags().ValueAt(i, QStringLiteral("number")).toLongLong(), expected[i].number);
    }
    EXPECT_EQ(db().Records().GetAvailableTags(), QStringLiteral("work,b,homework,a"));
    QString name, tag, count;
    // Position 3 yields b, the third row of the expected table, so this position counts from one.
    db().SelectTag(3, name, tag, count);
    EXPECT_EQ(name, QStringLiteral("b"));
    EXPECT_EQ(tag, QStringLiteral("b"));
    EXPECT_EQ(count, QStringLiteral("(2)"));
}

// Without SetUiText, the untagged row is named "No tags" and counts both records; records_number
// counts no tags at all.
TEST_F(StorageTest, TagsViewOfANotebookWithoutTags) {
    CreateAndOpen();
    AddRecord(QStringLiteral("one"));
    AddRecord(QStringLiteral("two"));
    db().SetView(kvViewTags, QString());
    EXPECT_EQ(cfg().AsInt(QStringLiteral("records_number")), 0);
    ASSERT_EQ(tags().RecordCount(), 1);
    EXPECT_EQ(tags().ValueAt(0, QStringLiteral("name")).toString(), QStringLiteral("No tags"));
    EXPECT_EQ(tags().ValueAt(0, QStringLiteral("number")).toLongLong(), 2);
}

// Record 4 already has "work", so adding "WORK" is refused as a duplicate regardless of letter
// case.
TEST_F(ViewsTest, EditingTagsIgnoresLetterCaseAndQuotesBlanks) {
    ASSERT_TRUE(LocateId(4));
    EXPECT_FALSE(KvDbInner::Records(db()).AddTag(QStringLiteral("WORK")));
    EXPECT_EQ(db().Records().GetTags(), QStringLiteral("work"));
    // A tag containing a blank is stored inside double quotes in the comma-separated list.
    EXPECT_TRUE(KvDbInner::Records(db()).AddTag(QStringLiteral("to do")));
    EXPECT_EQ(db().Records().GetTags(), QStringLiteral("work,\"to do\""));
    EXPECT_FALSE(KvDbInner::Records(db()).RemoveTag(QStringLiteral("nothing")));
    EXPECT_FALSE(KvDbInner::Records(db()).AddTag(QString()));
    RawExec("UPDATE records SET tags='' WHERE id=3");  // stored form is checked on reload only
    // Removal also ignores letter case and leaves only the quoted tag.
    EXPECT_TRUE(KvDbInner::Records(db()).RemoveTag(QStringLiteral("Work")));
    EXPECT_EQ(db().Records().GetTags(), QStringLiteral("\"to do\""));
    // The reload proves the quoted form was written to the file and reads back unchanged.
    ASSERT_EQ(db().LoadData(), KVR_SUCCESS);
    ASSERT_TRUE(LocateId(4));
    EXPECT_EQ(db().Records().GetTags(), QStringLiteral("\"to do\""));
}

// A trigger makes SQLite abort every UPDATE of the tags column. Refused writes must report
// KVR_LOCAL_DB_ERROR, and calls with nothing to write report their own code. In every case both
// the in-memory tags and the stored text stay as they were.
TEST_F(ViewsTest, AFailedTagWriteIsReportedAndNotShown) {
    struct Case {
        const char* name;
        bool add;
        QString tag;
        KvActionResult result;
    } cases[] = {
        {"add refused", true, QStringLiteral("later"), KVR_LOCAL_DB_ERROR},
        {"remove refused", false, QStringLiteral("b"), KVR_LOCAL_DB_ERROR},
        // Nothing to write: the trigger is never reached.
        {"already there", true, QStringLiteral("A"), KVR_NO_CHANGE},
        {"not there", false, QStringLiteral("zzz"), KVR_NO_CHANGE},
        {"empty tag", true, QString(), KVR_INVALID_INPUT},
    };
    RawExec("CREATE TRIGGER fail BEFORE UPDATE OF tags ON records BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    const std::string stored = "SELECT tags FROM records WHERE id=1";
    const std::string before = RawText(stored);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The list row is made current again before each case, so every case starts from record 1
        // with tags "a,b".
        ASSERT_TRUE(LocateId(1));
        KvActionResult r = KVR_SUCCESS;
        const bool done = c.add ? KvDbInner::Records(db()).AddTag(c.tag, r) : KvDbInner::Records(db()).RemoveTag(c.tag, r);
        EXPECT_FALSE(done);
        EXPECT_EQ(r, c.result);
        EXPECT_EQ(db().Records().GetTags(), QStringLiteral("a,b"));
        EXPECT_EQ(RawText(stored), before);
    }
    // A record gone from the file cannot be tagged either.
    RawExec("DROP TRIGGER fail; DELETE FROM records WHERE id=1;");
    // The list is not reloaded, so record 1 can still be located; the add fails because its row is
    // gone from the file.
    ASSERT_TRUE(LocateId(1));
    EXPECT_FALSE(KvDbInner::Records(db()).AddTag(QStringLiteral("later")));
    EXPECT_EQ(db().Records().GetTags(), QStringLiteral("a,b"));
}

TEST_F(ViewsTest, ANewNoteComesFirstWhereItBelongs) {
    // Opening a record moves it to the top of the visited view.
    db().SetView(kvViewVisited, QString());
    ASSERT_TRUE(LocateId(2));
    // Opening record 2 gives it the newest visit, moving it ahead of record 3 (visited 400).
    ASSERT_EQ(db().FetchRecord(QString()), KVR_SUCCESS);
    EXPECT_EQ(Shown().front(), 2);
    EXPECT_EQ(db().Records().GetId(), 2);

    // The new note must come first in the visited view and count as the sixth record, must come
    // first in the all view, and must be absent from the links view because it has no url.
    const qint64 id = AddRecord(QStringLiteral("fresh note"));
    EXPECT_EQ(Shown().front(), id);
    EXPECT_EQ(headers().ValueAt(0, QStringLiteral("image_index")).toInt(), 0);
    EXPECT_EQ(cfg().AsInt(QStringLiteral("records_number")), 6);
    db().SetView(kvViewAll, QString());
    EXPECT_EQ(Shown().front(), id);
    db().SetView(kvViewLinks, QString());
    EXPECT_FALSE(Shown().contains(id));
}

// Lists of more than a few thousand rows are decoded on worker threads in
// blocks; the result must be the same list, in the same order, every time.
TEST_F(StorageTest, ALargeListLoadsCompleteAndInOrder) {
    // Fills the file through a second connection, encoding titles, tags and links with the
    // notebook's record key. Every third row (i divisible by 3) is untagged and every odd row has
    // no link.
    CreateAndOpen();
    const QString key = RecordKey();
    constexpr int kRows = 9000;
    {
        auto raw = Raw();
        SQLite::Transaction t(*raw);
        SQLite::Statement ins(*raw, "INSERT INTO records (created_at, title, tags, url) VALUES (?, ?, ?, ?)");
        for (int i = 1; i <= kRows; ++i) {
            ins.reset();
            ins.bind(1, 1000 + i);
            ins.bind(2, KvEncrypt::EncodeRecordTitle(QStringLiteral("Title %1").arg(i), key, true).toStdString());
            ins.bind(3,
                     i % 3 ? KvEncrypt::EncodeRecordTitle(QStringLiteral("t%1,all").arg(i % 7), key, true).toStdString()
                           : std::string());
            ins.bind(
                4, i % 2
                       ? std::string()
                       : KvEncrypt::EncodeRecordTitle(QStringLiteral("https://x/%1").arg(i), key, true).toStdString());
            ins.exec();
        }
        t.commit();
    }
    // Both loads must give the same complete list, the second replacing the first.
    for (int round = 0; round < 2; ++round) {  // the second load replaces a large list
        ASSERT_EQ(db().LoadData(), KVR_SUCCESS);
        ASSERT_EQ(headers().RecordCount(), kRows);
        // The positions sit on both sides of 2048 and 4096 and at the two ends, so a row lost or
        // misplaced near those indices would show.
        for (int pos : {0, 1, 2047, 2048, 4095, 4096, kRows - 1}) {
            // The list is newest first, so position p holds row 9000 - p. For example, position
            // 2047 is row 6953: odd, so no url, and 6953 % 3 is 2, so tagged "t2,all" (6953 % 7 is
            // 2).
            const int i = kRows - pos;
            EXPECT_EQ(headers().ValueAt(pos, QStringLiteral("title")).toString(), QStringLiteral("Title %1").arg(i));
            EXPECT_EQ(headers().ValueAt(pos, QStringLiteral("url")).toString(),
                      i % 2 ? QString() : QStringLiteral("https://x/%1").arg(i));
            EXPECT_EQ(headers().ValueAt(pos, QStringLiteral("tags")).toString(),
                      i % 3 ? QStringLiteral("t%1,all").arg(i % 7) : QString());
        }
    }
    // The search ignores letter case and matches only "Title 8999"; no title is longer than four
    // digits.
    db().SetView(kvViewTitleSearch, QStringLiteral("title 8999"));
    EXPECT_EQ(headers().RecordCount(), 1);
    db().SetView(kvViewTags, QString());
    // The untagged row comes first and counts 9000 / 3 = 3000 records.
    EXPECT_EQ(tags().ValueAt(0, QStringLiteral("number")).toLongLong(), kRows / 3);
    // 9000 is untagged: the newest tagged row is 8999
    EXPECT_EQ(tags().ValueAt(1, QStringLiteral("tag_str")).toString(), QStringLiteral("t%1").arg(8999 % 7));
    EXPECT_EQ(tags().ValueAt(2, QStringLiteral("tag_str")).toString(), QStringLiteral("all"));
    // Every tagged row also carries "all", so it counts the other 6000.
    EXPECT_EQ(tags().ValueAt(2, QStringLiteral("number")).toLongLong(), kRows - kRows / 3);
}

TEST_F(ViewsTest, TheLogHoldsATagsLengthNotItsText) {
    const QString logPath = dir.filePath(QStringLiteral("kivero.log"));
    // Points the log at a file in this test's temporary folder before KvLog::Init sets logging up.
    qputenv("KIVERO_LOG", QFile::encodeName(logPath));
    KvLog::Init();
    ASSERT_TRUE(LocateId(1));
    // Adds, removes, saves and selects a tag, so the tag text passes through each of these paths
    // while logging is on.
    ASSERT_TRUE(KvDbInner::Records(db()).AddTag(QStringLiteral("secret-project-x")));
    ASSERT_TRUE(KvDbInner::Records(db()).RemoveTag(QStringLiteral("secret-project-x")));
    db().NewRecord();
    record().SetValue(QStringLiteral("doc"), QStringLiteral("Tagged"));
    ASSERT_EQ(db().SaveRecord({QStringLiteral("secret-project-y")}), KVR_SUCCESS);
    db().SetView(kvViewTags, QString());
    QString name, tag, count;
    db().SelectTag(2, name, tag, count);
    qunsetenv("KIVERO_LOG");
    KvLog::Init();
    QFile log(logPath);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray text = log.readAll();
    // A non-empty log shows that logging was really on, so the next check cannot pass on an empty
    // file.
    EXPECT_FALSE(text.isEmpty());
    // The common prefix covers both tags, the one that was added and removed and the one that was
    // saved.
    EXPECT_FALSE(text.contains("secret-project")) << text.toStdString();
}
