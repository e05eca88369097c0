// Two programs writing one record: each is a storage module of its own with
// its own connection to the same file, as two running copies of Kivero (or
// the window and kivero-cli) would be.
//
// - A save never undoes the other program's save: the window's save of a
//   record changed since it was opened is refused with its own code and the
//   typed text kept; a save of some fields writes only those.
// - A write takes the write lock before it reads anything, so a second
//   writer waits for it instead of slipping in between its read and its
//   write; and a writer kept waiting by the other program's transaction
//   finishes once that ends, instead of failing with "locked".
// - Every change of a record, the favourite mark included, marks that
//   record as not yet sent, so that it reaches the other devices.
#include <sqlite3.h>

#include <atomic>
#include <thread>

#include "storage/KvConnection.h"
#include "storage/KvRecordSave.h"
#include "storage_fixture.h"
#include "test_wait.h"

namespace {

const QString kDoc = QStringLiteral("doc");
const QString kUrl = QStringLiteral("url");
const QString kAccount = QStringLiteral("url_account");
const QString kPassword = QStringLiteral("url_password");

}  // namespace

class SaveRaceTest : public StorageTest {
protected:
    void SetUp() override {
        StorageTest::SetUp();
        CreateAndOpen();
        id = AddRecord(QStringLiteral("Shared\nnote"), QStringLiteral("https://one.example"), QStringLiteral("ann"),
                       QStringLiteral("pw-1"));
        other = std::make_unique<TdmDb>();
        ASSERT_EQ(Other().OpenDb(path, QString()), KVR_SUCCESS);
    }
    void TearDown() override {
        other.reset();
        StorageTest::TearDown();
    }
    TKvDb& Other() { return other->Db(); }
    KvMemTable& OtherRecord() { return *other->FDMemTableRecord; }

    // Both programs open the record, as two editors would.
    void BothOpen() {
        ASSERT_EQ(db().LoadRecord(id, QString()), KVR_SUCCESS);
        ASSERT_EQ(Other().LoadRecord(id, QString()), KVR_SUCCESS);
    }
    static void Set(KvMemTable& rec, const QString& field, const QString& value) {
        if (!rec.Editing()) rec.Edit();
        rec.SetValue(field, value);
    }
    // The record's tag list as stored.
    QString StoredTagsOf() {
        return KvEncrypt::EncodeRecordTitle(
            QString::fromStdString(RawText("SELECT tags FROM records WHERE id=" + std::to_string(id))), RecordKey(),
            false);
    }
    // The record's field as a fresh reader finds it in the file.
    QString Stored(const QString& field) {
        TdmDb reader;
        EXPECT_EQ(reader.Db().OpenDb(path, QString(), KvOpenList::No), KVR_SUCCESS);
        EXPECT_EQ(reader.Db().LoadRecord(id, QString()), KVR_SUCCESS);
        return reader.FDMemTableRecord->AsString(field);
    }

    qint64 id = 0;
    std::unique_ptr<TdmDb> other;
};

TEST_F(SaveRaceTest, TheWholeRecordsSaveOfARecordChangedElsewhereIsRefusedAndTheTextKept) {
    // Whatever field the other program changed, the window's save (which
    // stands for everything the user saw) is refused.
    for (const QString& theirs : {kDoc, kUrl, kAccount, kPassword}) {
        SCOPED_TRACE(theirs.toStdString());
        BothOpen();
        Set(OtherRecord(), theirs, QStringLiteral("Theirs-") + theirs);
        ASSERT_EQ(Other().SaveRecord(), KVR_SUCCESS);
        const std::string before = RawText("SELECT doc||url||url_account||url_password||title FROM records");

        Set(record(), kDoc, QStringLiteral("Mine\ntyped here"));
        EXPECT_EQ(db().SaveRecord(), KVR_CHANGED_ELSEWHERE);
        EXPECT_TRUE(db().LastDetail().contains(QStringLiteral("changed by another program since it was opened")))
            << db().LastDetail().toStdString();
        EXPECT_EQ(RawText("SELECT doc||url||url_account||url_password||title FROM records"), before);
        EXPECT_EQ(Stored(theirs), QStringLiteral("Theirs-") + theirs);
        // The typed text stays in the record table, for a copy or a retry.
        EXPECT_EQ(record().AsString(kDoc), QStringLiteral("Mine\ntyped here"));
        // Opened again, the record saves.
        ASSERT_EQ(db().LoadRecord(id, QString()), KVR_SUCCESS);
        Set(record(), kDoc, QStringLiteral("Mine\nafter reloading ") + theirs);
        EXPECT_EQ(db().SaveRecord(), KVR_SUCCESS);
        EXPECT_EQ(Stored(kDoc), QStringLiteral("Mine\nafter reloading ") + theirs);
    }
}

