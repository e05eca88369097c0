// Import of hand-made files into a real notebook that already holds one
// record: which files are refused (and the line the refusal names), which
// record lines are skipped, how a record line is cut into fields (Kivero's
// quoted form and ordinary CSV), and fields kept whole at any length the
// store can keep. Every failure must leave the notebook exactly as it was.

#include <gtest/gtest.h>

#include <functional>

#include "csv_notebook.h"

namespace {

// The header line the importer looks for first; the item count it states is not checked against
// the records, since a case below imports two records under "1 items".
const QByteArray kHeader = "kivero,version:22, 1 items\r\n";
// Ten columns, tags last; a column line needs at least nine, and one with exactly nine means the
// records carry no tags.
const QByteArray kColumns = "created time,title,url,favorited,mask,tip,login,password,content,tags\r\n";
const QByteArray kFile = kHeader + kColumns;

QByteArray Utf8(const QString& s) { return s.toUtf8(); }
// Raw UTF-16 code units in host byte order, so every ASCII character brings a NUL byte with it;
// the import refuses such a file on its first line.
QByteArray Utf16(const QString& s) { return QByteArray(reinterpret_cast<const char*>(s.utf16()), s.size() * 2); }

class CsvImport : public ::testing::Test {
protected:
    void SetUp() override {
        // The cipher must be loaded before any notebook is made; a failed ASSERT here stops the
        // test before Fresh runs.
        ASSERT_TRUE(KvEncrypt::Load());
        Fresh();
    }

    // A new notebook holding one record, for each case of a table.
    void Fresh() {
        // The previous notebook is released before the next is opened, and the counter gives each
        // one its own file (book1.kvdbx, book2.kvdbx, ...), so no case sees what an earlier case
        // stored.
        _book.reset();
        _book = std::make_unique<CsvNotebook>(_dir.filePath(QStringLiteral("book%1.kvdbx").arg(++_made)));
        // This record is the baseline every case compares against: refusals must leave it, and
        // Import drops it from the records it reports.
        CsvRec existing;
        existing.created = 1500000000;
        existing.title = QStringLiteral("existing");
        existing.doc = QStringLiteral("existing");
        _book->Insert(existing);
    }

