// Import of hand-made files into a real notebook that already holds one
// record: which layouts are refused, which record lines are skipped, how the
// comma-text rule reads a record line, and the field limits in UTF-16 code
// units. Every failure must leave the notebook exactly as it was.

#include <gtest/gtest.h>

#include <functional>

#include "csv_notebook.h"

namespace {

const QByteArray kHeader = "kivero,version:22, 1 items\r\n";
const QByteArray kColumns = "created time,title,url,favorited,mask,tip,login,password,content,tags\r\n";
const QByteArray kFile = kHeader + kColumns;

QByteArray Utf8(const QString& s) { return s.toUtf8(); }

class CsvImport : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(KvEncrypt::Load());
        Fresh();
    }

    // A new notebook holding one record, for each case of a table.
    void Fresh() {
        _book.reset();
        _book = std::make_unique<CsvNotebook>(_dir.filePath(QStringLiteral("book%1.kvdbx").arg(++_made)));
        CsvRec existing;
        existing.created = 1500000000;
        existing.title = QStringLiteral("existing");
        existing.doc = QStringLiteral("existing");
        _book->Insert(existing);
    }

    // Imports the bytes; returns the result, with the count and the records
    // added after the existing one.
    KvActionResult Import(const QByteArray& bytes, int& count, std::vector<CsvRec>& added) {
        const QString path = _dir.filePath("in.csv");
        WriteFile(path, bytes);
        const KvActionResult r = _book->Db().ImportCsv(path, count);
        added = _book->Read();
        added.erase(added.begin());
        return r;
    }

    QTemporaryDir _dir;
    int _made = 0;
    std::unique_ptr<CsvNotebook> _book;
};

struct LayoutCase {
    const char* name;
    QByteArray file;
    KvActionResult result;
    int count;
    std::function<void(const std::vector<CsvRec>&)> check;
};

TEST_F(CsvImport, LayoutsAndRecordLines) {
    const QByteArray good =
        "\"1600000000\",\"Title\",\"https://a.example\",\"1\",\"\",\"tip\",\"me\",\"pw\",\"Body\","
        "\"tag1,tag2\"\r\n";
    const LayoutCase cases[] = {
        {"first line of 5 fields", "a,b,c,d,e\r\n" + kColumns + good, KVR_SUCCESS, 0, nullptr},
        {"empty file", "", KVR_SUCCESS, 0, nullptr},
        {"header and column line only", kFile, KVR_SUCCESS, 0, nullptr},
        {"fewer than 9 columns", kHeader + "created time,title,url,favorited,mask,tip,login,password\r\n" + good,
         KVR_INVALID_INPUT, 0, nullptr},
        {"9-field column line: no tags",
         kHeader + "created time,title,url,favorited,mask,tip,login,password,content\r\n" + good, KVR_SUCCESS, 1,
         [](const std::vector<CsvRec>& added) {
             EXPECT_EQ(added[0].title, QStringLiteral("Title"));
             EXPECT_EQ(added[0].doc, QStringLiteral("Body"));
             EXPECT_TRUE(added[0].tags.isEmpty());
         }},
        {"11-field first line is a column line",
         "c1,c2,c3,c4,c5,c6,c7,c8,c9,c10,c11\r\n\"1\",\"T\",\"\",\"0\",\"\",\"\",\"\",\"\",\"B\",\"tg\",\"extra\"\r\n",
         KVR_SUCCESS, 1,
         [](const std::vector<CsvRec>& added) {
             EXPECT_EQ(added[0].tags, QStringLiteral("tg"));
             EXPECT_EQ(added[0].doc, QStringLiteral("B"));
         }},
        {"created time not a number", kFile + good + "\"16e8\",\"T\",\"\",\"0\",\"\",\"\",\"\",\"\",\"B\",\"\"\r\n",
         KVR_INVALID_INPUT, 0, nullptr},
        {"favorited not a number", kFile + good + "\"1\",\"T\",\"\",\"yes\",\"\",\"\",\"\",\"\",\"B\",\"\"\r\n",
         KVR_INVALID_INPUT, 0, nullptr},
        {"empty created time", kFile + "\"\",\"T\",\"\",\"0\",\"\",\"\",\"\",\"\",\"B\",\"\"\r\n", KVR_INVALID_INPUT, 0,
         nullptr},
        {"Unix line ends",
         "kivero,version:22, 2 items\n"
         "created time,title,url,favorited,mask,tip,login,password,content,tags\n"
         "\"1\",\"A\",\"\",\"0\",\"\",\"\",\"\",\"\",\"first\nline\",\"x\"\n"
         "\"2\",\"B\",\"\",\"0\",\"\",\"\",\"\",\"\",\"second\",\"y\"\n",
         KVR_SUCCESS, 2,
         [](const std::vector<CsvRec>& added) {
             EXPECT_EQ(added[0].doc, QStringLiteral("first\nline"));
             EXPECT_EQ(added[1].doc, QStringLiteral("second"));
             EXPECT_EQ(added[1].tags, QStringLiteral("y"));
         }},
        {"skipped record lines",
         kFile +
             // empty title and content
             "\"1\",\"\",\"https://skipped.example\",\"0\",\"\",\"\",\"\",\"\",\"\",\"\"\r\n"
             // fewer than 9 fields
             "\"2\",\"Short\",\"\",\"0\",\"\",\"\",\"\",\"\"\r\n"
             // blank lines between records
             "\r\n   \r\n"
             // empty content takes the title
             "\"3\",\"Only a title\",\"\",\"0\",\"\",\"\",\"\",\"\",\"\",\"\"\r\n"
             // empty title: derived from the content
             "\"4\",\"\",\"\",\"0\",\"\",\"\",\"\",\"\",\"# Heading\nmore\",\"\"\r\n",
         KVR_SUCCESS, 2,
         [](const std::vector<CsvRec>& added) {
             EXPECT_EQ(added[0].created, 3);
             EXPECT_EQ(added[0].title, QStringLiteral("Only a title"));
             EXPECT_EQ(added[0].doc, QStringLiteral("Only a title"));
             EXPECT_EQ(added[1].created, 4);
             EXPECT_EQ(added[1].title, QStringLiteral("Heading"));
             EXPECT_EQ(added[1].doc, QStringLiteral("# Heading\nmore"));
         }},
        {"favorited other than 0 is 1, numbers in quotes and blanks",
         kFile + "\" 17\",\"T\",\"\",\"\"\"2\"\"\",\"\",\"\",\"\",\"\",\"B\",\"\"\r\n", KVR_SUCCESS, 1,
         [](const std::vector<CsvRec>& added) {
             EXPECT_EQ(added[0].created, 17);
             EXPECT_EQ(added[0].favorited, 1);
         }},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        int count = -1;
        std::vector<CsvRec> added;
        EXPECT_EQ(Import(c.file, count, added), c.result);
        EXPECT_EQ(count, c.count);
        ASSERT_EQ(added.size(), static_cast<size_t>(c.count));
        // Nothing was marked for sync unless records arrived.
        if (c.count == 0) {
            EXPECT_EQ(_book->Module().FDMemTableHeaders->RecordCount(), 0);
        }
        for (const CsvRec& r : added) EXPECT_EQ(r.synced, 0);
        if (c.check) c.check(added);
    }
}

