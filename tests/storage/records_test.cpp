// Records on a real notebook file: saving, history copies, locking (and what
// it does to the history), deleting, batches, hostile texts, and the
// facade's bookkeeping of each record action, with and without the list.
#include <QFile>
#include <functional>
#include <map>

#include "shell/KvClock.h"
#include "storage/KvStorageTypes.h"
#include "storage_fixture.h"

// Fixture for the record tests: each test gets a freshly created notebook that is already open,
// plus two helpers for saving through the list and for reading encoded columns back in clear.
class RecordsTest : public StorageTest {
protected:
    // Runs the base setup first so the file path and fixture objects exist before CreateAndOpen
    // uses them.
    void SetUp() override {
        StorageTest::SetUp();
        CreateAndOpen();
    }
    // Opens the list row of a record and saves a new document for it.
    void Resave(qint64 id, const QString& doc) {
        // ASSERT inside a void helper returns only from the helper, so a missing id stops the
        // resave but not the calling test; later checks in the caller then fail on their own.
        ASSERT_TRUE(LocateId(id));
        // An empty password opens only an unlocked record; the helper is therefore used only on
        // records without a password.
        ASSERT_EQ(db().FetchRecord(QString()), KVR_SUCCESS);
        record().SetValue(QStringLiteral("doc"), doc);
        db().SaveRecord();
    }
    // Reads one text cell with the given SQL and turns it back into clear text. A false third
    // argument to EncodeRecordContent decodes, where the insert statements below pass true to
    // encode. Documents are stored compressed, while the account and password columns are read
    // with compressed false.
    QString RawDecode(const std::string& sql, const QString& key, bool compressed = true) {
        return KvEncrypt::EncodeRecordContent(QString::fromStdString(RawText(sql)), key, false, compressed);
    }
};

TEST_F(RecordsTest, SaveNewThenExistingThenNoChange) {
    // The first save of a new record writes the record row and its first history copy together, so
    // the counts below are one and one.
    const qint64 id = AddRecord(QStringLiteral("First line\nmore"), QStringLiteral("https://a.example"),
                                QStringLiteral("me"), QStringLiteral("pw"));
    ASSERT_GT(id, 0);
    EXPECT_EQ(RawInt("SELECT COUNT(*) FROM records"), 1);
    EXPECT_EQ(RawInt("SELECT COUNT(*) FROM record_backups WHERE rid=" + std::to_string(id)), 1);
    // A saved change clears the file's synced mark and sets the in-memory to_sync flag, so the
    // notebook counts as changed.
    EXPECT_EQ(RawInt("SELECT synced FROM config"), 0);
    EXPECT_EQ(cfg().AsInt(QStringLiteral("records_number")), 1);
    EXPECT_TRUE(cfg().AsBool(QStringLiteral("to_sync")));
    // The list title is the document's first line: "First line\nmore" gives "First line".
    EXPECT_EQ(headers().AsString(QStringLiteral("title")), QStringLiteral("First line"));
    // image_index reflects the kind of record: 4 here for a record with a link, 2 once it is
    // locked, and 6 for a plain history copy later in this file.
    EXPECT_EQ(headers().AsInt(QStringLiteral("image_index")), 4);
    // Stored encoded, never in clear.
    EXPECT_EQ(RawText("SELECT instr(doc,'First') + instr(url,'example') + instr(url_password,'pw') FROM records"), "0");
    EXPECT_EQ(RawDecode("SELECT doc FROM records", RecordKey()), QStringLiteral("First line\nmore"));

    auto store = Store();
    store->RecordClean();
    ASSERT_EQ(store->RecordLoad(id, &record(), QString()), KVR_SUCCESS);
    // Saving a record exactly as it was loaded reports no change and adds no history copy, which
    // the unchanged count of one confirms.
    EXPECT_EQ(store->RecordSave(&record()), KVR_NO_CHANGE);
    EXPECT_EQ(RawInt("SELECT COUNT(*) FROM record_backups"), 1);

    record().SetValue(QStringLiteral("doc"), QString());
    // An empty document is refused rather than saved.
    EXPECT_EQ(store->RecordSave(&record()), KVR_INVALID_INPUT);

    // Marks both the record and the notebook as synchronised, so the resave has to clear both
    // marks again.
    RawExec("UPDATE records SET synced=1; UPDATE config SET synced=1;");
    Resave(id, QStringLiteral("Renamed\nmore"));
    EXPECT_EQ(RawInt("SELECT COUNT(*) FROM record_backups"), 2);
    EXPECT_EQ(RawInt("SELECT synced FROM records") + RawInt("SELECT synced FROM config"), 0);
    EXPECT_EQ(headers().AsString(QStringLiteral("title")), QStringLiteral("Renamed"));
    // Resaving updates the existing row in place, so the list still holds one record.
    EXPECT_EQ(headers().RecordCount(), 1);
}

// The no-change check compares a save with what was loaded into that same record. A new record
// with the same text as the record opened just before still gets its own row and id.
TEST_F(RecordsTest, ANewRecordEqualToTheLastOpenedOneIsSaved) {
    const qint64 a = AddRecord(QStringLiteral("same text"));
    ASSERT_TRUE(LocateId(a));
    ASSERT_EQ(db().FetchRecord(QString()), KVR_SUCCESS);
    const qint64 b = AddRecord(QStringLiteral("same text"));
    EXPECT_NE(b, a);
    EXPECT_EQ(RawInt("SELECT COUNT(*) FROM records"), 2);
}

TEST_F(RecordsTest, OpeningStampsOnlyThatRecordAndKeepsItsSyncMark) {
    const qint64 a = AddRecord(QStringLiteral("a"));
    const qint64 b = AddRecord(QStringLiteral("b"));
    // Gives every record the same old stamp and the synced mark, so the checks can tell which row
    // the opening touched.
    RawExec("UPDATE records SET visited_at=5, synced=1");
    ASSERT_TRUE(LocateId(a));
    ASSERT_EQ(db().FetchRecord(QString()), KVR_SUCCESS);
    EXPECT_GT(RawInt("SELECT visited_at FROM records WHERE id=" + std::to_string(a)), 5);
    EXPECT_EQ(RawInt("SELECT visited_at FROM records WHERE id=" + std::to_string(b)), 5);
    // Opening is not a change: the visit stamp is written without clearing any record's synced
    // mark.
    EXPECT_EQ(RawInt("SELECT MIN(synced) FROM records"), 1);
    // An id with no row cannot be loaded and comes back as a local database error.
    EXPECT_EQ(Store()->RecordLoad(9999, &record(), QString()), KVR_LOCAL_DB_ERROR);
}

TEST_F(RecordsTest, LockedRecordOpensOnlyWithItsPassword) {
    const qint64 id = AddRecord(QStringLiteral("Secret\ntext"), QString(), QStringLiteral("acc"));
    ASSERT_TRUE(LocateId(id));
    // UpdateRecordPassword takes the old password, the new one and a hint. An empty old password
    // with a non-empty new one locks an unlocked record.
    ASSERT_EQ(KvDbInner::Records(db()).UpdateRecordPassword(QString(), QStringLiteral("rp"), QStringLiteral("the usual")),
              KVR_SUCCESS);
    EXPECT_TRUE(db().Records().IsLock());
    EXPECT_EQ(headers().AsInt(QStringLiteral("image_index")), 2);
    // The lock re-encodes the existing copy rather than adding one, so there is still exactly one
    // copy.
    EXPECT_EQ(RawInt("SELECT COUNT(*) FROM record_backups"), 1) << "locking makes no history copy";
    // An old stamp lets the check after the loop prove that failed opens write no visit time.
    RawExec("UPDATE records SET visited_at=5");

    // An empty password, a case variant and an unrelated word are all refused, so the password
    // comparison is case-sensitive.
    for (const QString& wrong : {QString(), QStringLiteral("RP"), QStringLiteral("nope")}) {
        // Empties the record table before each try, so IsEmpty below shows that a refused open
        // loaded nothing.
        record().Close();
        EXPECT_EQ(db().FetchRecord(wrong), KVR_INVALID_PWD);
        EXPECT_TRUE(record().IsEmpty()) << "the record table is left as it was";
    }
    EXPECT_EQ(RawInt("SELECT visited_at FROM records"), 5);
    ASSERT_EQ(db().FetchRecord(QStringLiteral("rp")), KVR_SUCCESS);
    // After a successful open the record table carries the password that opened it, and later
    // saves use it as the key.
    EXPECT_EQ(record().AsString(QStringLiteral("password")), QStringLiteral("rp"));
    EXPECT_EQ(record().AsString(QStringLiteral("url_account")), QStringLiteral("acc"));

    record().SetValue(QStringLiteral("doc"), QStringLiteral("Secret\nchanged"));
    db().SaveRecord();
    // The locked record's document is encoded under its own password, so the notebook's record key
    // no longer decodes it and gives an empty string.
    EXPECT_EQ(RawDecode("SELECT doc FROM records", QStringLiteral("rp")), QStringLiteral("Secret\nchanged"));
    EXPECT_EQ(RawDecode("SELECT doc FROM records", RecordKey()), QString());

    QString mask;
    auto store = Store();
    // The store's password change checks the old password first; "bad" is not the record's
    // password, so it is refused.
    EXPECT_EQ(store->HeaderUpdatePassword(id, mask, QStringLiteral("bad"), QString(), QString()), KVR_INVALID_PWD);
    // Removing the password leaves the document under the record key.
    ASSERT_EQ(KvDbInner::Records(db()).UpdateRecordPassword(QStringLiteral("rp"), QString(), QString()), KVR_SUCCESS);
    EXPECT_FALSE(db().Records().IsLock());
    // An unlocked record keeps an empty mask column, and that is how the file tells it has no
    // password.
    EXPECT_EQ(RawText("SELECT password_checksum FROM records"), "");
    EXPECT_EQ(RawDecode("SELECT doc FROM records", RecordKey()), QStringLiteral("Secret\nchanged"));
}

