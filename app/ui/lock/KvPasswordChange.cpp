// The create/modify password page's checks.

#include "ui/lock/KvPasswordChange.h"

KvPasswordChangeDecision DecidePasswordChange(const KvPasswordChangeInput& input) {
    KvPasswordChangeDecision decision;
    if (input.mode != kvpDatabase && input.mode != kvpRecord) return decision;

    // The hidden old box is cleared when the page is shown; it is taken as
    // empty here whatever the widget still holds.
    const QString oldBox = input.creating ? QString() : input.oldPassword;
    if (input.newPassword != input.confirmPassword) {
        decision.step = KvPasswordChangeStep::Refuse;
        decision.refusal = KVR_INVALID_PWD;
        return decision;
    }
    if (input.newPassword == oldBox) {
        decision.step = KvPasswordChangeStep::Refuse;
        decision.refusal = KVR_NO_CHANGE;
        return decision;
    }

    decision.newPassword = input.newPassword;
    if (input.mode == kvpDatabase) {
        decision.step = KvPasswordChangeStep::UpdateDbPassword;
        // A notebook without a master password is changed from the empty one.
        decision.oldPassword = input.notebookEncrypted ? oldBox : QString();
    } else {
        decision.step = KvPasswordChangeStep::UpdateRecordPassword;
        decision.oldPassword = oldBox;
        decision.passwordTip = input.passwordTip;
    }
    return decision;
}

KvPasswordChangeOutcome AfterPasswordUpdate(KvPasswordType mode, KvActionResult result) {
    KvPasswordChangeOutcome outcome;
    if (mode != kvpDatabase && mode != kvpRecord) return outcome;
    if (result != KVR_SUCCESS) {
        outcome.showResult = true;
        return outcome;
    }
    outcome.goHome = true;
    return outcome;
}
