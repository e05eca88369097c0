// The page-change rule.
#include "ui/common/KvPageRule.h"

KvPageChange PageChangeActions(int newIndex) {
    KvPageChange change;
    change.focusPasswordBox = newIndex == PageInputPwd;
    // Any index other than PageDetail or PageBackups, even one outside the stack, closes the
    // record and stops the keyboard timer.
    const bool keepsRecord = PageHoldsOpenRecord(newIndex);
    change.closeCurrentRecord = !keepsRecord;
    change.stopKeyboardTimer = !keepsRecord;
    return change;
}

bool PageHoldsOpenRecord(int index) { return index == PageDetail || index == PageBackups; }
