// The configuration document, the master password and the sign-in state,
// on real notebook files; write failures are simulated with an SQLite
// trigger that refuses the write, so the real engine reports them.
#include <QRegularExpression>

#include "storage/KvDataConfig.h"
#include "storage_fixture.h"

namespace {

// Trigger that aborts every UPDATE of the config table, so the SQLite engine itself returns the
// error to the code under test; it is installed with RawExec and stays until a DROP TRIGGER.
const std::string kFailConfig =
    "CREATE TRIGGER fail_config BEFORE UPDATE ON config BEGIN SELECT RAISE(ABORT, 'simulated write failure'); END;";
// Same refusal for the records table; AFailedReencodingChangesNothing installs one trigger at a
// time to fail either the record half or the configuration half of a re-encoding.
const std::string kFailRecords =
    "CREATE TRIGGER fail_records BEFORE UPDATE ON records BEGIN SELECT RAISE(ABORT, 'simulated write failure'); END;";

}  // namespace

// Fixture that reads and writes the stored configuration document directly, without the facade,
// plus a close-and-open helper that checks the open's result.
class ConfigTest : public StorageTest {
protected:
    // Reads the raw config column and runs it through EncodeRecordContent with the key derived
    // from the password and the third argument false, giving the document text that the tests
    // search for JSON keys.
    QString StoredDocument(const QString& password) {
        const QString stored = QString::fromStdString(RawText("SELECT config FROM config"));
        return KvEncrypt::EncodeRecordContent(stored, TKvDataConfig::GetConfigKey(password), false, true);
    }
    // Counterpart of StoredDocument: encodes text under the password's config key with the third
    // argument true and overwrites the config column, so the next Reopen reads it.
    void StoreDocument(const QString& text, const QString& password) {
        const QString stored = KvEncrypt::EncodeRecordContent(text, TKvDataConfig::GetConfigKey(password), true, true);
        auto raw = Raw();
        SQLite::Statement u(*raw, "UPDATE config SET config=?");
        u.bind(1, stored.toStdString());
        u.exec();
    }
    // The result is checked with EXPECT_EQ, not ASSERT, so a wrong open result is reported and the
    // test goes on; with no second argument the open must succeed.
    void Reopen(const QString& password, KvActionResult expected = KVR_SUCCESS) {
        db().CloseDb();
        EXPECT_EQ(db().OpenDb(path, password), expected);
    }
};

// Walks the whole master password life: set from none, wrong passwords refused, a same-password
// change that writes nothing, a real change, then removal, with the record checked after the
// password is set and after it is removed.
TEST_F(ConfigTest, MasterPasswordSetWrongChangeRemove) {
    CreateAndOpen();
    const qint64 id = AddRecord(QStringLiteral("Bank card\n1234"));
    // While the notebook has no master password, a non-empty password is refused; Reopen with the
    // empty password then restores an open notebook.
    EXPECT_EQ(db().OpenDb(path, QStringLiteral("pw")), KVR_INVALID_PWD) << "no master password yet";
    Reopen(QString());

    // Setting a password starts from the empty old password.
    ASSERT_EQ(db().ChangeMasterPassword(QString(), QStringLiteral("pw")), KVR_SUCCESS);
    EXPECT_TRUE(db().Config().IsEncrypted());
    // The checksum is stored as text of exactly 22 characters once a password is set.
    EXPECT_EQ(QString::fromStdString(RawText("SELECT password_checksum FROM config")).size(), 22);
    // From now on the empty password no longer opens the notebook.
    Reopen(QString(), KVR_INVALID_PWD);
    Reopen(QStringLiteral("wrong"), KVR_INVALID_PWD);
    // A refused open leaves the db_opened flag false.
    EXPECT_FALSE(cfg().AsBool(QStringLiteral("db_opened")));
    Reopen(QStringLiteral("pw"));
    EXPECT_TRUE(db().Config().IsEncrypted());
    // The record added before the password was set is still found and its title decoded under the
    // new key.
    ASSERT_TRUE(LocateId(id));
    EXPECT_EQ(db().Records().GetTitle(), QStringLiteral("Bank card"));

    // Concatenating both columns lets one comparison cover the document and the checksum together.
    const std::string before = RawText("SELECT config || password_checksum FROM config");
    // A wrong old password is refused before anything changes.
    EXPECT_EQ(db().ChangeMasterPassword(QStringLiteral("bad"), QStringLiteral("pw2")), KVR_INVALID_PWD);
    // Old and new equal: success is reported, yet nothing is rewritten, as the next check proves.
    EXPECT_EQ(db().ChangeMasterPassword(QStringLiteral("pw"), QStringLiteral("pw")), KVR_SUCCESS);
    EXPECT_EQ(RawText("SELECT config || password_checksum FROM config"), before) << "nothing written";

    ASSERT_EQ(db().ChangeMasterPassword(QStringLiteral("pw"), QStringLiteral("pw2")), KVR_SUCCESS);
    // After the change the old password is refused.
    Reopen(QStringLiteral("pw"), KVR_INVALID_PWD);
    Reopen(QStringLiteral("pw2"));
    // An empty new password removes the master password; the checksum column becomes an empty
    // string.
    ASSERT_EQ(db().ChangeMasterPassword(QStringLiteral("pw2"), QString()), KVR_SUCCESS);
    EXPECT_FALSE(db().Config().IsEncrypted());
    EXPECT_EQ(RawText("SELECT password_checksum FROM config"), "");
    Reopen(QString());
    ASSERT_TRUE(LocateId(id));
    // FetchRecord with an empty record password decodes the document, whose first line is the
    // title.
    ASSERT_EQ(db().FetchRecord(QString()), KVR_SUCCESS);
    EXPECT_EQ(record().AsString(QStringLiteral("doc")), QStringLiteral("Bank card\n1234"));
}

