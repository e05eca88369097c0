// GetStrCounts: overlapping, case-sensitive counts.

#include <gtest/gtest.h>

#include "ui/common/KvTextCount.h"

namespace {

// Matches may overlap, since every start position is tested: "aa" in "aaaa" is found at 0, 1 and
// 2. Comparison is case-sensitive, and an empty needle or empty text counts 0.
TEST(KvTextCount, GetStrCounts) {
    const struct {
        QString sub, text;
        qsizetype count;
    } cases[] = {
        {QStringLiteral("aa"), QStringLiteral("aaaa"), 3},
        {QStringLiteral("aba"), QStringLiteral("ababa"), 2},
        {QStringLiteral("a"), QStringLiteral("banana"), 3},
        {QStringLiteral("na"), QStringLiteral("banana"), 2},
        {QStringLiteral("Na"), QStringLiteral("banana"), 0},
        {QStringLiteral("kivero"), QStringLiteral("Kivero kivero KIVERO"), 1},
        {QStringLiteral("banana"), QStringLiteral("banana"), 1},
        {QStringLiteral("bananas"), QStringLiteral("banana"), 0},
        {QString(), QStringLiteral("banana"), 0},
        {QStringLiteral("a"), QString(), 0},
        {QStringLiteral("笔记"), QStringLiteral("笔记笔记 笔"), 2},
        {QStringLiteral("\n"), QStringLiteral("a\nb\n\n"), 3},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KvTextCount::GetStrCounts(c.sub, c.text), c.count)
            << c.sub.toStdString() << " in " << c.text.toStdString();
}

// A 100-letter needle in 100000 copies of the same letter matches at every start from 0 to 99900,
// which is 100000 - 99 matches; the long input also exercises the count's speed.
TEST(KvTextCount, LongRunOfOneLetter) {
    const QString text(100000, QChar('a'));
    EXPECT_EQ(KvTextCount::GetStrCounts(QString(100, QChar('a')), text), 100000 - 99);
}

}  // namespace
