// The notebook file: what a new file holds, the upgrade of an older file,
// and every way an open can fail without leaving anything half-open.
#include <sys/stat.h>

#include <QFile>
#include <QFileInfo>

#include "storage/KvDataConfig.h"
#include "storage_fixture.h"

namespace {

// Opens with Truncate, so an existing file is emptied before the bytes are written. ASSERT_TRUE
// inside a void helper only returns from the helper and marks the test failed. The result of write
// is not checked.
void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// A file that cannot be opened reads as an empty QByteArray, the same as an empty file.
QByteArray ReadFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

TEST_F(StorageTest, NewNotebookHoldsOneConfigRowAndOpensWithTheEmptyPassword) {
    ASSERT_EQ(db().CreateDb(path), KVR_SUCCESS);
    EXPECT_FALSE(dm->FDConnectionData.Connected()) << "a new notebook is not left open";
    EXPECT_EQ(RawInt("SELECT COUNT(*) FROM config"), 1);
    EXPECT_EQ(RawInt("SELECT db_ver FROM config"), 22);
    EXPECT_EQ(RawInt("SELECT synced FROM config"), 0);
    // In SQLite, || yields NULL when either side is NULL, so the result "|" shows both columns
    // hold empty text rather than NULL.
    EXPECT_EQ(RawText("SELECT password_checksum || '|' || password_tip FROM config"), "|");
    // Summing the three counts lets one query show that records, record_backups and deletes are
    // all empty.
    EXPECT_EQ(RawInt("SELECT (SELECT COUNT(*) FROM records) + (SELECT COUNT(*) FROM record_backups) + "
                     "(SELECT COUNT(*) FROM deletes)"),
              0);
    EXPECT_EQ(RawText("PRAGMA integrity_check"), "ok");
    // The IN list names five indexes, so a count of 5 means every one of them exists.
    EXPECT_EQ(RawInt("SELECT COUNT(*) FROM sqlite_master WHERE type='index' AND name IN "
                     "('backups_idx_id','records_idx_sid','backups_idx_rid','records_idx_list',"
                     "'records_idx_unsynced')"),
              5);
    // The stored document is the initial one, readable with the empty password.
    const QString stored = QString::fromStdString(RawText("SELECT config FROM config"));
    // The stored config is passed through EncodeRecordContent with the key derived from the empty
    // password. The result must be the readable JSON document, so with these flags the call gives
    // back plain text.
    const QString text = KvEncrypt::EncodeRecordContent(stored, TKvDataConfig::GetConfigKey(QString()), false, true);
    // Only the start of the document is checked, so fields after notebook_id can change without
    // breaking this test.
    EXPECT_TRUE(text.startsWith(QStringLiteral("{\"synced_at\":0,\"synced\":0,\"user_id\":0,\"notebook_id\":0,")))
        << text.toStdString();

    // A null QString is the empty password that the new notebook was written with.
    ASSERT_EQ(db().OpenDb(path, QString()), KVR_SUCCESS);
    EXPECT_TRUE(cfg().AsBool(QStringLiteral("db_opened")));
    EXPECT_EQ(cfg().AsInt(QStringLiteral("db_ver")), 22);
    EXPECT_EQ(cfg().AsString(QStringLiteral("db_name")), QStringLiteral("notes"));
    EXPECT_EQ(cfg().AsString(QStringLiteral("records_number_str")), QStringLiteral("(0)"));
    EXPECT_EQ(cfg().AsString(QStringLiteral("db_password_checksum")), QString());
    EXPECT_FALSE(db().Config().IsEncrypted());
    EXPECT_EQ(headers().RecordCount(), 0);
}

TEST_F(StorageTest, CreatingOverAnExistingFileWritesNothing) {
    WriteFile(path, "keep me");
    // The file already exists, so CreateDb returns KVR_FILE_EXITED, and the next line shows it
    // leaves the bytes untouched.
    EXPECT_EQ(db().CreateDb(path), KVR_FILE_EXITED);
    EXPECT_EQ(ReadFile(path), QByteArray("keep me"));
}

// Each case first reopens the good notebook, so every failing open has a connection it must close.
TEST_F(StorageTest, OpenFailuresLeaveNothingOpen) {
    // A good notebook is open first: every failure must close it.
    const QString good = dir.filePath(QStringLiteral("good.kvdbx"));
    ASSERT_EQ(db().CreateDb(good), KVR_SUCCESS);

    // make builds the bad file at the path it is given. expected is the code that OpenDb must
    // return for that file.
    struct Case {
        const char* name;
        std::function<void(const QString&)> make;
        KvActionResult expected;
    } cases[] = {
        {"missing path", [](const QString&) {}, KVR_DB_LOCKED},
        {"text file", [](const QString& p) { WriteFile(p, "just some notes\nnothing else\n"); },
         KVR_INVALID_DB_VERSION},
        {"empty file", [](const QString& p) { WriteFile(p, ""); }, KVR_INVALID_DB_VERSION},
        {"short file", [](const QString& p) { WriteFile(p, QByteArray("SQLite fo")); }, KVR_INVALID_DB_VERSION},
        {"header then garbage",
         [](const QString& p) { WriteFile(p, QByteArray("SQLite format 3", 16) + QByteArray(8192, '\xA5')); },
         KVR_LOCAL_DB_ERROR},
        {"notebook with its pages after the first wiped",
         [&](const QString& p) {
             // The copy result is not checked. ReadFile and the replace below then work on
             // whatever the copy produced.
             QFile::copy(good, p);
             QByteArray bytes = ReadFile(p);
             // The first 4096 bytes are kept and every later byte becomes 0xFF. The length stays
             // the same.
             bytes.replace(4096, bytes.size() - 4096, QByteArray(bytes.size() - 4096, '\xFF'));
             WriteFile(p, bytes);
         },
         KVR_LOCAL_DB_ERROR},
        {"SQLite file that is no notebook",
         [](const QString& p) {
             // The Database is a temporary, so it is destroyed at the end of the statement and the
             // file is complete before OpenDb reads it.
             SQLite::Database(p.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE)
                 .exec("CREATE TABLE t (x); INSERT INTO t VALUES (1);");
         },
         KVR_LOCAL_DB_ERROR},
        {"configuration readable, records not",
         [&](const QString& p) {
             QFile::copy(good, p);
             // The config table is left as created. Only records is replaced, by a table with
             // other columns.
             SQLite::Database(p.toStdString(), SQLite::OPEN_READWRITE)
                 .exec("DROP TABLE records; CREATE TABLE records (id INTEGER PRIMARY KEY, note TEXT);");
         },
         KVR_LOCAL_DB_ERROR},
        {"version 21",
         [&](const QString& p) {
             QFile::copy(good, p);
             // 21 is one below the db_ver of 22 that a new notebook gets.
             SQLite::Database(p.toStdString(), SQLite::OPEN_READWRITE).exec("UPDATE config SET db_ver=21");
         },
         KVR_INVALID_DB_VERSION},
    };
    // n gives each case its own bad%1 file, so no case opens a file left behind by another.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(db().OpenDb(good, QString()), KVR_SUCCESS);
        // The count is taken while the good notebook is open, and it must not change after the
        // failed open.
        const int listed = headers().RecordCount();
        const QString bad = dir.filePath(QStringLiteral("bad%1.kvdbx").arg(n++));
        c.make(bad);
        EXPECT_EQ(db().OpenDb(bad, QString()), c.expected);
        // Whatever was open before, the failed open must leave no connection and db_opened false.
        EXPECT_FALSE(dm->FDConnectionData.Connected());
        EXPECT_FALSE(cfg().AsBool(QStringLiteral("db_opened")));
        EXPECT_EQ(headers().RecordCount(), listed);
        // Nothing can be written anywhere now.
        db().NewRecord();
        record().SetValue(QStringLiteral("doc"), QStringLiteral("lost?"));
        bool isNew = false;
        // Save must fail because no notebook is open. isNew is only the output argument it
        // requires.
        EXPECT_FALSE(KvDbInner::Records(db()).Save(isNew));
    }
}

