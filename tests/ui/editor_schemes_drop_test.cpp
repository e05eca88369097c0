// The record page's colour schemes and font sizes, and which dropped files
// become records.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>

#include "ui/editor/KvColorSchemes.h"
#include "ui/editor/KvDropRule.h"

namespace {

// Scheme 7 is one past the last of the seven named schemes, so it and the indices -1 and 1000 must
// all come back with the same pair as scheme 0.
TEST(KvColorSchemes, TableAndIndicesOutsideItGiveBlack) {
    const struct {
        int index;
        const char* background;
        const char* text;
    } cases[] = {
        {0, "1F272D", "8BB9B3"},  {1, "CDE0E7", "194E82"},  {2, "393D49", "B2A7A2"}, {3, "CCE3E5", "34621E"},
        {4, "FFF4F8", "C64D74"},  {5, "FFFFFF", "333333"},  {6, "F0E4CE", "3B270C"}, {7, "1F272D", "8BB9B3"},
        {-1, "1F272D", "8BB9B3"}, {1000, "1F272D", "8BB9B3"},
    };
    for (const auto& c : cases) {
        QString background, text;
        // GetSchemeColors returns bare hex digits through its two out-parameters, while Background
        // and TextColor return QColor, so the test prefixes '#' before comparing the two forms.
        KvColorSchemes::GetSchemeColors(c.index, background, text);
        EXPECT_EQ(background, QLatin1String(c.background)) << c.index;
        EXPECT_EQ(text, QLatin1String(c.text)) << c.index;
        EXPECT_EQ(KvColorSchemes::Background(c.index), QColor(QLatin1Char('#') + QLatin1String(c.background)));
        EXPECT_EQ(KvColorSchemes::TextColor(c.index), QColor(QLatin1Char('#') + QLatin1String(c.text)));
    }
    EXPECT_EQ(KvColorSchemes::SchemeNames(),
              (QStringList{"Black", "Blue", "Gray", "Green", "Pink", "White", "Yellow"}));
}

// The contrast ratio of two colours as the web's accessibility guidelines
// define it: (L1 + 0.05) / (L2 + 0.05) of their relative luminances.
double Luminance(const QColor& c) {
    // Each channel, taken from 0 to 1, is made linear below and above the 0.03928 knee, then
    // weighted by the green-heavy luminance coefficients.
    const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}
double Contrast(const QColor& a, const QColor& b) {
    const double la = Luminance(a), lb = Luminance(b);
    // The lighter colour always goes on top, so the ratio is at least 1. For example, white on
    // black gives (1 + 0.05) / (0 + 0.05) = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Links, code and quotes of every scheme read clearly on its background:
// 4.5:1 at least (the browser's own link blue on Black is 1.9:1).
TEST(KvColorSchemes, LinksCodeAndQuotesAreReadableOnEveryScheme) {
    // This case is known to fail the bar, so asserting it first shows that Contrast can return
    // values under 4.5. Without it, the loop below could pass on a contrast function that always
    // returns a high number.
    EXPECT_LT(Contrast(QColor(0x00, 0x00, 0xEE), KvColorSchemes::Background(0)), 4.5) << "the check itself";
    for (int scheme = 0; scheme < KvColorSchemes::kSchemeCount; ++scheme) {
        const QColor background = KvColorSchemes::Background(scheme);
        const struct {
            const char* what;
            QColor color;
        } parts[] = {{"link", KvColorSchemes::LinkColor(scheme)},
                     {"code", KvColorSchemes::CodeColor(scheme)},
                     {"quote", KvColorSchemes::QuoteColor(scheme)}};
        for (const auto& p : parts)
            EXPECT_GE(Contrast(p.color, background), 4.5)
                << KvColorSchemes::SchemeNames()[scheme].toStdString() << " " << p.what;
    }
}

// Indices past either end of the size list give its first entry, 14. The pixel pairs are fixed
// exactly: 36 gives 53 and 48 gives 71, not one and a half times the size.
TEST(KvColorSchemes, FontSizesAndPagePixels) {
    EXPECT_EQ(KvColorSchemes::FontSizes(), (QList<int>{14, 18, 22, 26, 30, 36, 48, 72}));
    EXPECT_EQ(KvColorSchemes::FontSizeAt(7), 72);
    EXPECT_EQ(KvColorSchemes::FontSizeAt(8), 14);
    EXPECT_EQ(KvColorSchemes::FontSizeAt(-1), 14);
    const struct {
        int points, pixels;
    } cases[] = {{14, 21}, {18, 27}, {22, 33}, {26, 39}, {30, 45}, {36, 53}, {48, 71}, {72, 107}};
    for (const auto& c : cases) EXPECT_EQ(KvColorSchemes::PagePixels(c.points), c.pixels) << c.points;
}

// These paths need not exist, because a known extension decides on its own. Only the last suffix
// counts ("a.tar.sh" is accepted, "archive.md.zip" is refused), "a.mdx" shows the match is exact,
// and a bare trailing dot is refused.
TEST(KvDropRule, ExtensionsInAnyCase) {
    const struct {
        const char* name;
        bool accepted;
    } cases[] = {
        {"/no/such/dir/note.txt", true}, {"/no/such/dir/NOTE.MD", true},    {"/x/a.Json", true},
        {"/x/id_rsa.pub", true},         {"/x/key.PEM", true},              {"/x/a.tar.sh", true},
        {"/x/picture.bin", false},       {"/x/archive.md.zip", false},      {"/x/a.mdx", false},
        {"/x/a.c++", false},             {"/x/photo.jpg", false},           {"/x/a.", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KvDropRule::IsAcceptedDropFile(QString::fromUtf8(c.name)), c.accepted) << c.name;
    // The extension comes from the file name alone, is lowercased and keeps its leading dot. A
    // name without a dot gives an empty string, even when a folder on the path has one.
    EXPECT_EQ(KvDropRule::ExtensionOf(QStringLiteral("/a.dir/README")), QString());
    EXPECT_EQ(KvDropRule::ExtensionOf(QStringLiteral("/a/B.MD")), QStringLiteral(".md"));
}

TEST(KvDropRule, FilesWithoutExtensionBySize) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The QFile closes when the lambda returns, so the bytes are on disk before the size is
    // checked.
    auto make = [&](const QString& name, qint64 size) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(size, 'k'));
        return f.fileName();
    };
    EXPECT_TRUE(KvDropRule::IsAcceptedDropFile(make(QStringLiteral("empty"), 0)));
    EXPECT_TRUE(KvDropRule::IsAcceptedDropFile(make(QStringLiteral("small"), 30719)));
    // 30719 bytes is accepted and 30720 is refused, so a file without an extension must stay
    // strictly below 30720 bytes.
    EXPECT_FALSE(KvDropRule::IsAcceptedDropFile(make(QStringLiteral("limit"), 30720)));
    // The folder's dot does not lend the file an extension.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("notes.md")));
    EXPECT_TRUE(KvDropRule::IsAcceptedDropFile(make(QStringLiteral("notes.md/README"), 10)));
    // A missing file has no size to go by.
    EXPECT_FALSE(KvDropRule::IsAcceptedDropFile(dir.filePath(QStringLiteral("gone"))));
}

}  // namespace