TEST_F(SaveRaceTest, ASaveOfSomeFieldsWritesOnlyThoseAndKeepsTheOtherProgramsSave) {
    struct Case {
        const char* name;
        QString theirs, mine;
        KvActionResult result;
    } cases[] = {
        {"document there, link here", kDoc, kUrl, KVR_SUCCESS},
        {"link there, document here", kUrl, kDoc, KVR_SUCCESS},
        {"account there, password here", kAccount, kPassword, KVR_SUCCESS},
        {"the same link", kUrl, kUrl, KVR_CHANGED_ELSEWHERE},
        {"the same document", kDoc, kDoc, KVR_CHANGED_ELSEWHERE},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++round;
        BothOpen();
        const QString before = record().AsString(c.mine);
        const QString theirValue = QStringLiteral("Theirs-%1").arg(round);
        const QString myValue = QStringLiteral("Mine-%1").arg(round);
        Set(OtherRecord(), c.theirs, theirValue);
        ASSERT_EQ(Other().SaveRecordFields({}), KVR_SUCCESS);
        Set(record(), c.mine, myValue);
        EXPECT_EQ(db().SaveRecordFields({}), c.result) << db().LastDetail().toStdString();
        EXPECT_EQ(Stored(c.theirs), theirValue);
        if (c.theirs != c.mine) {
            EXPECT_EQ(Stored(c.mine), c.result == KVR_SUCCESS ? myValue : before);
        }
    }
}

// A store that never opened the record cannot tell another program's change
// from its own: it refuses to save over it rather than guess.
TEST_F(SaveRaceTest, ARecordNotOpenedByTheStoreIsNotSavedOverTheFile) {
    ASSERT_EQ(db().LoadRecord(id, QString()), KVR_SUCCESS);
    Set(record(), kDoc, QStringLiteral("Mine\nunopened"));
    const std::string before = RawText("SELECT doc FROM records");
    EXPECT_EQ(Store()->RecordSave(&record()), KVR_INVALID_INPUT);
    EXPECT_EQ(RawText("SELECT doc FROM records"), before);
}

// The bookkeeping columns are not the editor's: a tag, the favourite mark
// or a visit by the other program leave the window's save alone.
TEST_F(SaveRaceTest, TagsAndFavouritesOfTheOtherProgramDoNotRefuseASave) {
    BothOpen();
    ASSERT_EQ(Other().AddTag(id, QStringLiteral("home")), KVR_SUCCESS);
    ASSERT_EQ(Other().ResetFavorite(id), KVR_SUCCESS);
    ASSERT_EQ(Other().LoadRecord(id, QString()), KVR_SUCCESS);
    Set(record(), kDoc, QStringLiteral("Mine\nedited"));
    EXPECT_EQ(db().SaveRecord(), KVR_SUCCESS) << db().LastDetail().toStdString();
    // And a second save of the same open record is no conflict with itself.
    Set(record(), kDoc, QStringLiteral("Mine\nedited again"));
    EXPECT_EQ(db().SaveRecord(), KVR_SUCCESS) << db().LastDetail().toStdString();
    EXPECT_EQ(Stored(kDoc), QStringLiteral("Mine\nedited again"));
    EXPECT_EQ(RawInt("SELECT favorited FROM records"), 1);
    EXPECT_EQ(StoredTagsOf(), QStringLiteral("home"));
}

