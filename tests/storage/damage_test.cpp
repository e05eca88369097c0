// Damaged and foreign files: a stored value that does not decode is an
// error naming the record, never an empty or raw value shown as the
// record's; an open that fails, or a file that is not a notebook of this
// version, leaves the file byte for byte as it was.
#include <QFile>

#include "storage_fixture.h"

namespace {

// Reads a whole file; one that cannot be opened gives an empty array, which
// AFailedOpenLeavesTheFileAsItWas rules out before comparing.
QByteArray Bytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

// Fixture holding one record with document, link, account and account password, so each damage
// case has a single row to break.
class DamageTest : public StorageTest {
protected:
    void SetUp() override {
        StorageTest::SetUp();
        CreateAndOpen();
        id = AddRecord(QStringLiteral("Bank\ncard 1234"), QStringLiteral("https://bank.example"), QStringLiteral("ann"),
                       QStringLiteral("pin"));
    }
    qint64 id = 0;
};

// Each case overwrites one column with a value that does not decode; the fetch must fail with a
// detail naming the record id and the field, and the good value is written back before the next
// case.
TEST_F(DamageTest, AStoredFieldThatDoesNotDecodeFailsTheOpenOfItsRecord) {
    // A content code whose cipher text is cut, and a title code that is no
    // hex: what byte flips inside a page leave behind.
    struct Case {
        const char* name;
        const char* column;
        std::string value;
        const char* field;
    } cases[] = {
        {"document", "doc", "QUJDREVGR0hJSktMTU5PUA", "document"},
        {"account", "url_account", "AAAA", "account"},
        {"account password", "url_password", "not base64 at all!", "account password"},
        {"link", "url", "4G5A", "link"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // No WHERE is needed: the fixture holds a single record.
        const std::string good = RawText(std::string("SELECT ") + c.column + " FROM records");
        {
            auto raw = Raw();
            SQLite::Statement u(*raw, std::string("UPDATE records SET ") + c.column + "=?");
            u.bind(1, c.value);
            u.exec();
        }
        // The record is located again after the raw write so the fetch reads the damaged value.
        ASSERT_TRUE(LocateId(id));
        EXPECT_EQ(db().FetchRecord(QString()), KVR_LOCAL_DB_ERROR);
        const QString detail = db().LastDetail();
        EXPECT_TRUE(detail.contains(QStringLiteral("record %1").arg(id))) << detail.toStdString();
        EXPECT_TRUE(detail.contains(QString::fromLatin1(c.field))) << detail.toStdString();
        // Nor can a password change carry the damage into a new key.
        if (std::string(c.column) != "url") {
            EXPECT_EQ(KvDbInner::Records(db()).UpdateRecordPassword(QString(), QStringLiteral("pw"), QString()),
                      KVR_LOCAL_DB_ERROR);
        }
        auto raw = Raw();
        SQLite::Statement u(*raw, std::string("UPDATE records SET ") + c.column + "=?");
        u.bind(1, good);
        u.exec();
    }
    // With every column restored, the record fetches again and its account password decodes.
    ASSERT_EQ(db().FetchRecord(QString()), KVR_SUCCESS);
    EXPECT_EQ(record().AsString(QStringLiteral("url_password")), QStringLiteral("pin"));
}

// A list column that does not decode in one row still lets LoadData succeed: that row's title
// becomes "(damaged record id)", the bad value is shown in no field, and the other row keeps its
// title and tag.
TEST_F(DamageTest, TheListMarksARowWhoseTitleCodesAreDamaged) {
    const qint64 second = AddRecord(QStringLiteral("Second"));
    ASSERT_TRUE(LocateId(second));
    ASSERT_TRUE(KvDbInner::Records(db()).AddTag(QStringLiteral("kept")));
    struct Case {
        const char* name;
        const char* column;
        const char* value;
    } cases[] = {
        {"title not hex", "title", "Bank"},  // would show as the title "Bank"
        {"title of odd length", "title", "4142434"},
        {"title in lower case", "title", "4a4b"},
        {"link", "url", "ZZ"},
        {"tags", "tags", "A"},
        {"hint", "password_tip", "hint?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The value read here is written back at the end of the case.
        const std::string good = RawText(std::string("SELECT ") + c.column + " FROM records WHERE id=1");
        {
            auto raw = Raw();
            SQLite::Statement u(*raw, std::string("UPDATE records SET ") + c.column + "=? WHERE id=?");
            u.bind(1, c.value);
            u.bind(2, static_cast<int64_t>(id));
            u.exec();
        }
        ASSERT_EQ(db().LoadData(), KVR_SUCCESS) << "one damaged row does not hide the others";
        ASSERT_TRUE(LocateId(id));
        EXPECT_EQ(db().Records().GetTitle(), QStringLiteral("(damaged record %1)").arg(id));
        // The damaged value must appear in none of the shown link, tags or hint.
        for (const QString& shown :
             {db().Records().GetUrl(), db().Records().GetTags(), db().Records().GetPasswordTip()})
            EXPECT_FALSE(shown.contains(QString::fromLatin1(c.value))) << shown.toStdString();
        ASSERT_TRUE(LocateId(second));
        EXPECT_EQ(db().Records().GetTitle(), QStringLiteral("Second"));
        EXPECT_EQ(db().Records().GetTags(), QStringLiteral("kept"));
        auto raw = Raw();
        SQLite::Statement u(*raw, std::string("UPDATE records SET ") + c.column + "=? WHERE id=?");
        u.bind(1, good);
        u.bind(2, static_cast<int64_t>(id));
        u.exec();
    }
    // A text of 1,000 bytes or more was stored in clear by older builds: it
    // is shown as it is, not called damaged.
    const std::string clear(1200, 'x');
    RawExec("UPDATE records SET url='" + clear + "' WHERE id=" + std::to_string(id));
    ASSERT_EQ(db().LoadData(), KVR_SUCCESS);
    ASSERT_TRUE(LocateId(id));
    EXPECT_EQ(db().Records().GetTitle(), QStringLiteral("Bank"));
    EXPECT_EQ(db().Records().GetUrl(), QString::fromStdString(clear));
}

// A configuration column that does not decode fails the open with KVR_LOCAL_DB_ERROR, a detail
// naming the configuration, and no connection left.
TEST_F(DamageTest, AConfigurationThatDoesNotDecodeFailsTheOpen) {
    db().CloseDb();
    RawExec("UPDATE config SET config='QUJDREVGR0hJSktMTU5PUA'");
    EXPECT_EQ(db().OpenDb(path, QString()), KVR_LOCAL_DB_ERROR);
    EXPECT_TRUE(db().LastDetail().contains(QStringLiteral("configuration"))) << db().LastDetail().toStdString();
    EXPECT_FALSE(dm->FDConnectionData.Connected());
}

// Four bad files are made from a fresh notebook; each open must fail with its code and a detail,
// leave the bytes unchanged and leave no journal file, and a good notebook opened and closed stays
// unchanged too.
TEST_F(StorageTest, AFailedOpenLeavesTheFileAsItWas) {
    const QString good = dir.filePath(QStringLiteral("good.kvdbx"));
    ASSERT_EQ(db().CreateDb(good), KVR_SUCCESS);
    // Copies the good file, then drops two indexes and the config synced column, the layout the
    // cases call older.
    auto older = [&](const QString& p) {
        QFile::copy(good, p);
        SQLite::Database(p.toStdString(), SQLite::OPEN_READWRITE)
            .exec("DROP INDEX backups_idx_rid; DROP INDEX records_idx_list; ALTER TABLE config DROP COLUMN synced;");
    };
    struct Case {
        const char* name;
        // std::function lets a plain lambda, capturing lambdas and older itself share one field.
        std::function<void(const QString&)> make;
        QString password;
        KvActionResult expected;
    } cases[] = {
        {"another program's file with a table config",
         [](const QString& p) {
             // A plain SQLite file whose config table has other columns.
             SQLite::Database(p.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE)
                 .exec("CREATE TABLE config(k,v); INSERT INTO config VALUES ('a','b');");
         },
         QString(), KVR_LOCAL_DB_ERROR},
        {"a notebook of a newer version, without the newer indexes",
         [&](const QString& p) {
             older(p);
             // Sets db_ver to 23 on the older-layout copy.
             SQLite::Database(p.toStdString(), SQLite::OPEN_READWRITE).exec("UPDATE config SET db_ver=23");
         },
         QString(), KVR_INVALID_DB_VERSION},
        {"an older notebook opened with a wrong password", older, QStringLiteral("wrong"), KVR_INVALID_PWD},
        {"an older notebook whose configuration is damaged",
         [&](const QString& p) {
             older(p);
             SQLite::Database(p.toStdString(), SQLite::OPEN_READWRITE).exec("UPDATE config SET config='AAAA'");
         },
         QString(), KVR_LOCAL_DB_ERROR},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own file, bad0 to bad3.
        const QString bad = dir.filePath(QStringLiteral("bad%1.kvdbx").arg(n++));
        c.make(bad);
        const QByteArray before = Bytes(bad);
        // A file that was never made would read as empty and make the byte comparison prove
        // nothing.
        ASSERT_FALSE(before.isEmpty());
        EXPECT_EQ(db().OpenDb(bad, c.password), c.expected);
        EXPECT_FALSE(db().LastDetail().isEmpty());
        EXPECT_EQ(Bytes(bad), before) << "the file was written to";
        // A leftover rollback journal would also mean a write was begun.
        EXPECT_FALSE(QFile::exists(bad + QStringLiteral("-journal")));
    }
    // A current notebook is not written to by opening it either.
    const QByteArray before = Bytes(good);
    ASSERT_EQ(db().OpenDb(good, QString()), KVR_SUCCESS);
    db().CloseDb();
    EXPECT_EQ(Bytes(good), before);
}

// After a save the record has two history copies; the first one's document is damaged, so it is
// listed as "(damaged copy id)", restoring it is refused with a detail naming the record, and the
// record's stored document stays unchanged.
TEST_F(DamageTest, ADamagedHistoryCopyIsListedAsSuchAndNotRestored) {
    ASSERT_TRUE(LocateId(id));
    ASSERT_EQ(db().FetchRecord(QString()), KVR_SUCCESS);
    record().SetValue(QStringLiteral("doc"), QStringLiteral("Bank\ncard 5678"));
    ASSERT_EQ(db().SaveRecord(), KVR_SUCCESS);
    // The lowest copy id is the first copy written.
    const qint64 first = RawInt("SELECT MIN(id) FROM record_backups");
    RawExec("UPDATE record_backups SET doc='QUJDREVGR0hJSktMTU5PUA' WHERE id=" + std::to_string(first));
    const std::string stored = RawText("SELECT doc FROM records");
    ASSERT_EQ(KvDbInner::Records(db()).GetBackups(), 2);
    EXPECT_EQ(backups().ValueAt(1, QStringLiteral("title")).toString(), QStringLiteral("(damaged copy %1)").arg(first));
    EXPECT_EQ(KvDbInner::Records(db()).RestoreFromBackups(2), KVR_LOCAL_DB_ERROR);
    EXPECT_TRUE(db().LastDetail().contains(QStringLiteral("record %1").arg(id))) << db().LastDetail().toStdString();
    EXPECT_EQ(RawText("SELECT doc FROM records"), stored);
}

// A damaged account in any record makes the binding fail before re-encoding, with a detail naming
// the record and the stored account, and leaves every stored column unchanged.
TEST_F(DamageTest, ANewRecordKeyIsRefusedRatherThanReencodeDamage) {
    RawExec("UPDATE records SET url_account='AAAA'");
    const std::string before = RawText("SELECT group_concat(title || url || doc || url_account) FROM records");
    EXPECT_EQ(db().OnOpenNotebook(QString(120, u't'), KvEncrypt::CreateClientRecordKeyMask(),
                                           QStringLiteral("Work"), QStringLiteral("uuid-1"), 8),
              KVR_LOCAL_DB_ERROR);
    EXPECT_TRUE(db().LastDetail().contains(QStringLiteral("record %1: the stored account").arg(id)))
        << db().LastDetail().toStdString();
    EXPECT_EQ(RawText("SELECT group_concat(title || url || doc || url_account) FROM records"), before);
}
