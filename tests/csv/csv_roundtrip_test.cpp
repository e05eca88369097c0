// Export and import through the facade on real notebook files: the exact
// file a notebook becomes, the round trip into an empty notebook, locked
// records moving to a notebook with another record key, and exports that
// fail without touching an earlier file.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <csignal>

#include "csv_notebook.h"
#include "storage/KvDataMigration.h"

namespace {

const QByteArray kColumns = "created time,title,url,favorited,mask,tip,login,password,content,tags\r\n";

class CsvRoundTrip : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(KvEncrypt::Load()); }
    QString Path(const QString& name) const { return _dir.filePath(name); }
    QTemporaryDir _dir;
};

CsvRec Note(qint64 created, const QString& doc) {
    CsvRec r;
    r.created = created;
    r.doc = doc;
    r.title = KvEncrypt::GetTitleFromDoc(doc);
    return r;
}

TEST_F(CsvRoundTrip, EmptyNotebookWritesHeaderAndColumnLineOnly) {
    CsvNotebook book(Path("empty.kvdbx"));
    int count = -1;
    EXPECT_EQ(book.Db().ExportCsv(Path("empty.csv"), count), KVR_SUCCESS);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(ReadFile(Path("empty.csv")), "kivero,version:22, 0 items\r\n" + kColumns);
}

// The dialect itself: every field quoted, quotes doubled, a space after a
// trailing backslash (not in the password), the mask as stored, line breaks
// inside a field kept, CR LF after every record, no byte-order mark.
TEST_F(CsvRoundTrip, ExportWritesTheDialectExactly) {
    CsvNotebook book(Path("one.kvdbx"));
    CsvRec r;
    r.created = 1700000000;
    r.title = QStringLiteral("Say \"hi\" \\");
    r.url = QStringLiteral("https://example.org/a,b");
    r.favorited = 1;
    r.tip = QStringLiteral("笔记");
    r.account = QStringLiteral("me\\");
    r.password = QStringLiteral("p\"w\\");
    r.doc = QStringLiteral("line \"q\"\r\n\"start\", x\\");
    r.tags = QStringLiteral("a,b");
    book.Insert(r);

    int count = 0;
    ASSERT_EQ(book.Db().ExportCsv(Path("one.csv"), count), KVR_SUCCESS);
    EXPECT_EQ(count, 1);
    const QByteArray expected = "kivero,version:22, 1 items\r\n" + kColumns +
                                QStringLiteral(
                                    "\"1700000000\",\"Say \"\"hi\"\" \\ \",\"https://example.org/a,b\","
                                    "\"1\",\"\",\"笔记\",\"me\\ \",\"p\"\"w\\\",\"line \"\"q\"\"\r\n"
                                    "\"\"start\"\", x\\ \",\"a,b\"\r\n")
                                    .toUtf8();
    EXPECT_EQ(ReadFile(Path("one.csv")), expected);
}

