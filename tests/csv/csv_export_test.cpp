// Export failures on real notebook files: a device that stops accepting
// bytes at every stage of the file, a commit that fails, a target that is
// the open notebook under another name, and stored fields that no longer
// decode. None of them may report success, and none may leave a cut or
// empty file where an earlier one was.

#include <SQLiteCpp/Transaction.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>

#include "csv_notebook.h"
#include "storage/KvDataMigration.h"

namespace {

// Accepts the first limit bytes, then refuses: the write that crosses the
// limit is short, every later one fails, with reason as the device's error.
class FailingDevice : public QIODevice {
public:
    FailingDevice(qint64 limit, const QString& reason) : _limit(limit), _reason(reason) {
        open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    }
    QByteArray written;

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override {
        const qint64 room = _limit - written.size();
        if (room <= 0) {
            setErrorString(_reason);
            return -1;
        }
        const qint64 n = std::min(room, size);
        written.append(data, n);
        return n;
    }

private:
    qint64 _limit;
    QString _reason;
};

class CsvExport : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(KvEncrypt::Load());
        _book = std::make_unique<CsvNotebook>(Path("book.kvdbx"));
        for (int i = 0; i < 3; ++i) {
            CsvRec r;
            r.created = 1700000000 + i;
            r.title = QStringLiteral("record %1").arg(i);
            r.doc = QStringLiteral("document %1, \"quoted\"\nsecond line").arg(i);
            r.account = QStringLiteral("user%1").arg(i);
            r.password = QStringLiteral("pw%1").arg(i);
            r.tags = QStringLiteral("a,b");
            _book->Insert(r);
        }
    }
    QString Path(const QString& name) const { return _dir.filePath(name); }

    QTemporaryDir _dir;
    std::unique_ptr<CsvNotebook> _book;
};

// The device form writes exactly what a file export writes; a device that
// fails anywhere, or a commit that fails, gives an error naming the target
// and the system's reason, with the commit never run after a failed write.
TEST_F(CsvExport, EveryWriteAndTheCommitAreChecked) {
    // Two documents of 70 KB, so the file goes out in several pieces.
    for (int i = 0; i < 2; ++i) {
        CsvRec big;
        big.created = 1700000100 + i;
        big.title = QStringLiteral("big %1").arg(i);
        big.doc = QStringLiteral("0123456789abcdef\n").repeated(70 * 1024 / 17);
        _book->Insert(big);
    }
    ASSERT_EQ(_book->Db().ExportCsv(Path("good.csv")), 5);
    const QByteArray whole = ReadFile(Path("good.csv"));
    const qsizetype header = whole.indexOf('\n') + 1;
    const qsizetype columns = whole.indexOf('\n', header) + 1;
    const qsizetype firstRecord = whole.indexOf("\r\n\"", columns) + 2;

    TKvDataMigration migration(&_book->Sql(), _book->Key());
    struct Reason {
        QString text;
        KvActionResult result;
    };
    const Reason reasons[] = {{qt_error_string(ENOSPC), KVR_DISK_FULL},
                              {qt_error_string(EDQUOT), KVR_DISK_FULL},
                              {qt_error_string(EIO), KVR_INVALID_PATH}};
    const qsizetype limits[] = {0,
                                1,
                                header - 1,
                                header,
                                columns,
                                columns + 5,
                                firstRecord,
                                whole.size() / 2,
                                whole.size() * 3 / 4,
                                whole.size() - 1};
    for (const Reason& reason : reasons) {
        for (const qsizetype limit : limits) {
            SCOPED_TRACE(reason.text.toStdString() + " after " + std::to_string(limit));
            FailingDevice device(limit, reason.text);
            bool committed = false;
            int count = -1;
            const KvActionResult r = migration.Export(
                device, QStringLiteral("out.csv"), [&] { return committed = true, QString(); }, count);
            EXPECT_EQ(r, reason.result);
            EXPECT_FALSE(committed);
            EXPECT_EQ(count, 0);
            EXPECT_EQ(migration.Detail(), QStringLiteral("cannot write out.csv: ") + reason.text);
            EXPECT_EQ(device.written, whole.left(limit));
        }
        SCOPED_TRACE(reason.text.toStdString() + " at the commit");
        FailingDevice device(whole.size(), QString());
        int count = -1;
        EXPECT_EQ(migration.Export(
                      device, QStringLiteral("out.csv"), [&] { return reason.text; }, count),
                  reason.result);
        EXPECT_EQ(count, 0);
        EXPECT_EQ(migration.Detail(), QStringLiteral("cannot write out.csv: ") + reason.text);
    }

    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    int count = -1;
    ASSERT_EQ(migration.Export(buffer, QStringLiteral("buffer"), nullptr, count), KVR_SUCCESS);
    EXPECT_EQ(count, 5);
    EXPECT_EQ(buffer.data(), whole);
}

