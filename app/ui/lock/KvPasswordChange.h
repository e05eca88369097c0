// KvPasswordChange: what "Ok" on the create/modify password page does with
// the three boxes, before and after the storage call, without the page.
//
// Checks, in this order:
// 1. new and confirm differ: refused with KVR_INVALID_PWD ("Incorrect
//    password!");
// 2. new equals old (the old box counts as empty while it is hidden, that
//    is when a password is being created): refused with KVR_NO_CHANGE
//    ("Same password"). So a new password that is empty while creating one
//    is refused too;
// 3. otherwise the storage update for the page's mode: the notebook's master
//    password (the old password is the old box's text only when the
//    notebook has one, else empty) or the current record's password (old,
//    new and the password tip).
// After the update a result other than 0 is shown with its message and the
// page stays; success goes to the home page, and a changed record password
// also marks the notebook for sync. Modes other than the notebook and the
// record never reach this page; their "Ok" does nothing.
//
// Texts are compared exactly, character by character.
#pragma once

#include <QString>

#include "storage/KvActionResult.h"
#include "ui/common/KvPasswordKind.h"


// The page's state when "Ok" is pressed.
struct KvPasswordChangeInput {
    KvPasswordType mode = kvpDatabase;
    bool creating = false;           // the page was shown to create a password (old box hidden)
    bool notebookEncrypted = false;  // the notebook has a master password now
    QString oldPassword;
    QString newPassword;
    QString confirmPassword;
    QString passwordTip;  // record mode only
};

enum class KvPasswordChangeStep {
    Nothing,               // a mode this page does not serve
    Refuse,                // show the result code's message, stay on the page
    UpdateDbPassword,      // call UpdateDbPassword(oldPassword, newPassword)
    UpdateRecordPassword,  // call UpdateRecordPassword(oldPassword, newPassword, passwordTip)
};

struct KvPasswordChangeDecision {
    KvPasswordChangeStep step = KvPasswordChangeStep::Nothing;
    KvActionResult refusal = KVR_SUCCESS;  // for Refuse: KVR_INVALID_PWD or KVR_NO_CHANGE
    // The arguments of the storage update.
    QString oldPassword;
    QString newPassword;
    QString passwordTip;
};

KvPasswordChangeDecision DecidePasswordChange(const KvPasswordChangeInput& input);

// What follows the storage update's result. The sync mark is the facade's:
// a stored record password change sets it there.
struct KvPasswordChangeOutcome {
    bool showResult = false;   // show the result's message and stay on the page
    bool goHome = false;       // show the home page with the slide transition
    bool operator==(const KvPasswordChangeOutcome&) const = default;
};

KvPasswordChangeOutcome AfterPasswordUpdate(KvPasswordType mode, KvActionResult result);