// Each save of an existing record adds one history copy, and only the six newest copies of a
// record are kept.
TEST_F(RecordsTest, HistoryKeepsSixNewestAndRestores) {
    const qint64 id = AddRecord(QStringLiteral("v1"));
    // v1 plus seven resaves make eight copies, with ids 1 through 8.
    for (int v = 2; v <= 8; ++v) Resave(id, QStringLiteral("v%1").arg(v));
    // Eight saves, most within one second: the six highest ids stay.
    EXPECT_EQ(RawInt("SELECT COUNT(*) FROM record_backups"), 6);
    // Trimming drops ids 1 and 2, the two oldest, leaving 3 through 8. With most saves inside one
    // second, the id and not the time decides which copy is newest.
    EXPECT_EQ(RawInt("SELECT MIN(id) FROM record_backups"), 3);
    // GetBackups fills the history list newest first and returns how many copies it holds.
    ASSERT_EQ(KvDbInner::Records(db()).GetBackups(), 6);
    EXPECT_EQ(backups().ValueAt(0, QStringLiteral("doc")).toString(), QStringLiteral("v8"));
    EXPECT_EQ(backups().ValueAt(5, QStringLiteral("doc")).toString(), QStringLiteral("v3"));
    EXPECT_EQ(backups().ValueAt(0, QStringLiteral("image_index")).toInt(), 6);

    RawExec("UPDATE records SET synced=1");
    // RestoreFromBackups counts positions from 1 in that list: 6 is the last row, index 5, which
    // holds v3.
    ASSERT_EQ(KvDbInner::Records(db()).RestoreFromBackups(6), KVR_SUCCESS);
    // A restore closes the history list, so it has to be fetched again before another use.
    EXPECT_FALSE(backups().Active());
    EXPECT_EQ(headers().AsString(QStringLiteral("title")), QStringLiteral("v3"));
    EXPECT_EQ(RawInt("SELECT COUNT(*) FROM record_backups"), 6) << "restoring makes no copy";
    // The restored content is a change the service has not seen, so the record's synced mark is
    // cleared.
    EXPECT_EQ(RawInt("SELECT synced FROM records"), 0);
    ASSERT_EQ(db().FetchRecord(QString()), KVR_SUCCESS);
    EXPECT_EQ(record().AsString(QStringLiteral("doc")), QStringLiteral("v3"));

    // A locked copy is listed without its document and restores its lock.
    ASSERT_EQ(KvDbInner::Records(db()).UpdateRecordPassword(QString(), QStringLiteral("rp"), QString()), KVR_SUCCESS);
    ASSERT_EQ(db().FetchRecord(QStringLiteral("rp")), KVR_SUCCESS);
    record().SetValue(QStringLiteral("doc"), QStringLiteral("locked v"));
    // This save's copy is the newest one and the one that RestoreFromBackups(1) brings back below.
    db().SaveRecord();
    // As if the copies had been saved under an earlier setting of the same
    // password: their mask is not the record's, so removing the record's
    // password leaves them behind theirs.
    {
        auto raw = Raw();
        // Only copies that carry a mask are rewritten. Six rows are updated, which shows the lock
        // gave every kept copy the record's mask.
        SQLite::Statement u(*raw, "UPDATE record_backups SET password_checksum=? WHERE password_checksum<>'';");
        // Per this test's setup, a fresh mask of the same password is not equal to the record's
        // own mask, so these copies no longer follow the record.
        u.bind(1, KvEncrypt::CreatePasswordMask(QStringLiteral("rp")).toStdString());
        ASSERT_EQ(u.exec(), 6);
    }
    // Removing the record's password re-encodes only copies that carry the record's mask; the
    // rewritten ones keep their lock.
    ASSERT_EQ(KvDbInner::Records(db()).UpdateRecordPassword(QStringLiteral("rp"), QString(), QString()), KVR_SUCCESS);
    ASSERT_EQ(KvDbInner::Records(db()).GetBackups(), 6);
    EXPECT_TRUE(backups().AsBool(QStringLiteral("locked")));
    // A copy behind a password is listed without its document, and its image_index is the locked
    // kind, 2.
    EXPECT_EQ(backups().AsString(QStringLiteral("doc")), QString());
    EXPECT_EQ(backups().AsInt(QStringLiteral("image_index")), 2);
    ASSERT_EQ(KvDbInner::Records(db()).RestoreFromBackups(1), KVR_SUCCESS);
    // Restoring a locked copy brings back its mask, so the record is locked again and needs "rp"
    // to open.
    EXPECT_TRUE(db().Records().IsLock());
    EXPECT_EQ(db().FetchRecord(QString()), KVR_INVALID_PWD);
    ASSERT_EQ(db().FetchRecord(QStringLiteral("rp")), KVR_SUCCESS);
    EXPECT_EQ(record().AsString(QStringLiteral("doc")), QStringLiteral("locked v"));
}

