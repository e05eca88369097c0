// The in-memory tables as models a view can bind to, their calculated
// fields, the tag list text rule and the result codes' message keys. No
// notebook file is needed here.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <memory>

#include "storage/KvActionResult.h"
#include "storage/KvMemTable.h"
#include "storage/KvTables.h"
#include "storage/KvTags.h"

namespace {

// Builds one row of stored values by position, for AppendRows. The five text fields start as empty
// strings, and id, title, favorited, created_at and visited_at are then filled in. Every other
// stored column stays an invalid QVariant.
QVector<QVariant> HeaderRow(const KvMemTable& t, qint64 id, const QString& title, qint64 created, qint64 fav = 0) {
    QVector<QVariant> v(t.StoredCount());
    for (const char* f : {"title", "url", "tags", "password_tip", "password_checksum"})
        v[t.StoredPosition(QString::fromLatin1(f))] = QString();
    v[t.StoredPosition(QStringLiteral("id"))] = QVariant::fromValue<qint64>(id);
    v[t.StoredPosition(QStringLiteral("title"))] = title;
    v[t.StoredPosition(QStringLiteral("favorited"))] = QVariant::fromValue<qint64>(fav);
    v[t.StoredPosition(QStringLiteral("created_at"))] = QVariant::fromValue<qint64>(created);
    v[t.StoredPosition(QStringLiteral("visited_at"))] = QVariant::fromValue<qint64>(0);
    return v;
}

// Builds a headers table with five rows, ids 1 to 5, created_at 100 times the id, and favorited 1
// for odd ids. The sort is set before the rows arrive, and the result 5,4,3,2,1 shows true means
// descending.
class MemTableTest : public ::testing::Test {
protected:
    void SetUp() override {
        t.reset(KvTables::NewHeadersTable());
        // Fatal mode stops the test on the first breach of the item model contract. The tester is
        // created before AppendRows, so it also checks the signals sent while loading.
        tester =
            std::make_unique<QAbstractItemModelTester>(t.get(), QAbstractItemModelTester::FailureReportingMode::Fatal);
        t->SetSort({{QStringLiteral("created_at"), true}});
        std::vector<QVector<QVariant>> rows;
        for (qint64 i = 1; i <= 5; ++i) rows.push_back(HeaderRow(*t, i, QStringLiteral("t%1").arg(i), 100 * i, i % 2));
        t->AppendRows(std::move(rows));
    }
    std::unique_ptr<KvMemTable> t;
    std::unique_ptr<QAbstractItemModelTester> tester;
};

// Reads ids in view order, so sorting and filtering both show in the result.
QList<qint64> Ids(const KvMemTable& t) {
    QList<qint64> ids;
    for (int i = 0; i < t.RecordCount(); ++i) ids << t.ValueAt(i, QStringLiteral("id")).toLongLong();
    return ids;
}

}  // namespace

TEST_F(MemTableTest, SortFilterAndCurrentRowFormTheView) {
    EXPECT_EQ(Ids(*t), (QList<qint64>{5, 4, 3, 2, 1}));
    // RecNo counts from 1. After loading, the first row of the view is current.
    EXPECT_EQ(t->RecNo(), 1);
    const int fav = t->StoredPosition(QStringLiteral("favorited"));
    // The filter is given a stored position, fav, and reads the row through IntAt.
    t->SetFilter([fav](const KvMemTable& m, const KvMemRow& r) { return m.IntAt(r, fav) == 1; });
    t->SetFiltered(true);
    EXPECT_EQ(Ids(*t), (QList<qint64>{5, 3, 1}));
    ASSERT_TRUE(t->SetRecNo(2));
    EXPECT_EQ(t->AsInt(QStringLiteral("id")), 3);
    // Only three rows pass the filter, so position 4 is refused.
    EXPECT_FALSE(t->SetRecNo(4));
    // Leaving the filter moves the row out of the view and the current row on.
    t->SetValue(QStringLiteral("favorited"), 0);
    EXPECT_EQ(Ids(*t), (QList<qint64>{5, 1}));
    EXPECT_EQ(t->AsInt(QStringLiteral("id")), 1);
    t->SetFiltered(false);
    EXPECT_EQ(t->RecordCount(), 5);
}

