// KvResizeRules: which parts of the main window show, and where the backup
// list sits, at a given window width. The window applies the answer on every
// resize and once after the last notebook is opened at start-up.
//
// The rules, all on the window's width in points:
// - the record's address field shows only when the width is above 300;
// - the record toolbar's colour and font selectors show only above 660;
// - the backup list of the backups page sits on top, 278 high, when the
//   width is below 481, and on the left, 280 wide, otherwise.
// The height plays no part.
#pragma once

enum class KvBackupListPlace {
    Top,   // aligned to the top, with kBackupListTopHeight
    Left,  // aligned to the left, with kBackupListLeftWidth
};

struct KvResizeLayout {
    static constexpr int kAddressMinWidth = 301;      // address field from this width on
    static constexpr int kSelectorsMinWidth = 661;    // colour and font selectors from this width on
    static constexpr int kBackupsLeftMinWidth = 481;  // backup list on the left from this width on
    static constexpr int kBackupListTopHeight = 278;
    static constexpr int kBackupListLeftWidth = 280;

    bool showRecordAddress = false;
    bool showColourAndFontSelectors = false;
    KvBackupListPlace backupListPlace = KvBackupListPlace::Top;
    // The backup list's height when on top, its width when on the left.
    int backupListSize = kBackupListTopHeight;
    bool operator==(const KvResizeLayout&) const = default;
};

KvResizeLayout ResizeLayout(int windowWidth);
