// The pages of the main window's page stack, in their fixed order, and what
// happens whenever the shown page changes. The host window applies the
// actions; the decision is kept here so it is tested without a widget.
//
// The rule: showing the password page puts the focus into its password box;
// showing any page other than the record page or the history page closes
// the current-record table, which drops the decrypted record from memory,
// and stops the on-screen keyboard timer. Moving between the record page and
// the history page keeps the record open. An index outside the stack is
// treated like any other page, so the decrypted record never outlives a
// page change by mistake.
#pragma once

// The index of each page in the page stack.
enum KvPage : int {
    PageInputPwd = 0,
    PageHome = 1,
    PageDetail = 2,
    PageOption = 3,
    PageComment = 4,
    PageSync = 5,
    PageNotebooksSel = 6,
    PageOpenedDb = 7,
    PageModifyPwd = 8,
    PageBackups = 9,
};
constexpr int kPageCount = 10;

struct KvPageChange {
    bool focusPasswordBox = false;    // focus the password box of PageInputPwd
    bool closeCurrentRecord = false;  // close the current-record table
    bool stopKeyboardTimer = false;   // stop the on-screen keyboard poll
    bool operator==(const KvPageChange&) const = default;
};

// What the host does when the page at newIndex becomes the shown page.
KvPageChange PageChangeActions(int newIndex);

// Whether the page at index holds the open record: the record page and the
// history page, which shows the same record's copies. Every path that
// leaves or covers either of them (the lock, help, a drop, closing the
// window) saves the record first.
bool PageHoldsOpenRecord(int index);