// The open notebook under any name, and its journal files, are refused in
// storage: the notebook stays byte for byte as it was, and no journal file
// is made.
TEST_F(CsvExport, TheOpenNotebookIsNeverATarget) {
    const QString notebook = Path("book.kvdbx");
    const QByteArray before = ReadFile(notebook);
    ASSERT_FALSE(before.isEmpty());
    ASSERT_TRUE(QDir(_dir.path()).mkdir("sub"));
    ASSERT_EQ(::symlink(QFile::encodeName(notebook).constData(), QFile::encodeName(Path("link.csv")).constData()), 0);
    ASSERT_EQ(::link(QFile::encodeName(notebook).constData(), QFile::encodeName(Path("hard.csv")).constData()), 0);
    ASSERT_EQ(::symlink(QFile::encodeName(notebook + "-wal").constData(),
                        QFile::encodeName(Path("dangling.csv")).constData()),
              0);

    const QString targets[] = {
        notebook,          Path("sub/../book.kvdbx"), Path("link.csv"), Path("hard.csv"), notebook + "-journal",
        notebook + "-wal", Path("dangling.csv")};
    for (const QString& target : targets) {
        SCOPED_TRACE(target.toStdString());
        int count = -1;
        EXPECT_EQ(_book->Db().ExportCsv(target, count), KVR_INVALID_PATH);
        EXPECT_EQ(count, 0);
        EXPECT_EQ(_book->Db().LastDetail(),
                  target + QStringLiteral(" is the open notebook or one of its journal files; export elsewhere"));
        EXPECT_EQ(ReadFile(notebook), before);
        EXPECT_FALSE(QFileInfo::exists(notebook + "-journal"));
        EXPECT_FALSE(QFileInfo::exists(notebook + "-wal"));
    }
    EXPECT_EQ(_book->Count(), 3);
    // A file beside it is an ordinary target.
    EXPECT_EQ(_book->Db().ExportCsv(Path("book.kvdbx.csv")), 3);
}

struct DamageCase {
    const char* name;
    const char* column;
    QByteArray stored;  // "half": the first half of the stored code
    QString field;      // empty when the value is sound and exported
};

// A stored field that does not decode fails the export, naming the record;
// the earlier file stays. A long text the title code keeps in clear is no
// damage.
TEST_F(CsvExport, AFieldThatDoesNotDecodeFailsTheExport) {
    const DamageCase cases[] = {
        {"document not a content code", "doc", "AAAA", "document"},
        {"document cut in half", "doc", "half", "document"},
        {"account of random base64", "url_account", "Zm9vYmFyYmF6cXV4", "account"},
        {"password not base64", "url_password", "%%%", "account password"},
        {"title with a flipped digit", "title", "4G41", "title"},
        {"title of odd length", "title", "414", "title"},
        {"link in lower-case hex", "url", "4a4b", "link"},
        {"hint not a code", "password_tip", "plain hint", "password hint"},
        {"tag list not a code", "tags", "a,b", "tag list"},
        {"long title kept in clear", "title", QByteArray(1000, 'x'), ""},
    };
    const QByteArray earlier = "an earlier export\r\n";
    const qint64 id = _book->Sql().execAndGet("SELECT id FROM records ORDER BY id LIMIT 1 OFFSET 1").getInt64();
    for (const DamageCase& c : cases) {
        SCOPED_TRACE(c.name);
        SQLite::Transaction undo(_book->Sql());
        SQLite::Statement damage(_book->Sql(), std::string("UPDATE records SET ") + c.column + "=? WHERE id=?");
        QByteArray stored = c.stored;
        if (stored == "half") {
            stored = QByteArray::fromStdString(
                _book->Sql()
                    .execAndGet("SELECT " + std::string(c.column) + " FROM records WHERE id=" + std::to_string(id))
                    .getString());
            stored.truncate(stored.size() / 2);
        }
        damage.bind(1, stored.toStdString());
        damage.bind(2, static_cast<int64_t>(id));
        ASSERT_EQ(damage.exec(), 1);
        WriteFile(Path("backup.csv"), earlier);
        int count = -1;
        const KvActionResult r = _book->Db().ExportCsv(Path("backup.csv"), count);
        if (c.field.isEmpty()) {
            EXPECT_EQ(r, KVR_SUCCESS);
            EXPECT_EQ(count, 3);
            continue;  // the transaction rolls the change back
        }
        EXPECT_EQ(r, KVR_LOCAL_DB_ERROR);
        EXPECT_EQ(count, 0);
        EXPECT_EQ(_book->Db().LastDetail(),
                  QStringLiteral("record %1: the %2 does not decode with the record key; nothing was exported")
                      .arg(id)
                      .arg(c.field));
        EXPECT_EQ(ReadFile(Path("backup.csv")), earlier);
        EXPECT_EQ(QDir(_dir.path()).entryList({QStringLiteral("backup*")}, QDir::Files),
                  QStringList{QStringLiteral("backup.csv")});
    }
}

}  // namespace
