// Search inside the records: the query rules over a small notebook, the
// index following every change made through the facade, and what the index
// leaves behind (nothing on disk; nothing in memory once the notebook is
// closed).
#include <QDir>
#include <QTemporaryDir>
#include <nlohmann/json.hpp>

#include "storage/KvRecordCodec.h"
#include "storage_fixture.h"

namespace {

struct Query {
    const char* text;
    std::vector<int> expect;  // positions in the fixture's records, in the order expected
    unsigned firstFields;     // fields of the first hit (0: not checked)
};

}  // namespace

class ContentSearchTest : public StorageTest {
protected:
    void SetUp() override {
        StorageTest::SetUp();
        CreateAndOpen();
        ids.push_back(AddRecord(QStringLiteral("Grocery list\nBuy Café au lait and croissants"),
                                QStringLiteral("https://shop.example.com/cart"), QStringLiteral("alice@example.com"),
                                QStringLiteral("hunter2xyz")));
        ids.push_back(AddRecord(QStringLiteral("会议记录\n明天下午讨论项目预算")));
        ids.push_back(AddRecord(QStringLiteral("Trip plans\nThe quick brown fox in Zürich")));
        ids.push_back(AddRecord(QStringLiteral("Secret\nquick plans, kept under a password")));
        ids.push_back(AddRecord(QStringLiteral("Mixed 中文 and English Budget\nquick notes")));
        ids.push_back(AddRecord(QStringLiteral("Weekend\nfuture plans")));
        ASSERT_EQ(db().AddTag(ids[2], QStringLiteral("travel")), KVR_SUCCESS);
        ASSERT_EQ(db().UpdateRecordPassword(ids[3], QString(), QStringLiteral("rp"), QString()), KVR_SUCCESS);
    }

    std::vector<qint64> Find(const QString& query, int* skipped = nullptr, unsigned* fields = nullptr) {
        KvSearchResult result;
        EXPECT_EQ(db().SearchContent(query, result), KVR_SUCCESS) << query.toStdString();
        std::vector<qint64> found;
        for (const KvSearchHit& h : result.hits) found.push_back(h.id);
        if (skipped) *skipped = result.skipped;
        if (fields) *fields = result.hits.empty() ? 0 : result.hits.front().fields;
        return found;
    }

    std::vector<qint64> ids;
};

TEST_F(ContentSearchTest, QueriesMatchTheirRecords) {
    const Query cases[] = {
        {"cafe", {0}, kvSearchDocument},                              // accents ignored
        {"CAFÉ", {0}, kvSearchDocument},                              // letter case and accents
        {"預算", {}, 0},                                              // a traditional form is another text
        {"预算", {1}, kvSearchDocument},                              // two Chinese characters, no spaces
        {"项目预", {1}, 0},                                           // a substring inside a run of Chinese
        {"quick", {4, 2}, 0},                                         // newest first; the locked record is not searched
        {"ZURICH quick", {2}, 0},                                     // several terms, all must match
        {"预算 budget", {}, 0},                                       // each term in another record: no hit
        {"中文 budget", {4}, kvSearchTitle | kvSearchDocument},       // mixed scripts in one record
        {"\"brown fox\"", {2}, kvSearchDocument},                     // a phrase
        {"\"fox brown\"", {}, 0},                                     // a phrase keeps its order
        {"shop.example alice", {0}, kvSearchLink | kvSearchAccount},  // terms in different fields
        {"travel", {2}, kvSearchTags},
        {"plans", {2, 5}, 0},   // the title hit first, then the list's order
        {"hunter2xyz", {}, 0},  // the account password is never indexed
        {"kept under", {}, 0},  // only in the locked record
    };
    for (const Query& q : cases) {
        int skipped = -1;
        unsigned fields = 0;
        const std::vector<qint64> found = Find(QString::fromUtf8(q.text), &skipped, &fields);
        std::vector<qint64> expected;
        for (int i : q.expect) expected.push_back(ids[i]);
        EXPECT_EQ(found, expected) << q.text;
        EXPECT_EQ(skipped, 1) << q.text;
        if (q.firstFields) {
            EXPECT_EQ(fields, q.firstFields) << q.text;
        }
    }
}