// The favourite mark is part of the record the service keeps: toggling it,
// from the list row or by id, marks that record (and no other) unsent.
TEST_F(SaveRaceTest, ToggledFavouritesAreMarkedUnsent) {
    const qint64 second = AddRecord(QStringLiteral("Second"));
    struct Case {
        const char* name;
        std::function<KvActionResult()> toggle;
    } cases[] = {
        {"by id", [&] { return db().ResetFavorite(id); }},
        {"the list row",
         [&] {
             KvActionResult r = KVR_UNKNOWN_ERROR;
             EXPECT_TRUE(LocateId(id));
             KvDbInner::Records(db()).ResetFavorite(r);
             return r;
         }},
        {"a batch by id", [&] { return db().DoBatchById({id}, kvBatchFavorite); }},
        {"the other program", [&] { return Other().ResetFavorite(id); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawExec("UPDATE records SET synced=1; UPDATE config SET synced=1;");
        ASSERT_EQ(c.toggle(), KVR_SUCCESS);
        EXPECT_EQ(RawInt("SELECT synced FROM records WHERE id=" + std::to_string(id)), 0);
        EXPECT_EQ(RawInt("SELECT synced FROM records WHERE id=" + std::to_string(second)), 1);
        EXPECT_EQ(RawInt("SELECT synced FROM config"), 0);
    }
}

namespace {

// Watches one connection's statements: at the first statement it runs inside
// a transaction (BEGIN itself done), a second connection tries to begin a
// write without waiting. A write transaction that took its lock at BEGIN
// turns it away; one begun DEFERRED would let it in between its reads and
// its writes.
struct WriteLockProbe {
    explicit WriteLockProbe(const std::string& path, sqlite3* watched) : watched(watched) {
        sqlite3_open_v2(path.c_str(), &probe, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_busy_timeout(probe, 0);
        sqlite3_trace_v2(watched, SQLITE_TRACE_STMT, &WriteLockProbe::OnStatement, this);
    }
    ~WriteLockProbe() {
        sqlite3_trace_v2(watched, 0, nullptr, nullptr);
        sqlite3_close(probe);
    }
    static int OnStatement(unsigned, void* self, void*, void* sql) {
        auto* p = static_cast<WriteLockProbe*>(self);
        const std::string text = static_cast<const char*>(sql);
        const bool begins =
            text.rfind("BEGIN", 0) == 0 || text.rfind("COMMIT", 0) == 0 || text.rfind("ROLLBACK", 0) == 0;
        if (begins || sqlite3_get_autocommit(p->watched) || p->probed) return 0;
        p->probed = true;
        if (sqlite3_exec(p->probe, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK) {
            p->slippedIn = true;
            sqlite3_exec(p->probe, "ROLLBACK", nullptr, nullptr, nullptr);
        }
        return 0;
    }
    sqlite3* watched = nullptr;
    sqlite3* probe = nullptr;
    bool probed = false;
    bool slippedIn = false;
};

}  // namespace

TEST_F(SaveRaceTest, EveryWriteHoldsTheWriteLockFromItsFirstRead) {
    struct Case {
        const char* name;
        std::function<KvActionResult()> write;
    } cases[] = {
        {"tag", [&] { return db().AddTag(id, QStringLiteral("probe")); }},
        {"untag", [&] { return db().RemoveTag(id, QStringLiteral("probe")); }},
        {"favourite", [&] { return db().ResetFavorite(id); }},
        {"favourite batch", [&] { return db().DoBatchById({id}, kvBatchUnfavorite); }},
        {"save",
         [&] {
             EXPECT_EQ(db().LoadRecord(id, QString()), KVR_SUCCESS);
             Set(record(), kDoc, QStringLiteral("Probed\nsave"));
             return db().SaveRecord();
         }},
        {"save of some fields with a tag",
         [&] {
             EXPECT_EQ(db().LoadRecord(id, QString()), KVR_SUCCESS);
             Set(record(), kUrl, QStringLiteral("https://two.example"));
             return db().SaveRecordFields({QStringLiteral("probe")});
         }},
        {"record password", [&] { return db().UpdateRecordPassword(id, QString(), QStringLiteral("pw"), QString()); }},
    };
    sqlite3* handle = dm->FDConnectionData.Db().getHandle();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteLockProbe probe(path.toStdString(), handle);
        EXPECT_EQ(c.write(), KVR_SUCCESS) << db().LastDetail().toStdString();
        EXPECT_TRUE(probe.probed);
        EXPECT_FALSE(probe.slippedIn) << "another writer got in between the write's reads and its writes";
    }
}

// The other program holds a write transaction when this one starts to
// write; it commits while this one waits. No write fails as "locked" within
// the busy time-out, and neither program's change is lost.
TEST_F(SaveRaceTest, AWriterKeptWaitingFinishesOnceTheOtherCommits) {
    struct Case {
        const char* name;
        std::function<KvActionResult()> write;
        std::string theirs;  // the other program's write, SQL
        std::function<void()> check;
    } cases[] = {
        {"tag", [&] { return db().AddTag(id, QStringLiteral("mine")); }, "UPDATE records SET favorited=1-favorited",
         [&] { EXPECT_TRUE(StoredTagsOf().contains(QStringLiteral("mine"))); }},
        {"favourite", [&] { return db().ResetFavorite(id); }, "UPDATE records SET sid=sid+1",
         [&] { EXPECT_EQ(RawInt("SELECT sid FROM records"), 1); }},
        {"save",
         [&] {
             EXPECT_EQ(db().LoadRecord(id, QString()), KVR_SUCCESS);
             Set(record(), kDoc, QStringLiteral("Mine\nwaited"));
             return db().SaveRecord();
         },
         "UPDATE records SET sid=sid+1", [&] { EXPECT_EQ(Stored(kDoc), QStringLiteral("Mine\nwaited")); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto holder = Raw();
        holder->exec("BEGIN IMMEDIATE");
        holder->exec(c.theirs);
        std::atomic<bool> started{false};
        // The holder commits once this program's write has begun (and so
        // waits for the lock), well within the busy time-out.
        std::thread commit([&] {
            KvTestWait::Until([&] { return started.load(); });
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            holder->exec("COMMIT");
        });
        started = true;
        const KvActionResult r = c.write();
        commit.join();
        EXPECT_EQ(r, KVR_SUCCESS) << db().LastDetail().toStdString();
        c.check();
    }
}