TEST_F(StorageTest, OpeningAnOlderFileAddsTheSyncedColumnAndIndexesOnce) {
    ASSERT_EQ(db().CreateDb(path), KVR_SUCCESS);
    // Removes three indexes and the synced column, so the file has the layout of an older file.
    RawExec("DROP INDEX backups_idx_rid; DROP INDEX records_idx_list; DROP INDEX records_idx_unsynced;"
            "ALTER TABLE config DROP COLUMN synced;");
    ASSERT_EQ(RawInt("SELECT COUNT(*) FROM pragma_table_info('config') WHERE name='synced'"), 0);
    ASSERT_EQ(db().OpenDb(path, QString()), KVR_SUCCESS);
    EXPECT_EQ(RawInt("SELECT synced FROM config"), 0);
    EXPECT_EQ(RawInt("SELECT COUNT(*) FROM sqlite_master WHERE name IN "
                     "('backups_idx_rid','records_idx_list','records_idx_unsynced')"),
              3);
    // Closing and reopening runs the open-time upgrade a second time. The column count of 1 and a
    // passing integrity check show it added nothing twice.
    db().CloseDb();
    ASSERT_EQ(db().OpenDb(path, QString()), KVR_SUCCESS);
    EXPECT_EQ(RawInt("SELECT COUNT(*) FROM pragma_table_info('config') WHERE name='synced'"), 1);
    EXPECT_EQ(RawText("PRAGMA integrity_check"), "ok");
}