TEST_F(CsvRoundTrip, NotebookComesBackWhole) {
    CsvNotebook source(Path("source.kvdbx"));
    std::vector<CsvRec> records;
    records.push_back(Note(1600000000, QStringLiteral("Shopping list\n- milk\n- bread")));
    // The derived title ends in a backslash.
    records.push_back(Note(1600000100, QStringLiteral("C:\\Users\\me\\")));
    {
        CsvRec r = Note(1600000200, QStringLiteral("Bank login"));
        r.url = QStringLiteral("https://bank.example.com/login?a=1&b=2");
        r.account = QStringLiteral("jane.doe@example.com");
        r.password = QStringLiteral("pa\"ss\"word\\");
        r.favorited = 1;
        r.tags = QStringLiteral("money,work");
        r.tip = QStringLiteral("the usual one");
        records.push_back(r);
    }
    // Quotes at the end of one line and at the start of the next.
    records.push_back(Note(1600000300, QStringLiteral("He said \"yes\"\n\"no\" she said \"\"\n\"")));
    // Commas and CR LF inside the document.
    records.push_back(Note(1600000400, QStringLiteral("a,b,c\r\nd,\"e\",f\r\n,\r\n\r\nlast, line")));
    {
        // Chinese and emoji where the limits count UTF-16 code units: the
        // hint is 63 units but 189 bytes, the tags 255 units but 765 bytes,
        // the account 62 units of emoji.
        CsvRec r = Note(1600000500, QStringLiteral("中文笔记 😀\n第二行 🎉 内容"));
        r.tip = QString(63, QChar(0x63D0));
        r.tags = QString(255, QChar(0x6807));
        r.account = QStringLiteral("😀").repeated(31);
        r.password = QStringLiteral("密码🔑");
        r.url = QStringLiteral("https://例子.测试/路径");
        records.push_back(r);
    }
    records.push_back(Note(0, QStringLiteral("created at zero, a plain note")));
    {
        // Every field at a length the store keeps, well past what a cut
        // would leave, and a document whose blanks at both ends matter.
        QString doc = QStringLiteral("    indented code\n\tand a tab\n");
        while (doc.size() < 120000) doc += QStringLiteral("line %1 of a long document\n").arg(doc.size());
        CsvRec r = Note(1600000600, doc + QStringLiteral("  \n\n"));
        r.url = QStringLiteral("https://example.com/") + QString(979, 'p');
        r.tip = QString(333, QChar(0x63D0));
        r.account = QString(200, 'a') + QStringLiteral("😀");
        r.password = QStringLiteral("🔑").repeated(50) + QStringLiteral(" \\");
        QStringList tags;
        for (int i = 0; i < 250; ++i) tags << QString::number(i);
        r.tags = tags.join(QLatin1Char(','));
        records.push_back(r);
    }
    for (const CsvRec& r : records) source.Insert(r);

    int exported = 0;
    ASSERT_EQ(source.Db().ExportCsv(Path("notebook.csv"), exported), KVR_SUCCESS);
    EXPECT_EQ(exported, static_cast<int>(records.size()));
    const QByteArray file = ReadFile(Path("notebook.csv"));
    EXPECT_TRUE(file.startsWith("kivero,version:22, 8 items\r\n" + kColumns));
    EXPECT_TRUE(file.endsWith("\r\n"));
    // A new file holds passwords in clear: it is the owner's alone.
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                                            QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    EXPECT_FALSE(QFileInfo(Path("notebook.csv")).permissions() & others);

    CsvNotebook target(Path("target.kvdbx"));
    target.Module().FDMemTableConfig->SetValue("synced", 1);
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    int imported = 0;
    ASSERT_EQ(target.Db().ImportCsv(Path("notebook.csv"), imported), KVR_SUCCESS);
    EXPECT_EQ(imported, static_cast<int>(records.size()));
    // The facade reloaded the list and marked the notebook for sync.
    EXPECT_EQ(target.Module().FDMemTableHeaders->RecordCount(), imported);
    EXPECT_EQ(target.Module().FDMemTableConfig->AsInt("synced"), 0);
    EXPECT_EQ(target.ConfigSynced(), 0);

    const std::vector<CsvRec> back = target.Read();
    ASSERT_EQ(back.size(), records.size());
    for (size_t i = 0; i < records.size(); ++i) {
        SCOPED_TRACE(i);
        const CsvRec& want = records[i];
        const CsvRec& got = back[i];
        EXPECT_EQ(got.created, want.created);
        EXPECT_EQ(got.title, want.title);
        EXPECT_EQ(got.url, want.url);
        EXPECT_EQ(got.favorited, want.favorited);
        EXPECT_EQ(got.tip, want.tip);
        EXPECT_EQ(got.tags, want.tags);
        EXPECT_EQ(got.account, want.account);
        EXPECT_EQ(got.password, want.password);
        EXPECT_EQ(got.doc, want.doc);
        EXPECT_TRUE(got.mask.isEmpty());
        EXPECT_EQ(got.synced, 0);
        EXPECT_EQ(got.sid, 0);
        EXPECT_GE(got.visited, before);
    }

    // Exporting the imported notebook gives the same file again.
    int again = 0;
    ASSERT_EQ(target.Db().ExportCsv(Path("again.csv"), again), KVR_SUCCESS);
    EXPECT_EQ(ReadFile(Path("again.csv")), file);
}