// A configuration write that fails reports KVR_LOCAL_DB_ERROR and leaves the notebook unencrypted
// and the in-memory checksum empty.
TEST_F(ConfigTest, AFailedPasswordWriteKeepsTheOldPassword) {
    CreateAndOpen();
    RawExec(kFailConfig);
    EXPECT_EQ(db().ChangeMasterPassword(QString(), QStringLiteral("pw")), KVR_LOCAL_DB_ERROR);
    EXPECT_FALSE(db().Config().IsEncrypted());
    EXPECT_EQ(cfg().AsString(QStringLiteral("db_password_checksum")), QString());
    // Removing the trigger lets the following save succeed.
    RawExec("DROP TRIGGER fail_config");
    // The key in memory is still the old one: a later save writes a document
    // that the old (empty) password opens.
    db().Logout();
    // The empty password still opens the file after the save.
    Reopen(QString());
    // The password that failed to be set does not open it.
    Reopen(QStringLiteral("pw"), KVR_INVALID_PWD);
}

// Older documents with the key spelled "checksum" open and are rewritten with "block_checksum" on
// the next save; documents that are not JSON objects, or whose marker is missing or wrong, refuse
// the open with KVR_INVALID_DB_VERSION and leave no connection.
TEST_F(ConfigTest, DocumentsOfOlderBuildsAndBrokenDocuments) {
    CreateAndOpen();
    // The notebook has no master password, so the config key comes from the empty password.
    const QString current = StoredDocument(QString());
    ASSERT_TRUE(current.contains(QStringLiteral("\"block_checksum\":")));

    QString older = current;
    // Only the key name changes; its value stays, so the document is still valid JSON.
    older.replace(QStringLiteral("\"block_checksum\":"), QStringLiteral("\"checksum\":"));
    StoreDocument(older, QString());
    Reopen(QString());
    db().Logout();  // any save
    // After the save only the current key name is stored.
    EXPECT_TRUE(StoredDocument(QString()).contains(QStringLiteral("\"block_checksum\":")));
    // The leading quote in the search text keeps it from matching the tail of "block_checksum".
    EXPECT_FALSE(StoredDocument(QString()).contains(QStringLiteral("\"checksum\":")));

    // Each case is stored under a valid encoding, so only its content makes the open fail; the
    // wrong-marker case keeps valid JSON and replaces only the marker's value.
    struct Case {
        const char* name;
        QString text;
    } broken[] = {
        {"not JSON", QStringLiteral("this is not json")},
        {"JSON array", QStringLiteral("[1,2]")},
        {"wrong marker", QString(current).replace(QRegularExpression(QStringLiteral("\"block_checksum\":\"[^\"]*\"")),
                                                  QStringLiteral("\"block_checksum\":\"xxxxxxxxxxxx\""))},
        {"no marker", QStringLiteral("{\"kvsession\":\"x\"}")},
    };
    for (const Case& c : broken) {
        // SCOPED_TRACE tags every failure inside the loop with the case name.
        SCOPED_TRACE(c.name);
        // StoreDocument writes through the raw connection, so it works even after the previous
        // case's open failed.
        StoreDocument(c.text, QString());
        Reopen(QString(), KVR_INVALID_DB_VERSION);
        // A refused open leaves no connection behind.
        EXPECT_FALSE(dm->FDConnectionData.Connected());
    }
}

