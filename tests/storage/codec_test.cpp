// The record codec: what each record field becomes in the file and back, the
// refusals of stored values that cannot be what Kivero wrote, and the one
// rule for title-coded columns as the list, the CSV export and the notebook
// check apply it. Runs over the real libkvencrypt.so.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>
#include <functional>
#include <string>

#include "shell/KvEncryptApi.h"
#include "storage/KvDataConfig.h"
#include "storage/KvNotebookCheck.h"
#include "storage/KvRecordCodec.h"
#include "storage_fixture.h"

namespace {

const QString kKey = QStringLiteral("record-key-0123456789");

class RecordCodec : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(KvEncrypt::Load()) << "libkvencrypt.so not found beside the test"; }

    // The error a decode raises; fails the test when it raises none.
    static std::string Refusal(const std::function<void()>& decode) {
        try {
            decode();
        } catch (const KvCodecError& e) {
            return e.what();
        }
        ADD_FAILURE() << "the stored value was accepted";
        return std::string();
    }

    KvRecordCodec codec{kKey};
};

bool IsUpperHex(const QString& s) {
    for (QChar c : s)
        if (!((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F'))) return false;
    return true;
}

TEST_F(RecordCodec, FieldsComeBackAsTheyWere) {
    const QString recordPassword = QStringLiteral("rp");
    struct Case {
        const char* name;
        QString text;
        enum { Title, Content, Document } coding;
        QString contentKey;  // for content: empty means the record key
    } cases[] = {
        {"empty title", QString(), Case::Title, {}},
        {"empty document", QString(), Case::Document, {}},
        {"empty account", QString(), Case::Content, {}},
        {"title", QStringLiteral("Bank"), Case::Title, {}},
        {"title of 999 bytes, the longest code", QString(999, u'x'), Case::Title, {}},
        {"title with characters beyond ASCII", QStringLiteral("Bänk 银行 🔑"), Case::Title, {}},
        {"document", QStringLiteral("Bank\ncard 1234\n\n- pin: 0000"), Case::Document, {}},
        {"account", QStringLiteral("ann@example.org"), Case::Content, {}},
        {"document under a record password", QStringLiteral("Locked\nsecret"), Case::Document, recordPassword},
        {"account password under a record password", QStringLiteral("p\"w,d"), Case::Content, recordPassword},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString& key = codec.ContentKey(c.contentKey);
        EXPECT_EQ(key, c.contentKey.isEmpty() ? kKey : c.contentKey);
        const bool compressed = c.coding == Case::Document;
        if (c.coding == Case::Title) {
            const QString code = codec.EncodeTitle(c.text);
            // Two upper-case hex digits per UTF-8 byte.
            EXPECT_EQ(code.size(), 2 * c.text.toUtf8().size());
            EXPECT_TRUE(IsUpperHex(code));
            EXPECT_TRUE(KvRecordCodec::IsTitleCode(code));
            EXPECT_EQ(codec.DecodeTitle(code), c.text);
            EXPECT_EQ(codec.DecodeTitleKept(code, "title"), c.text);
            const QByteArray column = code.toUtf8();
            EXPECT_EQ(codec.DecodeTitle(column.constData(), column.size()), c.text);
            continue;
        }
        const QString code = codec.EncodeContent(c.text, key, compressed);
        EXPECT_EQ(code.isEmpty(), c.text.isEmpty());
        if (!c.text.isEmpty()) {
            EXPECT_FALSE(code.contains(c.text));
        }
        EXPECT_EQ(codec.DecodeContentKept(code, key, compressed, "field"), c.text);
    }
}

TEST_F(RecordCodec, TheEmptyTextNeedsNoLibrary) {
    KvEncrypt::Finalize();
    struct Reload {
        ~Reload() { KvEncrypt::Load(); }
    } reload;
    EXPECT_TRUE(codec.EncodeTitle(QString()).isEmpty());
    EXPECT_TRUE(codec.DecodeTitle(QString()).isEmpty());
    EXPECT_TRUE(codec.DecodeTitle("", 0).isEmpty());
    EXPECT_TRUE(codec.DecodeTitleKept(QString(), "title").isEmpty());
    EXPECT_TRUE(codec.EncodeContent(QString(), kKey, true).isEmpty());
    EXPECT_TRUE(codec.DecodeContentKept(QString(), kKey, false, "account").isEmpty());
    // Anything else does reach the library, and says it is missing.
    EXPECT_THROW(codec.EncodeTitle(QStringLiteral("x")), KvEncryptNotInitialized);
}

TEST_F(RecordCodec, TheDocumentTitleIsItsFirstLineCoded) {
    const QString code = codec.EncodeTitleOfDoc(QStringLiteral("Bank\ncard 1234"));
    EXPECT_EQ(code, codec.EncodeTitle(QStringLiteral("Bank")));
}

// The title code reaches texts of up to 999 UTF-8 bytes; a longer text is
// stored as it is, so only shorter values can be judged.
TEST_F(RecordCodec, IsTitleCodeJudgesOnlyWhatTheCodeReaches) {
    const QString e500(500, QChar(0xE9));  // 1,000 bytes in 500 UTF-16 units
    struct Case {
        const char* name;
        QString stored;
        bool code;
    } cases[] = {
        {"empty", QString(), true},
        {"two digits", QStringLiteral("4142"), true},
        {"odd length", QStringLiteral("414"), false},
        {"lower-case hex", QStringLiteral("4a4b"), false},
        {"a letter past F", QStringLiteral("4G41"), false},
        {"a blank inside", QStringLiteral("41 2"), false},
        {"a NUL inside",
         QString::fromUtf8("41\0"
                           "4",
                           4),
         false},
        {"plain word", QStringLiteral("Bank"), false},
        {"998 hex digits", QString(998, u'A'), true},
        {"999 hex digits", QString(999, u'A'), false},
        {"999 bytes of text", QString(999, u'x'), false},
        {"999 bytes in 500 characters", QString(499, QChar(0xE9)) + u'x', false},
        {"1,000 bytes of text", QString(1000, u'x'), true},
        {"1,000 bytes in 500 characters", e500, true},
        {"2047 hex digits", QString(2047, u'A'), true},
        {"2048 hex digits, past what the library decodes", QString(2048, u'A'), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(KvRecordCodec::IsTitleCode(c.stored), c.code);
        // The list reads the same value straight from SQLite's column text.
        const QByteArray column = c.stored.toUtf8();
        EXPECT_EQ(KvRecordCodec::IsTitleCode(column.constData(), column.size()), c.code);
    }
}

TEST_F(RecordCodec, ALongTextIsKeptInClearAndReadBack) {
    const QString text(1200, u'x');
    EXPECT_EQ(codec.EncodeTitle(text), text);
    EXPECT_EQ(codec.DecodeTitleKept(text, "link"), text);
    // Hex digits past the library's reach are a text too, not a code.
    const QString digits(2048, u'A');
    EXPECT_EQ(codec.DecodeTitleKept(digits, "link"), digits);
}

TEST_F(RecordCodec, AStoredValueThatDoesNotDecodeIsRefused) {
    const QString doc = codec.EncodeContent(QStringLiteral("Bank\ncard 1234"), kKey, true);
    const QString account = codec.EncodeContent(QStringLiteral("ann"), kKey, false);
    const QString locked = codec.EncodeContent(QStringLiteral("Locked\nsecret"), QStringLiteral("rp"), true);
    // The code of the one byte that decodes to NUL: a title code that decodes
    // to nothing. The key byte is what the code of "A" holds beside 'A'.
    const int keyByte = codec.EncodeTitle(QStringLiteral("A")).toInt(nullptr, 16) ^ 0x41;
    const QString nothing = QStringLiteral("%1").arg(keyByte, 2, 16, QLatin1Char('0')).toUpper();
    ASSERT_TRUE(KvRecordCodec::IsTitleCode(nothing));
    ASSERT_TRUE(codec.DecodeTitle(nothing).isEmpty());

    struct Case {
        const char* name;
        std::function<void()> decode;
    } cases[] = {
        {"title not hex", [&] { codec.DecodeTitleKept(QStringLiteral("Bank"), "field"); }},
        {"title of odd length", [&] { codec.DecodeTitleKept(QStringLiteral("414"), "field"); }},
        {"title that decodes to nothing", [&] { codec.DecodeTitleKept(nothing, "field"); }},
        {"document not base64", [&] { codec.DecodeContentKept(QStringLiteral("%%%"), kKey, true, "field"); }},
        {"document too short to be a block",
         [&] { codec.DecodeContentKept(QStringLiteral("AAAA"), kKey, true, "field"); }},
        {"document cut in half", [&] { codec.DecodeContentKept(doc.left(doc.size() / 2), kKey, true, "field"); }},
        {"account cut in half",
         [&] { codec.DecodeContentKept(account.left(account.size() / 2), kKey, false, "field"); }},
        {"document under another key", [&] { codec.DecodeContentKept(doc, QStringLiteral("other"), true, "field"); }},
        {"locked document read with the record key", [&] { codec.DecodeContentKept(locked, kKey, true, "field"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Refusal(c.decode), "the stored field does not decode");
    }
    // The error names the field as the caller does, and never the value.
    try {
        codec.DecodeTitleKept(QStringLiteral("secret"), "account password");
        ADD_FAILURE() << "accepted";
    } catch (const KvCodecError& e) {
        EXPECT_STREQ(e.Field(), "account password");
        EXPECT_EQ(std::string(e.what()).find("secret"), std::string::npos) << e.what();
    }
}

TEST_F(RecordCodec, TheKeyIsTheCodecsOwn) {
    const QString code = codec.EncodeTitle(QStringLiteral("Bank"));
    // Given its own key again, the codec keeps it (the old one is wiped
    // before the new one is taken).
    codec.SetKey(codec.Key());
    EXPECT_EQ(codec.Key(), kKey);
    EXPECT_EQ(codec.EncodeTitle(QStringLiteral("Bank")), code);
    // A copy taken earlier is not wiped with the codec's own.
    const QString copy = codec.Key();
    codec.SetKey(QStringLiteral("another key"));
    EXPECT_EQ(copy, kKey);
    EXPECT_TRUE(codec.HasKey());
    EXPECT_NE(codec.EncodeTitle(QStringLiteral("Bank")), code) << "the new key is in force";
    const QByteArray column = code.toUtf8();
    EXPECT_NE(codec.DecodeTitle(column.constData(), column.size()), QStringLiteral("Bank"))
        << "the UTF-8 copy follows the key";
    // Without a key a text would be stored in clear: it is refused.
    codec.SetKey(QString());
    EXPECT_FALSE(codec.HasKey());
    EXPECT_THROW(codec.EncodeTitle(QStringLiteral("Bank")), KvCodecError);
    EXPECT_THROW(codec.EncodeContent(QStringLiteral("card"), codec.ContentKey(QString()), false), KvCodecError);
    EXPECT_THROW(codec.EncodeTitleOfDoc(QStringLiteral("Bank\ncard")), KvCodecError);
}

// The list, the CSV export and the notebook check judge a title-coded
// column by the same rule, so a value is damaged for all of them or none.
class TitleRule : public StorageTest {};

TEST_F(TitleRule, TheListTheExportAndTheCheckAgree) {
    CreateAndOpen();
    const qint64 id = AddRecord(QStringLiteral("Bank\ncard 1234"), QStringLiteral("https://bank.example"));
    ASSERT_GT(id, 0);
    struct Case {
        const char* name;
        std::string url;
        bool damaged;
    } cases[] = {
        {"999 bytes in clear", std::string(999, 'x'), true},
        {"1,000 bytes in clear", std::string(1000, 'x'), false},
        {"odd length", "414", true},
        {"1,200 bytes in clear", std::string(1200, 'y'), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            auto raw = Raw();
            SQLite::Statement u(*raw, "UPDATE records SET url=? WHERE id=?");
            u.bind(1, c.url);
            u.bind(2, static_cast<int64_t>(id));
            ASSERT_EQ(u.exec(), 1);
        }
        ASSERT_EQ(db().LoadData(), KVR_SUCCESS);
        ASSERT_TRUE(LocateId(id));
        EXPECT_EQ(db().Records().GetTitle() == QStringLiteral("(damaged record %1)").arg(id), c.damaged) << "list";

        int count = -1;
        EXPECT_EQ(db().ExportCsv(dir.filePath(QStringLiteral("out.csv")), count) == KVR_SUCCESS, !c.damaged)
            << "export: " << db().LastDetail().toStdString();

        auto store = Store();
        KvNotebookCheck check(*store, TKvDataConfig::GetConfigKey(QString()));
        EXPECT_EQ(check.Run(), !c.damaged) << "check: " << check.Findings().join(u'\n').toStdString();
        if (c.damaged) {
            EXPECT_TRUE(check.Findings().contains(QStringLiteral("record %1: the link does not decode").arg(id)))
                << check.Findings().join(u'\n').toStdString();
        }
    }
}

}  // namespace
