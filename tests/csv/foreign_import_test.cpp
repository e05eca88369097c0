// Importing other password managers' exports: a sample file per format,
// written from each manager's published description of its export (quotes,
// commas and line breaks in notes, a byte-order mark, CR LF, columns an
// older version lacks), each imported into a real notebook and read back
// field by field; and broken files, each refused whole with its line named
// and nothing stored.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "csv_notebook.h"
#include "storage/KvForeignImport.h"

namespace {

using KvForeignImport::Format;

// Sample files are read from the source folder named by KV_TEST_SOURCE_DIR, which must expand to a
// string literal so it joins the literal after it; only the notebooks go into the temporary
// folder.
QString Sample(const char* name) { return QStringLiteral(KV_TEST_SOURCE_DIR "/foreign/") + QLatin1String(name); }

// Fields a sample record should read back as. The title is not listed because the test derives it
// from the first line of doc, and the tip is not checked.
struct Expected {
    QString doc, url, account, password, tags;
    qint64 favorited = 0;
};

// mapping is empty for the fixed formats; Generic needs role=column entries such as "title=Site"
// to say which header column fills which field.
struct SampleCase {
    const char* file;
    Format format;
    QStringList mapping;
    std::vector<Expected> records;
};

class ForeignImportTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
};

}  // namespace

// Each format goes through the two steps a user's import takes: parse the file into import
// records, then hand them to the store.
TEST_F(ForeignImportTest, EachFormatsSampleImportsFieldByField) {
    const SampleCase cases[] = {
        {"keepassxc.csv",
         Format::KeePassXc,
         {},
         {{"Mail\nfirst line\nsecond line, with a comma", "https://mail.example.org", "alice@example.org",
           "p,ass\"word", "", 0},
          {"GitHub\notpauth://totp/GitHub:alice?secret=GEZDGNBVGY3TQOJQ&issuer=GitHub", "https://github.com", "alice",
           "gh-secret", "Work,Dev", 0}}},
        {"bitwarden.csv",
         Format::BitwardenCsv,
         {},
         {{"Twitter\nLink: https://x.com\nrecovery: 1234\npin: "
           "42\notpauth://totp/Twitter%3Abob?secret=GEZDGNBVGY3TQOJQ",
           "https://twitter.com", "bob", "tw-pass", "Social", 1},
          {"Wifi at home\nSSID: home\nkey: abc", "", "", "", "", 0}}},
        {"bitwarden.json",
         Format::BitwardenJson,
         {},
         {{"Bank\ncall 555\nPIN: 9876\nBusiness: "
           "true\notpauth://totp/Bank:carol?secret=GEZDGNBVGY3TQOJQ&algorithm=SHA256",
           "https://bank.example", "carol", "b@nk\"q", "Banking", 1},
          {"Secure note\njust text", "", "", "", "", 0}}},
        {"chrome.csv",
         Format::Chrome,
         {},
         {{"example.com", "https://example.com/login", "dave", "pa ss", "", 0},
          {"nameless.example", "https://nameless.example/", "erin", "e-pass", "", 0}}},
        {"firefox.csv", Format::Firefox, {}, {{"shop.example", "https://shop.example", "frank", "fr@nk", "", 0}}},
        {"1password.csv",
         Format::OnePassword,
         {},
         {{"Email\nLine one\nLine \"two\"", "https://mail.example", "grace", "g;race", "personal,mail", 1}}},
        {"generic.csv",
         Format::Generic,
         {"title=Site", "account=Login", "password=Secret", "link=Address"},
         {{"Forum\nComment: likes, commas", "https://forum.example", "heidi", "h-pass", "", 0}}},
    };
    for (const SampleCase& c : cases) {
        SCOPED_TRACE(c.file);
        // Each case gets its own notebook, so one format's records never change another case's
        // count or id order.
        CsvNotebook nb(dir.filePath(QLatin1String(c.file) + QStringLiteral(".kvdbx")));
        // Parsing alone touches no notebook; an empty error means the whole file was accepted.
        const KvForeignImport::Result read = KvForeignImport::ReadFile(c.format, Sample(c.file), c.mapping);
        ASSERT_TRUE(read.error.isEmpty()) << read.error.toStdString();
        int count = -1;
        ASSERT_EQ(nb.Db().ImportRecords(read.records, Sample(c.file), count), KVR_SUCCESS);
        EXPECT_EQ(count, static_cast<int>(c.records.size()));
        // Read returns records in id order and the loop compares them index by index, so the
        // importer must keep the file's record order.
        const std::vector<CsvRec> stored = nb.Read();
        ASSERT_EQ(stored.size(), c.records.size());
        for (std::size_t i = 0; i < stored.size(); ++i) {
            SCOPED_TRACE(i);
            const Expected& e = c.records[i];
            EXPECT_EQ(stored[i].doc, e.doc);
            // section with 0, 0 keeps the text before the first line break: "Mail\nfirst line…"
            // gives "Mail", while "example.com", with no break, gives the whole document.
            EXPECT_EQ(stored[i].title, e.doc.section(u'\n', 0, 0));
            EXPECT_EQ(stored[i].url, e.url);
            EXPECT_EQ(stored[i].account, e.account);
            EXPECT_EQ(stored[i].password, e.password);
            EXPECT_EQ(stored[i].tags, e.tags);
            EXPECT_EQ(stored[i].favorited, e.favorited);
            // An empty mask means the record arrives unlocked, which is also why Read could decode
            // account, password and document with the record key above.
            EXPECT_EQ(stored[i].mask, QString());
            // Imported records start unsynchronised, and after the loop the notebook's config must
            // say the same.
            EXPECT_EQ(stored[i].synced, 0);
        }
        EXPECT_EQ(nb.ConfigSynced(), 0);
    }
}