// A token of 100 characters counts as signed out even with a notebook id; 101 characters signs in,
// and among these cases only the positive id 1 also selects a notebook, while 0 and -1 do not.
TEST_F(ConfigTest, SignInStates) {
    CreateAndOpen();
    struct Case {
        int tokenLength;
        int notebookId;
        KvServerLoginState state;
    } cases[] = {{0, 0, KvServerUnLogin},
                 {100, 3, KvServerUnLogin},
                 {101, 0, KvServerLogined},
                 {101, -1, KvServerLogined},
                 {101, 1, KvServerLoginedAndSelectedNotebook}};
    for (const Case& c : cases) {
        // QString(n, u't') builds a token of n 't' characters, so only its length varies.
        cfg().SetValue(QStringLiteral("kvtoken"), QString(c.tokenLength, u't'));
        cfg().SetValue(QStringLiteral("notebook_id"), c.notebookId);
        EXPECT_EQ(db().GetServerLoginState(), c.state) << c.tokenLength << "/" << c.notebookId;
    }
}

// After user 5 signs in, a sign-in by user 7 returns KVR_PROCESS_MESSAGE with a message of id,
// name and token joined by commas, and leaves the user, the token and the stored document as they
// were.
TEST_F(ConfigTest, LoginOfAnotherUserChangesNothing) {
    CreateAndOpen();
    QString message;
    EXPECT_EQ(db().Login(5, QStringLiteral("tok5"), QStringLiteral("Bo"), message), KVR_SELECT_NOTEBOOK);
    // Snapshot taken after the first sign-in, so only the second one is under test.
    const std::string stored = RawText("SELECT config FROM config");
    EXPECT_EQ(db().Login(7, QStringLiteral("tok7"), QStringLiteral("Ann"), message), KVR_PROCESS_MESSAGE);
    EXPECT_EQ(message, QStringLiteral("7,Ann,tok7"));
    EXPECT_EQ(cfg().AsInt(QStringLiteral("user_id")), 5);
    EXPECT_EQ(db().Config().GetKvToken(), QStringLiteral("tok5"));
    EXPECT_EQ(RawText("SELECT config FROM config"), stored);
}

// RemoveLoginInfo(false) keeps the user id and token but clears every sign of syncing: record sid
// and synced, the deletes table and the config synced flag.
TEST_F(ConfigTest, RemoveLoginInfoForgetsTheServiceNotebook) {
    CreateAndOpen();
    AddRecord(QStringLiteral("one"));
    // Marks everything as synced with the service so the test can see each mark cleared.
    RawExec("UPDATE records SET sid=42, synced=1; INSERT INTO deletes (sid) VALUES (9); UPDATE config SET synced=1;");
    QString message;
    db().Login(5, QStringLiteral("tok"), QStringLiteral("Bo"), message);
    db().RemoveLoginInfo(false);
    EXPECT_EQ(cfg().AsInt(QStringLiteral("user_id")), 5);
    EXPECT_EQ(db().Config().GetKvToken(), QStringLiteral("tok"));
    EXPECT_EQ(RawInt("SELECT COUNT(*) FROM records WHERE sid<>0 OR synced<>0"), 0);
    EXPECT_EQ(RawInt("SELECT COUNT(*) FROM deletes"), 0);
    EXPECT_EQ(RawInt("SELECT synced FROM config"), 0);
}