TEST_F(MemTableTest, EveryChangeSendsTheSignalABoundViewNeeds) {
    QSignalSpy changed(t.get(), &QAbstractItemModel::dataChanged);
    QSignalSpy inserted(t.get(), &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(t.get(), &QAbstractItemModel::rowsRemoved);
    QSignalSpy reset(t.get(), &QAbstractItemModel::modelReset);

    ASSERT_TRUE(t->SetRecNo(3));
    // RecNo 3 is model row 2. Title is not the sort key, so the row stays where it is and only
    // dataChanged is sent.
    t->SetValue(QStringLiteral("title"), QStringLiteral("renamed"));  // stays in place
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(t->data(t->index(2, t->FieldIndex(QStringLiteral("title")))).toString(), QStringLiteral("renamed"));

    // created_at 600 is the largest value, so Post puts the new row first and sends one
    // rowsInserted.
    t->Insert();
    t->SetValue(QStringLiteral("id"), 6);
    t->SetValue(QStringLiteral("created_at"), 600);
    t->Post();
    EXPECT_EQ(inserted.count(), 1);
    EXPECT_EQ(Ids(*t).front(), 6);

    // A new sort value moves the row: removed here, inserted there.
    ASSERT_TRUE(t->SetRecNo(1));
    // Row 1 is the new id 6. created_at 50 is now the smallest value, so the row moves last, seen
    // as one removal and a second insertion.
    t->SetValue(QStringLiteral("created_at"), 50);
    EXPECT_EQ(Ids(*t), (QList<qint64>{5, 4, 3, 2, 1, 6}));
    EXPECT_EQ(removed.count(), 1);
    EXPECT_EQ(inserted.count(), 2);

    t->DeleteCurrent();
    EXPECT_EQ(removed.count(), 2);
    EXPECT_EQ(t->RecordCount(), 5);

    // Held back: one reset for any number of changes, nothing else.
    const int changedBefore = changed.count();
    // Calls nest: the first EnableControls leaves the table held. Only the second sends one
    // modelReset, and none of the changes made in between sends dataChanged.
    t->DisableControls();
    t->DisableControls();
    t->First();
    t->SetValue(QStringLiteral("title"), QStringLiteral("x"));
    t->DeleteCurrent();
    t->EnableControls();
    EXPECT_EQ(reset.count(), 0);
    t->EnableControls();
    EXPECT_EQ(reset.count(), 1);
    EXPECT_EQ(changed.count(), changedBefore);

    // A new sort order is reported as a whole reset rather than as row moves.
    t->SetSort({{QStringLiteral("created_at"), false}});
    EXPECT_EQ(reset.count(), 2);
    t->EmptyDataSet();
    EXPECT_EQ(t->rowCount(), 0);
    // With no rows, RecNo 0 means there is no current row.
    EXPECT_EQ(t->RecNo(), 0);
}

TEST_F(MemTableTest, CancelRestoresAndDropsNewRows) {
    t->First();
    t->Edit();
    t->SetValue(QStringLiteral("title"), QStringLiteral("changed"));
    t->Cancel();
    // The first row is id 5, whose title was loaded as t5, so Cancel brought back the loaded
    // value.
    EXPECT_EQ(t->AsString(QStringLiteral("title")), QStringLiteral("t5"));
    // A new row is shown while it is edited, as an editor bound to it needs.
    t->Append();
    EXPECT_EQ(t->rowCount(), 6);
    // The appended row is shown last, at RecNo 6, before Post. Cancel then removes it from both
    // rowCount and TotalCount.
    EXPECT_EQ(t->RecNo(), 6);
    t->Cancel();
    EXPECT_EQ(t->rowCount(), 5);
    EXPECT_EQ(t->TotalCount(), 5);
}

TEST_F(MemTableTest, FieldsAreNamedRolesAndLongTextsStayWhole) {
    // A field's role is kFieldRoleBase plus its field index, and its role name is the field name.
    EXPECT_EQ(t->roleNames().value(KvMemTable::kFieldRoleBase + t->FieldIndex(QStringLiteral("title"))), "title");
    // The declared size of 300 is not a limit: a 1000-character title is stored and read back
    // whole.
    EXPECT_EQ(t->FieldSize(QStringLiteral("title")), 300);
    const QString longTitle(1000, u'é');
    t->First();
    t->SetValue(QStringLiteral("title"), longTitle);
    EXPECT_EQ(t->AsString(QStringLiteral("title")), longTitle);
}

// Texts of every shape come back exactly, whether they arrived with a whole
// list or were written later, and their folded form is the folded text.
TEST_F(MemTableTest, TextsComeBackExactlyAndFoldAsQtFolds) {
    // Covers a null string, Latin-1, CJK, Greek, a surrogate pair, a lone surrogate and 300 Kelvin
    // signs, whose folded form differs from the original.
    const QString texts[] = {
        QString(),
        QStringLiteral("Plain ASCII Title"),
        QStringLiteral("Café µ ß ÿ"),
        QStringLiteral("中文标题"),
        QStringLiteral("ΣΊΣΥΦΟΣ and K"),
        QString::fromUtf8("emoji \xF0\x9F\x98\x80 pair"),
        QString(QChar(0xD800)) + QStringLiteral("lone surrogate"),
        QString(300, QChar(0x212A)),
    };
    std::vector<QVector<QVariant>> rows;
    // ids run from 100 and created_at from 1000 upward, so the descending view shows the last text
    // first.
    for (qint64 i = 0; i < static_cast<qint64>(std::size(texts)); ++i)
        rows.push_back(HeaderRow(*t, 100 + i, texts[i], 1000 + i));
    t->EmptyDataSet();
    t->AppendRows(std::move(rows));
    const auto check = [&](const char* how) {
        for (const QString& text : texts) {
            // &text - texts is the array index, so texts[2] is found by id 102 wherever the sort
            // has placed it.
            const int p = Ids(*t).indexOf(100 + (&text - texts));
            ASSERT_GE(p, 0);
            EXPECT_EQ(t->ValueAt(p, QStringLiteral("title")).toString(), text) << how;
            // title_fold is a calculated field, and it must equal Qt's own case folding of the
            // title.
            EXPECT_EQ(t->ValueAt(p, QStringLiteral("title_fold")).toString(), text.toCaseFolded()) << how;
        }
    };
    check("loaded");
    // Written again one by one, in reverse so that each write moves nothing.
    for (int p = 0; p < t->RecordCount(); ++p) {
        ASSERT_TRUE(t->SetRecNo(p + 1));
        const QString text = t->AsString(QStringLiteral("title"));
        // Clearing the title first makes the second write a change from another value, so the fold
        // comes from the written text and not from the load.
        t->SetValue(QStringLiteral("title"), QString());
        t->SetValue(QStringLiteral("title"), text);
    }
    check("written");
}

// The title search ignores letter case exactly as folding both sides and
// searching plainly would, for ASCII, Latin-1, other scripts and texts whose
// folded form differs in length; the tag search keeps letter case.
TEST_F(MemTableTest, SearchesMatchPlainQtSearches) {
    // Includes titles whose folded form has another length, such as Straße, whose ß folds to ss.
    // It also has the micro sign, the Kelvin sign, an empty title and a lone low surrogate.
    const QString titles[] = {
        QStringLiteral("Meeting NOTES"),
        QStringLiteral("ÉCOLE Café"),
        QStringLiteral("Straße"),
        QStringLiteral("µ and Μ"),
        QStringLiteral("Kelvin \u212A"),
        QStringLiteral("ΣΊΣΥΦΟΣ"),
        QStringLiteral("会议记录"),
        QString(),
        QString(QChar(0xDC00)) + QStringLiteral("x"),
    };
    const QString needles[] = {
        QString(),
        QStringLiteral("notes"),
        QStringLiteral("NOTES"),
        QStringLiteral("e"),
        QStringLiteral("é"),
        QStringLiteral("École"),
        QStringLiteral("ss"),
        QStringLiteral("ß"),
        QStringLiteral("μ"),
        QStringLiteral("k"),
        QStringLiteral("\u212A"),
        QStringLiteral("σίσ"),
        QStringLiteral("记录"),
        QStringLiteral("g n"),
        QString(QChar(0xDC00)),
    };
    std::vector<QVector<QVariant>> rows;
    for (qint64 i = 0; i < static_cast<qint64>(std::size(titles)); ++i) {
        // created_at falls as i rises, so the descending view keeps array order and view row p
        // holds titles[p], as the loop below relies on.
        rows.push_back(HeaderRow(*t, 100 + i, titles[i], 1000 - i));
        // The tags column gets the same text, so the case-keeping search runs over the same
        // strings as the folding one.
        rows.back()[t->StoredPosition(QStringLiteral("tags"))] = titles[i];
    }
    t->EmptyDataSet();
    t->AppendRows(std::move(rows));
    const int fold = t->StoredPosition(QStringLiteral("title_fold"));
    const int tags = t->StoredPosition(QStringLiteral("tags"));
    // Twice: the second round reads what the first worked out.
    for (int round = 0; round < 2; ++round)
        for (const QString& needle : needles) {
            // Only the folded needle is folded here. The expected value folds both the title and
            // the needle.
            const KvTextNeedle folded(needle.toCaseFolded());
            const KvTextNeedle plain(needle);
            for (int p = 0; p < t->RecordCount(); ++p) {
                const QString title = titles[p];
                EXPECT_EQ(t->FoldedContains(t->RowAt(p), fold, folded),
                          title.toCaseFolded().contains(needle.toCaseFolded()))
                    << title.toStdString() << " / " << needle.toStdString();
                // TextContains keeps letter case, so it is compared with a plain QString::contains
                // of the unfolded title.
                EXPECT_EQ(t->TextContains(t->RowAt(p), tags, plain), title.contains(needle))
                    << title.toStdString() << " / " << needle.toStdString();
            }
        }
    // A new title replaces what was worked out for the old one.
    ASSERT_TRUE(t->SetRecNo(2));
    // RecNo 2 is view row 1, which holds ÉCOLE Café. After the write, its fold no longer matches
    // école but does match zorn.
    t->SetValue(QStringLiteral("title"), QStringLiteral("Zorn"));
    EXPECT_FALSE(t->FoldedContains(t->RowAt(1), fold, KvTextNeedle(QStringLiteral("école"))));
    EXPECT_TRUE(t->FoldedContains(t->RowAt(1), fold, KvTextNeedle(QStringLiteral("zorn"))));
}

// Rows loaded with one tag list share it; writing one row's list, or
// cancelling an edit, touches no other row.
TEST_F(MemTableTest, SharedTextsAndEditsStayApart) {
    const int tags = t->StoredPosition(QStringLiteral("tags"));
    const int title = t->StoredPosition(QStringLiteral("title"));
    const int id = t->StoredPosition(QStringLiteral("id"));
    const int created = t->StoredPosition(QStringLiteral("created_at"));
    // Intern gives one cell that SetShared puts into all three rows, so they share a single tags
    // text.
    KvRowBatch batch(*t);
    const KvCell shared = batch.Intern(QStringLiteral("a,b"));
    for (int i = 1; i <= 3; ++i) {
        batch.AddRow();
        batch.SetInt(id, i);
        batch.SetInt(created, 100 * i);
        batch.SetText(title, QStringLiteral("Ärger %1").arg(i));
        batch.SetShared(tags, shared);
    }
    t->EmptyDataSet();
    t->AppendRows(std::move(batch));
    // AppendRows takes the batch's rows, leaving the batch with none.
    EXPECT_EQ(batch.RowCount(), 0u);
    ASSERT_EQ(Ids(*t), (QList<qint64>{3, 2, 1}));
    // Rows 0 and 2 are ids 3 and 1, and they report the same TextKey because they share the cell.
    EXPECT_EQ(t->TextKey(t->RowAt(0), tags), t->TextKey(t->RowAt(2), tags));

    ASSERT_TRUE(t->SetRecNo(2));
    // Outside Edit the write takes effect at once, which is why Cancel below brings back c and not
    // a,b.
    t->SetValue(QStringLiteral("tags"), QStringLiteral("c"));
    t->Edit();
    t->SetValue(QStringLiteral("tags"), QStringLiteral("d"));
    t->SetValue(QStringLiteral("title"), QStringLiteral("Anders"));
    t->Cancel();
    EXPECT_EQ(t->AsString(QStringLiteral("tags")), QStringLiteral("c"));
    // Cancel restores both the tags and the title, and the next check shows the fold of the
    // restored title is back too.
    EXPECT_EQ(t->AsString(QStringLiteral("title")), QStringLiteral("Ärger 2"));
    EXPECT_TRUE(t->FoldedContains(t->RowAt(1), t->StoredPosition(QStringLiteral("title_fold")),
                                  KvTextNeedle(QStringLiteral("ärger 2"))));
    for (int p : {0, 2}) EXPECT_EQ(t->ValueAt(p, QStringLiteral("tags")).toString(), QStringLiteral("a,b"));

    // FindRow returns the address of the matching row in the table, or nullptr when no row
    // matches.
    EXPECT_EQ(t->FindRow(QStringLiteral("tags"), QStringLiteral("c")), &t->RowAt(1));
    EXPECT_EQ(t->FindRow(QStringLiteral("id"), 3), &t->RowAt(0));
    EXPECT_EQ(t->FindRow(QStringLiteral("id"), 9), nullptr);
    t->DeleteCurrent();
    EXPECT_EQ(Ids(*t), (QList<qint64>{3, 1}));
    // After id 2 is deleted, id 1 is at position 1 and still reads the shared a,b.
    EXPECT_EQ(t->ValueAt(1, QStringLiteral("tags")).toString(), QStringLiteral("a,b"));
}

// The cases fit a sum: favorited adds 1, a non-empty password_checksum adds 2 and a non-empty url
// adds 4. For example, u, m and 1 give 4+2+1=7.
TEST(StorageTables, HeaderImageIndex) {
    struct Case {
        const char* url;
        const char* mask;
        qint64 favorited;
        int image;
    } cases[] = {
        {"", "", 0, 0},  {"", "", 1, 1},   {"", "m", 0, 2},  {"", "m", 1, 3},  {"u", "", 0, 4},
        {"u", "", 1, 5}, {"u", "m", 0, 6}, {"u", "m", 1, 7}, {"u", "m", 2, 7},  // any favourite value above 0 shows as
                                                                                // a favourite
    };
    std::unique_ptr<KvMemTable> t(KvTables::NewHeadersTable());
    for (const Case& c : cases) {
        // Each case starts from an empty table with a single appended row, so no earlier case's
        // values carry over.
        t->EmptyDataSet();
        t->Append();
        t->SetValue(QStringLiteral("url"), QString::fromLatin1(c.url));
        t->SetValue(QStringLiteral("password_checksum"), QString::fromLatin1(c.mask));
        t->SetValue(QStringLiteral("favorited"), c.favorited);
        t->Post();
        EXPECT_EQ(t->AsInt(QStringLiteral("image_index")), c.image) << c.url << "/" << c.mask << "/" << c.favorited;
        // created_at 0 still shows as a date-time text (the tests run in UTC).
        EXPECT_EQ(t->AsString(QStringLiteral("created_at_str")), QStringLiteral("1970-01-01 00:00:00"));
    }
}

TEST(StorageTables, ConfigAndTagsCalculatedFields) {
    std::unique_ptr<KvMemTable> c(KvTables::NewConfigTable());
    c->Append();
    c->Post();
    // With no values set, to_sync is true and the date texts are empty. The headers table instead
    // shows created_at 0 as the epoch date.
    EXPECT_TRUE(c->AsBool(QStringLiteral("to_sync")));
    EXPECT_FALSE(c->AsBool(QStringLiteral("logined")));
    EXPECT_FALSE(c->AsBool(QStringLiteral("has_sync_info")));
    EXPECT_EQ(c->AsString(QStringLiteral("synced_at_str")), QString());
    EXPECT_EQ(c->AsString(QStringLiteral("created_at_str")), QString());
    EXPECT_EQ(c->AsString(QStringLiteral("records_number_str")), QStringLiteral("(0)"));
    c->SetValue(QStringLiteral("records_number"), 12);
    c->SetValue(QStringLiteral("kvtoken"), QStringLiteral("t"));
    c->SetValue(QStringLiteral("notebook_id"), 1);
    c->SetValue(QStringLiteral("synced"), 1);
    // 86400 seconds is one day after the epoch, which gives 1970-01-02 00:00:00 in UTC.
    c->SetValue(QStringLiteral("synced_at"), 86400);
    EXPECT_EQ(c->AsString(QStringLiteral("records_number_str")), QStringLiteral("(12)"));
    EXPECT_TRUE(c->AsBool(QStringLiteral("has_sync_info")));
    EXPECT_FALSE(c->AsBool(QStringLiteral("to_sync")));
    EXPECT_EQ(c->AsString(QStringLiteral("synced_at_str")), QStringLiteral("1970-01-02 00:00:00"));

    std::unique_ptr<KvMemTable> tags(KvTables::NewTagsTable());
    tags->Append();
    tags->SetValue(QStringLiteral("number"), 3);
    tags->Post();
    EXPECT_EQ(tags->AsString(QStringLiteral("number_str")), QStringLiteral("(3)"));
}

// Commas and whitespace both separate tags, and leading whitespace is skipped. A trailing comma
// gives an empty last tag. Double quotes keep spaces and commas inside a tag, and "" inside quotes
// stands for one quote mark.
TEST(StorageTagList, SplitAndJoin) {
    struct Case {
        QString text;
        QStringList items;
    } reads[] = {
        {"", {}},
        {"a,b", {"a", "b"}},
        {"a b", {"a", "b"}},
        {"  a,\tb", {"a", "b"}},
        {"a,", {"a", ""}},
        {"\"my tag\",b", {"my tag", "b"}},
        {"\"say \"\"hi\"\"\"", {"say \"hi\""}},
        {"\"\"", {""}},
        {"100%,a_b", {"100%", "a_b"}},
    };
    for (const Case& c : reads) EXPECT_EQ(KvTags::Split(c.text), c.items) << c.text.toStdString();

    struct Write {
        QStringList items;
        QString text;
    } writes[] = {
        {{"a", "b"}, "a,b"},  {{"my tag"}, "\"my tag\""},
        {{"a,b"}, "\"a,b\""}, {{"say \"hi\""}, "\"say \"\"hi\"\"\""},
        {{""}, "\"\""},       {{"100%", "x'y"}, "100%,x'y"},
    };
    // Join quotes a tag only when it holds a space, a comma or a quote, or when it is empty.
    // Splitting the joined text must give back the same list.
    for (const Write& w : writes) {
        EXPECT_EQ(KvTags::Join(w.items), w.text);
        EXPECT_EQ(KvTags::Split(KvTags::Join(w.items)), w.items);
    }
}

// Codes with no message of their own, including 255, which is outside the listed range, map to the
// key "Unknown error!".
TEST(StorageResultCodes, MessageKeys) {
    struct Case {
        int code;
        const char* key;
    } cases[] = {
        {0, "Successfully!"},
        {1, "Unknown error!"},
        {2, "Invalid path!"},
        {3, "Incorrect password!"},
        {4, "Same password"},
        {5, "Unknown error!"},
        {6, "Input invalid!"},
        {7, "Db version is unavailable!"},
        {8, "Unknown error!"},
        {9, "File existed!"},
        {10, "Unknown error!"},
        {11, "Unknown error!"},
        {12, "Unknown error!"},
        {13, "Unknown error!"},
        {14, "Unknown error!"},
        {15, "Server error!"},
        {16, "The database has been locked!"},
        {17, "Local db error"},
        {18, "NetWork error"},
        {19, "Unknown error!"},
        {20, "Unknown error!"},
        {21, "The disk is full!"},
        {22, "This record was changed by another program since it was opened."},
        {23, "Unknown error!"},
        {255, "Unknown error!"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KvActionResultMessageKey(static_cast<KvActionResult>(c.code)), QString::fromLatin1(c.key)) << c.code;
    // KvActionResultName gives the enum constant's own name as text.
    EXPECT_EQ(KvActionResultName(KVR_INVALID_PWD), QStringLiteral("KVR_INVALID_PWD"));
}