// Broken input is parsed from bytes in memory with Read rather than from a sample file; each case
// states the start of the refusal it expects.
TEST_F(ForeignImportTest, BrokenFilesAreRefusedWholeWithTheLineNamed) {
    const QByteArray keepassHead =
        "\"Group\",\"Title\",\"Username\",\"Password\",\"URL\",\"Notes\",\"TOTP\",\"Icon\",\"Last Modified\","
        "\"Created\"\n\"Root\",\"A\",\"u\",\"p\",\"https://a\",\"\",\"\",\"0\",\"\",\"\"\n";
    const QByteArray bitwardenHead =
        "folder,favorite,type,name,notes,fields,reprompt,login_uri,login_username,login_password,login_totp\n"
        ",,login,A,,,0,https://a,u,p,\n";
    // mapping defaults to empty, so only the two Generic cases need to give one.
    const struct {
        const char* what;
        Format format;
        QByteArray bytes;
        const char* refusal;
        QStringList mapping = {};
    } cases[] = {
        {"unterminated quote", Format::KeePassXc, keepassHead + "\"Root\",\"B\",\"u\",\"p\",\"https://b\",\"notes\n\n",
         "line 3: a quoted field is not closed"},
        {"text after a closing quote", Format::Firefox, "url,username,password\n\"https://a\"x,u,p\n",
         "line 2: text after a closing quote"},
        {"a row short of fields", Format::Chrome, "name,url,username,password\na,https://a,u,p\nb,https://b,u\n",
         "line 3: 3 field(s) where the header has 4"},
        {"a row with a field too many", Format::Chrome, "name,url,username,password\na,https://a,u,p,extra\n",
         "line 2: 5 field(s) where the header has 4"},
        {"a required column missing", Format::KeePassXc, "\"Group\",\"Title\",\"Username\",\"URL\"\n",
         "line 1: the header has no \"Password\" column"},
        {"not base32", Format::BitwardenCsv, bitwardenHead + ",,login,B,,,0,https://b,u,p,NOT-BASE32!\n",
         "line 3: the one-time secret is neither"},
        {"unknown algorithm", Format::BitwardenCsv,
         bitwardenHead + ",,login,B,,,0,https://b,u,p,otpauth://totp/x?secret=GEZDGNBV&algorithm=MD5\n",
         "line 3: the one-time secret: unknown algorithm"},
        {"invalid UTF-8", Format::Chrome, "name,url,username,password\na,https://a,u,p\nb\xff,https://b,u,p\n",
         "line 3"},
        {"a link longer than the store keeps", Format::Chrome,
         "name,url,username,password\na,https://a,u,p\nb,https://" + QByteArray(1200, 'x') + ",u,p\n",
         "line 3: the link"},
        {"JSON syntax", Format::BitwardenJson, "{\n  \"items\": [\n    {\"name\": \"a\",}\n  ]\n}\n",
         "line 3: not valid JSON"},
        {"an encrypted JSON export", Format::BitwardenJson, "{\"encrypted\": true, \"items\": []}",
         "the export is encrypted"},
        {"a JSON item with a bad secret", Format::BitwardenJson,
         "{\"items\": [{\"name\": \"a\"}, {\"name\": \"b\", \"login\": {\"totp\": \"otpauth://totp/b\"}}]}",
         "item 2: the one-time secret: the address has no secret"},
        {"JSON that is no Bitwarden export", Format::BitwardenJson, "[1, 2]", "no \"items\" list"},
        {"a mapped column missing",
         Format::Generic,
         "Site,Login\nForum,heidi\n",
         "line 1: the header has no \"Nope\"",
         {"title=Site", "password=Nope"}},
        {"an unknown role",
         Format::Generic,
         "Site,Login\nForum,heidi\n",
         "the mapping: \"colour=Site\"",
         {"colour=Site"}},
        {"an empty file", Format::OnePassword, "", "line 1: the file is empty"},
    };
    // One notebook serves every case; it must still be empty at the end.
    CsvNotebook nb(dir.filePath(QStringLiteral("refused.kvdbx")));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const KvForeignImport::Result read = KvForeignImport::Read(c.format, c.bytes, c.mapping);
        EXPECT_TRUE(read.records.empty());
        EXPECT_TRUE(read.error.startsWith(QLatin1String(c.refusal)) || read.error.contains(QLatin1String(c.refusal)))
            << read.error.toStdString();
        // No refusal may repeat the leading characters of the samples' one-time secret, so an
        // error shown to the user never exposes a secret.
        EXPECT_FALSE(read.error.contains(QStringLiteral("GEZDGNBV"))) << "a refusal quotes the secret";
    }
    EXPECT_EQ(nb.Count(), 0);
}

