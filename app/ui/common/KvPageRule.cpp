// The page-change rule.
#include "ui/common/KvPageRule.h"

KvPageChange PageChangeActions(int newIndex) {
    KvPageChange change;
    change.focusPasswordBox = newIndex == PageInputPwd;
    const bool keepsRecord = newIndex == PageDetail || newIndex == PageBackups;
    change.closeCurrentRecord = !keepsRecord;
    change.stopKeyboardTimer = !keepsRecord;
    return change;
}