// Fixture with two records: a plain one with link, account, account password and tag "work", saved
// twice so it has history copies, and one locked with record password "rp" and hint "hint".
class BindNotebookTest : public ConfigTest {
protected:
    void SetUp() override {
        ConfigTest::SetUp();
        CreateAndOpen();
        plain = AddRecord(QStringLiteral("Plain note\nbody"), QStringLiteral("https://example.org"),
                          QStringLiteral("me"), QStringLiteral("secret"));
        ASSERT_TRUE(LocateId(plain));
        ASSERT_TRUE(KvDbInner::Records(db()).AddTag(QStringLiteral("work")));
        locked = AddRecord(QStringLiteral("Locked note\nhidden"));
        ASSERT_TRUE(LocateId(locked));
        // Records(db) acts on the record last located, here the locked one.
        ASSERT_EQ(KvDbInner::Records(db()).UpdateRecordPassword(QString(), QStringLiteral("rp"), QStringLiteral("hint")),
                  KVR_SUCCESS);
        // a second save gives the records history copies under the old key
        ASSERT_TRUE(LocateId(plain));
        ASSERT_EQ(db().FetchRecord(QString()), KVR_SUCCESS);
        record().SetValue(QStringLiteral("doc"), QStringLiteral("Plain note\nbody v2"));
        // This save leaves the plain record with the two history copies that ExpectReadable
        // counts.
        db().SaveRecord();
    }
    // Joins every stored text column of records and record_backups into one string, with an empty
    // string in place of tags for the copies, so a re-encoding of any row changes the result.
    std::string Dump() {
        return RawText(
            "SELECT group_concat(title||url||tags||password_tip||url_account||url_password||doc, '|') "
            "FROM (SELECT title,url,tags,password_tip,url_account,url_password,doc FROM records "
            "UNION ALL SELECT title,url,'',password_tip,url_account,url_password,doc FROM record_backups)");
    }
    // Checks that every field of both records, both history copies and the locked record's
    // password check still decode under the current key.
    void ExpectReadable() {
        ASSERT_TRUE(LocateId(plain));
        EXPECT_EQ(db().Records().GetTitle(), QStringLiteral("Plain note"));
        EXPECT_EQ(db().Records().GetUrl(), QStringLiteral("https://example.org"));
        EXPECT_EQ(db().Records().GetTags(), QStringLiteral("work"));
        ASSERT_EQ(db().FetchRecord(QString()), KVR_SUCCESS);
        EXPECT_EQ(record().AsString(QStringLiteral("doc")), QStringLiteral("Plain note\nbody v2"));
        EXPECT_EQ(record().AsString(QStringLiteral("url_password")), QStringLiteral("secret"));
        EXPECT_EQ(KvDbInner::Records(db()).GetBackups(), 2);
        EXPECT_EQ(backups().AsString(QStringLiteral("title")), QStringLiteral("Plain note"));
        ASSERT_TRUE(LocateId(locked));
        EXPECT_EQ(db().Records().GetPasswordTip(), QStringLiteral("hint"));
        // A wrong record password is still refused.
        EXPECT_EQ(db().FetchRecord(QStringLiteral("nope")), KVR_INVALID_PWD);
        ASSERT_EQ(db().FetchRecord(QStringLiteral("rp")), KVR_SUCCESS);
        EXPECT_EQ(record().AsString(QStringLiteral("doc")), QStringLiteral("Locked note\nhidden"));
    }
    qint64 plain = 0, locked = 0;
};