// Each password change re-encodes the record's copies under the new key, together with their
// account and password columns, and copies the record's mask and hint onto them.
TEST_F(RecordsTest, PasswordChangesTakeTheHistoryCopiesAlong) {
    const qint64 id = AddRecord(QStringLiteral("Secret\nv1"), QStringLiteral("https://bank.example"),
                                QStringLiteral("ann"), QStringLiteral("pin"));
    Resave(id, QStringLiteral("Secret\nv2"));
    const QStringList docs{QStringLiteral("Secret\nv1"), QStringLiteral("Secret\nv2")};
    // Before any lock, the oldest copy decodes under the notebook's record key.
    ASSERT_EQ(RawDecode("SELECT doc FROM record_backups ORDER BY id LIMIT 1", RecordKey()), docs[0]);
    // Titles and links are captured once so each step can check that password changes leave them
    // as they were.
    const std::string titles = RawText("SELECT group_concat(title || url, ';') FROM record_backups");
    // An older copy left behind a password the record no longer has: it is
    // no copy under the record's present key and keeps its own password.
    {
        auto raw = Raw();
        // created_at=1 marks this foreign copy, which lets the queries below keep it apart from
        // the two real ones.
        SQLite::Statement ins(*raw,
                              "INSERT INTO record_backups (rid,created_at,password_checksum,doc) VALUES (?,1,?,?);");
        ins.bind(1, static_cast<int64_t>(id));
        ins.bind(2, KvEncrypt::CreatePasswordMask(QStringLiteral("earlier")).toStdString());
        // A true third argument encodes; the copy is written under "earlier", which no step below
        // ever uses.
        ins.bind(3, KvEncrypt::EncodeRecordContent(QStringLiteral("Secret\nv0"), QStringLiteral("earlier"), true, true)
                        .toStdString());
        ins.exec();
    }
    const std::string earlier = "SELECT doc || password_checksum FROM record_backups WHERE created_at=1";
    // The raw document and mask of the foreign copy; each step must leave them byte for byte the
    // same.
    const std::string earlierCopy = RawText(earlier);

    struct Step {
        const char* name;
        QString oldPassword, newPassword, hint;
    } steps[] = {
        {"lock", QString(), QStringLiteral("rp"), QStringLiteral("usual")},
        {"change", QStringLiteral("rp"), QStringLiteral("rp2"), QStringLiteral("new one")},
        {"remove", QStringLiteral("rp2"), QString(), QString()},
    };
    // The key that opened the copies before each step; the first step starts from the notebook's
    // record key.
    QString previousKey = RecordKey();
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        ASSERT_TRUE(LocateId(id));
        ASSERT_EQ(KvDbInner::Records(db()).UpdateRecordPassword(s.oldPassword, s.newPassword, s.hint), KVR_SUCCESS);
        const bool locked = !s.newPassword.isEmpty();
        // A locked record's copies are keyed by its password, and an unlocked record's copies by
        // the record key, so the remove step expects the record key again.
        const QString key = locked ? s.newPassword : RecordKey();
        auto raw = Raw();
        SQLite::Statement q(*raw,
                            "SELECT b.doc,b.url_account,b.url_password,b.password_checksum=r.password_checksum,"
                            "b.password_tip=r.password_tip FROM record_backups b JOIN records r ON r.id=b.rid "
                            "WHERE b.created_at<>1 ORDER BY b.id;");
        int n = 0;
        for (; q.executeStep(); ++n) {
            auto decode = [&](int column, const QString& k, bool compressed) {
                return KvEncrypt::EncodeRecordContent(QString::fromStdString(q.getColumn(column).getString()), k, false,
                                                      compressed);
            };
            EXPECT_EQ(decode(0, key, true), docs.value(n));
            // The key the step replaced must no longer decode the copy, which shows the copy was
            // re-encoded and not just relabelled.
            EXPECT_NE(decode(0, previousKey, true), docs.value(n)) << "the replaced key no longer opens the copy";
            // Account and password columns are encoded without compression, so they are decoded
            // with compressed false.
            EXPECT_EQ(decode(1, key, false), QStringLiteral("ann"));
            EXPECT_EQ(decode(2, key, false), QStringLiteral("pin"));
            EXPECT_NE(decode(2, previousKey, false), QStringLiteral("pin"));
            EXPECT_EQ(q.getColumn(3).getInt(), 1) << "the copy carries the record's mask";
            EXPECT_EQ(q.getColumn(4).getInt(), 1) << "and the hint of its password";
        }
        // Exactly the two real copies match the filter, v1 and v2 in id order.
        EXPECT_EQ(n, 2);
        EXPECT_EQ(RawText("SELECT group_concat(title || url, ';') FROM record_backups WHERE created_at<>1"), titles);
        // The foreign copy's mask is not the record's, so no step touches it.
        EXPECT_EQ(RawText(earlier), earlierCopy);

        // The history list shows a copy's document only when no password
        // guards it: newest first v2, v1, then the older locked copy.
        ASSERT_EQ(KvDbInner::Records(db()).GetBackups(), 3);
        for (int i = 0; i < 3; ++i) {
            // Index 2 is the foreign copy, which stays locked throughout; the other two are locked
            // only while the record has a password.
            const bool copyLocked = i == 2 || locked;
            EXPECT_EQ(backups().ValueAt(i, QStringLiteral("locked")).toBool(), copyLocked) << i;
            // docs[1 - i] maps list position to content: index 0 is v2 and index 1 is v1.
            EXPECT_EQ(backups().ValueAt(i, QStringLiteral("doc")).toString(), copyLocked ? QString() : docs[1 - i])
                << i;
        }
        // The next step has to prove that this step's key no longer opens the copies.
        previousKey = key;
    }
}

// A copy that still sits under the record key while the record is locked is re-encoded under the
// new password at the next password change and is given the record's mask.
TEST_F(RecordsTest, ALockedRecordsCopiesStillUnderTheRecordKeyFollowTheNextChange) {
    const qint64 id = AddRecord(QStringLiteral("Plan\nv1"));
    ASSERT_TRUE(LocateId(id));
    ASSERT_EQ(KvDbInner::Records(db()).UpdateRecordPassword(QString(), QStringLiteral("rp"), QString()), KVR_SUCCESS);
    // A copy the lock did not take along, as a file written before copies
    // followed a lock holds.
    {
        auto raw = Raw();
        // Leaves password_checksum unset, so this copy claims no password although its record is
        // locked.
        SQLite::Statement ins(*raw, "INSERT INTO record_backups (rid,created_at,doc) VALUES (?,1,?);");
        ins.bind(1, static_cast<int64_t>(id));
        // Encoded under the notebook's record key rather than "rp", as a copy that a lock never
        // reached would be.
        ins.bind(2, KvEncrypt::EncodeRecordContent(QStringLiteral("Plan\nv0"), RecordKey(), true, true).toStdString());
        ins.exec();
    }
    // Changing "rp" to "rp2" has to pick up this copy too, so afterwards it decodes under "rp2".
    ASSERT_EQ(KvDbInner::Records(db()).UpdateRecordPassword(QStringLiteral("rp"), QStringLiteral("rp2"), QString()), KVR_SUCCESS);
    EXPECT_EQ(RawDecode("SELECT doc FROM record_backups WHERE created_at=1", QStringLiteral("rp2")),
              QStringLiteral("Plan\nv0"));
    // Both the copy made at the first save and the inserted one now carry the record's mask, which
    // gives the count of 2.
    EXPECT_EQ(RawInt("SELECT COUNT(*) FROM record_backups b JOIN records r ON r.id=b.rid "
                     "WHERE b.password_checksum=r.password_checksum"),
              2);
    ASSERT_EQ(KvDbInner::Records(db()).GetBackups(), 2);
    // With the record locked, neither copy's document is shown in the history list.
    for (int i = 0; i < 2; ++i) EXPECT_EQ(backups().ValueAt(i, QStringLiteral("doc")).toString(), QString()) << i;
}

// A copy taken before the record was locked, once restored, keeps the record's present lock: same
// mask, same hint, and content encoded under the password.
TEST_F(RecordsTest, ACopyRestoredAfterLockingStaysLocked) {
    const qint64 id = AddRecord(QStringLiteral("Plan\nv1"), QString(), QStringLiteral("ann"));
    // Two copies exist, v1 from the first save and v2 from the resave; the list shows v2 first.
    Resave(id, QStringLiteral("Plan\nv2"));
    ASSERT_TRUE(LocateId(id));
    ASSERT_EQ(KvDbInner::Records(db()).UpdateRecordPassword(QString(), QStringLiteral("rp"), QStringLiteral("usual")),
              KVR_SUCCESS);
    const std::string mask = RawText("SELECT password_checksum FROM records");
    ASSERT_EQ(KvDbInner::Records(db()).GetBackups(), 2);
    // Position 2 is the older copy, v1, which was saved while the record had no password.
    ASSERT_EQ(KvDbInner::Records(db()).RestoreFromBackups(2), KVR_SUCCESS);
    EXPECT_TRUE(db().Records().IsLock());
    EXPECT_EQ(db().Records().GetPasswordTip(), QStringLiteral("usual"));
    EXPECT_EQ(RawText("SELECT password_checksum FROM records"), mask);
    // The restored content is not left under the record key; it is encoded under "rp" only.
    EXPECT_EQ(RawDecode("SELECT doc FROM records", RecordKey()), QString());
    record().Close();
    EXPECT_EQ(db().FetchRecord(QString()), KVR_INVALID_PWD);
    ASSERT_EQ(db().FetchRecord(QStringLiteral("rp")), KVR_SUCCESS);
    EXPECT_EQ(record().AsString(QStringLiteral("doc")), QStringLiteral("Plan\nv1"));
    // The restored copy brings its account back along with its document.
    EXPECT_EQ(record().AsString(QStringLiteral("url_account")), QStringLiteral("ann"));
}

