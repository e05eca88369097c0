// The recent notebooks list's item rectangles, delete marks and clicks.

#include <gtest/gtest.h>

#include "ui/common/KvRecentListGeometry.h"

namespace {

using namespace KvRecentListGeometry;

// Item i spans from i * height - scroll to (i + 1) * height - scroll across the full width; a
// height of 0 or below falls back to 44, and an index outside 0..count-1 or an empty list gives a
// null QRectF.
TEST(KvRecentListGeometry, ItemDisplayRect) {
    const struct {
        const char* name;
        int index, count;
        double height, scroll, width;
        QRectF expected;
    } cases[] = {
        {"first", 0, 3, 50, 0, 300, QRectF(QPointF(0, 0), QPointF(300, 50))},
        {"third", 2, 3, 50, 0, 300, QRectF(QPointF(0, 100), QPointF(300, 150))},
        {"scrolled", 2, 3, 50, 30.5, 300, QRectF(QPointF(0, 69.5), QPointF(300, 119.5))},
        {"scrolled above the top", 0, 3, 50, 60, 300, QRectF(QPointF(0, -60), QPointF(300, -10))},
        {"height 0 gives 44", 1, 3, 0, 0, 280, QRectF(QPointF(0, 44), QPointF(280, 88))},
        {"negative height gives 44", 2, 3, -5, 0, 280, QRectF(QPointF(0, 88), QPointF(280, 132))},
        {"last index", 2, 3, 44, 0, 280, QRectF(QPointF(0, 88), QPointF(280, 132))},
        {"index = count", 3, 3, 44, 0, 280, QRectF()},
        {"negative index", -1, 3, 44, 0, 280, QRectF()},
        {"empty list", 0, 0, 44, 0, 280, QRectF()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetItemDisplayRect(c.index, c.count, c.height, c.scroll, c.width), c.expected) << c.name;
}

TEST(KvRecentListGeometry, DeleteIconOnEveryShownItemButTheFirst) {
    // Item 1 of height 44 in a 280-wide list: left = 280 - 36, right = 280 - 12,
    // top = 44 + 10, bottom = 44 + 34.
    EXPECT_EQ(GetDeleteIconRect(1, 3, 0, 0, 280, 400), QRectF(QPointF(244, 54), QPointF(268, 78)));
    // The cross is 24 square, 36 to 12 from the right edge and centred vertically: the item's top
    // is 2 * 60 - 20 = 100, and (60 - 24) / 2 = 18 puts the cross at 118..142.
    EXPECT_EQ(GetDeleteIconRect(2, 3, 60, 20, 300, 400), QRectF(QPointF(264, 118), QPointF(288, 142)));

    // Counts the items of a list of 44-high items whose delete rect is not null.
    const auto crossesDrawn = [](int count, double scroll, double viewHeight) {
        int drawn = 0;
        for (int i = 0; i < count; ++i)
            if (!GetDeleteIconRect(i, count, 44, scroll, 280, viewHeight).isNull()) ++drawn;
        return drawn;
    };
    // A single item is the first one, which never gets a cross.
    EXPECT_EQ(crossesDrawn(1, 0, 400), 0);
    EXPECT_EQ(crossesDrawn(3, 0, 400), 2);
    // Only items that show in the control get a cross: a 100-high view shows
    // items 0 to 2 (item 2 partly), scrolled by 50 items 1 to 3.
    EXPECT_EQ(crossesDrawn(8, 0, 100), 2);
    // Scrolled by 50, item 1 spans -6..38 and item 3 spans 82..126, so items 1, 2 and 3 show and
    // all three get crosses.
    EXPECT_EQ(crossesDrawn(8, 50, 100), 3);
    // An item ending exactly at the view's top edge does not show.
    EXPECT_TRUE(GetDeleteIconRect(1, 3, 44, 88, 280, 400).isNull());
    // An index equal to count lies outside the list and gives a null rect.
    EXPECT_TRUE(GetDeleteIconRect(3, 3, 44, 0, 280, 400).isNull());
}

// The click is in the item's own coordinates: the mark's area is x width-40..width-8 and y
// 8..height-8, edges included; a hit there asks to delete except on item 0, where it does nothing,
// other points open, and an index outside the list gives None.
TEST(KvRecentListGeometry, ClickOnAnItem) {
    // A 280-wide item, 44 high: the mark's area is x 240..272, y 8..36.
    const struct {
        const char* name;
        int index;
        QPointF click;
        KvRecentClick expected;
    } cases[] = {
        {"text of the top item", 0, {100, 20}, KvRecentClick::Open},
        {"mark of the top item", 0, {256, 22}, KvRecentClick::None},
        {"text of the second item", 1, {100, 20}, KvRecentClick::Open},
        {"mark of the second item", 1, {256, 22}, KvRecentClick::AskDelete},
        {"mark of the last item", 4, {256, 22}, KvRecentClick::AskDelete},
        {"left edge of the area", 1, {240, 22}, KvRecentClick::AskDelete},
        {"just left of the area", 1, {239.5, 22}, KvRecentClick::Open},
        {"right edge of the area", 1, {272, 22}, KvRecentClick::AskDelete},
        {"just right of the area", 1, {272.5, 22}, KvRecentClick::Open},
        {"top edge of the area", 1, {256, 8}, KvRecentClick::AskDelete},
        {"just above the area", 1, {256, 7.5}, KvRecentClick::Open},
        {"bottom edge of the area", 1, {256, 36}, KvRecentClick::AskDelete},
        {"just below the area", 1, {256, 36.5}, KvRecentClick::Open},
        {"index outside the list", 5, {100, 20}, KvRecentClick::None},
        {"negative index", -1, {256, 22}, KvRecentClick::None},
    };
    // A height of 0 falls back to 44, which puts the area's bottom at 36.
    for (const auto& c : cases) EXPECT_EQ(RecentItemClick(c.index, 5, c.click, 0, 280), c.expected) << c.name;

    // A taller item moves the area's bottom with it.
    EXPECT_EQ(RecentItemClick(1, 5, {256, 50}, 60, 280), KvRecentClick::AskDelete);
    // With height 60 the bottom edge is 52, so 52.5 falls just below it.
    EXPECT_EQ(RecentItemClick(1, 5, {256, 52.5}, 60, 280), KvRecentClick::Open);
}

// The entry name comes first, then a blank line, then the question text unchanged.
TEST(KvRecentListGeometry, DeleteQuestionStartsWithTheEntryName) {
    EXPECT_EQ(RecentDeleteQuestion(QStringLiteral("work"),
                                   QStringLiteral("Remove selected item? (File will remain on disk.)")),
              QStringLiteral("work\n\nRemove selected item? (File will remain on disk.)"));
}

}  // namespace