TEST_F(CsvRoundTrip, LockedRecordOpensWithItsOwnPasswordInAnotherNotebook) {
    CsvNotebook source(Path("locked.kvdbx"));
    CsvRec plain = Note(1650000000, QStringLiteral("not locked"));
    source.Insert(plain);
    CsvRec secret = Note(1650000100, QStringLiteral("Safe combination\n12-34-56 \"left\", then right"));
    secret.url = QStringLiteral("https://vault.example.com");
    secret.account = QStringLiteral("a-rather-long-account-name@example.com");
    secret.password = QStringLiteral("correct horse \"battery\" staple");
    secret.tags = QStringLiteral("safe");
    source.Insert(secret);
    // Lock it the way the window does.
    ASSERT_EQ(source.Db().LoadData(), KVR_SUCCESS);
    TKvDb& list = source.Db();
    int position = 0;
    for (int i = 1; i <= source.Module().FDMemTableHeaders->RecordCount(); ++i)
        if (list.LocatePosition(i) && list.Records().GetTitle() == secret.title) position = i;
    ASSERT_TRUE(position > 0 && list.LocatePosition(position));
    ASSERT_EQ(list.UpdateRecordPassword(list.Records().GetId(), QString(), QStringLiteral("s3cret pass"),
                                        QStringLiteral("the safe")),
              KVR_SUCCESS);
    const QString storedDoc = source.Read()[1].doc;
    // The enciphered fields are longer than the import limits of clear text.
    ASSERT_GT(source.Read()[1].account.size(), 63);

    int count = 0;
    ASSERT_EQ(source.Db().ExportCsv(Path("locked.csv"), count), KVR_SUCCESS);
    ASSERT_EQ(count, 2);
    EXPECT_FALSE(ReadFile(Path("locked.csv")).contains("Safe combination\n12"));

    CsvNotebook target(Path("other.kvdbx"));
    ASSERT_NE(target.Key(), source.Key());
    ASSERT_EQ(target.Db().ImportCsv(Path("locked.csv"), count), KVR_SUCCESS);
    ASSERT_EQ(count, 2);
    const std::vector<CsvRec> back = target.Read();
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0].doc, plain.doc);
    EXPECT_EQ(back[1].title, secret.title);
    EXPECT_EQ(back[1].url, secret.url);
    EXPECT_EQ(back[1].tags, secret.tags);
    EXPECT_EQ(back[1].tip, QStringLiteral("the safe"));
    EXPECT_EQ(back[1].doc, storedDoc);

    TKvDb& other = target.Db();
    position = 0;
    for (int i = 1; i <= target.Module().FDMemTableHeaders->RecordCount(); ++i)
        if (other.LocatePosition(i) && other.Records().GetTitle() == secret.title) position = i;
    ASSERT_TRUE(position > 0 && other.LocatePosition(position));
    EXPECT_TRUE(other.Records().IsLock());
    EXPECT_EQ(other.FetchRecord(QStringLiteral("wrong")), KVR_INVALID_PWD);
    ASSERT_EQ(other.FetchRecord(QStringLiteral("s3cret pass")), KVR_SUCCESS);
    KvMemTable& opened = *target.Module().FDMemTableRecord;
    EXPECT_EQ(opened.AsString("doc"), secret.doc);
    EXPECT_EQ(opened.AsString("url_account"), secret.account);
    EXPECT_EQ(opened.AsString("url_password"), secret.password);
}

TEST_F(CsvRoundTrip, FailedExportLeavesTheEarlierFile) {
    CsvNotebook book(Path("big.kvdbx"));
    // Documents that do not compress, so the file is far above the limit.
    for (int i = 0; i < 8; ++i) {
        QString doc = QStringLiteral("record %1\n").arg(i);
        for (int j = 0; j < 4000; ++j) doc += QString::number((i * 7919 + j * 104729) % 1000003, 36);
        book.Insert(Note(1700000000 + i, doc));
    }
    const QByteArray earlier = "an earlier export\r\n";
    WriteFile(Path("backup.csv"), earlier);

    // Writes past 16 KB fail with EFBIG from here on, as on a full disk.
    struct rlimit old {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 16 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    int count = -1;
    const KvActionResult r = book.Db().ExportCsv(Path("backup.csv"), count);
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(r, KVR_INVALID_PATH);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(book.Db().LastDetail(),
              QStringLiteral("cannot write %1: %2").arg(Path("backup.csv"), qt_error_string(EFBIG)));
    EXPECT_EQ(ReadFile(Path("backup.csv")), earlier);
    // No temporary file is left beside it.
    EXPECT_EQ(QDir(_dir.path()).entryList({QStringLiteral("backup*")}, QDir::Files),
              QStringList{QStringLiteral("backup.csv")});

    // A folder that does not exist: reported, and the int form says 0.
    EXPECT_EQ(book.Db().ExportCsv(Path("missing/backup.csv"), count), KVR_INVALID_PATH);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(book.Db().ExportCsv(Path("missing/backup.csv")), 0);

    // The same export without the limit replaces the earlier file.
    ASSERT_EQ(book.Db().ExportCsv(Path("backup.csv"), count), KVR_SUCCESS);
    EXPECT_EQ(count, 8);
    EXPECT_TRUE(ReadFile(Path("backup.csv")).startsWith("kivero,version:22, 8 items\r\n"));
}

TEST_F(CsvRoundTrip, NoOpenNotebookIsRefused) {
    TdmDb module;
    int count = -1;
    EXPECT_EQ(module.Db().ExportCsv(Path("none.csv"), count), KVR_LOCAL_DB_ERROR);
    EXPECT_EQ(count, 0);
    EXPECT_FALSE(QFileInfo::exists(Path("none.csv")));
    WriteFile(Path("in.csv"), "kivero,version:22, 0 items\r\n" + kColumns);
    EXPECT_EQ(module.Db().ImportCsv(Path("in.csv"), count), KVR_LOCAL_DB_ERROR);
    EXPECT_EQ(count, 0);

    // The exchange object itself refuses a missing connection or key.
    TKvDataMigration migration(nullptr, QStringLiteral("key"));
    EXPECT_EQ(migration.Import(Path("in.csv"), count), KVR_INVALID_INPUT);
    EXPECT_EQ(migration.Export(Path("none.csv"), count), KVR_INVALID_INPUT);
}

}  // namespace