TEST_F(StorageTest, CreatingRefusesWhatItCannotMakeAndMakesTheFilePrivate) {
    struct Case {
        const char* name;
        QString path;
        KvActionResult expected;
        QString inDetail;
    } cases[] = {
        {"empty path", QString(), KVR_INVALID_PATH, QStringLiteral("no file name")},
        {"missing folder", dir.filePath(QStringLiteral("no/such/x.kvdbx")), KVR_INVALID_PATH,
         dir.filePath(QStringLiteral("no/such"))},
        {"a folder", dir.path(), KVR_FILE_EXITED, dir.path()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(db().CreateDb(c.path), c.expected);
        // inDetail is a part that LastDetail must contain, for example the missing folder path. It
        // is not the whole message.
        EXPECT_TRUE(db().LastDetail().contains(c.inDetail)) << db().LastDetail().toStdString();
    }
    // The missing-folder case must not create any of the folders in its path.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("no"))));

    // Three masks: 022, none at all, and 0277, which also removes the owner's write bit. All three
    // must give mode 0600, so the mode of a new file does not follow the umask.
    for (mode_t mask : {mode_t{022}, mode_t{0}, mode_t{0277}}) {
        SCOPED_TRACE(mask);
        // arg prints the mask in decimal: 022 octal gives umask18.kvdbx and 0277 gives
        // umask191.kvdbx.
        const QString p = dir.filePath(QStringLiteral("umask%1.kvdbx").arg(mask));
        // The old umask is restored before any ASSERT can return, so a failure cannot leave the
        // process with the test mask.
        const mode_t old = ::umask(mask);
        const KvActionResult r = db().CreateDb(p);
        ::umask(old);
        ASSERT_EQ(r, KVR_SUCCESS);
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(p).constData(), &st), 0);
        // Masking with 07777 drops the file type bits and keeps the permission bits plus setuid,
        // setgid and sticky, which must all be clear.
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        EXPECT_EQ(db().OpenDb(p, QString()), KVR_SUCCESS);
    }
}
