// Two programs on one notebook: each is a storage module of its own with
// its own connection to the same file, as two running copies of Kivero
// would be. A change of one column made by the other program is kept, a
// lock held too long is reported as such, and a record whose password the
// other program changed is never written under a key nobody has.
#include "shell/KvClock.h"
#include "storage/KvConnection.h"
#include "storage_fixture.h"

class SharingTest : public StorageTest {
protected:
    void SetUp() override {
        StorageTest::SetUp();
        CreateAndOpen();
        id = AddRecord(QStringLiteral("Shared\nnote"));
        other = std::make_unique<TdmDb>();
        ASSERT_EQ(Other().OpenDb(path, QString()), KVR_SUCCESS);
    }
    void TearDown() override {
        other.reset();
        StorageTest::TearDown();
    }
    TKvDb& Other() { return other->Db(); }
    bool OtherLocate(qint64 rid) {
        KvMemTable& h = *other->FDMemTableHeaders;
        for (int i = 1; i <= h.RecordCount(); ++i)
            if (h.ValueAt(i - 1, QStringLiteral("id")).toLongLong() == rid) return h.SetRecNo(i);
        return false;
    }
    QString StoredTags() {
        return KvEncrypt::EncodeRecordTitle(QString::fromStdString(RawText("SELECT tags FROM records")), RecordKey(),
                                            false);
    }

    qint64 id = 0;
    std::unique_ptr<TdmDb> other;
};

