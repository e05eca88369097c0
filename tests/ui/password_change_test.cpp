// The create/modify password page's "Ok": the checks, the storage call's
// arguments and what follows its result.

#include <gtest/gtest.h>

#include "ui/lock/KvPasswordChange.h"

namespace {

using Step = KvPasswordChangeStep;

// The rows fix the order of checks: a confirm mismatch is refused with KVR_INVALID_PWD before the
// same-as-old test, which gives KVR_NO_CHANGE, as does an empty new password while creating; lock
// and open-error modes yield Step::Nothing whatever is typed.
TEST(KvPasswordChange, ChecksInOrder) {
    const struct {
        const char* name;
        KvPasswordChangeInput input;
        Step step;
        KvActionResult refusal;
        // The old password the decision must pass to storage: it is empty when a notebook is being
        // created or is not encrypted, so a stale old box neither reaches storage nor makes the
        // new password count as unchanged.
        const char* oldPassword;
    } cases[] = {
        // mode, creating, encrypted, old, new, confirm, tip
        {"mismatch", {kvpDatabase, false, true, "old", "new1", "new2", ""}, Step::Refuse, KVR_INVALID_PWD, ""},
        {"mismatch wins over same",
         {kvpDatabase, false, true, "same", "same", "other", ""},
         Step::Refuse,
         KVR_INVALID_PWD,
         ""},
        {"letter case is a mismatch",
         {kvpRecord, false, false, "", "Pass", "pass", ""},
         Step::Refuse,
         KVR_INVALID_PWD,
         ""},
        {"same as old", {kvpDatabase, false, true, "same", "same", "same", ""}, Step::Refuse, KVR_NO_CHANGE, ""},
        {"same as old, record",
         {kvpRecord, false, false, "same", "same", "same", "t"},
         Step::Refuse,
         KVR_NO_CHANGE,
         ""},
        {"creating an empty master password",
         {kvpDatabase, true, false, "", "", "", ""},
         Step::Refuse,
         KVR_NO_CHANGE,
         ""},
        {"creating an empty record password",
         {kvpRecord, true, false, "", "", "", ""},
         Step::Refuse,
         KVR_NO_CHANGE,
         ""},
        {"hidden old box counts as empty",
         {kvpDatabase, true, false, "stale", "stale", "stale", ""},
         Step::UpdateDbPassword,
         KVR_SUCCESS,
         ""},
        {"change master password",
         {kvpDatabase, false, true, "old", "new", "new", ""},
         Step::UpdateDbPassword,
         KVR_SUCCESS,
         "old"},
        {"unencrypted notebook changes from empty",
         {kvpDatabase, false, false, "typed", "new", "new", ""},
         Step::UpdateDbPassword,
         KVR_SUCCESS,
         ""},
        {"removing the master password",
         {kvpDatabase, false, true, "old", "", "", ""},
         Step::UpdateDbPassword,
         KVR_SUCCESS,
         "old"},
        {"create record password",
         {kvpRecord, true, false, "", "new", "new", "hint"},
         Step::UpdateRecordPassword,
         KVR_SUCCESS,
         ""},
        {"change record password",
         {kvpRecord, false, false, "old", "new", "new", "hint"},
         Step::UpdateRecordPassword,
         KVR_SUCCESS,
         "old"},
        {"lock mode", {kvpLock, false, true, "a", "b", "c", ""}, Step::Nothing, KVR_SUCCESS, ""},
        {"open error mode", {kvpOpenDatabaseError, false, true, "a", "b", "b", ""}, Step::Nothing, KVR_SUCCESS, ""},
    };
    // Refusals and Step::Nothing are checked only for step and refusal; the passwords are compared
    // only when a storage update is chosen.
    for (const auto& c : cases) {
        const KvPasswordChangeDecision got = DecidePasswordChange(c.input);
        EXPECT_EQ(got.step, c.step) << c.name;
        EXPECT_EQ(got.refusal, c.refusal) << c.name;
        if (c.step == Step::UpdateDbPassword || c.step == Step::UpdateRecordPassword) {
            // QString::fromUtf8 turns the row's C string into the type the decision holds; an
            // empty string here means the typed old box was ignored.
            EXPECT_EQ(got.oldPassword, QString::fromUtf8(c.oldPassword)) << c.name;
            EXPECT_EQ(got.newPassword, c.input.newPassword) << c.name;
        }
    }
}

// The tip reaches storage only with a record password; the notebook decision carries an empty tip
// even when one was typed.
TEST(KvPasswordChange, RecordUpdateCarriesTheTipAndNotebookUpdateDoesNot) {
    const KvPasswordChangeDecision record =
        DecidePasswordChange({kvpRecord, false, false, "old", "new", "new", "my hint"});
    EXPECT_EQ(record.passwordTip, QStringLiteral("my hint"));
    const KvPasswordChangeDecision notebook =
        DecidePasswordChange({kvpDatabase, false, true, "old", "new", "new", "stray"});
    EXPECT_EQ(notebook.passwordTip, QString());
}

// Every non-success result, for a notebook or a record, gives {true, false} and success gives
// {false, true}; a mode that is neither gives {false, false} even with KVR_SUCCESS.
TEST(KvPasswordChange, AfterTheUpdate) {
    const struct {
        const char* name;
        KvPasswordType mode;
        KvActionResult result;
        KvPasswordChangeOutcome expected;
    } cases[] = {
        {"notebook changed", kvpDatabase, KVR_SUCCESS, {false, true}},
        {"record changed", kvpRecord, KVR_SUCCESS, {false, true}},
        {"wrong old notebook password", kvpDatabase, KVR_INVALID_PWD, {true, false}},
        {"wrong old record password", kvpRecord, KVR_INVALID_PWD, {true, false}},
        {"storage failure", kvpDatabase, KVR_DB_LOCKED, {true, false}},
        {"other mode", kvpLock, KVR_SUCCESS, {false, false}},
    };
    // EXPECT_EQ compares whole outcomes, so the outcome type needs an equality operator.
    for (const auto& c : cases) EXPECT_EQ(AfterPasswordUpdate(c.mode, c.result), c.expected) << c.name;
}

}  // namespace
