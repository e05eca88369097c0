// The sync exchange on real notebook files with the real libkvencrypt.so:
// the client document, the apply of the service's answer, and the answers
// that must be refused with every row of the notebook left as it was.
#include <gtest/gtest.h>

#include <QString>
#include <cstdio>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "notebook_dump.h"
#include "shell/KvCrossPlatform.h"
#include "shell/KvEncryptApi.h"
#include "storage/KvRecordCodec.h"
#include "storage/KvDataSync.h"
#include "storage/KvStorageTypes.h"
#include "test_files.h"
#include "test_home.h"
#include "test_notebook.h"

using Json = nlohmann::ordered_json;

namespace {

std::string Std(const QString& s) { return s.toStdString(); }

// Fixture for every test below: each one gets a new notebook file in its own test home, the record
// key of that file, and a codec keyed with it. Helpers write raw SQL to set up states the facade
// would only reach through a sync. The state to check is then read back from the file, either row
// by row or as a whole dump.
class Exchange : public ::testing::Test {
protected:
    void SetUp() override {
        // The file lives inside the test home, so each test starts from an empty notebook.
        path = home.Path() + QStringLiteral("/sync.kvdbx");
        // A fatal failure here ends SetUp, and gtest then skips the test body, so no test runs
        // against a notebook that failed to open.
        ASSERT_EQ(nb.CreateAndOpen(path), KVR_SUCCESS);
        // The key is read only after the notebook is open, and the codec must hold it before any
        // ServerRecord, Title or RawCode call, since all three encode or decode with it.
        key = nb.RecordKey();
        codec.SetKey(key);
    }

    // A new record through the facade; its id.
    qint64 Add(const QString& doc, const QString& url = QString()) {
        // Stays 0 if the add fails; EXPECT rather than ASSERT lets the caller go on and report
        // later mismatches too.
        qint64 id = 0;
        // A link gets the account "me" and a record without a link gets an empty account, so
        // url_account is filled only when a link is given.
        EXPECT_EQ(nb.AddRecord(id, doc, url, url.isEmpty() ? QString() : QStringLiteral("me")), KVR_SUCCESS);
        return id;
    }
    // Gives a record its service id and sync mark, as an earlier exchange would.
    void Mark(qint64 id, qint64 sid, int synced) {
        // Raw SQL, bypassing the facade: synced=0 marks unsent local changes and synced=1 a record
        // in step with the service, as the tests below read them; sid 0 means the service has
        // never seen the record.
        SQLite::Statement q(nb.Sql(), "UPDATE records SET sid=?, synced=? WHERE id=?");
        q.bind(1, static_cast<int64_t>(sid));
        q.bind(2, synced);
        q.bind(3, static_cast<int64_t>(id));
        // Exactly one row must change, so a wrong id fails the test here instead of silently
        // marking nothing.
        ASSERT_EQ(q.exec(), 1);
    }
    void SetColumn(qint64 id, const char* column, const std::string& value) {
        // A column name cannot be a bound parameter, so it is spliced into the SQL; callers pass
        // only literal column names.
        SQLite::Statement q(nb.Sql(), std::string("UPDATE records SET ") + column + "=? WHERE id=?");
        // Bound as text, so the damaged values the tests store go in byte for byte, whatever the
        // column usually holds.
        q.bind(1, value);
        q.bind(2, static_cast<int64_t>(id));
        ASSERT_EQ(q.exec(), 1);
    }
    // Both helpers read the first column of the first row, so every query given to them must
    // return at least one row.
    int64_t Int(const std::string& sql) { return nb.Sql().execAndGet(sql).getInt64(); }
    std::string Str(const std::string& sql) { return nb.Sql().execAndGet(sql).getString(); }
    // The where text is a raw SQL fragment such as "sid=0 ORDER BY id LIMIT 1", so it can pick a
    // row and order as well as filter.
    QString Title(const std::string& where) {
        return codec.DecodeTitle(QString::fromStdString(Str("SELECT title FROM records WHERE " + where)));
    }

    // A record as the service sends it, every field coded as stored.
    Json ServerRecord(int64_t sid, const QString& title, const QString& doc = QStringLiteral("service text")) {
        Json r;
        r["sid"] = sid;
        r["created_at"] = 1600000000;
        r["favorited"] = 1;
        r["tags"] = Std(codec.EncodeTitle(QStringLiteral("work")));
        r["title"] = Std(codec.EncodeTitle(title));
        r["url"] = Std(codec.EncodeTitle(QStringLiteral("https://example.org/a")));
        r["password_checksum"] = "";
        r["password_tip"] = "";
        r["url_account"] = Std(codec.EncodeContent(QStringLiteral("svc"), key, false));
        r["url_password"] = "";
        r["doc"] = Std(codec.EncodeContent(doc, key, true));
        return r;
    }
    // Defaults give a writeable answer with no deletions, conflicts or id pairs. The lists are
    // comma texts, not JSON arrays, and synced_at is always 1700000000, which the tests check
    // after an apply.
    static Json Answer(Json updates = Json::array(), const std::string& deletes = "",
                       const std::string& conflicts = "", const std::string& pairs = "", bool writeable = true) {
        Json a;
        a["is_writeable"] = writeable;
        a["synced_at"] = 1700000000;
        a["server_deletes"] = deletes;
        a["conflict_records"] = conflicts;
        a["server_updates"] = std::move(updates);
        a["synced_client_records"] = pairs;
        return a;
    }
    // Takes raw text so the refusal tests can send bytes that are not JSON at all.
    KvActionResult Apply(const std::string& text) {
        return nb.Db().SetServerUpdateJsonString(QByteArray::fromStdString(text));
    }
    KvActionResult Apply(const Json& answer) { return Apply(answer.dump()); }
    // The apply is always compared with expected, and on an expected failure nothing is parsed and
    // an empty Json comes back. A build also sets LastSyncCounts().sent, which
    // CountsSayWhatEachStepDid relies on.
    Json Build(KvActionResult expected = KVR_SUCCESS) {
        QString doc;
        EXPECT_EQ(nb.Db().GetClientUpdateJsonString(doc), expected) << Std(nb.Db().LastDetail());
        return expected == KVR_SUCCESS ? Json::parse(Std(doc)) : Json();
    }
    std::string Dump() {
        // Whatever the connection holds is in the file: nothing is pending.
        return KvNotebookDump::Dump(path);
    }