TEST_F(SharingTest, TagChangesOfTheOtherProgramAreKept) {
    ASSERT_TRUE(LocateId(id));
    ASSERT_TRUE(OtherLocate(id));
    struct Case {
        const char* name;
        bool otherAdds;  // else the other program removes
        QString otherTag;
        bool add;
        QString tag;
        KvActionResult result;
        QString stored;
    } cases[] = {
        {"both add", true, QStringLiteral("home"), true, QStringLiteral("work"), KVR_SUCCESS,
         QStringLiteral("home,work")},
        {"the same tag", true, QStringLiteral("bank"), true, QStringLiteral("BANK"), KVR_NO_CHANGE,
         QStringLiteral("home,work,bank")},
        {"removed there, removed here", false, QStringLiteral("home"), false, QStringLiteral("home"), KVR_NO_CHANGE,
         QStringLiteral("work,bank")},
        {"removed there, added here", false, QStringLiteral("work"), true, QStringLiteral("card"), KVR_SUCCESS,
         QStringLiteral("bank,card")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KvActionResult r = KVR_SUCCESS;
        if (c.otherAdds)
            ASSERT_TRUE(KvDbInner::Records(Other()).AddTag(c.otherTag, r));
        else
            ASSERT_TRUE(KvDbInner::Records(Other()).RemoveTag(c.otherTag, r));
        const bool done = c.add ? KvDbInner::Records(db()).AddTag(c.tag, r) : KvDbInner::Records(db()).RemoveTag(c.tag, r);
        EXPECT_EQ(r, c.result);
        EXPECT_EQ(done, c.result == KVR_SUCCESS);
        EXPECT_EQ(StoredTags(), c.stored);
        // This program's row shows what is stored, changed or not.
        EXPECT_EQ(db().Records().GetTags(), c.stored);
    }
}

// The data version tells a program that the other one changed the file:
// it moves with the other program's commits only, never with its own, and
// a closed notebook has none.
TEST_F(SharingTest, TheDataVersionMovesWithTheOtherProgramsChangesOnly) {
    qint64 before = 0, after = 0;
    ASSERT_EQ(db().DataVersion(before), KVR_SUCCESS);
    AddRecord(QStringLiteral("Own\nnote"));
    ASSERT_EQ(db().DataVersion(after), KVR_SUCCESS);
    EXPECT_EQ(after, before);
    ASSERT_EQ(Other().ResetFavorite(id), KVR_SUCCESS);
    ASSERT_EQ(db().DataVersion(after), KVR_SUCCESS);
    EXPECT_NE(after, before);
    db().CloseDb();
    EXPECT_NE(db().DataVersion(after), KVR_SUCCESS);
}

TEST_F(SharingTest, FavouriteTogglesTheStoredMark) {
    ASSERT_TRUE(LocateId(id));
    ASSERT_TRUE(OtherLocate(id));
    KvDbInner::Records(Other()).ResetFavorite();
    ASSERT_EQ(RawInt("SELECT favorited FROM records"), 1);
    // This program still shows 0: toggling that would write 1 again.
    KvActionResult r = KVR_UNKNOWN_ERROR;
    EXPECT_TRUE(KvDbInner::Records(db()).ResetFavorite(r));
    EXPECT_EQ(r, KVR_SUCCESS);
    EXPECT_EQ(RawInt("SELECT favorited FROM records"), 0);
    EXPECT_FALSE(db().Records().IsFavorite());
}

TEST_F(SharingTest, APasswordSetByTheOtherProgramIsNeverWrittenOver) {
    ASSERT_TRUE(LocateId(id));
    ASSERT_EQ(db().FetchRecord(QString()), KVR_SUCCESS);
    ASSERT_TRUE(OtherLocate(id));
    ASSERT_EQ(KvDbInner::Records(Other()).UpdateRecordPassword(QString(), QStringLiteral("theirs"), QString()), KVR_SUCCESS);
    const std::string locked = RawText("SELECT doc || password_checksum FROM records");

    // Saving the record as opened before the lock would write it under the
    // record key while the mask names "theirs".
    record().SetValue(QStringLiteral("doc"), QStringLiteral("Shared\nedited here"));
    EXPECT_EQ(db().SaveRecord(), KVR_INVALID_PWD);
    EXPECT_FALSE(db().LastDetail().isEmpty());
    // Locking it again from the list shown before: the stored mask decides.
    EXPECT_EQ(KvDbInner::Records(db()).UpdateRecordPassword(QString(), QStringLiteral("mine"), QString()), KVR_INVALID_PWD);
    EXPECT_EQ(RawText("SELECT doc || password_checksum FROM records"), locked);
    ASSERT_EQ(KvDbInner::Records(db()).UpdateRecordPassword(QStringLiteral("theirs"), QStringLiteral("mine"), QString()),
              KVR_SUCCESS);
    ASSERT_EQ(db().FetchRecord(QStringLiteral("mine")), KVR_SUCCESS);
    EXPECT_EQ(record().AsString(QStringLiteral("doc")), QStringLiteral("Shared\nnote"));
}

TEST_F(SharingTest, AMasterPasswordSetByTheOtherProgramIsNeverWrittenOver) {
    ASSERT_EQ(Other().ChangeMasterPassword(QString(), QStringLiteral("new")), KVR_SUCCESS);
    const std::string stored = RawText("SELECT config || password_checksum FROM config");
    // This program's document is under the old key: saving it would leave
    // a notebook that no password opens.
    EXPECT_EQ(KvDbInner::Config(db()).Save(kvSaveDocument), KVR_INVALID_PWD);
    EXPECT_EQ(db().ChangeMasterPassword(QString(), QStringLiteral("mine")), KVR_INVALID_PWD);
    EXPECT_EQ(RawText("SELECT config || password_checksum FROM config"), stored);
    other.reset();
    db().CloseDb();
    EXPECT_EQ(db().OpenDb(path, QStringLiteral("new")), KVR_SUCCESS);
}

TEST_F(SharingTest, ALockHeldTooLongIsReportedAsLocked) {
    EXPECT_EQ(dm->FDConnectionData.BusyTimeout(), KvConnection::kDefaultBusyTimeoutMs);
    dm->FDConnectionData.SetBusyTimeout(50);
    ASSERT_TRUE(LocateId(id));
    ASSERT_EQ(db().FetchRecord(QString()), KVR_SUCCESS);
    auto holder = Raw();
    holder->exec("BEGIN IMMEDIATE");
    struct Case {
        const char* name;
        std::function<KvActionResult()> write;
    } cases[] = {
        {"tag",
         [&] {
             KvActionResult r = KVR_SUCCESS;
             KvDbInner::Records(db()).AddTag(QStringLiteral("later"), r);
             return r;
         }},
        {"save",
         [&] {
             record().SetValue(QStringLiteral("doc"), QStringLiteral("Shared\nwaiting"));
             return db().SaveRecord();
         }},
        {"new record",
         [&] {
             db().NewRecord();
             record().SetValue(QStringLiteral("doc"), QStringLiteral("New"));
             return db().SaveRecord();
         }},
        {"configuration", [&] { return KvDbInner::Config(db()).Save(kvSaveDocument); }},
        {"delete", [&] { return db().DoBatch({QStringLiteral("1")}, 2); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        db().FetchRecord(QString());
        EXPECT_EQ(c.write(), KVR_DB_LOCKED);
        EXPECT_TRUE(db().LastDetail().contains(QStringLiteral("in use by another program")))
            << db().LastDetail().toStdString();
    }
    // The list shows what is stored, not the refused deletion.
    EXPECT_EQ(headers().RecordCount(), 1);
    holder->exec("ROLLBACK");
    EXPECT_EQ(RawInt("SELECT COUNT(*) FROM records"), 1);
    ASSERT_TRUE(LocateId(id));
    EXPECT_TRUE(KvDbInner::Records(db()).AddTag(QStringLiteral("later")));
}

TEST_F(StorageTest, AFullDiskIsReportedAsSuch) {
    CreateAndOpen();
    AddRecord(QStringLiteral("small"));
    // The file may not grow by a page more: the next large write finds the
    // disk full, as a full file system would have it.
    dm->FDConnectionData.Db().exec("PRAGMA max_page_count = " + std::to_string(RawInt("PRAGMA page_count")));
    const qint64 before = RawInt("SELECT COUNT(*) FROM records");
    QString big;
    for (int i = 0; i < 20000; ++i) big += QString::number(i * 7919) + u' ';
    db().NewRecord();
    record().SetValue(QStringLiteral("doc"), big);
    EXPECT_EQ(db().SaveRecord(), KVR_DISK_FULL);
    EXPECT_FALSE(db().LastDetail().isEmpty());
    EXPECT_EQ(RawInt("SELECT COUNT(*) FROM records"), before);
    EXPECT_EQ(RawText("PRAGMA integrity_check"), "ok");
}
