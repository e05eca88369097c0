// The binding against the real libkvencrypt.so, loaded with dlopen by its file
// name from beside this program (RUNPATH $ORIGIN). Every test loads the
// library first, so the order in which they run does not matter.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>

#include "shell/KvEncryptApi.h"

namespace {

// The same key goes to every call, and results are only compared with each other.
const QString kKey = QStringLiteral("Vt3hQ2lWkFJ8sYcBzN0pR4aXgE7mUoKdLq9iTfHwCyA");

class KvEncryptBinding : public ::testing::Test {
protected:
    // ASSERT in SetUp ends the test before its body runs when the library cannot be loaded, so no
    // test body runs against a library that failed to load.
    void SetUp() override { ASSERT_TRUE(KvEncrypt::Load()); }
};

TEST_F(KvEncryptBinding, SecondLoadDoesNotOpenAgain) {
    // Once loaded, Load answers at once and never looks at the path.
    EXPECT_TRUE(KvEncrypt::Load(QStringLiteral("/nonexistent/libkvencrypt.so")));
    EXPECT_TRUE(KvEncrypt::IsLoaded());
    // A call after the second Load still reaches the library and returns a 22-character text, so
    // the first binding was kept.
    EXPECT_EQ(KvEncrypt::GetMd5(QStringLiteral("abc")).size(), 22);
}

TEST_F(KvEncryptBinding, LongTitleRoundTripsWhole) {
    // 600 bytes encode to a 1200-character title code, far past 512 bytes.
    struct Case {
        const char* name;
        QString text;
    } cases[] = {
        {"ascii 600 bytes", QString(600, QLatin1Char('t'))},
        {"cjk 600 bytes", QString(200, QChar(0x7B14))},
        {"tag list", QStringLiteral("work,home,travel,").repeated(40)},
        {"url", QStringLiteral("https://example.org/") + QString(700, QLatin1Char('p'))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString code = KvEncrypt::EncodeRecordTitle(c.text, kKey, true);
        ASSERT_FALSE(code.isEmpty());
        // The code has two characters per UTF-8 byte: 200 copies of U+7B14 at 3 bytes each make
        // 600 bytes, so the code has 1200 characters.
        EXPECT_EQ(code.size(), 2 * c.text.toUtf8().size());
        // Decoding must give back every character, so nothing past the first 512 bytes may be
        // lost.
        EXPECT_EQ(KvEncrypt::EncodeRecordTitle(code, kKey, false), c.text);
    }
}

TEST_F(KvEncryptBinding, TitleCodeFromUtf8BytesMatchesTheTextForm) {
    // The form lists use: column bytes and a key converted once.
    const QByteArray key = kKey.toUtf8();
    // These texts are also decoded below, so both forms must agree even on texts that no encode
    // produced, such as "abc".
    const QString texts[] = {QString(),
                             QStringLiteral("Bank Login"),
                             QStringLiteral("笔记 本"),
                             QString(600, QLatin1Char('t')),
                             QStringLiteral("ABCDEF0G"),
                             QStringLiteral("abc")};
    for (const QString& text : texts) {
        SCOPED_TRACE(text.left(20).toStdString());
        for (const bool encode : {true, false}) {
            const QByteArray in = text.toUtf8();
            // Pointer and length of the UTF-8 bytes; the result must equal the QString overload in
            // both directions.
            const QString viaBytes = KvEncrypt::EncodeRecordTitle(in.constData(), in.size(), key, encode);
            EXPECT_EQ(viaBytes, KvEncrypt::EncodeRecordTitle(text, kKey, encode));
        }
        const QByteArray code = KvEncrypt::EncodeRecordTitle(text, kKey, true).toUtf8();
        EXPECT_EQ(KvEncrypt::EncodeRecordTitle(code.constData(), code.size(), key, false), text);
    }
}

TEST_F(KvEncryptBinding, MatchCodesOfTitleCodeEqualThoseOfDecodedText) {
    const QString titles[] = {QStringLiteral("Bank Login"), QStringLiteral("  Mixed CASE title "),
                              QString(300, QLatin1Char('x')), QStringLiteral("笔记 本")};
    for (const QString& title : titles) {
        SCOPED_TRACE(title.toStdString());
        const QString code = KvEncrypt::EncodeRecordTitle(title, kKey, true);
        // A match code taken from the title code must equal the one taken from the plain title,
        // across spaces, mixed case, 300 characters and CJK text.
        EXPECT_EQ(KvEncrypt::GetTitleEx2(code, kKey), KvEncrypt::GetTitleEx(title, kKey));
        // Rules out both sides agreeing only because both are empty.
        EXPECT_FALSE(KvEncrypt::GetTitleEx(title, kKey).isEmpty());
    }
    const QString urls[] = {QStringLiteral("https://mail.example.com/inbox?id=1"),
                            QStringLiteral("http://example.org/") + QString(600, QLatin1Char('a'))};
    for (const QString& url : urls) {
        const QString code = KvEncrypt::EncodeRecordTitle(url, kKey, true);
        // URLs follow the same rule, including one longer than 600 characters.
        EXPECT_EQ(KvEncrypt::GetUrlEx2(code, kKey), KvEncrypt::GetUrlEx(url, kKey));
    }
}

TEST_F(KvEncryptBinding, PasswordMaskAndRecordKey) {
    const QString mask = KvEncrypt::CreatePasswordMask(QStringLiteral("correct horse"));
    // A mask is 22 characters long; checking accepts the same password and rejects a different
    // one.
    EXPECT_EQ(mask.size(), 22);
    EXPECT_TRUE(KvEncrypt::CheckPasswordWithMask(QStringLiteral("correct horse"), mask));
    EXPECT_FALSE(KvEncrypt::CheckPasswordWithMask(QStringLiteral("wrong horse"), mask));

    const QString keyMask = KvEncrypt::CreateClientRecordKeyMask();
    EXPECT_EQ(keyMask.size(), 43);
    const QString key = KvEncrypt::GetClientRecordKeyFromMask(keyMask);
    EXPECT_EQ(key.size(), 43);
    // Turning the same mask into a key twice gives the same 43-character key.
    EXPECT_EQ(KvEncrypt::GetClientRecordKeyFromMask(keyMask), key);
}

TEST_F(KvEncryptBinding, ContentRoundTripsAndEmptyStaysEmpty) {
    const QString doc = QStringLiteral("# Notes\nline two with ünïcödé\n") + QString(5000, QLatin1Char('z'));
    for (bool compressed : {false, true}) {
        // Both compression settings are tried, each used alike for encoding and decoding, on more
        // than 5000 characters that include non-ASCII letters.
        const QString code = KvEncrypt::EncodeRecordContent(doc, kKey, true, compressed);
        ASSERT_FALSE(code.isEmpty());
        EXPECT_EQ(KvEncrypt::EncodeRecordContent(code, kKey, false, compressed), doc);
        // Empty input gives an empty code in both modes, not an encoded empty string.
        EXPECT_TRUE(KvEncrypt::EncodeRecordContent(QString(), kKey, true, compressed).isEmpty());
    }
}

TEST_F(KvEncryptBinding, DerivedTitleMarkdownAndUuid) {
    EXPECT_EQ(KvEncrypt::GetTitleFromDoc(QStringLiteral("First line\nsecond")), QStringLiteral("First line"));
    // A 10000-character first line is clipped to at most 127 UTF-8 bytes.
    EXPECT_LE(KvEncrypt::GetTitleFromDoc(QString(10000, QLatin1Char('d'))).toUtf8().size(), 127);
    EXPECT_TRUE(
        KvEncrypt::GetHTMLFromMarkdownString(QStringLiteral("**b**")).contains(QStringLiteral("<strong>b</strong>")));
    EXPECT_TRUE(KvEncrypt::GetHTMLFromMarkdownString(QString()).isEmpty());
    const QString a = KvEncrypt::CreateBase64Uuid();
    EXPECT_EQ(a.size(), 22);
    EXPECT_NE(a, KvEncrypt::CreateBase64Uuid());
}

}  // namespace