    // Imports the bytes; returns the result, with the count and the records
    // added after the existing one.
    KvActionResult Import(const QByteArray& bytes, int& count, std::vector<CsvRec>& added) {
        // Every call rewrites the same in.csv, so a case never reads bytes left by another.
        const QString path = _dir.filePath("in.csv");
        WriteFile(path, bytes);
        const KvActionResult r = _book->Db().ImportCsv(path, count);
        // Read is taken to return the existing record first; erasing the first element leaves only
        // what this import added, in file order.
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
    // Runs only when set, after the count has been checked, so it may index added[0] and added[1]
    // without a bounds check.
    std::function<void(const std::vector<CsvRec>&)> check;
};

TEST_F(CsvImport, LayoutsAndRecordLines) {
    // One complete ten-field record in Kivero's quoted form, reused by the cases that need a sound
    // record after the header.
    const QByteArray good =
        "\"1600000000\",\"Title\",\"https://a.example\",\"1\",\"\",\"tip\",\"me\",\"pw\",\"Body\","
        "\"tag1,tag2\"\r\n";
    // Worked trace for "skipped record lines": records 1 and 2 have no title and no content once
    // blanks are dropped, the blank lines hold no record, and records 3 and 4 are kept, giving a
    // count of 2.
    const LayoutCase cases[] = {
        {"header and column line only", kFile, KVR_SUCCESS, 0, nullptr},
        {"9-field column line: no tags",
         kHeader + "created time,title,url,favorited,mask,tip,login,password,content\r\n" + good, KVR_SUCCESS, 1,
         [](const std::vector<CsvRec>& added) {
             EXPECT_EQ(added[0].title, QStringLiteral("Title"));
             EXPECT_EQ(added[0].doc, QStringLiteral("Body"));
             EXPECT_TRUE(added[0].tags.isEmpty());
         }},
        {"older layout: an 11-column line first, no header",
         "created time,title,url,favorited,mask,tip,login,password,content,tags,id\r\n" + good, KVR_SUCCESS, 1,
         [](const std::vector<CsvRec>& added) {
             EXPECT_EQ(added[0].title, QStringLiteral("Title"));
             EXPECT_EQ(added[0].tags, QStringLiteral("tag1,tag2"));
         }},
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
             // blanks only in title and content
             "\"2\",\" \",\"\",\"0\",\"\",\"\",\"\",\"\",\" \r\n\t\",\"\"\r\n"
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
        // Each case starts from a fresh notebook that holds only the existing record.
        Fresh();
        int count = -1;
        std::vector<CsvRec> added;
        EXPECT_EQ(Import(c.file, count, added), c.result);
        EXPECT_EQ(count, c.count);
        // ASSERT, not EXPECT: the check function indexes added by position and must not run on a
        // short list.
        ASSERT_EQ(added.size(), static_cast<size_t>(c.count));
        // Nothing was marked for sync unless records arrived.
        if (c.count == 0) {
            EXPECT_EQ(_book->Module().FDMemTableHeaders->RecordCount(), 0);
        }
        // Imported records arrive unsynced, whatever the file says.
        for (const CsvRec& r : added) EXPECT_EQ(r.synced, 0);
        if (c.check) c.check(added);
    }
}

struct RefusalCase {
    const char* name;
    QByteArray file;
    QString detail;  // exactly what the store reports
};

// Broken and foreign files are refused whole, with the line that shows it,
// even after good records; the notebook keeps what it had.
TEST_F(CsvImport, BrokenFilesAreRefusedWhole) {
    // Placed before the broken line in several cases, so a refusal must also undo records that had
    // already been read.
    const QByteArray good = "\"1600000000\",\"Good\",\"\",\"0\",\"\",\"\",\"\",\"\",\"kept out\",\"\"\r\n";
    // Varies only the created time, the mask and the link, keeping the title and content non-empty
    // so the line is never skipped.
    auto row = [](const QByteArray& created, const QByteArray& mask, const QByteArray& field) {
        return "\"" + created + "\",\"T\",\"" + field + "\",\"0\",\"" + mask + "\",\"\",\"\",\"\",\"B\",\"\"\r\n";
    };
    // One byte over the 999 a stored field may take.
    const QByteArray longText(1000, 'a');
    const RefusalCase cases[] = {
        {"empty file", "", "line 1: the file is empty"},
        {"no header line", kColumns + good,
         "line 1: no \"kivero,version\" header line; this is not a notebook's CSV export"},
        {"first line of 5 fields", "a,b,c,d,e\r\n" + kColumns + good,
         "line 1: no \"kivero,version\" header line; this is not a notebook's CSV export"},
        {"header without a column line", kHeader, "line 2: the column line is missing"},
        {"a record where the column line belongs", kHeader + good,
         "line 2: the column line must follow the header (it starts with \"created time\")"},
        {"fewer than 9 columns", kHeader + "created time,title,url,favorited,mask,tip,login,password\r\n" + good,
         "line 2: the column line has 8 column(s); at least 9 are needed"},
        {"CR-only line ends", "kivero,version:22, 1 items\rcreated time,title\r" + good,
         "line 1: a line ends with CR alone; lines must end with CR LF or LF"},
        {"binary file",
         QByteArray("\x7f"
                    "ELF\x02\x01\x01\0\0\0",
                    10) +
             kFile,
         "line 1: this line contains a NUL byte (is it UTF-16?)"},
        {"UTF-16 text", Utf16(QStringLiteral("\uFEFFkivero,version:22\r\n")),
         "line 1: this line contains a NUL byte (is it UTF-16?)"},
        {"bad UTF-8 on line 4", kFile + good + "\"1\",\"caf\xe9\",\"\",\"0\",\"\",\"\",\"\",\"\",\"B\",\"\"\r\n",
         "line 4: this line is not valid UTF-8 text"},
        {"bad UTF-8 past 1.5 MB of document lines",
         kFile + "\"1\",\"T\",\"\",\"0\",\"\",\"\",\"\",\"\",\"" + QByteArray(99, 'x').append('\n').repeated(15000) +
             "\",\"\"\r\n" + "\"1\",\"caf\xe9\",\"\",\"0\",\"\",\"\",\"\",\"\",\"B\",\"\"\r\n",
         "line 15004: this line is not valid UTF-8 text"},
        {"NUL inside a field",
         kFile + good + "\"1\",\"T\",\"\",\"0\",\"\",\"\",\"\",\"\",\"B" + QByteArray(1, '\0') + "\",\"\"\r\n",
         "line 4: this line contains a NUL byte (is it UTF-16?)"},
        {"unterminated quoted field at the end",
         kFile + good + "\"1\",\"T\",\"\",\"0\",\"\",\"\",\"\",\"\",\"runs on\r\nto the end\r\n",
         "line 4: unterminated quoted field"},
        {"unterminated quoted field swallowing the next records",
         kFile + good + "\"1\",\"T\",\"\",\"0\",\"\",\"\",\"\",\"\",\"runs on\r\n" + good + good,
         "line 5: text after the closing quote of a field (is the quoted field that opens on line 4 unterminated?)"},
        {"text after a closing quote", kFile + "\"1\",\"T\"x,\"\",\"0\",\"\",\"\",\"\",\"\",\"B\",\"\"\r\n",
         "line 3: text after the closing quote of a field"},
        {"a record of 8 fields", kFile + good + "\"2\",\"Short\",\"\",\"0\",\"\",\"\",\"\",\"\"\r\n",
         "line 4: 8 field(s); a record needs at least 9"},
        {"created time not a number", kFile + good + row("16e8", "", ""),
         "line 4: the created time is not a whole number"},
        {"empty created time", kFile + row("", "", ""), "line 3: the created time is not a whole number"},
        {"negative created time", kFile + good + row("-1", "", ""), "line 4: the created time is negative"},
        {"favorited not a number", kFile + "\"1\",\"T\",\"\",\"yes\",\"\",\"\",\"\",\"\",\"B\",\"\"\r\n",
         "line 3: the favorite mark is not a whole number"},
        {"made-up mask", kFile + row("1", "x", ""),
         "line 3: the mask is not a password mask (empty, or 22 characters of A-Z a-z 0-9 - _)"},
        {"mask of 22 characters outside the alphabet", kFile + row("1", "abcdefghijklmnopqrstu=", ""),
         "line 3: the mask is not a password mask (empty, or 22 characters of A-Z a-z 0-9 - _)"},
        {"link of 1000 bytes", kFile + good + row("1", "", longText),
         "line 4: the link is 1000 bytes long; at most 999 are stored"},
        // A record line that spans lines is named by the line it starts on.
        {"long link after a multi-line document",
         kFile + "\"1\",\"T\",\"\",\"0\",\"\",\"\",\"\",\"\",\"a\r\nb\r\nc\",\"\"\r\n" + row("1", "", longText),
         "line 6: the link is 1000 bytes long; at most 999 are stored"},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        // A refusal must not touch the notebook's sync setting either.
        const int syncedBefore = _book->ConfigSynced();
        int count = -1;
        std::vector<CsvRec> added;
        EXPECT_EQ(Import(c.file, count, added), KVR_INVALID_INPUT);
        EXPECT_EQ(count, 0);
        EXPECT_TRUE(added.empty());
        EXPECT_EQ(_book->Db().LastDetail(), c.detail);
        // The existing record is still first and unchanged after the refusal.
        EXPECT_EQ(_book->Read().at(0).doc, QStringLiteral("existing"));
        EXPECT_EQ(_book->ConfigSynced(), syncedBefore);
    }
}

TEST_F(CsvImport, FileThatCannotBeOpenedIsReported) {
    const QString missing = _dir.filePath("no-such-file.csv");
    // A missing file and a directory are both paths that cannot be opened as a file.
    for (const QString& path : {missing, _dir.path()}) {
        SCOPED_TRACE(path.toStdString());
        int count = -1;
        EXPECT_EQ(_book->Db().ImportCsv(path, count), KVR_INVALID_PATH);
        EXPECT_EQ(count, 0);
        // The overload without a count reports the number imported, which is 0 here.
        EXPECT_EQ(_book->Db().ImportCsv(path), 0);
        EXPECT_EQ(_book->Count(), 1);
    }
    // The message key for this result is fixed text, so it is compared exactly.
    EXPECT_EQ(KvActionResultMessageKey(KVR_INVALID_PATH), QStringLiteral("Invalid path!"));
}

// A file longer than one batch of work: records keep file order, and a
// bad record near the end takes back everything before it.
TEST_F(CsvImport, ManyRecordsAllOrNothing) {
    QByteArray body = kFile;
    // 2500 records, more than one batch, so the all-or-nothing rule is tested across batch
    // boundaries.
    const int n = 2500;
    for (int i = 0; i < n; ++i)
        body += "\"" + QByteArray::number(1000 + i) + "\",\"t" + QByteArray::number(i) +
                "\",\"\",\"0\",\"\",\"\",\"\",\"\",\"doc " + QByteArray::number(i) + "\",\"\"\r\n";
    int count = -1;
    std::vector<CsvRec> added;
    // The trailing record has created time "x", which is not a number, so the whole file is
    // refused after 2500 good records were read.
    ASSERT_EQ(Import(body + "\"x\",\"t\",\"\",\"0\",\"\",\"\",\"\",\"\",\"d\",\"\"\r\n", count, added),
              KVR_INVALID_INPUT);
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(added.empty());

    // No Fresh between the two imports: added holds exactly n records only if the refused import
    // left nothing behind.
    ASSERT_EQ(Import(body, count, added), KVR_SUCCESS);
    EXPECT_EQ(count, n);
    ASSERT_EQ(added.size(), static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        // ASSERT stops at the first misplaced record instead of reporting thousands of failures.
        ASSERT_EQ(added[i].created, 1000 + i);
        ASSERT_EQ(added[i].doc, QStringLiteral("doc %1").arg(i));
    }
}

struct FieldCase {
    const char* name;
    QByteArray line;  // one record line, CR LF included
    // Account and password default to empty, so cases that leave them out still check that nothing
    // landed in them.
    QString title, url, doc, tags, account = QString(), password = QString();
};

// How a record line is cut into fields, read through what gets stored.
TEST_F(CsvImport, CommaTextRule) {
    // In the trailing-comma case the comma adds an empty tenth field; the ninth field, the
    // content, is empty, so the content takes the title "T".
    const FieldCase cases[] = {
        {"quoted fields with blanks around them",
         "  \"1\" , \"T\" ,\"u\", \"0\" ,\"\" ,\"\",\"\",\"\",\"doc\"  ,\"tg\"  \r\n", "T", "u", "doc", "tg"},
        {"unquoted fields", "1,T,u,0,,,,,doc,tg\r\n", "T", "u", "doc", "tg"},
        // As Python's csv.writer writes a row: only fields that need it are
        // quoted, and a blank inside a field is part of it.
        {"ordinary CSV: blanks inside an unquoted field are kept",
         "1600000000,Mail,https://mail.example,0,,,john smith,s3 cr3t,\"line one\r\nline two\",\r\n", "Mail",
         "https://mail.example", "line one\r\nline two", "", "john smith", "s3 cr3t"},
        {"blanks around an unquoted field are dropped", "1,  T  ,\tu\t,0,,,  a b  ,,doc,  x y  \r\n", "T", "u", "doc",
         "x y", "a b"},
        {"doubled quotes and a quoted CR LF",
         "\"1\",\"T\",\"u\",\"0\",\"\",\"\",\"\",\"\",\"a \"\"q\"\",\r\n\"\"b\"\"\",\"t\"\r\n", "T", "u",
         "a \"q\",\r\n\"b\"", "t"},
        {"a quote inside an unquoted field is text", "1,T\"x,u,0,,,,,d\"oc,tg\r\n", "T\"x", "u", "d\"oc", "tg"},
        {"a trailing comma adds an empty field", "\"1\",\"T\",\"u\",\"0\",\"\",\"\",\"\",\"\",\r\n", "T", "u", "T", ""},
        {"the document keeps its blanks",
         "\"1\",\"T\",\"\",\"0\",\"\",\"\",\"\",\"\",\"    indented code\r\n\ttabbed \r\n\",\"\"\r\n", "T", "",
         "    indented code\r\n\ttabbed \r\n", ""},
        // Another program's CSV has no space after a trailing backslash: the
        // backslash is text, and the quote after it ends the field.
        {"a foreign field ending in a backslash",
         "\"1\",\"C:\\Users\\\",\"\",\"0\",\"\",\"\",\"C:\\me\\\",\"\",\"D:\\\",\"E:\\\"\r\n", "C:\\Users\\", "",
         "D:\\", "E:\\", "C:\\me\\"},
        {"the export's space after a trailing backslash comes off",
         "\"1\",\"C:\\Users\\ \",\"\",\"0\",\"\",\"\",\"C:\\me\\ \",\"\",\"D:\\ \",\"E:\\ \"\r\n", "C:\\Users\\", "",
         "D:\\", "E:\\", "C:\\me\\"},
        {"no line end after the last record", "\"1\",\"T\",\"u\",\"0\",\"\",\"\",\"\",\"\",\"doc\",\"tg\"", "T", "u",
         "doc", "tg"},
    };
    for (const FieldCase& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        int count = -1;
        std::vector<CsvRec> added;
        // The store's detail is printed on failure, because it names the line and the reason.
        ASSERT_EQ(Import(kFile + c.line, count, added), KVR_SUCCESS) << _book->Db().LastDetail().toStdString();
        ASSERT_EQ(count, 1);
        ASSERT_EQ(added.size(), 1u);
        EXPECT_EQ(added[0].title, c.title);
        EXPECT_EQ(added[0].url, c.url);
        EXPECT_EQ(added[0].doc, c.doc);
        EXPECT_EQ(added[0].tags, c.tags);
        EXPECT_EQ(added[0].account, c.account);
        EXPECT_EQ(added[0].password, c.password);
    }
}

// n short tags as the tag list stores them: 0,1,2,...
QString ManyTags(int n) {
    // Worked size for 250 tags: 10 one-digit, 90 two-digit and 150 three-digit numbers make 640
    // digits, plus 249 commas, for 889 bytes.
    QStringList tags;
    for (int i = 0; i < n; ++i) tags << QString::number(i);
    return tags.join(QLatin1Char(','));
}

struct LengthCase {
    const char* name;
    // An index into the fields list built in the test, whose slot 0 is the created time and slots
    // 3 and 4 are favorited and mask.
    int field;  // 1 title, 2 url, 5 tip, 6 login, 7 password, 8 content, 9 tags
    QString value;
    QString refusal;  // empty when the value is stored whole
};

// Every field comes back at its full length, counted in any unit; a value
// the store cannot keep is refused with its line, never cut.
TEST_F(CsvImport, FieldsKeepTheirFullLength) {
    // One character that takes two UTF-16 units and four UTF-8 bytes, so lengths differ by unit:
    // 126 'a' plus the emoji is 128 units.
    const QString emoji = QStringLiteral("😀");
    const LengthCase cases[] = {
        {"title of 300 characters", 1, QString(300, 'a'), ""},
        {"title with an emoji past 127 units", 1, QString(126, 'a') + emoji, ""},
        {"url of 999 bytes", 2, QString(999, 'u'), ""},
        {"tip of 333 Chinese characters (999 bytes)", 5, QString(333, QChar(0x63D0)), ""},
        {"login of 5000", 6, QString(5000, 'l'), ""},
        {"password with emoji past 63 units", 7, QString(62, 'p') + emoji.repeated(10), ""},
        {"content over 102400 units", 8, QString(102400, 'c') + QStringLiteral("TAIL"), ""},
        {"250 tags in 889 bytes", 9, ManyTags(250), ""},
        {"title of 1000 bytes", 1, QString(1000, 't'), "line 3: the title is 1000 bytes long; at most 999 are stored"},
        {"hint of 334 Chinese characters", 5, QString(334, QChar(0x63D0)),
         "line 3: the password hint is 1002 bytes long; at most 999 are stored"},
        {"tags of 1000 bytes", 9, QString(1000, 'g'),
         "line 3: the tag list is 1000 bytes long; at most 999 are stored"},
        {"upper-case hex link of 1000 bytes", 2, QString(1000, 'A'),
         "line 3: the link is 1000 bytes long; at most 999 are stored"},
    };
    for (const LengthCase& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        // The content is "doc", so the record is never skipped for an empty title and content.
        QStringList fields = {"1", "T", "", "0", "", "", "", "", "doc", ""};
        fields[c.field] = c.value;
        QByteArray line;
        // Every field is quoted; none of the values holds a quote, so no doubling is needed.
        for (const QString& f : fields) line += (line.isEmpty() ? "\"" : ",\"") + Utf8(f) + "\"";
        int count = -1;
        std::vector<CsvRec> added;
        const KvActionResult r = Import(kFile + line + "\r\n", count, added);
        // A refused value must leave no record at all, never a shortened one.
        if (!c.refusal.isEmpty()) {
            EXPECT_EQ(r, KVR_INVALID_INPUT);
            EXPECT_EQ(_book->Db().LastDetail(), c.refusal);
            EXPECT_TRUE(added.empty());
            continue;
        }
        ASSERT_EQ(r, KVR_SUCCESS) << _book->Db().LastDetail().toStdString();
        ASSERT_EQ(added.size(), 1u);
        const CsvRec& got = added[0];
        // Aligned with the field indices, with empty slots where no stored text is compared, so
        // stored[c.field] is the value read back for the field the case set.
        const QString stored[] = {QString(), got.title,   got.url,      QString(), QString(),
                                  got.tip,   got.account, got.password, got.doc,   got.tags};
        EXPECT_EQ(stored[c.field], c.value);
    }
}

}  // namespace