// Binding to a service notebook with a fresh mask re-encodes every stored text and keeps the mask
// as kvsession across a reopen; the same call again writes nothing, and a different notebook is
// refused without a write.
TEST_F(BindNotebookTest, ANewRecordKeyReencodesEverything) {
    // A fresh mask, unlike the notebook's own, forces the re-encoding.
    const QString mask = KvEncrypt::CreateClientRecordKeyMask();
    const std::string before = Dump();
    // A 120-character token is above the 100-character limit seen in SignInStates, and id 8 is
    // positive, so the state becomes signed in with a notebook.
    ASSERT_EQ(
        db().OnOpenNotebook(QString(120, u't'), mask, QStringLiteral("Work"), QStringLiteral("uuid-1"), 8),
        KVR_SUCCESS);
    EXPECT_NE(Dump(), before);
    Reopen(QString());
    EXPECT_EQ(cfg().AsString(QStringLiteral("kvsession")), mask);
    EXPECT_EQ(db().GetServerLoginState(), KvServerLoginedAndSelectedNotebook);
    ExpectReadable();

    // The same notebook and mask again: nothing is re-encoded.
    const std::string bound = Dump();
    ASSERT_EQ(
        db().OnOpenNotebook(QString(120, u't'), mask, QStringLiteral("Work"), QStringLiteral("uuid-1"), 8),
        KVR_SUCCESS);
    // The second identical call leaves every stored text unchanged.
    EXPECT_EQ(Dump(), bound);
    // Another service notebook is refused.
    EXPECT_EQ(db().OnOpenNotebook(QString(120, u't'), KvEncrypt::CreateClientRecordKeyMask(),
                                           QStringLiteral("Other"), QStringLiteral("uuid-2"), 9),
              KVR_PROCESS_MESSAGE);
    // The refused notebook, with a different uuid and id 9, wrote nothing either.
    EXPECT_EQ(Dump(), bound);
}

// A service notebook that no client synced yet has no key mask, and a
// damaged answer may carry one that yields no record key: either way the
// notebook is bound but keeps its own mask and record key (taking it would
// store every record under an empty key, in clear).
TEST_F(BindNotebookTest, AnUnusableServiceMaskKeepsTheNotebooksOwn) {
    // The notebook's own mask, captured before any binding, is what every case must keep.
    const QString own = cfg().AsString(QStringLiteral("kvsession"));
    const std::string records = Dump();
    // Cases: no mask, text that is no mask, the own mask cut to 20 characters, and the own mask
    // with one extra character.
    for (const QString& mask : {QString(), QStringLiteral("not a mask"), own.left(20), own + u'x'}) {
        SCOPED_TRACE(mask.toStdString());
        ASSERT_EQ(db().OnOpenNotebook(QString(120, u't'), mask, QStringLiteral("Work"),
                                               QStringLiteral("uuid-1"), 8),
                  KVR_SUCCESS);
        EXPECT_EQ(cfg().AsString(QStringLiteral("kvsession")), own);
        // The notebook id is still recorded, so the binding happens even though the mask is not
        // taken.
        EXPECT_EQ(cfg().AsInt(QStringLiteral("notebook_id")), 8);
        EXPECT_EQ(Dump(), records) << "nothing re-encoded";
        // Reopening in each case checks the file, not only memory.
        Reopen(QString());
        EXPECT_EQ(cfg().AsString(QStringLiteral("kvsession")), own);
        EXPECT_EQ(db().GetServerLoginState(), KvServerLoginedAndSelectedNotebook);
        ExpectReadable();
    }
}

// With either half of the re-encoding made to fail, the call reports KVR_LOCAL_DB_ERROR and leaves
// records, document, mask and notebook id as they were, in memory and in the file.
TEST_F(BindNotebookTest, AFailedReencodingChangesNothing) {
    const std::string before = Dump();
    const std::string config = RawText("SELECT config FROM config");
    const QString session = cfg().AsString(QStringLiteral("kvsession"));
    for (const std::string& trigger : {kFailRecords, kFailConfig}) {
        SCOPED_TRACE(trigger);
        RawExec(trigger);
        EXPECT_EQ(db().OnOpenNotebook(QString(120, u't'), KvEncrypt::CreateClientRecordKeyMask(),
                                               QStringLiteral("Work"), QStringLiteral("uuid-1"), 8),
                  KVR_LOCAL_DB_ERROR);
        // IF EXISTS lets one statement drop whichever trigger this case installed.
        RawExec("DROP TRIGGER IF EXISTS fail_records; DROP TRIGGER IF EXISTS fail_config;");
        EXPECT_EQ(Dump(), before);
        EXPECT_EQ(RawText("SELECT config FROM config"), config);
        EXPECT_EQ(cfg().AsString(QStringLiteral("kvsession")), session);
        // Notebook id 0 shows the binding was not recorded.
        EXPECT_EQ(cfg().AsInt(QStringLiteral("notebook_id")), 0);
        ExpectReadable();  // still under the old key, in memory and in the file
    }
    // The final reopen proves the file itself still holds the old key's texts.
    Reopen(QString());
    ExpectReadable();
}