TEST_F(RecordsTest, AFailedPasswordChangeLeavesRecordAndCopiesAsTheyWere) {
    // A single text holding every record and copy column, to compare before and after a refused
    // change. The ids are included, so a deleted or added row also shows.
    const std::string everything =
        "SELECT (SELECT group_concat(id||doc||url_account||url_password||password_checksum||password_tip||"
        "visited_at||synced, ';') FROM records) || '/' || (SELECT group_concat(id||doc||url_account||url_password||"
        "password_checksum||password_tip, ';') FROM record_backups)";
    struct Case {
        const char* name;
        // The tamper SQL is applied after %1 is replaced with the record's id.
        QString tamper;  // %1: the record's id
    } cases[] = {
        {"copy update refused",
         QStringLiteral("CREATE TRIGGER fail BEFORE UPDATE ON record_backups BEGIN SELECT RAISE(ABORT, 'refused'); "
                        "END;")},
        // Re-encoding it would turn the account name into nothing for good.
        {"copy that does not decode",
         QStringLiteral("UPDATE record_backups SET url_account='not a content code' WHERE id=(SELECT MIN(id) FROM "
                        "record_backups WHERE rid=%1);")},
    };
    // Each case adds its own record, and the records of earlier cases stay in the file. The
    // snapshot covers them all, so a change that leaks onto any of them also fails the check.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const qint64 id = AddRecord(QStringLiteral("Kept\nv1"), QString(), QStringLiteral("ann"));
        Resave(id, QStringLiteral("Kept\nv2"));
        // QString copies the const case text so replace can run on the copy.
        RawExec(QString(c.tamper).replace(QStringLiteral("%1"), QString::number(id)).toStdString());
        // Sets the synced mark, so the snapshot also proves that the refused change did not clear
        // it.
        RawExec("UPDATE records SET synced=1");
        const std::string before = RawText(everything);
        ASSERT_TRUE(LocateId(id));
        EXPECT_EQ(KvDbInner::Records(db()).UpdateRecordPassword(QString(), QStringLiteral("rp"), QStringLiteral("hint")),
                  KVR_LOCAL_DB_ERROR);
        EXPECT_EQ(RawText(everything), before);
        EXPECT_FALSE(db().Records().IsLock());
        // The in-memory row shows neither a lock nor a hint, the same as the file.
        EXPECT_EQ(db().Records().GetPasswordTip(), QString());
        // IF EXISTS, because only the first case creates the trigger.
        RawExec("DROP TRIGGER IF EXISTS fail");
    }
}

TEST_F(RecordsTest, DeleteRecordsTheServiceIdOnlyWhenThereIsOne) {
    // sid 0 means the record was never stored on the service, so deleting it must leave nothing in
    // deletes; sid 42 leaves exactly one entry.
    struct Case {
        qint64 sid;
        qint64 deletes;
    } cases[] = {{0, 0}, {42, 1}};
    for (const Case& c : cases) {
        // Empties deletes first, so each case counts only its own entry.
        RawExec("DELETE FROM deletes");
        const qint64 id = AddRecord(QStringLiteral("gone"));
        // Gives the record two history copies, so the delete also has to remove more than one
        // copy.
        Resave(id, QStringLiteral("gone 2"));
        RawExec("UPDATE records SET sid=" + std::to_string(c.sid));
        ASSERT_TRUE(LocateId(id));
        KvDbInner::Records(db()).Delete();
        EXPECT_EQ(RawInt("SELECT COUNT(*) FROM records"), 0);
        // Deleting a record also removes every history copy of it.
        EXPECT_EQ(RawInt("SELECT COUNT(*) FROM record_backups"), 0);
        EXPECT_EQ(RawInt("SELECT COUNT(*) FROM deletes WHERE sid=" + std::to_string(c.sid)), c.deletes);
        EXPECT_EQ(RawInt("SELECT COUNT(*) FROM deletes"), c.deletes);
        EXPECT_EQ(headers().RecordCount(), 0);
    }
}