    // A title code of any bytes, also ones the library would never write
    // (a NUL inside, bytes that are not UTF-8); the code's key byte comes
    // from the code of one known letter.
    std::string RawCode(const std::string& bytes) {
        // One known letter gives the key byte: the two hex digits of the code of "a", XOR 'a'. If
        // that code were "20", keyByte would be 0x20 ^ 0x61 = 0x41, and 'b' (0x62) would then code
        // as 0x23, "23".
        const int keyByte = std::stoi(Std(codec.EncodeTitle(QStringLiteral("a"))), nullptr, 16) ^ 'a';
        std::string hex;
        for (unsigned char ch : bytes) {
            char two[3];
            // Upper-case, exactly two digits per byte; the buffer holds the two digits and the
            // terminating NUL.
            std::snprintf(two, sizeof two, "%02X", ch ^ keyByte);
            hex += two;
        }
        return hex;
    }

    // Members are destroyed in reverse order, so the notebook is destroyed before the test home it
    // lives in.
    TestHome home;
    TestNotebook nb;
    QString path, key;
    KvRecordCodec codec;
};

// With ordered_json, iteration follows the order of the parsed text, so comparing these vectors
// checks member order as well as the set of names.
std::vector<std::string> Keys(const Json& object) {
    std::vector<std::string> keys;
    for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
    return keys;
}

// ------------------------------------------------------------ the document

TEST_F(Exchange, DocumentWithoutChangesHasEmptyDeletesAndNoRecordArrays) {
    // A fresh notebook has nothing to send, so the document is the header members and an empty
    // deletes text only.
    const Json doc = Build();
    // No inserts or updates arrays at all when nothing is pending, not empty ones.
    EXPECT_EQ(Keys(doc), (std::vector<std::string>{"synced_at", "id", "type", "uuid", "checksum", "deletes"}));
    EXPECT_EQ(doc["type"], KvCrossPlatform::GetPlatformCode());
    EXPECT_EQ(doc["deletes"], "");
    // The checksum member carries the session value from the notebook's config.
    EXPECT_EQ(doc["checksum"], Std(nb.Config().AsString(KvField::Kvsession)));
    EXPECT_EQ(doc["synced_at"], nb.Config().AsInt(KvField::SyncedAt));
}

// One record of each kind: fresh (sid 0) is an insert, changed (sid 77, synced 0) an update, clean
// (synced 1) is not sent, and the two deleted records with service ids become the deletes text.
TEST_F(Exchange, DocumentCarriesInsertsUpdatesAndDeletesAsStored) {
    const qint64 fresh = Add(QStringLiteral("New note\nbody"), QStringLiteral("https://Example.COM/x"));
    const qint64 changed = Add(QStringLiteral("Changed note"));
    Mark(changed, 77, 0);
    const qint64 clean = Add(QStringLiteral("Clean"));
    Mark(clean, 78, 1);
    const qint64 gone1 = Add(QStringLiteral("gone one")), gone2 = Add(QStringLiteral("gone two"));
    Mark(gone1, 42, 1);
    Mark(gone2, 43, 1);
    // Deleting records that hold service ids queues those ids, which is how "42,43" reaches the
    // document.
    ASSERT_EQ(nb.Db().DeleteRecords({gone1, gone2}), KVR_SUCCESS);
    const std::string before = Dump();

    QString text;
    ASSERT_EQ(nb.Db().GetClientUpdateJsonString(text), KVR_SUCCESS);
    // Building is read-only: the dump of every table is unchanged.
    EXPECT_EQ(Dump(), before) << "building changes nothing";
    EXPECT_FALSE(text.contains(QLatin1Char('\n'))) << "compact";
    const Json doc = Json::parse(Std(text));
    EXPECT_EQ(Keys(doc), (std::vector<std::string>{"synced_at", "id", "type", "uuid", "checksum", "deletes", "inserts",
                                                   "updates"}));
    EXPECT_EQ(doc["deletes"], "42,43");
    ASSERT_EQ(doc["inserts"].size(), 1u);
    ASSERT_EQ(doc["updates"].size(), 1u);
    // Inserts and updates share this member order; an update has only "sid" put in front of it.
    const std::vector<std::string> fields{"id",  "created_at", "favorited", "title",         "titleex",
                                          "url", "urlex",      "tags",      "password_checksum", "password_tip",
                                          "url_account", "url_password", "doc"};
    const Json& ins = doc["inserts"][0];
    EXPECT_EQ(Keys(ins), fields);
    std::vector<std::string> withSid{"sid"};
    withSid.insert(withSid.end(), fields.begin(), fields.end());
    EXPECT_EQ(Keys(doc["updates"][0]), withSid);
    EXPECT_EQ(doc["updates"][0]["sid"], 77);
    EXPECT_EQ(doc["updates"][0]["id"], changed);

    const std::string where = "id=" + std::to_string(fresh);
    EXPECT_EQ(ins["id"], fresh);
    // Every coded field is sent exactly as stored in its column, with no re-encoding.
    for (const char* column : {"title", "url", "tags", "password_checksum", "password_tip", "url_account",
                               "url_password", "doc"})
        EXPECT_EQ(ins[column], Str(std::string("SELECT ") + column + " FROM records WHERE " + where)) << column;
    EXPECT_EQ(ins["created_at"], Int("SELECT created_at FROM records WHERE " + where));
    // titleex is derived from the coded title; the last line expects it to equal GetTitleEx of
    // "new note", the document's first line in lower case. urlex likewise uses the link's host in
    // lower case.
    EXPECT_EQ(ins["titleex"], Std(KvEncrypt::GetTitleEx2(QString::fromStdString(ins["title"]), key)));
    EXPECT_EQ(ins["urlex"], Std(KvEncrypt::GetTitleEx(QStringLiteral("example.com"), key)));
    EXPECT_EQ(ins["titleex"], Std(KvEncrypt::GetTitleEx(QStringLiteral("new note"), key)));
}

// A stored value the title code did not code, or one that is damaged,
// would reach the service in clear or wrong: the build stops at it and
// names the record and field, never the value.
TEST_F(Exchange, DocumentRefusesRecordsThatWouldGoInClear) {
    // 1,000 bytes is the limit the detail texts name for unencoded values.
    const std::string longText(1000, 'x');
    struct Case {
        const char* column;
        std::string stored;
        const char* detail;
    } cases[] = {
        {"url", longText, "its link is 1,000 bytes or more and is stored unencoded; shorten it to sync"},
        {"tags", longText + "yz", "its tag list is 1,000 bytes or more"},
        {"password_tip", longText, "its password hint is 1,000 bytes or more"},
        {"title", longText, "its title is 1,000 bytes or more"},
        {"tags", "xyz", "its tag list is damaged"},
        {"title", RawCode("\xff\xfe"), "its title is damaged"},
        {"password_tip", RawCode(std::string("a\0b", 3)), "its password hint is damaged"},
        {"title", "4a4", "its title is damaged"},
        {"doc", "plain words", "its document is damaged"},
        {"password_checksum", "short", "its password mask is damaged"},
    };
    // Each case gets its own record, so the record id in the detail belongs to that case alone.
    for (const Case& c : cases) {
        const qint64 id = Add(QStringLiteral("record"));
        SetColumn(id, c.column, c.stored);
        const std::string before = Dump();
        QString doc;
        EXPECT_EQ(nb.Db().GetClientUpdateJsonString(doc), KVR_INVALID_INPUT) << c.column;
        // A refused build hands back no partial document.
        EXPECT_TRUE(doc.isEmpty());
        const std::string detail = Std(nb.Db().LastDetail());
        EXPECT_NE(detail.find("record " + std::to_string(id) + ": " + c.detail), std::string::npos) << detail;
        // The stored value is runs of 'x', so any quote of it in the detail would contain "xxxx".
        EXPECT_EQ(detail.find("xxxx"), std::string::npos) << "the detail never quotes the value";
        EXPECT_EQ(Dump(), before);
        // The damaged record is removed before the next case, so only one bad record exists at a
        // time.
        ASSERT_EQ(nb.Db().DeleteRecords({id}), KVR_SUCCESS);
    }
    // The records left behind build fine, so each refusal came from the one damaged record.
    Build();  // without them the document is built again
}

// ------------------------------------------------------------ the apply

TEST_F(Exchange, ServerDeletesRemoveRecordsAndTheirHistory) {
    // keep shows that deletion by service id touches only the listed records and their history.
    const qint64 a = Add(QStringLiteral("a")), b = Add(QStringLiteral("b")), keep = Add(QStringLiteral("keep"));
    Mark(a, 900, 1);
    Mark(b, 901, 1);
    Mark(keep, 902, 1);
    // Adding a record already leaves history rows, so the later count of 0 shows that deletion
    // removed them.
    ASSERT_GT(Int("SELECT COUNT(*) FROM record_backups WHERE rid=" + std::to_string(a)), 0);
    // Spaces around list entries are allowed, and 999 matches no record and is passed over without
    // refusing the answer.
    ASSERT_EQ(Apply(Answer(Json::array(), "900, 901,999")), KVR_SUCCESS) << Std(nb.Db().LastDetail());
    EXPECT_EQ(Int("SELECT COUNT(*) FROM records WHERE sid IN (900,901)"), 0);
    EXPECT_EQ(Int("SELECT COUNT(*) FROM record_backups WHERE rid IN (" + std::to_string(a) + "," +
                  std::to_string(b) + ")"),
              0);
    EXPECT_EQ(Int("SELECT COUNT(*) FROM records WHERE id=" + std::to_string(keep)), 1);
    EXPECT_EQ(Int("SELECT COUNT(*) FROM record_backups WHERE rid=" + std::to_string(keep)), 1);
}

// known has no local changes (synced 1), so the service version simply replaces its fields, while
// 950 is new to the file.
TEST_F(Exchange, ServerUpdatesOverwriteKnownRecordsAndInsertUnknownOnes) {
    const qint64 known = Add(QStringLiteral("Local"));
    Mark(known, 900, 1);
    const int64_t created = Int("SELECT created_at FROM records WHERE id=" + std::to_string(known));
    const int64_t visited = Int("SELECT visited_at FROM records WHERE id=" + std::to_string(known));
    Json updates = Json::array({ServerRecord(900, QStringLiteral("From service")),
                                ServerRecord(950, QStringLiteral("Brand new"), QStringLiteral("new doc"))});
    ASSERT_EQ(Apply(Answer(updates)), KVR_SUCCESS) << Std(nb.Db().LastDetail());

    EXPECT_EQ(Title("sid=900"), QStringLiteral("From service"));
    // An update keeps the local row id and does not insert a second row.
    EXPECT_EQ(Int("SELECT id FROM records WHERE sid=900"), known);
    // created_at and visited_at are local facts and are kept, although the service sends
    // created_at 1600000000.
    EXPECT_EQ(Int("SELECT created_at FROM records WHERE sid=900"), created) << "created_at stays";
    EXPECT_EQ(Int("SELECT visited_at FROM records WHERE sid=900"), visited) << "visited_at stays";
    EXPECT_EQ(Int("SELECT favorited FROM records WHERE sid=900"), 1);
    EXPECT_EQ(Str("SELECT doc FROM records WHERE sid=900"), updates[0]["doc"]);
    EXPECT_EQ(Title("sid=950"), QStringLiteral("Brand new"));
    // A new record takes the service's created_at, starts unvisited and is already in step with
    // the service.
    EXPECT_EQ(Int("SELECT created_at FROM records WHERE sid=950"), 1600000000);
    EXPECT_EQ(Int("SELECT visited_at FROM records WHERE sid=950"), 0);
    EXPECT_EQ(Int("SELECT synced FROM records WHERE sid=950"), 1);
    EXPECT_EQ(codec.DecodeContent(QString::fromStdString(Str("SELECT doc FROM records WHERE sid=950")), key, true),
              QStringLiteral("new doc"));
    // sid 0 rows would be conflict copies; none come from a record without unsent changes.
    EXPECT_EQ(Int("SELECT COUNT(*) FROM records WHERE sid=0"), 0) << "no copy of a record without local changes";
}

// Copies of local versions: a listed conflict, and every record with unsent
// local changes that the answer overwrites, listed or not, writeable or not.
TEST_F(Exchange, LocalEditsAreKeptAsConflictCopies) {
    struct Case {
        const char* name;
        bool writeable;
        const char* conflicts;
        int syncedOf900, syncedOf901;
        // copies is the number of conflict copies, new rows with sid 0, the answer should leave.
        int copies;  // new records with sid 0
    } cases[] = {
        {"listed conflict", true, "900", 1, 1, 1},
        {"listed, both changed", true, "900", 0, 0, 2},
        {"unlisted local edit", true, "", 1, 0, 1},
        {"not writeable, no local changes", false, "900,901", 1, 1, 0},
        {"not writeable, one changed", false, "900,901", 1, 0, 1},
        {"not writeable, both changed", false, "900,901", 0, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case loop shares one notebook, so both tables are emptied first and counts do not
        // carry over.
        nb.Sql().exec("DELETE FROM records; DELETE FROM record_backups;");
        const qint64 a = Add(QStringLiteral("Plan")), b = Add(QStringLiteral("Other"));
        Mark(a, 900, c.syncedOf900);
        Mark(b, 901, c.syncedOf901);
        // The stored doc code of a, to compare with its copy byte for byte.
        const std::string localDocA = Str("SELECT doc FROM records WHERE id=" + std::to_string(a));
        Json updates = Json::array({ServerRecord(900, QStringLiteral("Plan v2")),
                                    ServerRecord(901, QStringLiteral("Other v2"))});
        ASSERT_EQ(Apply(Answer(updates, "", c.conflicts, "", c.writeable)), KVR_SUCCESS)
            << Std(nb.Db().LastDetail());
        EXPECT_EQ(Int("SELECT COUNT(*) FROM records WHERE sid=0"), c.copies);
        // Every copy is expected to be stored with synced=1.
        EXPECT_EQ(Int("SELECT COUNT(*) FROM records WHERE sid=0 AND synced=1"), c.copies);
        EXPECT_EQ(nb.Db().LastSyncCounts().conflicts, c.copies);
        // received counts both service records written, whatever copies they caused.
        EXPECT_EQ(nb.Db().LastSyncCounts().received, 2);
        EXPECT_EQ(Title("sid=900"), QStringLiteral("Plan v2"));
        EXPECT_EQ(Title("sid=901"), QStringLiteral("Other v2"));
        // When 900 is copied at all, the test expects its copy to be the lowest id among the
        // copies, titled with the suffix and holding the old local doc unchanged.
        if (c.copies > 0 && (c.syncedOf900 == 0 || std::string(c.conflicts) == "900")) {
            EXPECT_EQ(Title("sid=0 ORDER BY id LIMIT 1"), QStringLiteral("Plan - Conflicted item"));
            EXPECT_EQ(Str("SELECT doc FROM records WHERE sid=0 ORDER BY id LIMIT 1"), localDocA);
        }
    }
}

// The answer to an exchange was lost, so the file sends its edit again, and
// a service that does not know the edit came twice lists it as a conflict
// and sends its version, which is the file's own: no copy of itself.
TEST_F(Exchange, AServiceVersionEqualToTheLocalEditMakesNoCopy) {
    const qint64 edited = Add(QStringLiteral("Sent twice")), other = Add(QStringLiteral("Really changed"));
    // Both records carry unsent edits, and the answer lists both as conflicts.
    Mark(edited, 900, 0);
    Mark(other, 901, 0);
    Json same = ServerRecord(900, QStringLiteral("x"));
    // The service version of 900 gets every stored field of the local row; created_at is left at
    // the service's value, yet no copy is expected, so created_at is not part of the comparison.
    for (const char* column : {"favorited", "tags", "title", "url", "password_checksum", "password_tip",
                               "url_account", "url_password", "doc"}) {
        SQLite::Statement q(nb.Sql(), std::string("SELECT ") + column + " FROM records WHERE id=?");
        q.bind(1, static_cast<int64_t>(edited));
        ASSERT_TRUE(q.executeStep());
        // favorited is an integer column and must compare as a JSON number; the rest are text
        // codes.
        if (std::string(column) == "favorited")
            same[column] = q.getColumn(0).getInt64();
        else
            same[column] = q.getColumn(0).getString();
    }
    ASSERT_EQ(Apply(Answer(Json::array({same, ServerRecord(901, QStringLiteral("Service's"))}), "", "900,901")),
              KVR_SUCCESS)
        << Std(nb.Db().LastDetail());
    EXPECT_EQ(Int("SELECT COUNT(*) FROM records WHERE sid=0"), 1);
    // Only the record whose service version really differs is copied.
    EXPECT_EQ(Title("sid=0"), QStringLiteral("Really changed - Conflicted item"));
    // The stored title of 900 is the local one, since the service sent it back unchanged.
    EXPECT_EQ(Title("sid=900"), QStringLiteral("Sent twice"));
    EXPECT_EQ(nb.Db().LastSyncCounts().conflicts, 1);
}

// A record the service deleted while it has unsent local changes is kept as
// a conflict copy, as an overwritten one is; one without local changes just
// goes.
TEST_F(Exchange, DeletedRecordsWithLocalEditsAreKeptAsCopies) {
    const qint64 edited = Add(QStringLiteral("Edited here")), plain = Add(QStringLiteral("Untouched"));
    Mark(edited, 900, 0);
    Mark(plain, 901, 1);
    const std::string localDoc = Str("SELECT doc FROM records WHERE id=" + std::to_string(edited));
    // 900 appears twice in the deletes text; the duplicate is accepted and counted once.
    ASSERT_EQ(Apply(Answer(Json::array(), "900,901,900")), KVR_SUCCESS) << Std(nb.Db().LastDetail());
    EXPECT_EQ(Int("SELECT COUNT(*) FROM records WHERE sid IN (900,901)"), 0);
    // Both service rows are gone and only the copy of the edited one remains.
    ASSERT_EQ(Int("SELECT COUNT(*) FROM records"), 1);
    EXPECT_EQ(Title("sid=0"), QStringLiteral("Edited here - Conflicted item"));
    EXPECT_EQ(Str("SELECT doc FROM records WHERE sid=0"), localDoc);
    // As with overwritten records, the copy is stored with synced=1.
    EXPECT_EQ(Int("SELECT synced FROM records WHERE sid=0"), 1);
    EXPECT_EQ(nb.Db().LastSyncCounts().conflicts, 1);
    // Two distinct records were removed, so the repeated 900 does not raise the count to three.
    EXPECT_EQ(nb.Db().LastSyncCounts().received, 2);
}

// The counts behind "sent N, received M": what the document carried, and
// what the answer really did to the file (an id the file does not hold is
// neither removed nor copied).
TEST_F(Exchange, CountsSayWhatEachStepDid) {
    // fresh is an insert and edited an update; gone is in step and is not deleted locally.
    const qint64 fresh = Add(QStringLiteral("New")), edited = Add(QStringLiteral("Edited")),
                 gone = Add(QStringLiteral("Gone"));
    Mark(edited, 900, 0);
    Mark(gone, 901, 1);
    // A service id queued for deletion directly in the deletes table, with no record behind it.
    nb.Sql().exec("INSERT INTO deletes(sid) VALUES(800);");
    Build();
    // sent counts document entries: fresh, edited and the queued 800.
    EXPECT_EQ(nb.Db().LastSyncCounts().sent, 3);  // one insert, one update, one deletion

    // 999 and conflict 777 match no record, so they neither remove nor copy anything; edited is
    // neither overwritten nor deleted, so it gets no copy; the pair gives fresh the id 960.
    const Json answer = Answer(Json::array({ServerRecord(950, QStringLiteral("From elsewhere"))}), "901,999", "777",
                               std::to_string(fresh) + "-960");
    ASSERT_EQ(Apply(answer), KVR_SUCCESS) << Std(nb.Db().LastDetail());
    // The pair that gave fresh its service id is not counted as received.
    EXPECT_EQ(nb.Db().LastSyncCounts().received, 2);  // 901 removed, 950 written
    EXPECT_EQ(nb.Db().LastSyncCounts().conflicts, 0);
    EXPECT_EQ(nb.Db().LastSyncCounts().sent, 3);  // the build's count stays

    // Nothing left to send; a refused answer counts nothing.
    Build();
    EXPECT_EQ(nb.Db().LastSyncCounts().sent, 0);
    // A refused apply resets received to 0 and does not keep the last success's count.
    EXPECT_NE(Apply(std::string("{}")), KVR_SUCCESS);
    EXPECT_EQ(nb.Db().LastSyncCounts().received, 0);
}

TEST_F(Exchange, EmptyConflictTextGivesConflicted) {
    const qint64 a = Add(QStringLiteral("Plan"));
    Mark(a, 900, 0);
    // The sync object is used directly on the notebook's connection, without the facade.
    TKvDataSync sync(&nb.Sql(), key);
    qint64 syncedAt = 0;
    // The third argument is the conflict text; it is empty here, and the expected copy title then
    // ends in " - Conflicted", not the facade's " - Conflicted item".
    ASSERT_EQ(sync.SetServerUpdateJsonString(
                  QByteArray::fromStdString(Answer(Json::array({ServerRecord(900, QStringLiteral("x"))}), "", "900").dump()),
                  syncedAt, QString()),
              KVR_SUCCESS)
        << Std(sync.Detail());
    // The answer's synced_at comes back through the out parameter.
    EXPECT_EQ(syncedAt, 1700000000);
    EXPECT_EQ(Title("sid=0"), QStringLiteral("Plan - Conflicted"));
}

// The copy's title stays within the title code's reach: a long title is cut
// at a character boundary, never stored in clear.
TEST_F(Exchange, ConflictTitlesStayCodable) {
    // The suffix is 18 bytes, so a copy keeps at most 999 - 18 = 981 bytes of the original title.
    const QString suffix = QStringLiteral(" - Conflicted item");
    const QString longTitle = QString(400, QChar(0x00E9)) + QStringLiteral("abc");  // 803 bytes
    const QString clearTitle = QString(600, QChar(0x4E2D));                            // 1,800 bytes, kept in clear
    struct Case {
        QString title;
        bool storeInClear;
    } cases[] = {{longTitle, false}, {QString(332, QChar(0x4E2D)), false}, {clearTitle, true}};
    int64_t sid = 900;
    for (const Case& c : cases) {
        const qint64 id = Add(QStringLiteral("x"));
        // synced 1 and no service records in the answer: the copy comes only from the sid being
        // listed as a conflict.
        Mark(id, sid, 1);
        SetColumn(id, "title", c.storeInClear ? Std(c.title) : Std(codec.EncodeTitle(c.title)));
        ASSERT_EQ(Apply(Answer(Json::array(), "", std::to_string(sid))), KVR_SUCCESS) << Std(nb.Db().LastDetail());
        // DESC picks the copy this case made, not one from an earlier case.
        const std::string stored = Str("SELECT title FROM records WHERE sid=0 ORDER BY id DESC LIMIT 1");
        ASSERT_TRUE(KvRecordCodec::IsTitleCode(QString::fromStdString(stored)));
        // 999 bytes coded as two hex digits each gives at most 1998 characters; a clear 1,800-byte
        // title would be this long or longer only as text, never as a code.
        ASSERT_LE(stored.size(), 1998u) << "a title code, not a clear text";
        const QString copy = codec.DecodeTitle(QString::fromStdString(stored));
        EXPECT_TRUE(copy.endsWith(suffix));
        EXPECT_LE(copy.toUtf8().size(), 999);
        // All characters here are single QChars, so cutting by QChar keeps whole characters and
        // the remaining text must be a prefix of the original.
        EXPECT_TRUE(c.title.startsWith(copy.left(copy.size() - suffix.size())));
        ++sid;
    }
}

TEST_F(Exchange, SyncedClientRecordsGiveIdsAndSkipMalformedPairs) {
    const qint64 a = Add(QStringLiteral("a")), b = Add(QStringLiteral("b")), c = Add(QStringLiteral("c"));
    // Pairs are split on commas and spaces, so "c-0 c-1.5" holds two pairs. The pairs "c--905",
    // "12-", "-900", "x-1", "0-5", "c-0" and "c-1.5" are malformed and skipped without refusing
    // the answer.
    const std::string pairs = std::to_string(a) + "-900, " + std::to_string(b) + "-901," + std::to_string(c) +
                              "--905,12-,-900,x-1,0-5," + std::to_string(c) + "-0 " + std::to_string(c) + "-1.5";
    ASSERT_EQ(Apply(Answer(Json::array(), "", "", pairs)), KVR_SUCCESS) << Std(nb.Db().LastDetail());
    EXPECT_EQ(Int("SELECT sid FROM records WHERE id=" + std::to_string(a)), 900);
    EXPECT_EQ(Int("SELECT sid FROM records WHERE id=" + std::to_string(b)), 901);
    // No pair for c was well formed, so c keeps sid 0 and its unsent state.
    EXPECT_EQ(Int("SELECT sid FROM records WHERE id=" + std::to_string(c)), 0);
    EXPECT_EQ(Int("SELECT synced FROM records WHERE id=" + std::to_string(a)), 1);
    EXPECT_EQ(Int("SELECT synced FROM records WHERE id=" + std::to_string(c)), 0) << "still to be sent";
    // "c--905" is never read as the negative id -905.
    EXPECT_EQ(Int("SELECT COUNT(*) FROM records WHERE sid<0"), 0);

    int64_t local = 0, service = 0;
    // ParseIdPair refuses surrounding spaces itself, so the list splitter must trim entries before
    // calling it, as the ", " pair for b above shows; zero ids, signs, decimals and 64-bit
    // overflow are also refused.
    for (const char* bad : {"12-", "-900", "x-1", "12--900", "0-5", "5-0", "1.5-2", " 1-2", "1-2 ", "1-+2", "",
                            "99999999999999999999-1"}) {
        EXPECT_FALSE(TKvDataSync::ParseIdPair(bad, local, service)) << bad;
        // service starts at 0 and no refused pair leaves a service id behind.
        EXPECT_EQ(service, 0);
    }
    EXPECT_TRUE(TKvDataSync::ParseIdPair("12-900", local, service));
    EXPECT_EQ(local, 12);
    EXPECT_EQ(service, 900);
}

TEST_F(Exchange, MarksAfterSuccess) {
    const qint64 sent = Add(QStringLiteral("sent"));
    Mark(sent, 900, 0);
    const qint64 fresh = Add(QStringLiteral("fresh"));
    const qint64 gone = Add(QStringLiteral("gone"));
    Mark(gone, 901, 1);
    // Deleting a record with a service id queues it and marks the config as unsynced.
    ASSERT_EQ(nb.Db().DeleteRecords({gone}), KVR_SUCCESS);
    ASSERT_EQ(Int("SELECT COUNT(*) FROM deletes"), 1);
    ASSERT_EQ(Int("SELECT synced FROM config"), 0);
    ASSERT_EQ(Apply(Answer(Json::array({ServerRecord(950, QStringLiteral("in"))}), "", "",
                           std::to_string(fresh) + "-960")),
              KVR_SUCCESS)
        << Std(nb.Db().LastDetail());
    // A successful apply empties the deletes queue and marks the config synced.
    EXPECT_EQ(Int("SELECT COUNT(*) FROM deletes"), 0);
    EXPECT_EQ(Int("SELECT synced FROM config"), 1);
    EXPECT_EQ(Int("SELECT COUNT(*) FROM records WHERE sid>0 AND synced<>1"), 0);
    // sent (900), fresh (given 960) and the received 950; gone was deleted.
    EXPECT_EQ(Int("SELECT COUNT(*) FROM records WHERE sid>0"), 3);
}

// Through the facade: the service's time is stored and the list shows the
// records that came.
TEST_F(Exchange, FacadeStoresSyncTimeAndReloadsTheList) {
    ASSERT_EQ(Apply(Answer(Json::array({ServerRecord(950, QStringLiteral("Arrived"))}))), KVR_SUCCESS)
        << Std(nb.Db().LastDetail());
    // The facade writes the answer's synced_at into the notebook's config.
    EXPECT_EQ(nb.Config().AsInt(KvField::SyncedAt), 1700000000);
    bool listed = false;
    // The list of headers is read again after the apply, so the new record shows up without a new
    // open.
    for (int i = 0; i < nb.Headers().RecordCount(); ++i)
        listed |= nb.Headers().ValueAt(i, KvField::Title).toString() == QStringLiteral("Arrived");
    EXPECT_TRUE(listed);
    // Stored in the file: a new open reads it back.
    nb.Db().CloseDb();
    ASSERT_EQ(nb.Open(path), KVR_SUCCESS);
    EXPECT_EQ(nb.Config().AsInt(KvField::SyncedAt), 1700000000);
    // The next document carries the stored time back to the service.
    EXPECT_EQ(Build()["synced_at"], 1700000000);
}

// ------------------------------------------------------------ refusals

// Every answer here is refused whole: the same code, a detail that says
// what was wrong, and every row of every table (and every byte of the file)
// as before.
TEST_F(Exchange, RefusedAnswersChangeNothing) {
    const qint64 a = Add(QStringLiteral("a")), fresh = Add(QStringLiteral("fresh"));
    Mark(a, 900, 0);
    // good passes every check; each case below changes one thing in a copy of it.
    const Json good = Answer(Json::array({ServerRecord(900, QStringLiteral("svc")),
                                          ServerRecord(950, QStringLiteral("new"))}),
                             "901", "900", std::to_string(fresh) + "-960");
    // A lambda so the case table can call the fixture's RawCode.
    auto rawCode = [this](const std::string& bytes) { return RawCode(bytes); };

    struct Case {
        const char* name;
        std::function<void(Json&)> edit;
        const char* detail;
    };
    // drop, set and setIn build the case edits: remove a top-level member, replace it, or replace
    // a member of one element of server_updates.
    auto drop = [](const char* member) { return [member](Json& j) { j.erase(member); }; };
    auto set = [](const char* member, Json value) { return [member, value](Json& j) { j[member] = value; }; };
    auto setIn = [](size_t i, const char* member, Json value) {
        return [i, member, value](Json& j) { j["server_updates"][i][member] = value; };
    };
    std::vector<Case> cases = {
        {"no is_writeable", drop("is_writeable"), "has no \"is_writeable\""},
        {"no synced_at", drop("synced_at"), "has no \"synced_at\""},
        {"no server_deletes", drop("server_deletes"), "has no \"server_deletes\""},
        {"no conflict_records", drop("conflict_records"), "has no \"conflict_records\""},
        {"no server_updates", drop("server_updates"), "has no \"server_updates\""},
        {"no synced_client_records", drop("synced_client_records"), "has no \"synced_client_records\""},
        {"is_writeable a number", set("is_writeable", 1), "\"is_writeable\""},
        {"synced_at a float", set("synced_at", 1.5), "\"synced_at\" is not a whole number"},
        {"synced_at a text", set("synced_at", "1700000000"), "\"synced_at\" is not a whole number"},
        {"server_deletes a number", set("server_deletes", 901), "\"server_deletes\" is not a text"},
        {"server_updates an object", set("server_updates", Json::object()), "is not an array"},
        {"synced_client_records with NUL", set("synced_client_records", std::string("1-2\0", 4)), "NUL"},
        {"element not an object", [](Json& j) { j["server_updates"].push_back(5); }, "server_updates[2] is not an object"},
        {"element without title", [](Json& j) { j["server_updates"][1].erase("title"); },
         "server_updates[1] has no \"title\""},
        {"two updates of one sid", setIn(1, "sid", 900), "server_updates[1].sid repeats"},
        {"sid 0", setIn(1, "sid", 0), "server_updates[1].sid is not a whole number above 0"},
        {"sid -3", setIn(1, "sid", -3), "server_updates[1].sid is not a whole number above 0"},
        {"sid 1.5", setIn(1, "sid", 1.5), "server_updates[1].sid is not a whole number above 0"},
        {"sid text", setIn(1, "sid", "950"), "server_updates[1].sid is not a whole number above 0"},
        {"sid 2^63", setIn(1, "sid", uint64_t(1) << 63), "server_updates[1].sid is not a whole number above 0"},
        {"created_at text", setIn(0, "created_at", "5"), "server_updates[0].created_at is not a whole number"},
        {"favorited 2", setIn(0, "favorited", 2), "server_updates[0].favorited is not 0 or 1"},
        {"favorited 1.0", setIn(0, "favorited", 1.0), "server_updates[0].favorited is not a whole number"},
        {"title a number", setIn(0, "title", 5), "server_updates[0].title is not a text"},
        {"title not hex", setIn(0, "title", "svc"), "server_updates[0].title is not empty or a title code"},
        {"title lower-case hex", setIn(0, "title", "4a4b"), "server_updates[0].title is not empty or a title code"},
        {"title odd hex", setIn(0, "title", "4A4"), "server_updates[0].title"},
        {"title in clear", setIn(0, "title", std::string(1000, 'x')), "server_updates[0].title"},
        {"title NUL inside", setIn(0, "title", rawCode(std::string("a\0b", 3))), "server_updates[0].title"},
        {"title not UTF-8", setIn(0, "title", rawCode("\xff\xfe")), "server_updates[0].title"},
        {"title 1000 bytes coded", setIn(0, "title", rawCode(std::string(1000, 'q'))), "server_updates[0].title"},
        {"url escape NUL", setIn(0, "url", std::string("\0", 1)), "server_updates[0].url contains a NUL"},
        {"tags not code", setIn(0, "tags", "work"), "server_updates[0].tags"},
        {"hint not code", setIn(0, "password_tip", "hint!"), "server_updates[0].password_tip"},
        {"mask short", setIn(0, "password_checksum", "abc"), "server_updates[0].password_checksum"},
        {"mask with +", setIn(0, "password_checksum", "AAAAAAAAAAAAAAAAAAAA+A"), "password_checksum"},
        {"doc in clear", setIn(0, "doc", "hello there"), "server_updates[0].doc is not empty or a content code"},
        {"account in clear", setIn(0, "url_account", "me@example.org"), "server_updates[0].url_account"},
        {"password short code", setIn(0, "url_password", "AAAA"), "server_updates[0].url_password"},
        {"doc a number", setIn(0, "doc", 3), "server_updates[0].doc is not a text"},
        // One service id, one record: a pair may not hand out an id that a
        // record already holds, whether it had it before or got it from this
        // answer's records or from an earlier pair.
        {"pair gives a held id", set("synced_client_records", std::to_string(fresh) + "-900"), "already holds"},
        {"pair gives a received id", set("synced_client_records", std::to_string(fresh) + "-950"), "already holds"},
        {"two pairs give one id", set("synced_client_records", std::to_string(fresh) + "-960," + std::to_string(a) + "-960"),
         "already holds"},
    };
    // Each text is refused both as server_deletes and as conflict_records.
    for (const char* bad : {"0", "-3", "12--900", "1.5", "", " ", "99999999999999999999", "+5", "1e3", "901,",
                            ",901", "901,,902", "0x10", "9 01"}) {
        // The empty text is the valid empty list and is skipped here.
        if (std::string(bad).empty()) continue;  // the empty text is the empty list
        cases.push_back({"server_deletes", set("server_deletes", bad), "\"server_deletes\" is not a list"});
        cases.push_back({"conflict_records", set("conflict_records", bad), "\"conflict_records\" is not a list"});
    }
    cases.push_back({"server_deletes entry empty", set("server_deletes", "901, ,902"), "\"server_deletes\""});

    // The dump and the raw file bytes are both taken once, and every refusal below must leave both
    // unchanged.
    const std::string before = Dump();
    const QByteArray bytes = KvTestFiles::Read(path);
    for (const Case& c : cases) {
        Json answer = good;
        c.edit(answer);
        // Every refusal has the same code; the detail substring says which check caught it.
        EXPECT_EQ(Apply(answer), KVR_INVALID_INPUT) << c.name;
        const std::string detail = Std(nb.Db().LastDetail());
        EXPECT_NE(detail.find(c.detail), std::string::npos) << c.name << ": " << detail;
        EXPECT_EQ(Dump(), before) << c.name;
    }
    // The answer's bytes are checked once, by the parser: bytes that are not
    // UTF-8 and a raw NUL are refused like any other text that is no JSON.
    std::string notUtf8 = good.dump();
    // 25 is the length of "synced_client_records":" with its quotes and colon, so the bytes go
    // right after the opening quote of the value. C3 followed by 28 is a UTF-8 lead byte without
    // its continuation byte.
    notUtf8.replace(notUtf8.find("\"synced_client_records\":\"") + 25, 0, "\xC3\x28");
    std::string withNul = good.dump();
    withNul.replace(withNul.find("\"synced_client_records\":\"") + 25, 0, std::string(1, '\0'));
    // Texts that are no JSON object: empty, garbage, an array, a truncated object, a string, null,
    // and the two bad byte cases.
    for (const std::string& text : {std::string(), std::string("not json"), std::string("[1,2]"),
                                    std::string("{\"is_writeable\":true"), std::string("\"text\""),
                                    std::string("null"), notUtf8, withNul})
        EXPECT_EQ(Apply(text), KVR_INVALID_INPUT) << text;
    EXPECT_EQ(Dump(), before);
    EXPECT_EQ(KvTestFiles::Read(path), bytes) << "the file is byte for byte as it was";

    // The unchanged answer applies: the refusals above were for their faults.
    ASSERT_EQ(Apply(good), KVR_SUCCESS) << Std(nb.Db().LastDetail());
    // The same answer unedited is applied, so each refusal above came from its edit.
    EXPECT_NE(Dump(), before);
}

// conflict_records is not read when the service says the notebook is not
// writeable, so its absence or form does not matter then.
TEST_F(Exchange, ConflictRecordsIgnoredWhenNotWriteable) {
    // Not writeable, so conflict_records is not read: a number there, or no member at all, still
    // applies.
    Json answer = Answer(Json::array(), "", "", "", false);
    answer["conflict_records"] = 5;
    EXPECT_EQ(Apply(answer), KVR_SUCCESS) << Std(nb.Db().LastDetail());
    answer.erase("conflict_records");
    EXPECT_EQ(Apply(answer), KVR_SUCCESS) << Std(nb.Db().LastDetail());
}

// A failure in the middle of the transaction (here the last statement)
// rolls back deletions, copies and the service's versions alike.
TEST_F(Exchange, FailureInsideTheTransactionRollsEverythingBack) {
    const qint64 a = Add(QStringLiteral("a")), b = Add(QStringLiteral("b"));
    Mark(a, 900, 0);
    Mark(b, 901, 1);
    // Marking the config is the apply's last statement, so the trigger makes the apply fail after
    // every other change has been made inside the transaction.
    nb.Sql().exec("CREATE TRIGGER refuse_marks BEFORE UPDATE ON config BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    // Taken after the trigger is created, so the trigger itself is part of the expected state.
    const std::string before = Dump();
    const QByteArray bytes = KvTestFiles::Read(path);
    EXPECT_EQ(Apply(Answer(Json::array({ServerRecord(900, QStringLiteral("svc")),
                                        ServerRecord(950, QStringLiteral("new"))}),
                           "901", "900", std::to_string(a) + "-960")),
              KVR_LOCAL_DB_ERROR);
    // The detail says that nothing was applied.
    EXPECT_NE(Std(nb.Db().LastDetail()).find("nothing was applied"), std::string::npos);
    EXPECT_EQ(Dump(), before);
    EXPECT_EQ(KvTestFiles::Read(path), bytes);
    nb.Sql().exec("DROP TRIGGER refuse_marks;");
    // After a rollback the connection is usable and no transaction stays open.
    EXPECT_EQ(Apply(Answer()), KVR_SUCCESS) << "a later apply is not hindered";
}

// Another program holding the notebook: the build waits only for a lock
// that keeps readers out, the apply for any writer; both give up with
// KVR_DB_LOCKED after the busy time-out and change nothing.
TEST_F(Exchange, LockedNotebookIsReportedAsLocked) {
    const qint64 a = Add(QStringLiteral("a"));
    Mark(a, 900, 0);
    // 50 ms keeps the waits for the lock short.
    nb.Module().FDConnectionData.SetBusyTimeout(50);
    const std::string before = Dump();
    {
        SQLite::Database other(path.toStdString(), SQLite::OPEN_READWRITE);
        // IMMEDIATE takes the write lock and still lets readers in.
        other.exec("BEGIN IMMEDIATE;");
        // The build only reads, so it succeeds while the other writer holds its lock.
        Build();  // a writer that has not committed keeps no reader out
        // The apply needs to write, so it waits out the time-out and reports the lock.
        EXPECT_EQ(Apply(Answer(Json::array(), "900")), KVR_DB_LOCKED);
        // EXCLUSIVE keeps readers out too, so now the build also fails.
        other.exec("ROLLBACK; BEGIN EXCLUSIVE;");
        Build(KVR_DB_LOCKED);
        // Leaving the block closes the other connection, so the last apply finds the file free.
        other.exec("ROLLBACK;");
    }
    EXPECT_EQ(Dump(), before);
    // The answer refused for the lock now applies.
    EXPECT_EQ(Apply(Answer(Json::array(), "900")), KVR_SUCCESS) << Std(nb.Db().LastDetail());
}

// ------------------------------------------------------------ the store's side

TEST_F(Exchange, StoreRefusesWithoutNotebookOrKey) {
    // A store bound to no notebook refuses both directions.
    TKvSqlite unbound;
    QString doc;
    qint64 at = 5;
    EXPECT_EQ(unbound.GetClientUpdateJsonString(doc, &nb.Config()), KVR_INVALID_INPUT);
    EXPECT_EQ(unbound.SetServerUpdateJsonString(QByteArrayLiteral("{}"), at), KVR_INVALID_INPUT);
    // The out time is reset to 0 on refusal, not left at 5.
    EXPECT_EQ(at, 0);

    auto store = nb.Store();
    // Without a record key a store refuses even a valid answer.
    store->SetRecordKey(QString());
    EXPECT_EQ(store->GetClientUpdateJsonString(doc, &nb.Config()), KVR_INVALID_INPUT);
    EXPECT_EQ(store->SetServerUpdateJsonString(QByteArray::fromStdString(Answer().dump()), at), KVR_INVALID_INPUT);

    // A sync object without a connection refuses as well.
    TKvDataSync noConnection(nullptr, key);
    EXPECT_EQ(noConnection.GetClientUpdateJsonString(doc, nb.Config()), KVR_INVALID_INPUT);
    EXPECT_EQ(noConnection.SetServerUpdateJsonString(QByteArrayLiteral("{}"), at, QString()), KVR_INVALID_INPUT);

    // With the key restored the same valid answer applies and the time is filled in.
    store->SetRecordKey(key);
    EXPECT_EQ(store->SetServerUpdateJsonString(QByteArray::fromStdString(Answer().dump()), at), KVR_SUCCESS);
    EXPECT_EQ(at, 1700000000);
}

// ------------------------------------------------------------ forms

// The forms the apply accepts are the forms the library writes.
TEST(ExchangeForms, LibraryCodesMeetTheirRules) {
    // Runs the real library, so the form checks are compared with codes it actually writes.
    ASSERT_TRUE(KvEncrypt::Load());
    const QString key = KvEncrypt::CreateBase64Uuid() + QStringLiteral("-key");
    // Lengths 1 to 200, each coded both compressed and uncompressed, must all pass the
    // content-code check.
    for (int n = 1; n <= 200; ++n) {
        const QString text(n, QLatin1Char('k'));
        for (bool compressed : {false, true})
            EXPECT_TRUE(TKvDataSync::IsContentCodeForm(Std(KvEncrypt::EncodeRecordContent(text, key, true, compressed))))
                << n << compressed;
    }
    EXPECT_TRUE(TKvDataSync::IsMaskForm(Std(KvEncrypt::CreatePasswordMask(QStringLiteral("pw")))));
    // Short or odd lengths, a wrong last character and plain text are refused.
    for (const char* bad : {"A", "AAAAA", "AAAA", "AAAAAAAAAAAAAAAAAAAAA=", "AAAAAAAAAAAAAAAAAAAAA+", "plain text"})
        EXPECT_FALSE(TKvDataSync::IsContentCodeForm(bad)) << bad;
    // The empty text is a valid content code, as an empty field.
    EXPECT_TRUE(TKvDataSync::IsContentCodeForm(""));
}

TEST(ExchangeForms, IdLists) {
    // Each case is a text and either the ids it yields or a refusal.
    struct Case {
        const char* text;
        std::vector<int64_t> ids;  // empty with ok false: refused
        bool ok;
    } cases[] = {
        {"", {}, true},
        {"900", {900}, true},
        {"900,901", {900, 901}, true},
        {" 900 ,\t901 ", {900, 901}, true},
        {"007", {7}, true},
        {"9223372036854775807", {INT64_MAX}, true},
        {"9223372036854775808", {}, false},
        {"0", {}, false},
        {"-3", {}, false},
        {"12--900", {}, false},
        {"1.5", {}, false},
        {" ", {}, false},
        {"900,", {}, false},
        {"+5", {}, false},
    };
    for (const Case& c : cases) {
        // An empty optional means refusal; an empty list inside it is the valid empty text.
        const auto ids = TKvDataSync::ParseIdList(c.text);
        EXPECT_EQ(ids.has_value(), c.ok) << c.text;
        if (ids) {
            EXPECT_EQ(*ids, c.ids) << c.text;
        }
    }
}

}  // namespace
