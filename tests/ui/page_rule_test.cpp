// The page-change rule for every page of the stack.

#include <gtest/gtest.h>

#include "ui/common/KvPageRule.h"

namespace {

// Flags are given in the order focusPasswordBox, closeCurrentRecord, stopKeyboardTimer: only the
// password page focuses the box, and only the detail and backups pages keep the record open and
// the keyboard timer running.
TEST(KvPageRule, PageChangeActions) {
    const struct {
        int page;
        KvPageChange change;
    } cases[] = {
        {PageInputPwd, {true, true, true}},
        {PageHome, {false, true, true}},
        {PageDetail, {false, false, false}},
        {PageOption, {false, true, true}},
        {PageComment, {false, true, true}},
        {PageSync, {false, true, true}},
        {PageNotebooksSel, {false, true, true}},
        {PageOpenedDb, {false, true, true}},
        {PageModifyPwd, {false, true, true}},
        {PageBackups, {false, false, false}},
        // Outside the stack: the record is dropped all the same.
        {-1, {false, true, true}},
        {kPageCount, {false, true, true}},
    };
    // The -1 and kPageCount rows check that a page outside the stack falls back to closing the
    // record and stopping the timer without focusing the box.
    for (const auto& c : cases) {
        const KvPageChange got = PageChangeActions(c.page);
        EXPECT_EQ(got.focusPasswordBox, c.change.focusPasswordBox) << c.page;
        EXPECT_EQ(got.closeCurrentRecord, c.change.closeCurrentRecord) << c.page;
        EXPECT_EQ(got.stopKeyboardTimer, c.change.stopKeyboardTimer) << c.page;
    }
}

}  // namespace
