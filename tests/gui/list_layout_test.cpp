// The record list item's geometry: tag chips, what a click hits, and the
// link tip's square. Plain functions, no window.
#include <gtest/gtest.h>

#include "ui/list/KvRecordItemLayout.h"

using namespace KvRecordItemLayout;

namespace {

// Every character 7 wide, so chip widths are easy to state.
int Width7(const QString& s) { return 7 * static_cast<int>(s.size()); }

const QRect kItem(0, 112, 400, kItemHeight);  // the third item of a list 400 wide

}  // namespace

TEST(ListItemChips, RunFromTheRightAlongTheBottom) {
    const auto chips = LayoutChips(QStringLiteral("work,home"), kItem, Width7);
    ASSERT_EQ(chips.size(), 2u);
    // Trailing edge: the left edge of the "more" button (400 - 50).
    const int trailing = 350;
    EXPECT_EQ(chips[0].text, QStringLiteral("work"));
    EXPECT_EQ(chips[0].rect, QRect(trailing - 45 - 46, 112 + 56 - 6 - 20, 46, 20));
    EXPECT_EQ(chips[1].text, QStringLiteral("home"));
    EXPECT_EQ(chips[1].rect.right() + 1, chips[0].rect.left() - 10);
    EXPECT_EQ(chips[1].rect.width(), 4 * 7 + 18);
    EXPECT_EQ(chips[1].rect.bottom(), chips[0].rect.bottom());
}

TEST(ListItemChips, EmptyTextsAndEntriesGiveNoChip) {
    struct Case {
        const char* tags;
        QStringList expected;
    } cases[] = {
        {"", {}},
        {",", {}},
        {"a,,b", {"a", "b"}},
        {"a,", {"a"}},
        {"\"two words\",x", {"two words", "x"}},
        {"a b", {"a", "b"}},  // an unquoted space separates items
    };
    for (const Case& c : cases) {
        QStringList got;
        for (const KvChip& chip : LayoutChips(QString::fromUtf8(c.tags), kItem, Width7)) got << chip.text;
        EXPECT_EQ(got, c.expected) << c.tags;
    }
}

TEST(ListItemHit, EachAreaOfAnItem) {
    const auto chips = LayoutChips(QStringLiteral("work"), kItem, Width7);
    const QPoint chipCentre = chips[0].rect.center();
    struct Case {
        QPoint pos;
        KvItemArea area;
    } cases[] = {
        {{20, 112 + 28}, KvItemArea::Icon},  {{12, 112 + 12}, KvItemArea::Icon},
        {{11, 112 + 28}, KvItemArea::Body},   // left of the icon
        {{44, 112 + 28}, KvItemArea::Body},   // right of the icon
        {{399, 112 + 28}, KvItemArea::More},  // the last column of the item
        {{350, 112 + 3}, KvItemArea::More},  {{349, 112 + 28}, KvItemArea::Body},
        {chipCentre, KvItemArea::Chip},      {{200, 112 + 10}, KvItemArea::Body},
        {{200, 111}, KvItemArea::None},  // the item above
        {{200, 112 + 56}, KvItemArea::None},
    };
    for (const Case& c : cases) {
        int chip = -1;
        EXPECT_EQ(HitItem(c.pos, kItem, chips, &chip), c.area) << c.pos.x() << "," << c.pos.y();
        if (c.area == KvItemArea::Chip) {
            EXPECT_EQ(chip, 0);
        }
    }
}

TEST(ListItemLinkTip, StrictlyBetween19And45AndInsideTheSquare) {
    const int top = 112;
    struct Case {
        qreal x, y;
        bool tip;
    } cases[] = {
        {19, top + 30, false},  {45, top + 30, false}, {19.5, top + 30, false}, {20, top + 30, true},
        {43.9, top + 30, true}, {44, top + 30, false}, {30, top + 20, true},    {30, top + 19.5, false},
        {30, top + 43.9, true}, {30, top + 44, false}, {30, top + 5, false},    {30, top + 50, false},
    };
    for (const Case& c : cases) EXPECT_EQ(InLinkTipSquare(QPointF(c.x, c.y), top), c.tip) << c.x << "," << c.y;
}
