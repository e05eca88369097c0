// The Markdown page: font size in pixels, the colours and fragment in their
// places, the content policy with its per-page nonce, and a document's own
// percent signs left alone.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QRegularExpression>

#include "ui/web/KvMdTemplate.h"

namespace {

const QString kNonce = QStringLiteral("bm9uY2Vub25jZW5vbmNlMQ==");

QString Page(const QString& fragment, int px = 21) {
    return KvMdTemplate::Fill(px, QStringLiteral("#333333"), QStringLiteral("#FFFFFF"),
                              QString::fromLatin1(KvMdTemplate::kClickAddress), fragment, kNonce);
}

TEST(KvMdTemplate, PixelSizeFromPoints) {
    const struct {
        int points;
        int px;
    } cases[] = {{14, 21}, {18, 27}, {22, 33}, {26, 39}, {30, 45}, {36, 53}, {48, 71}, {72, 107}};
    for (const auto& c : cases) EXPECT_EQ(KvMdTemplate::PixelSize(c.points), c.px) << c.points << " points";
}

TEST(KvMdTemplate, FillsSizeColoursAddressAndFragment) {
    const QString page = Page(QStringLiteral("<h1>A</h1>"));
    EXPECT_TRUE(page.contains(QStringLiteral("font-size: 21px;color: #333333;background-color: #FFFFFF;"
                                             "line-height:150%}")));
    EXPECT_TRUE(page.contains(QStringLiteral("window.location.href =\"kvweb://enter/\";")));
    // The font list ends in a face every machine has.
    EXPECT_TRUE(page.contains(QStringLiteral("font-family: \"Microsoft Yahei\",Arial,sans-serif;")));
    EXPECT_TRUE(page.endsWith(QStringLiteral("<body><h1>A</h1></body>")));
    EXPECT_FALSE(page.contains(QStringLiteral("%s")));
    EXPECT_FALSE(page.contains(QStringLiteral("%d")));
}

TEST(KvMdTemplate, EmptyDocumentGivesAnEmptyBodyWithTheColours) {
    const QString page = Page(QString());
    EXPECT_TRUE(page.endsWith(QStringLiteral("</script></head><body></body>")));
    EXPECT_TRUE(page.contains(QStringLiteral("color: #333333;background-color: #FFFFFF;")));
}

TEST(KvMdTemplate, PercentSignsOfTheDocumentStayAsTheyAre) {
    const QString fragment = QStringLiteral("<p>100% of %s and %d and %%</p>");
    EXPECT_TRUE(Page(fragment).endsWith(QStringLiteral("<body>") + fragment + QStringLiteral("</body>")));
}

// The page is the template as given, filled as printf fills it, plus the
// policy element, the nonce attribute and the extra style rules, and
// nothing else.
TEST(KvMdTemplate, OnlyThePolicyTheNonceAndTheRulesAreAdded) {
    const QString bare = KvMdTemplate::BareTemplate();
    const QByteArray format = bare.toUtf8();
    QString expected = QString::asprintf(format.constData(), 27, "#000000", "#F5F5F5", "kvweb://enter/", "<p>x</p>");
    const QString rules =
        KvMdTemplate::AccentRules(QStringLiteral("#0645AD"), QStringLiteral("#9C1D4B"), QStringLiteral("#5A5A5A"));
    expected.insert(expected.indexOf(QStringLiteral("</style>")), rules);

    QString page = KvMdTemplate::Fill(27, QStringLiteral("#000000"), QStringLiteral("#F5F5F5"),
                                      QStringLiteral("kvweb://enter/"), QStringLiteral("<p>x</p>"), kNonce, rules);
    const QRegularExpression meta(QStringLiteral("^<head>(<meta http-equiv=\"Content-Security-Policy\" content=\"[^\"]*\">)"));
    const auto match = meta.match(page);
    ASSERT_TRUE(match.hasMatch()) << "the policy is not the first element of <head>";
    page.remove(match.capturedStart(1), match.capturedLength(1));
    page.replace(QStringLiteral("<script nonce=\"") + kNonce + QStringLiteral("\">"), QStringLiteral("<script>"));
    EXPECT_EQ(page, expected);
}

TEST(KvMdTemplate, PolicyAllowsOnlyTheNoncedScript) {
    const QString page = Page(QStringLiteral("<script>alert(1)</script>"));
    const QRegularExpression policy(QStringLiteral("content=\"([^\"]*)\""));
    const QString csp = policy.match(page).captured(1);
    EXPECT_TRUE(csp.contains(QStringLiteral("default-src 'none'")));
    // Scripts: the nonce alone, no 'unsafe-inline', no other source.
    const QStringList directives = csp.split(QStringLiteral("; "));
    EXPECT_TRUE(directives.contains(QStringLiteral("script-src 'nonce-") + kNonce + QStringLiteral("'"))) << csp.toStdString();
    EXPECT_TRUE(csp.contains(QStringLiteral("img-src data:")));
    EXPECT_FALSE(csp.contains(QStringLiteral("http")));
    // One script carries the nonce: the template's own.
    EXPECT_EQ(page.count(QStringLiteral("nonce=\"") + kNonce + QStringLiteral("\"")), 1);
}

TEST(KvMdTemplate, NonceIsFreshSixteenBytes) {
    const QString a = KvMdTemplate::NewNonce();
    const QString b = KvMdTemplate::NewNonce();
    EXPECT_NE(a, b);
    EXPECT_EQ(QByteArray::fromBase64(a.toLatin1()).size(), 16);

    // The click address carries a fresh token of 16 bytes in hex.
    const QString token = KvMdTemplate::NewToken();
    EXPECT_NE(token, KvMdTemplate::NewToken());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(token).hasMatch()) << token.toStdString();
    EXPECT_EQ(KvMdTemplate::ClickAddress(token), QStringLiteral("kvweb://enter/?") + token);
}

}  // namespace
