// The resize rules.

#include "ui/common/KvResizeRules.h"

KvResizeLayout ResizeLayout(int windowWidth) {
    KvResizeLayout layout;
    // The thresholds are inclusive: width 301 shows the address field and 300 hides it, and
    // likewise 661 for the selectors.
    layout.showRecordAddress = windowWidth >= KvResizeLayout::kAddressMinWidth;
    layout.showColourAndFontSelectors = windowWidth >= KvResizeLayout::kSelectorsMinWidth;
    // At 480 the list sits on top, 278 high; from 481 on it moves left, 280 wide.
    if (windowWidth >= KvResizeLayout::kBackupsLeftMinWidth) {
        layout.backupListPlace = KvBackupListPlace::Left;
        layout.backupListSize = KvResizeLayout::kBackupListLeftWidth;
    } else {
        layout.backupListPlace = KvBackupListPlace::Top;
        layout.backupListSize = KvResizeLayout::kBackupListTopHeight;
    }
    return layout;
}
