// The resize rules at each threshold, on both sides.

#include <gtest/gtest.h>

#include "ui/common/KvResizeRules.h"

namespace {

// Thresholds tested on both sides: above 300 the record address shows, above 480 the backup list
// moves left at size 280 instead of 278, above 660 the colour and font selectors show; 0 and -1
// get the narrowest layout.
TEST(KvResizeRules, EachThresholdOnBothSides) {
    const auto top = KvBackupListPlace::Top;
    const auto left = KvBackupListPlace::Left;
    const struct {
        int width;
        bool address, selectors;
        KvBackupListPlace place;
        int size;
    } cases[] = {
        {0, false, false, top, 278},  {300, false, false, top, 278}, {301, true, false, top, 278},
        {480, true, false, top, 278}, {481, true, false, left, 280}, {660, true, false, left, 280},
        {661, true, true, left, 280}, {1920, true, true, left, 280}, {-1, false, false, top, 278},
    };
    for (const auto& c : cases) {
        const KvResizeLayout got = ResizeLayout(c.width);
        EXPECT_EQ(got.showRecordAddress, c.address) << c.width;
        EXPECT_EQ(got.showColourAndFontSelectors, c.selectors) << c.width;
        EXPECT_EQ(got.backupListPlace, c.place) << c.width;
        EXPECT_EQ(got.backupListSize, c.size) << c.width;
    }
}

}  // namespace