TEST_F(ContentSearchTest, AQueryWithoutTermsIsRefused) {
    for (const char* q : {"", "   ", "\"\"", "\" \""}) {
        KvSearchResult result;
        EXPECT_EQ(db().SearchContent(QString::fromUtf8(q), result), KVR_INVALID_INPUT) << q;
    }
}

TEST_F(ContentSearchTest, TheIndexFollowsEveryChange) {
    ASSERT_EQ(Find(QStringLiteral("croissants")), std::vector<qint64>{ids[0]});

    // A save replaces the old text.
    ASSERT_EQ(db().LoadRecord(ids[0], QString()), KVR_SUCCESS);
    record().SetValue(QStringLiteral("doc"), QStringLiteral("Grocery list\nBuy baguettes"));
    ASSERT_EQ(db().SaveRecord(), KVR_SUCCESS);
    EXPECT_TRUE(Find(QStringLiteral("croissants")).empty());
    EXPECT_EQ(Find(QStringLiteral("baguettes")), std::vector<qint64>{ids[0]});
    // The replaced text is wiped where it was, not only unlinked.
    EXPECT_FALSE(db().ContentIndex().HoldsBytes(KvSearchFold(u"croissants")));

    // A restore brings the oldest copy's text back.
    int count = 0;
    ASSERT_EQ(db().GetBackups(ids[0], count), KVR_SUCCESS);
    ASSERT_EQ(count, 2);
    ASSERT_EQ(db().RestoreFromBackups(ids[0], backups().ValueAt(1, QStringLiteral("id")).toLongLong()), KVR_SUCCESS);
    EXPECT_EQ(Find(QStringLiteral("croissants")), std::vector<qint64>{ids[0]});

    // A new record, a tag, a password, deletes by id and by list position.
    const qint64 fresh = AddRecord(QStringLiteral("Fresh\npapaya smoothie"));
    EXPECT_EQ(Find(QStringLiteral("papaya")), std::vector<qint64>{fresh});
    ASSERT_EQ(db().AddTag(fresh, QStringLiteral("drinks")), KVR_SUCCESS);
    EXPECT_EQ(Find(QStringLiteral("drinks")), std::vector<qint64>{fresh});
    ASSERT_EQ(db().UpdateRecordPassword(fresh, QString(), QStringLiteral("pw"), QString()), KVR_SUCCESS);
    int skipped = 0;
    EXPECT_TRUE(Find(QStringLiteral("papaya"), &skipped).empty());
    EXPECT_EQ(skipped, 2);
    ASSERT_EQ(db().DeleteRecords({ids[2]}), KVR_SUCCESS);
    EXPECT_TRUE(Find(QStringLiteral("zurich")).empty());
    const int pos = book->Locate(ids[1]);
    ASSERT_GT(pos, 0);
    ASSERT_EQ(db().DoBatch({QString::number(pos)}, kvBatchDelete), KVR_SUCCESS);
    EXPECT_TRUE(Find(QStringLiteral("预算")).empty());

    // An import: the records of another notebook's export.
    QTemporaryDir other;
    TestNotebook source;
    ASSERT_EQ(source.CreateAndOpen(other.filePath(QStringLiteral("b.kvdbx"))), KVR_SUCCESS);
    qint64 sourceId = 0;
    ASSERT_EQ(source.AddRecord(sourceId, QStringLiteral("Imported\nkiwifruit jam")), KVR_SUCCESS);
    const QString csv = other.filePath(QStringLiteral("b.csv"));
    int exported = 0;
    ASSERT_EQ(source.Db().ExportCsv(csv, exported), KVR_SUCCESS);
    int imported = 0;
    ASSERT_EQ(db().ImportCsv(csv, imported), KVR_SUCCESS);
    ASSERT_EQ(imported, 1);
    EXPECT_EQ(Find(QStringLiteral("kiwifruit")).size(), 1u);
    // An import that hands no ids to the facade: the next search reads the
    // records stored after the index looked.
    ASSERT_EQ(Store()->ImportCsv(csv, imported), KVR_SUCCESS);
    ASSERT_EQ(imported, 1);
    EXPECT_EQ(Find(QStringLiteral("kiwifruit")).size(), 2u);

    // Another program's change, then the list read again (as the window
    // does when the file changed): the index is built again.
    RawExec("DELETE FROM records WHERE id=" + std::to_string(ids[5]));
    ASSERT_EQ(db().LoadData(), KVR_SUCCESS);
    EXPECT_TRUE(Find(QStringLiteral("future")).empty());
}