// The store checks the mapped records again and adds all or none: a record
// it refuses names its line and leaves the records before it out too.
TEST_F(ForeignImportTest, TheStoreAddsAllOrNone) {
    CsvNotebook nb(dir.filePath(QStringLiteral("whole.kvdbx")));
    // Lines 2 and 9 are sound; line 5's account holds a NUL character.
    const auto record = [](int line, const QString& doc, const QString& account) {
        // Only line, doc and account are set; line is what the store reports when it refuses a
        // record.
        KvImportRecord r;
        r.line = line;
        r.doc = doc;
        r.account = account;
        return r;
    };
    const std::vector<KvImportRecord> records{
        record(2, QStringLiteral("first"), QStringLiteral("u")),
        record(5, QStringLiteral("second"), QStringLiteral("u") + QChar(0) + u'v'),
        record(9, QStringLiteral("third"), QString()),
    };
    int count = -1;
    // A refusal sets count to 0 rather than to the number of records checked before it.
    EXPECT_EQ(nb.Db().ImportRecords(records, QStringLiteral("sample.csv"), count), KVR_INVALID_INPUT);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(nb.Count(), 0);
    // The detail joins the source name given to ImportRecords with the refused record's line.
    EXPECT_TRUE(nb.Db().LastDetail().contains(QStringLiteral("sample.csv: line 5")))
        << nb.Db().LastDetail().toStdString();
}