// The file is written first: a delete the file refuses keeps the row shown
// and says so.
TEST_F(RecordsTest, ARefusedDeleteKeepsTheRow) {
    const qint64 id = AddRecord(QStringLiteral("kept"));
    // The trigger makes the file refuse every delete from records.
    RawExec("CREATE TRIGGER fail BEFORE DELETE ON records BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    ASSERT_TRUE(LocateId(id));
    EXPECT_EQ(KvDbInner::Records(db()).Delete(), KVR_LOCAL_DB_ERROR);
    // Because the file refused, the list row stays and is still chosen.
    EXPECT_EQ(headers().RecordCount(), 1);
    EXPECT_TRUE(LocateId(id));
    RawExec("DROP TRIGGER fail");
    EXPECT_EQ(KvDbInner::Records(db()).Delete(), KVR_SUCCESS);
    EXPECT_EQ(headers().RecordCount(), 0);
    // The successful delete leaves no chosen row, so another Delete has nothing to act on and is
    // refused.
    EXPECT_EQ(KvDbInner::Records(db()).Delete(), KVR_INVALID_INPUT) << "no row is chosen";
}

// DoBatch takes 1-based positions, as text, in the rows the present view shows, not record ids.
TEST_F(RecordsTest, BatchActsOnThePositionsOfTheFilteredView) {
    std::vector<qint64> ids;
    for (int i = 1; i <= 6; ++i)
        ids.push_back(
            AddRecord(QStringLiteral("r%1").arg(i), i % 2 ? QStringLiteral("https://l%1").arg(i) : QString()));
    // Distinct creation times 1000 + id fix the view's order, which the comment below spells out:
    // newest first.
    RawExec("UPDATE records SET created_at = 1000 + id");
    ASSERT_EQ(db().LoadData(), KVR_SUCCESS);
    db().SetView(kvViewLinks, QString());  // links: r5, r3, r1
    ASSERT_EQ(headers().RecordCount(), 3);
    RawExec("UPDATE records SET synced=1; UPDATE config SET synced=1;");
    // Clears the in-memory flag, so any later true must come from the batch itself.
    KvDbInner::Config(db()).SetSyncFlag(false);

    // An empty position list is refused as an unknown error and marks nothing.
    EXPECT_EQ(db().DoBatch({}, kvBatchFavorite), KVR_UNKNOWN_ERROR);
    EXPECT_FALSE(cfg().AsBool(QStringLiteral("to_sync")));

    // Positions 1 and 3 of r5, r3, r1 are r5 and r1, which are ids[4] and ids[0].
    ASSERT_EQ(db().DoBatch({QStringLiteral("1"), QStringLiteral("3")}, kvBatchFavorite), KVR_SUCCESS);
    // Favoriting writes favorited and clears synced on just those two rows; the expected text is
    // their ids in ascending order.
    EXPECT_EQ(
        RawText("SELECT group_concat(id) FROM (SELECT id FROM records WHERE favorited=1 AND synced=0 ORDER BY id)"),
        std::to_string(ids[0]) + "," + std::to_string(ids[4]));
    EXPECT_EQ(RawInt("SELECT synced FROM config"), 0);
    EXPECT_TRUE(cfg().AsBool(QStringLiteral("to_sync")));

    // Only r3 is given a service id, so only its delete should leave an entry.
    RawExec("UPDATE records SET sid=42 WHERE id=" + std::to_string(ids[2]));
    // In the view, which is still r5, r3, r1, positions 2 and 3 are r3 and r1.
    ASSERT_EQ(db().DoBatch({QStringLiteral("2"), QStringLiteral("3")}, kvBatchDelete), KVR_SUCCESS);
    EXPECT_EQ(RawText("SELECT group_concat(sid) FROM deletes"), "42") << "a record never stored there leaves no id";
    EXPECT_EQ(RawInt("SELECT COUNT(*) FROM records WHERE id IN (" + std::to_string(ids[2]) + "," +
                     std::to_string(ids[0]) + ")"),
              0);
    // Six records less the two deleted leave four in the file.
    EXPECT_EQ(RawInt("SELECT COUNT(*) FROM records"), 4);
    EXPECT_EQ(headers().RecordCount(), 1);
    // records_number follows the rows the view shows, 1 here, and not the four rows in the file.
    EXPECT_EQ(cfg().AsInt(QStringLiteral("records_number")), 1);
    // 7 is not a batch kind the batch accepts, so the call is refused.
    EXPECT_EQ(db().DoBatch({QStringLiteral("1")}, 7), KVR_INVALID_INPUT);
    // A position must be a plain number; text that reads as SQL is refused before anything is
    // deleted, and the count of four is unchanged.
    EXPECT_EQ(db().DoBatch({QStringLiteral("1 OR 1=1")}, kvBatchDelete), KVR_INVALID_INPUT);
    EXPECT_EQ(RawInt("SELECT COUNT(*) FROM records"), 4);
}

TEST_F(RecordsTest, HostileTextsAreStoredAndFoundAsThemselves) {
    // Quotes, SQL fragments and LIKE wildcards in one title; everything below must store and find
    // it as plain text.
    const QString title = QStringLiteral("Robert'); DROP TABLE records;-- 100% \"_x_\"");
    const qint64 id = AddRecord(title + QStringLiteral("\nbody ' \" %"), QStringLiteral("https://x/?q='1'%20"),
                                QStringLiteral("o'neil"), QStringLiteral("p\"w%"));
    ASSERT_TRUE(LocateId(id));
    const QString tag = QStringLiteral("it's 50% \"done\"");
    ASSERT_TRUE(KvDbInner::Records(db()).AddTag(tag));
    // a_b, together with axb on another record, shows whether _ is treated as a wildcard.
    ASSERT_TRUE(KvDbInner::Records(db()).AddTag(QStringLiteral("a_b")));
    AddRecord(QStringLiteral("plain\n"));
    ASSERT_TRUE(db().LocatePosition(1));
    // Gives a different record a tag that a_b would match only if _ matched any character.
    ASSERT_TRUE(KvDbInner::Records(db()).AddTag(QStringLiteral("axb")));

    // Reopening reads everything back from the file, so the checks below do not see in-memory
    // values.
    db().CloseDb();
    ASSERT_EQ(db().OpenDb(path, QString()), KVR_SUCCESS);
    EXPECT_EQ(RawText("PRAGMA integrity_check"), "ok");
    ASSERT_TRUE(LocateId(id));
    EXPECT_EQ(db().Records().GetTitle(), title);
    // Tags come back as CSV: the tag with a space, comma-free quotes and a percent sign is wrapped
    // in double quotes, and each inner quote is doubled.
    EXPECT_EQ(db().Records().GetTags(), QStringLiteral("\"it's 50% \"\"done\"\"\",a_b"));
    ASSERT_EQ(db().FetchRecord(QString()), KVR_SUCCESS);
    EXPECT_EQ(record().AsString(QStringLiteral("url_account")), QStringLiteral("o'neil"));
    EXPECT_EQ(record().AsString(QStringLiteral("url_password")), QStringLiteral("p\"w%"));

    struct Case {
        int view;
        QString text;
        int shown;
    } cases[] = {
        {7, QStringLiteral("100%"), 1},     {7, QStringLiteral("%"), 1},   {7, QStringLiteral("_"), 1},
        {7, QStringLiteral("'); drop"), 1}, {7, QStringLiteral("1_0"), 0}, {6, QStringLiteral("a_b"), 1},
        {6, QStringLiteral("50%"), 1},      {6, QStringLiteral("%"), 1},   {6, QStringLiteral("'"), 1},
    };
    for (const Case& c : cases) {
        db().SetView(c.view, c.text);
        // The stream output names the failing case, since the table holds several entries with the
        // same view.
        EXPECT_EQ(headers().RecordCount(), c.shown) << c.view << " " << c.text.toStdString();
    }
    db().SetView(kvViewAll, QString());
    ASSERT_TRUE(LocateId(id));
    // Tag removal ignores case: the upper-case form removes the stored tag.
    EXPECT_TRUE(KvDbInner::Records(db()).RemoveTag(QStringLiteral("IT'S 50% \"DONE\"")));
    EXPECT_EQ(db().Records().GetTags(), QStringLiteral("a_b"));
}

// A save the file refuses leaves no row and no copy, and the same edit can be saved once the file
// accepts it again.
TEST_F(RecordsTest, AFailedSaveWritesNothingAndCanBeRetried) {
    const qint64 existing = AddRecord(QStringLiteral("kept\nv1"));
    struct Case {
        const char* name;
        std::string trigger;
        bool isNew;
    } cases[] = {
        // The new row and its first history copy are one transaction.
        {"first history copy refused",
         "CREATE TRIGGER fail BEFORE INSERT ON record_backups BEGIN SELECT RAISE(ABORT, 'refused'); END;", true},
        {"update refused", "CREATE TRIGGER fail BEFORE UPDATE ON records BEGIN SELECT RAISE(ABORT, 'refused'); END;",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto store = Store();
        const qint64 recordsBefore = RawInt("SELECT COUNT(*) FROM records");
        const qint64 copiesBefore = RawInt("SELECT COUNT(*) FROM record_backups");
        // A new record is started from the facade, and the store's record state is cleared, so
        // RecordSave treats it as an insert.
        if (c.isNew) {
            db().NewRecord();
            store->RecordClean();
        } else {
            ASSERT_EQ(store->RecordLoad(existing, &record(), QString()), KVR_SUCCESS);
        }
        record().SetValue(QStringLiteral("doc"), QStringLiteral("edited\ntext"));
        // The trigger is created only after the edit is in the record table, so the edit itself is
        // unaffected.
        RawExec(c.trigger);
        EXPECT_EQ(store->RecordSave(&record()), KVR_LOCAL_DB_ERROR);
        // For a new record, the refused copy insert also undoes the row insert, so the record
        // count is unchanged.
        EXPECT_EQ(RawInt("SELECT COUNT(*) FROM records"), recordsBefore);
        EXPECT_EQ(RawInt("SELECT COUNT(*) FROM record_backups"), copiesBefore);
        RawExec("DROP TRIGGER fail");
        // The same text again is a change: the failed save left no digest.
        EXPECT_EQ(store->RecordSave(&record()), KVR_SUCCESS);
        // Only the new-record case adds a row; both cases add one history copy.
        EXPECT_EQ(RawInt("SELECT COUNT(*) FROM records"), recordsBefore + (c.isNew ? 1 : 0));
        EXPECT_EQ(RawInt("SELECT COUNT(*) FROM record_backups"), copiesBefore + 1);
    }
}

// SaveRecord returns the store's result, and only a success sets to_sync and, for a new record,
// raises records_number.
TEST_F(RecordsTest, TheFacadeSaveGivesTheResultAndCountsOnlySuccess) {
    const qint64 existing = AddRecord(QStringLiteral("kept"));
    struct Case {
        const char* name;
        bool isNew;
        QString doc;
        std::string trigger;
        KvActionResult result;
    } cases[] = {
        {"new", true, QStringLiteral("fresh"), "", KVR_SUCCESS},
        {"changed", false, QStringLiteral("kept 2"), "", KVR_SUCCESS},
        {"unchanged", false, QStringLiteral("kept 2"), "", KVR_NO_CHANGE},
        {"empty document", false, QString(), "", KVR_INVALID_INPUT},
        {"new refused", true, QStringLiteral("lost"),
         "CREATE TRIGGER fail BEFORE INSERT ON records BEGIN SELECT RAISE(ABORT, 'refused'); END;", KVR_LOCAL_DB_ERROR},
        {"update refused", false, QStringLiteral("kept 3"),
         "CREATE TRIGGER fail BEFORE UPDATE OF doc ON records BEGIN SELECT RAISE(ABORT, 'refused'); END;",
         KVR_LOCAL_DB_ERROR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.isNew) {
            db().NewRecord();
        } else {
            ASSERT_TRUE(LocateId(existing));
            ASSERT_EQ(db().FetchRecord(QString()), KVR_SUCCESS);
        }
        record().SetValue(QStringLiteral("doc"), c.doc);
        if (!c.trigger.empty()) RawExec(c.trigger);
        // Clears the flag so each case shows only its own effect on it.
        KvDbInner::Config(db()).SetSyncFlag(false);
        const qint64 count = cfg().AsInt(QStringLiteral("records_number"));
        const bool saved = c.result == KVR_SUCCESS;
        EXPECT_EQ(db().SaveRecord(), c.result);
        EXPECT_EQ(cfg().AsBool(QStringLiteral("to_sync")), saved);
        EXPECT_EQ(cfg().AsInt(QStringLiteral("records_number")), count + (saved && c.isNew ? 1 : 0));
        // After every case, success or failure, the list shows exactly the rows the file holds.
        EXPECT_EQ(RawInt("SELECT COUNT(*) FROM records"), headers().RecordCount());
        // IF EXISTS, because most cases create no trigger.
        RawExec("DROP TRIGGER IF EXISTS fail");
    }
}

TEST_F(RecordsTest, AFailedReencodingThrowsAndChangesNothing) {
    AddRecord(QStringLiteral("one"), QStringLiteral("https://one.example"));
    const std::string before = RawText("SELECT group_concat(title || url || doc) FROM records");
    // Any write to a history copy is refused, so re-encoding the notebook fails partway through.
    RawExec("CREATE TRIGGER fail BEFORE UPDATE ON record_backups BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    auto store = Store();
    // A fresh record key made from a fresh mask, so the re-encoding has real work to do.
    const QString newKey = KvEncrypt::GetClientRecordKeyFromMask(KvEncrypt::CreateClientRecordKeyMask());
    try {
        store->UpdateRecordsKey(RecordKey(), newKey);
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        // rfind with position 0 checks that the message starts with the fixed prefix.
        EXPECT_EQ(std::string(e.what()).rfind("更新失败: ", 0), 0u) << e.what();
    }
    // The concatenated title, link and document must match byte for byte, so no record was
    // re-encoded on its own.
    EXPECT_EQ(RawText("SELECT group_concat(title || url || doc) FROM records"), before)
        << "records and history copies change together or not at all";
}

TEST_F(RecordsTest, ARecordAndItsTagsAreSavedTogether) {
    const QStringList tags{QStringLiteral("bank"), QStringLiteral("to do")};
    db().NewRecord();
    record().SetValue(QStringLiteral("doc"), QStringLiteral("Card\n1234"));
    // SaveRecord with a tag list writes the new record and its tags in the one save.
    ASSERT_EQ(db().SaveRecord(tags), KVR_SUCCESS);
    const qint64 id = record().AsInt(QStringLiteral("id"));
    ASSERT_TRUE(LocateId(id));
    EXPECT_EQ(db().Records().GetTags(), QStringLiteral("bank,\"to do\""));
    EXPECT_EQ(
        KvEncrypt::EncodeRecordTitle(QString::fromStdString(RawText("SELECT tags FROM records")), RecordKey(), false),
        QStringLiteral("bank,\"to do\""));

    // Tags alone on an unchanged record: no history copy; nothing new: no change.
    ASSERT_EQ(db().FetchRecord(QString()), KVR_SUCCESS);
    // "BANK" matches "bank" ignoring case, so the save has nothing new and reports no change.
    EXPECT_EQ(db().SaveRecord({QStringLiteral("BANK")}), KVR_NO_CHANGE);
    EXPECT_EQ(db().SaveRecord({QStringLiteral("card")}), KVR_SUCCESS);
    EXPECT_EQ(db().Records().GetTags(), QStringLiteral("bank,\"to do\",card"));
    // A tag-only save adds no history copy; the only copy is the first save's.
    EXPECT_EQ(RawInt("SELECT COUNT(*) FROM record_backups"), 1);

    // A tag write that fails takes the new record with it: no row, no copy,
    // no id handed out.
    RawExec("CREATE TRIGGER fail BEFORE UPDATE OF tags ON records BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    db().NewRecord();
    record().SetValue(QStringLiteral("doc"), QStringLiteral("Lost\ntogether"));
    EXPECT_EQ(db().SaveRecord({QStringLiteral("x")}), KVR_LOCAL_DB_ERROR);
    // The rolled-back insert hands out no id, so the record table keeps 0.
    EXPECT_EQ(record().AsInt(QStringLiteral("id")), 0);
    EXPECT_EQ(RawInt("SELECT COUNT(*) FROM records"), 1);
    EXPECT_EQ(RawInt("SELECT COUNT(*) FROM record_backups"), 1);
    // The list does not show the lost record either.
    EXPECT_EQ(headers().RecordCount(), 1);
}

TEST_F(RecordsTest, RefusedInputIsRefusedBeforeAnythingIsWritten) {
    const qint64 id = AddRecord(QStringLiteral("Kept\ntext"));
    const std::string before = RawText("SELECT group_concat(doc || url || tags || password_tip || title) FROM records");
    // A leading NUL, with text after it that the refusal message must not quote.
    const QString nul = QString(QChar(0)) + QStringLiteral("after a NUL");
    // 0xD800 is a high surrogate with nothing after it, which is not valid UTF-16.
    const QString lone = QStringLiteral("x") + QChar(0xD800);
    const QString link1000 = QStringLiteral("https://") + QString(992, u'a');
    struct Case {
        const char* name;
        std::function<KvActionResult()> act;
    } cases[] = {
        {"document starting with NUL",
         [&] {
             record().SetValue(QStringLiteral("doc"), nul);
             return db().SaveRecord();
         }},
        {"document with a lone surrogate",
         [&] {
             record().SetValue(QStringLiteral("doc"), lone);
             return db().SaveRecord();
         }},
        {"link of 1,000 bytes",
         [&] {
             record().SetValue(QStringLiteral("url"), link1000);
             return db().SaveRecord();
         }},
        {"account with NUL",
         [&] {
             record().SetValue(QStringLiteral("url_account"), nul);
             return db().SaveRecord();
         }},
        {"document over the limit",
         [&] {
             // 17 MiB of one letter, above the size limit for a document.
             record().SetValue(QStringLiteral("doc"), QString(17 * 1024 * 1024, u'd'));
             return db().SaveRecord();
         }},
        {"tag with NUL",
         [&] {
             KvActionResult r = KVR_SUCCESS;
             // This AddTag overload reports its result through the out parameter, which the case
             // returns.
             KvDbInner::Records(db()).AddTag(nul, r);
             return r;
         }},
        {"tag list reaching 1,000 bytes",
         [&] {
             KvActionResult r = KVR_SUCCESS;
             // A single tag of 1,000 bytes makes the tag list 1,000 bytes long.
             KvDbInner::Records(db()).AddTag(QString(1000, u't'), r);
             return r;
         }},
        {"tag with a save", [&] { return db().SaveRecord({lone}); }},
        {"hint of 1,000 bytes",
         [&] { return KvDbInner::Records(db()).UpdateRecordPassword(QString(), QStringLiteral("pw"), QString(1000, u'h')); }},
        {"record password with NUL", [&] { return KvDbInner::Records(db()).UpdateRecordPassword(QString(), nul, QString()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case reopens the same record, so an earlier case cannot leave a half-edited record
        // table behind.
        ASSERT_TRUE(LocateId(id));
        ASSERT_EQ(db().FetchRecord(QString()), KVR_SUCCESS);
        EXPECT_EQ(c.act(), KVR_INVALID_INPUT);
        // Every refusal explains itself in LastDetail.
        EXPECT_FALSE(db().LastDetail().isEmpty());
        EXPECT_FALSE(db().LastDetail().contains(QStringLiteral("after a NUL"))) << "a refusal never quotes the value";
        // The snapshot of the record's columns is unchanged, so nothing was written before the
        // refusal.
        EXPECT_EQ(RawText("SELECT group_concat(doc || url || tags || password_tip || title) FROM records"), before);
    }
}

TEST_F(RecordsTest, HistoryKeepsTheNewestCopiesWhenSavesAreSecondsApart) {
    // Fixes the clock, so each save gets a known time 90 seconds after the one before.
    KvClock::Set(1'700'000'000);
    const qint64 id = AddRecord(QStringLiteral("v1"));
    for (int v = 2; v <= 8; ++v) {
        KvClock::Advance(90);
        Resave(id, QStringLiteral("v%1").arg(v));
    }
    // Resets the clock before the checks, so a failed check leaves no fixed time to later tests.
    KvClock::Reset();
    EXPECT_EQ(RawInt("SELECT COUNT(*) FROM record_backups"), 6);
    // Saves are at +0 (v1), +90 (v2), +180 (v3) and so on; once v1 and v2 are trimmed, the oldest
    // kept copy is v3 at start + 180.
    EXPECT_EQ(RawInt("SELECT MIN(created_at) FROM record_backups"), 1'700'000'000 + 2 * 90);
    ASSERT_EQ(KvDbInner::Records(db()).GetBackups(), 6);
    EXPECT_EQ(backups().ValueAt(0, QStringLiteral("doc")).toString(), QStringLiteral("v8"));
    EXPECT_EQ(backups().ValueAt(5, QStringLiteral("doc")).toString(), QStringLiteral("v3"));
}

TEST_F(RecordsTest, ANewRecordMarksASynchronisedNotebookChanged) {
    AddRecord(QStringLiteral("first"));
    RawExec("UPDATE config SET synced=1; UPDATE records SET synced=1;");
    // Reopening loads to_sync from the file, where it is now false.
    db().CloseDb();
    ASSERT_EQ(db().OpenDb(path, QString()), KVR_SUCCESS);
    ASSERT_FALSE(cfg().AsBool(QStringLiteral("to_sync")));
    AddRecord(QStringLiteral("second"));
    // The new record clears the notebook's synced mark, and only the new row is left unsynced.
    EXPECT_EQ(RawInt("SELECT synced FROM config"), 0);
    EXPECT_EQ(RawInt("SELECT COUNT(*) FROM records WHERE synced=0"), 1);
    EXPECT_TRUE(cfg().AsBool(QStringLiteral("to_sync")));
}

// --- the facade's bookkeeping -------------------------------------------------
//
// Every record action of the facade marks a synchronised notebook changed
// once the file holds the change, and only then; and the actions by id work
// the same on a notebook opened without its list. Each case starts from the
// same notebook, synchronised (config.synced = 1), opened either way.
namespace {

// The fixed notebook every bookkeeping case starts from: ids of three records, two copy ids and
// the record table.
struct Book {
    qint64 mail = 0, bank = 0, note = 0;  // mail: tags work,mail and two copies; bank: locked with "pin"
    // oldestMailCopy is mail's first copy; bankCopy belongs to bank and is used to try a restore
    // onto the wrong record.
    qint64 oldestMailCopy = 0, bankCopy = 0;
    // Lets a case fill in the record table, since the case functions receive only the database and
    // this struct.
    KvMemTable* record = nullptr;  // the module's record table
};

// One facade action with the result it must give and whether the notebook must end up marked
// changed.
struct BookkeepingCase {
    const char* name;
    std::function<KvActionResult(TKvDb&, const Book&, const QString& folder)> act;
    KvActionResult result;
    bool marked;  // the notebook is marked changed afterwards
};

// Two rows to import. The header line ends before the first quoted creation time, which the case
// without records uses to cut the data rows off.
const QByteArray kTwoRecordsCsv =
    "kivero,version:22, 2 items\r\n"
    "created time,title,url,favorited,mask,tip,login,password,content,tags\r\n"
    "\"1600000000\",\"Router\",\"http://"
    "192.168.0.1\",\"1\",\"\",\"\",\"admin\",\"secret\",\"Router\nadmin\",\"net\"\r\n"
    "\"1600000100\",\"Recipe\",\"\",\"0\",\"\",\"\",\"\",\"\",\"Recipe\nflour\",\"\"\r\n";

// Writes the CSV bytes into the test folder and imports them; a failed or short write gives an
// unknown error before any import.
KvActionResult Import(TKvDb& db, const QString& folder, const QByteArray& bytes) {
    QFile f(folder + QStringLiteral("/in.csv"));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size()) return KVR_UNKNOWN_ERROR;
    f.close();
    // Receives the number of records imported; the cases check only the result.
    int count = 0;
    return db.ImportCsv(f.fileName(), count);
}

// A function-local static is built on first call, so the list exists even when the suite
// instantiation asks for its size during static initialisation.
const std::vector<BookkeepingCase>& BookkeepingCases() {
    static const std::vector<BookkeepingCase> cases = {
        {"AddTag", [](TKvDb& db, const Book& b, auto&) { return db.AddTag(b.note, QStringLiteral("new")); },
         KVR_SUCCESS, true},
        {"AddTagAlreadyThere",
         [](TKvDb& db, const Book& b, auto&) { return db.AddTag(b.mail, QStringLiteral("WORK")); }, KVR_NO_CHANGE,
         false},
        {"AddTagToNoRecord", [](TKvDb& db, const Book&, auto&) { return db.AddTag(999, QStringLiteral("new")); },
         KVR_INVALID_INPUT, false},
        {"RemoveTag", [](TKvDb& db, const Book& b, auto&) { return db.RemoveTag(b.mail, QStringLiteral("work")); },
         KVR_SUCCESS, true},
        {"RemoveTagNotThere", [](TKvDb& db, const Book& b, auto&) { return db.RemoveTag(b.note, QStringLiteral("x")); },
         KVR_NO_CHANGE, false},
        {"ResetFavorite", [](TKvDb& db, const Book& b, auto&) { return db.ResetFavorite(b.note); }, KVR_SUCCESS, true},
        {"SetRecordPassword",
         [](TKvDb& db, const Book& b, auto&) {
             return db.UpdateRecordPassword(b.mail, QString(), QStringLiteral("new"), QStringLiteral("hint"));
         },
         KVR_SUCCESS, true},
        {"ChangeRecordPassword",
         [](TKvDb& db, const Book& b, auto&) {
             return db.UpdateRecordPassword(b.bank, QStringLiteral("pin"), QStringLiteral("pin2"), QString());
         },
         KVR_SUCCESS, true},
        {"ChangeRecordPasswordWrongOld",
         [](TKvDb& db, const Book& b, auto&) {
             // "nip" is not bank's password, so the change is refused and nothing is marked.
             return db.UpdateRecordPassword(b.bank, QStringLiteral("nip"), QStringLiteral("pin2"), QString());
         },
         KVR_INVALID_PWD, false},
        {"RemoveRecordPassword",
         [](TKvDb& db, const Book& b, auto&) {
             return db.UpdateRecordPassword(b.bank, QStringLiteral("pin"), QString(), QString());
         },
         KVR_SUCCESS, true},
        {"RestoreFromBackups",
         [](TKvDb& db, const Book& b, auto&) { return db.RestoreFromBackups(b.mail, b.oldestMailCopy); }, KVR_SUCCESS,
         true},
        {"RestoreAnotherRecordsCopy",
         [](TKvDb& db, const Book& b, auto&) { return db.RestoreFromBackups(b.mail, b.bankCopy); }, KVR_LOCAL_DB_ERROR,
         false},
        {"DeleteRecords",
         [](TKvDb& db, const Book& b, auto&) {
             return db.DeleteRecords({b.mail, b.bank});
         },
         KVR_SUCCESS, true},
        {"DeleteRecordsOneUnknown",
         [](TKvDb& db, const Book& b, auto&) {
             return db.DeleteRecords({b.mail, 999});
         },
         KVR_INVALID_INPUT, false},
        {"FavoriteById",
         [](TKvDb& db, const Book& b, auto&) {
             // DoBatchById takes record ids, unlike DoBatch, which takes view positions.
             return db.DoBatchById({b.mail, b.note}, kvBatchFavorite);
         },
         KVR_SUCCESS, true},
        {"SaveWithTags",
         [](TKvDb& db, const Book& b, auto&) {
             // Loads note by id first, because SaveRecord saves whatever record is loaded.
             const KvActionResult r = db.LoadRecord(b.note, QString());
             if (r != KVR_SUCCESS) return r;
             return db.SaveRecord({QStringLiteral("t1"), QStringLiteral("t2")});
         },
         KVR_SUCCESS, true},
        {"SaveNewRecord",
         [](TKvDb& db, const Book& b, auto&) {
             db.NewRecord();
             // b.record is the open module's record table, so the new record's document is set
             // where SaveRecord reads it.
             b.record->SetValue(QStringLiteral("doc"), QStringLiteral("Fresh\nnote"));
             return db.SaveRecord({QStringLiteral("t1")});
         },
         KVR_SUCCESS, true},
        {"OpeningIsNoChange",
         [](TKvDb& db, const Book& b, auto&) { return db.LoadRecord(b.bank, QStringLiteral("pin")); }, KVR_SUCCESS,
         false},
        {"ImportCsv", [](TKvDb& db, const Book&, const QString& folder) { return Import(db, folder, kTwoRecordsCsv); },
         KVR_SUCCESS, true},
        {"ImportCsvWithoutRecords",
         [](TKvDb& db, const Book&, const QString& folder) {
             // Only the header lines are imported: the import succeeds with no records and so
             // marks nothing.
             return Import(db, folder, kTwoRecordsCsv.left(kTwoRecordsCsv.indexOf("\"1600000000\"")));
         },
         KVR_SUCCESS, false},
    };
    return cases;
}

// The list rows' fields as text, by id.
std::map<qint64, std::string> ListRows(KvMemTable& list) {
    // Keyed by id, so shown and stored rows compare by record whatever order or view each table
    // uses.
    std::map<qint64, std::string> rows;
    for (const KvMemRow* row : list.AllRowsInOrder()) {
        QString line;
        // Seven list fields; for each, the field name and its value as text are appended to the
        // line.
        for (const char* f : {"title", "url", "tags", "password_checksum", "password_tip", "favorited", "created_at"})
            line += QStringLiteral(" %1=%2").arg(QString::fromLatin1(f),
                                                 list.RowValue(*row, QString::fromLatin1(f)).toString());
        rows[list.RowValue(*row, QStringLiteral("id")).toLongLong()] = line.toStdString();
    }
    return rows;
}

}  // namespace

// Parameters are the index of a case in BookkeepingCases and whether the notebook is opened with
// its list.
class BookkeepingTest : public StorageTest, public ::testing::WithParamInterface<std::tuple<size_t, bool>> {
protected:
    // Undoes the fixed clock that MakeBook sets, even when a case fails partway.
    void TearDown() override {
        KvClock::Reset();
        StorageTest::TearDown();
    }
    Book MakeBook() {
        Book b;
        b.record = &record();
        // A fixed start, then 60-second steps, gives every record and copy a distinct time.
        KvClock::Set(1700000000);
        b.mail = AddRecord(QStringLiteral("Mail\nv1"), QStringLiteral("https://mail.example"));
        KvClock::Advance(60);
        EXPECT_TRUE(LocateId(b.mail));
        EXPECT_EQ(db().FetchRecord(QString()), KVR_SUCCESS);
        record().SetValue(QStringLiteral("doc"), QStringLiteral("Mail\nv2"));
        // mail's second save adds a copy and the tags work and mail, so mail has two copies.
        EXPECT_EQ(db().SaveRecord({QStringLiteral("work"), QStringLiteral("mail")}), KVR_SUCCESS);
        KvClock::Advance(60);
        b.bank = AddRecord(QStringLiteral("Bank\npin 1234"));
        EXPECT_TRUE(LocateId(b.bank));
        // Locks bank with "pin", which the password and opening cases expect.
        EXPECT_EQ(KvDbInner::Records(db()).UpdateRecordPassword(QString(), QStringLiteral("pin"), QString()), KVR_SUCCESS);
        KvClock::Advance(60);
        b.note = AddRecord(QStringLiteral("Note"));
        // MIN(id) is the first copy taken of each record.
        b.oldestMailCopy = RawInt("SELECT MIN(id) FROM record_backups WHERE rid=" + std::to_string(b.mail));
        b.bankCopy = RawInt("SELECT MIN(id) FROM record_backups WHERE rid=" + std::to_string(b.bank));
        // Every case starts from a fully synchronised notebook, so any clearing of the mark comes
        // from the case.
        RawExec("UPDATE records SET synced=1; UPDATE config SET synced=1;");
        return b;
    }
};

TEST_P(BookkeepingTest, AStoredChangeMarksTheNotebookAndTheListShowsTheFile) {
    const BookkeepingCase& c = BookkeepingCases()[std::get<0>(GetParam())];
    const bool withList = std::get<1>(GetParam());
    CreateAndOpen();
    const Book b = MakeBook();
    // Stops here if building the notebook failed, since the cases rely on its ids.
    ASSERT_FALSE(HasFailure());
    db().CloseDb();
    // Reopening without the list leaves the header table empty; with it, all three records are
    // shown.
    ASSERT_EQ(db().OpenDb(path, QString(), withList ? KvOpenList::Yes : KvOpenList::No), KVR_SUCCESS);
    ASSERT_EQ(db().Records().ListLoaded(), withList);
    ASSERT_EQ(headers().RecordCount(), withList ? 3 : 0);
    // The reopened notebook reads its mark from the file, where MakeBook set it synced.
    ASSERT_FALSE(cfg().AsBool(QStringLiteral("to_sync")));
    const qint64 records = RawInt("SELECT COUNT(*) FROM records");

    // Compares result names rather than numbers, so a failure prints readable names together with
    // the facade's detail.
    EXPECT_EQ(KvActionResultName(c.act(db(), b, dir.path())).toStdString(), KvActionResultName(c.result).toStdString())
        << db().LastDetail().toStdString();
    EXPECT_EQ(cfg().AsBool(QStringLiteral("to_sync")), c.marked);
    // The file's synced mark has to agree with to_sync: 0 when marked and 1 otherwise.
    EXPECT_EQ(RawInt("SELECT synced FROM config"), c.marked ? 0 : 1) << "the file's mark and the shown one differ";
    if (c.result == KVR_INVALID_INPUT) {
        // A refused action must not have deleted rows before refusing.
        EXPECT_EQ(RawInt("SELECT COUNT(*) FROM records"), records) << "a refused batch deleted something";
    }

    // Every row the open module shows is what the file holds; a loaded list
    // holds every record, with the count it shows.
    TdmDb other;
    ASSERT_EQ(other.Db().OpenDb(path, QString()), KVR_SUCCESS);
    const auto stored = ListRows(*other.FDMemTableHeaders);
    const auto shown = ListRows(headers());
    // Without the list, only rows the action itself read are shown, and each of them must match
    // the file.
    for (const auto& [id, line] : shown) {
        ASSERT_TRUE(stored.count(id)) << "record " << id << " is shown but not stored";
        EXPECT_EQ(line, stored.at(id)) << "record " << id;
    }
    // With the list, the shown rows and the records_number count cover every stored record.
    if (withList) {
        EXPECT_EQ(shown.size(), stored.size());
        EXPECT_EQ(cfg().AsInt(QStringLiteral("records_number")), static_cast<qint64>(stored.size()));
    }
}

INSTANTIATE_TEST_SUITE_P(Facade, BookkeepingTest,
                         ::testing::Combine(::testing::Range<size_t>(0, BookkeepingCases().size()), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<BookkeepingTest::ParamType>& info) {
                             // Each test name is the case name plus the list mode, so a failure
                             // names both.
                             return std::string(BookkeepingCases()[std::get<0>(info.param)].name) +
                                    (std::get<1>(info.param) ? "_WithList" : "_WithoutList");
                         });

// Without the list, a record is found by id and its row read from the file,
// so the row getters serve it; an id the file lacks is refused by name.
TEST_F(RecordsTest, ARecordIsFoundByIdWithoutTheList) {
    const qint64 a = AddRecord(QStringLiteral("Alpha\nbody"), QStringLiteral("https://a.example"));
    ASSERT_TRUE(LocateId(a));
    ASSERT_TRUE(KvDbInner::Records(db()).AddTag(QStringLiteral("x")));
    AddRecord(QStringLiteral("Beta"));
    db().CloseDb();
    // KvOpenList::No opens the notebook without reading its list, so no row is shown.
    ASSERT_EQ(db().OpenDb(path, QString(), KvOpenList::No), KVR_SUCCESS);
    EXPECT_EQ(headers().RecordCount(), 0);

    // LocateRecord reads just that record's row from the file into the header table, so the row
    // getters below work.
    ASSERT_EQ(db().LocateRecord(a), KVR_SUCCESS);
    EXPECT_EQ(headers().RecordCount(), 1);
    EXPECT_EQ(db().Records().GetTitle(), QStringLiteral("Alpha"));
    EXPECT_EQ(db().Records().GetTags(), QStringLiteral("x"));
    EXPECT_TRUE(db().Records().IsLink());
    ASSERT_EQ(db().LoadRecord(a, QString()), KVR_SUCCESS);
    EXPECT_EQ(record().AsString(QStringLiteral("doc")), QStringLiteral("Alpha\nbody"));
    // LoadRecord finds the row already read and adds no second one.
    EXPECT_EQ(headers().RecordCount(), 1) << "a row already read is not read again";

    // An id the file lacks is refused, and the detail names the id.
    EXPECT_EQ(db().LocateRecord(999), KVR_INVALID_INPUT);
    EXPECT_EQ(db().LastDetail(), QStringLiteral("no record with id 999"));
    int count = -1;
    // An unknown id gives no history and sets the count to 0.
    EXPECT_EQ(db().GetBackups(999, count), KVR_INVALID_INPUT);
    EXPECT_EQ(count, 0);

    // Opening with the list again shows every record.
    ASSERT_EQ(db().OpenDb(path, QString()), KVR_SUCCESS);
    // Without a list mode, OpenDb reads the full list, so both records are shown again.
    EXPECT_EQ(headers().RecordCount(), 2);
}

// A record the view hides is still changed by id, and its row with it: the
// view the user chose stays.
TEST_F(RecordsTest, ActionsByIdReachRowsTheViewHides) {
    const qint64 link = AddRecord(QStringLiteral("Link"), QStringLiteral("https://l.example"));
    const qint64 note = AddRecord(QStringLiteral("Note"));
    // The links view hides the plain note, so the list shows one row.
    db().SetView(kvViewLinks, QString());
    ASSERT_EQ(headers().RecordCount(), 1);
    // Actions by id reach the hidden note without changing the view.
    ASSERT_EQ(db().ResetFavorite(note), KVR_SUCCESS);
    ASSERT_EQ(db().DeleteRecords({note}), KVR_SUCCESS);
    // After the delete only one record is left in the file, and the links view still shows that
    // one record.
    EXPECT_EQ(headers().TotalCount(), 1);
    EXPECT_EQ(headers().RecordCount(), 1);
    // The shown row is still the link, so the view the user chose stays in place.
    EXPECT_EQ(headers().AsInt(QStringLiteral("id")), link);
    EXPECT_EQ(cfg().AsInt(QStringLiteral("records_number")), 1);
    db().SetView(kvViewAll, QString());
    // Switching to all shows the same single record, because the note is gone from the file.
    EXPECT_EQ(headers().RecordCount(), 1);
}