TEST_F(ContentSearchTest, TheIndexFollowsASyncAnswer) {
    ASSERT_EQ(Find(QStringLiteral("zurich")), std::vector<qint64>{ids[2]});
    RawExec("UPDATE records SET sid=77, synced=1 WHERE id=" + std::to_string(ids[2]));
    // A record from the service and the deletion of one held here.
    KvRecordCodec codec(RecordKey());
    nlohmann::ordered_json r;
    r["sid"] = 900;
    r["created_at"] = 1600000000;
    r["favorited"] = 0;
    r["tags"] = "";
    r["title"] = codec.EncodeTitle(QStringLiteral("Service note")).toStdString();
    r["url"] = "";
    r["password_checksum"] = "";
    r["password_tip"] = "";
    r["url_account"] = "";
    r["url_password"] = "";
    r["doc"] = codec.EncodeContent(QStringLiteral("Service note\nquince jelly"), RecordKey(), true).toStdString();
    nlohmann::ordered_json answer;
    answer["is_writeable"] = true;
    answer["synced_at"] = 1700000000;
    answer["server_deletes"] = "77";
    answer["conflict_records"] = "";
    answer["server_updates"] = nlohmann::ordered_json::array({r});
    answer["synced_client_records"] = "";
    ASSERT_EQ(db().SetServerUpdateJsonString(QByteArray::fromStdString(answer.dump())), KVR_SUCCESS)
        << db().LastDetail().toStdString();
    EXPECT_EQ(Find(QStringLiteral("quince")).size(), 1u);
    EXPECT_TRUE(Find(QStringLiteral("zurich")).empty());
}

TEST_F(ContentSearchTest, CloseDropsTheTextAndNothingReachesTheDisk) {
    const QString tmp = dir.filePath(QStringLiteral("tmp"));
    ASSERT_TRUE(QDir().mkpath(tmp));
    const QByteArray oldTmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", tmp.toUtf8());
    const QStringList before = QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);

    EXPECT_EQ(Find(QStringLiteral("croissants")), std::vector<qint64>{ids[0]});
    ASSERT_EQ(db().LoadRecord(ids[4], QString()), KVR_SUCCESS);
    record().SetValue(QStringLiteral("doc"), QStringLiteral("Mixed 中文 and English Budget\nquick notes, more"));
    ASSERT_EQ(db().SaveRecord(), KVR_SUCCESS);
    EXPECT_EQ(Find(QStringLiteral("\"notes, more\"")), std::vector<qint64>{ids[4]});
    EXPECT_TRUE(db().ContentIndex().HoldsBytes(KvSearchFold(u"croissants")));
    EXPECT_GT(db().ContentIndex().TextBytes(), 0u);

    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), before);
    EXPECT_TRUE(QDir(tmp).isEmpty());
    if (oldTmp.isNull())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", oldTmp);

    db().CloseDb();
    EXPECT_FALSE(db().ContentIndex().HoldsBytes(KvSearchFold(u"croissants")));
    EXPECT_EQ(db().ContentIndex().MappedBytes(), 0u);
    EXPECT_EQ(db().ContentIndex().RecordCount(), 0);

    // Opened again, the index is built afresh.
    ASSERT_EQ(book->Open(path), KVR_SUCCESS);
    EXPECT_EQ(Find(QStringLiteral("croissants")), std::vector<qint64>{ids[0]});
}