TEST_F(CsvImport, FileThatCannotBeOpenedIsReported) {
    const QString missing = _dir.filePath("no-such-file.csv");
    for (const QString& path : {missing, _dir.path()}) {
        SCOPED_TRACE(path.toStdString());
        int count = -1;
        EXPECT_EQ(_book->Db().ImportCsv(path, count), KVR_INVALID_PATH);
        EXPECT_EQ(count, 0);
        EXPECT_EQ(_book->Db().ImportCsv(path), 0);
        EXPECT_EQ(_book->Count(), 1);
    }
    EXPECT_EQ(KvActionResultMessageKey(KVR_INVALID_PATH), QStringLiteral("Invalid path!"));
}

// A file longer than one batch of work: records keep file order, and a
// bad record near the end takes back everything before it.
TEST_F(CsvImport, ManyRecordsAllOrNothing) {
    QByteArray body = kFile;
    const int n = 2500;
    for (int i = 0; i < n; ++i)
        body += "\"" + QByteArray::number(1000 + i) + "\",\"t" + QByteArray::number(i) +
                "\",\"\",\"0\",\"\",\"\",\"\",\"\",\"doc " + QByteArray::number(i) + "\",\"\"\r\n";
    int count = -1;
    std::vector<CsvRec> added;
    ASSERT_EQ(Import(body + "\"x\",\"t\",\"\",\"0\",\"\",\"\",\"\",\"\",\"d\",\"\"\r\n", count, added),
              KVR_INVALID_INPUT);
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(added.empty());

    ASSERT_EQ(Import(body, count, added), KVR_SUCCESS);
    EXPECT_EQ(count, n);
    ASSERT_EQ(added.size(), static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        ASSERT_EQ(added[i].created, 1000 + i);
        ASSERT_EQ(added[i].doc, QStringLiteral("doc %1").arg(i));
    }
}

struct FieldCase {
    const char* name;
    QByteArray line;  // one record line, CR LF included
    QString title, url, doc, tags;
};

// How a record line is cut into fields, read through what gets stored.
TEST_F(CsvImport, CommaTextRule) {
    const FieldCase cases[] = {
        {"quoted fields with blanks around them",
         "  \"1\" , \"T\" ,\"u\", \"0\" ,\"\" ,\"\",\"\",\"\",\"doc\"  ,\"tg\"  \r\n", "T", "u", "doc", "tg"},
        {"unquoted fields", "1,T,u,0,,,,,doc,tg\r\n", "T", "u", "doc", "tg"},
        {"a blank ends an unquoted field", "1,T,u,0,,,,,two words\r\n", "T", "u", "two", "words"},
        {"doubled quotes and a quoted CR LF",
         "\"1\",\"T\",\"u\",\"0\",\"\",\"\",\"\",\"\",\"a \"\"q\"\",\r\n\"\"b\"\"\",\"t\"\r\n", "T", "u",
         "a \"q\",\r\n\"b\"", "t"},
        {"a quote inside an unquoted field is text", "1,T\"x,u,0,,,,,d\"oc,tg\r\n", "T\"x", "u", "d\"oc", "tg"},
        {"an unclosed quote runs to the end", "\"1\",\"T\",\"u\",\"0\",\"\",\"\",\"\",\"\",\"runs, to \"\"the\r\nend",
         "T", "u", "runs, to \"the\r\nend", ""},
        {"a trailing comma adds an empty field", "\"1\",\"T\",\"u\",\"0\",\"\",\"\",\"\",\"\",\r\n", "T", "u", "T", ""},
        {"content trimmed of blanks at both ends",
         "\"1\",\"T\",\"\",\"0\",\"\",\"\",\"\",\"\",\" \t\r\nbody\r\n \"\r\n", "T", "", "body", ""},
    };
    for (const FieldCase& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        int count = -1;
        std::vector<CsvRec> added;
        ASSERT_EQ(Import(kFile + c.line, count, added), KVR_SUCCESS);
        ASSERT_EQ(count, 1);
        ASSERT_EQ(added.size(), 1u);
        EXPECT_EQ(added[0].title, c.title);
        EXPECT_EQ(added[0].url, c.url);
        EXPECT_EQ(added[0].doc, c.doc);
        EXPECT_EQ(added[0].tags, c.tags);
    }
}

struct LimitCase {
    const char* name;
    int field;  // 1 title, 2 url, 5 tip, 6 login, 7 password, 8 content, 9 tags
    QString value, expected;
};

// Limits count UTF-16 code units, and a cut never leaves half an emoji.
TEST_F(CsvImport, FieldLimits) {
    const QString emoji = QStringLiteral("😀");
    const LimitCase cases[] = {
        {"title 130 ascii", 1, QString(130, 'a'), QString(127, 'a')},
        {"title with an emoji across the limit", 1, QString(126, 'a') + emoji, QString(126, 'a')},
        {"title of 127 Chinese characters kept", 1, QString(127, QChar(0x4E2D)), QString(127, QChar(0x4E2D))},
        {"title with the backslash space", 1, QStringLiteral("ends\\ "), QStringLiteral("ends\\")},
        {"title with two spaces after a backslash", 1, QStringLiteral("ends\\  "), QStringLiteral("ends\\ ")},
        {"title with a trailing space only", 1, QStringLiteral("ends "), QStringLiteral("ends ")},
        {"url 300", 2, QString(300, 'u'), QString(255, 'u')},
        {"tip of 63 Chinese characters kept", 5, QString(63, QChar(0x63D0)), QString(63, QChar(0x63D0))},
        {"tip of 70 Chinese characters", 5, QString(70, QChar(0x63D0)), QString(63, QChar(0x63D0))},
        {"login 64", 6, QString(64, 'l'), QString(63, 'l')},
        {"password with an emoji across the limit", 7, QString(62, 'p') + emoji, QString(62, 'p')},
        {"password keeps its trailing backslash space", 7, QStringLiteral("pw\\ "), QStringLiteral("pw\\ ")},
        {"content over 102400", 8, QString(102400, 'c') + QStringLiteral("TAIL"), QString(102400, 'c')},
        {"tags 256 Chinese characters", 9, QString(256, QChar(0x6807)), QString(255, QChar(0x6807))},
    };
    for (const LimitCase& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        QStringList fields = {"1", "T", "", "0", "", "", "", "", "doc", ""};
        fields[c.field] = c.value;
        QByteArray line;
        for (const QString& f : fields) line += (line.isEmpty() ? "\"" : ",\"") + Utf8(f) + "\"";
        int count = -1;
        std::vector<CsvRec> added;
        ASSERT_EQ(Import(kFile + line + "\r\n", count, added), KVR_SUCCESS);
        ASSERT_EQ(added.size(), 1u);
        const CsvRec& r = added[0];
        const QString got[] = {QString(), r.title,   r.url,      QString(), QString(),
                               r.tip,     r.account, r.password, r.doc,     r.tags};
        EXPECT_EQ(got[c.field], c.expected);
    }
}

}  // namespace
