// The create/modify password page: layout, preparation and "Ok".
#include "ui/lock/PageModifyPwd.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "storage/KvDb.h"
#include "ui/common/KvPageFrame.h"
#include "ui/lock/KvPasswordEye.h"

// The widgets are built once here. ShowModifyPasswordPage only switches their visibility and
// contents for each use, so any widget that some mode needs has to exist after construction.
TPageModifyPwd::TPageModifyPwd(KvHost& host, QWidget* parent) : KvPageWidget(host, parent) {
    setObjectName(QStringLiteral("PageModifyPwd"));
    KvPageFrame frame(this);
    // Two titles in the toolbar; the page shows the one of its purpose.
    LabelModifyPassword = frame.Title();
    LabelModifyPassword->setObjectName(QStringLiteral("LabelModifyPassword"));
    TrBind(LabelModifyPassword, "text", QStringLiteral("Modify password"));
    LabelCreatePassword = new QLabel(frame.Toolbar());
    TrBind(LabelCreatePassword, "text", QStringLiteral("Create password"));
    LabelCreatePassword->setObjectName(QStringLiteral("LabelCreatePassword"));
    // The create title copies the frame title's font, so switching between the two titles does not
    // change how the toolbar looks.
    LabelCreatePassword->setFont(LabelModifyPassword->font());
    LabelCreatePassword->hide();
    // If the toolbar's layout is not a QHBoxLayout, the create title goes into no layout and stays
    // a bare child of the toolbar.
    if (auto* bar = qobject_cast<QHBoxLayout*>(frame.Toolbar()->layout()))
        bar->insertWidget(bar->indexOf(LabelModifyPassword) + 1, LabelCreatePassword, 1);
    frame.BackButton()->setObjectName(QStringLiteral("toolModifyPwdBack"));
    TrBind(frame.BackButton(), "toolTip", QStringLiteral("Back"));

    labelModifyPwdTip = new QLabel(this);
    labelModifyPwdTip->setObjectName(QStringLiteral("labelModifyPwdTip"));
    labelModifyPwdTip->setAlignment(Qt::AlignCenter);
    labelModifyPwdTip->setTextFormat(Qt::PlainText);
    // Each password box gets an eye button named "Eye" plus the box name without its first four
    // characters. For example, "EditPwdNew".mid(4) is "PwdNew", which gives "EyePwdNew".
    const auto passwordBox = [this](const QString& name, const QString& key) {
        auto* box = new QLineEdit(this);
        box->setObjectName(name);
        TrBind(box, "placeholderText", key);
        TrBind(AddPasswordEye(box, QStringLiteral("Eye") + name.mid(4), QString()), "toolTip",
               QStringLiteral("Display password"));
        return box;
    };
    EditPwdOld = passwordBox(QStringLiteral("EditPwdOld"), QStringLiteral("Old password"));
    EditPwdNew = passwordBox(QStringLiteral("EditPwdNew"), QStringLiteral("New password"));
    EditPwdConfirm = passwordBox(QStringLiteral("EditPwdConfirm"), QStringLiteral("Confirm password"));
    // No length limit on the boxes: storage refuses what it cannot keep and
    // says so, rather than the box cutting the text silently.
    EditPwdTip = new QLineEdit(this);
    EditPwdTip->setObjectName(QStringLiteral("EditPwdTip"));
    TrBind(EditPwdTip, "placeholderText", QStringLiteral("Password tip"));
    // The tip box stays hidden until ShowModifyPasswordPage opens the page in record mode.
    EditPwdTip->hide();
    ButtonPasswordOk = new QPushButton(this);
    TrBind(ButtonPasswordOk, "text", QStringLiteral("Ok"));
    ButtonPasswordOk->setObjectName(QStringLiteral("ButtonPasswordOk"));

    frame.Body()->addWidget(labelModifyPwdTip);
    frame.Body()->addWidget(EditPwdOld);
    frame.Body()->addWidget(EditPwdNew);
    frame.Body()->addWidget(EditPwdConfirm);
    frame.Body()->addWidget(EditPwdTip);
    frame.Body()->addWidget(ButtonPasswordOk);
    frame.Body()->addStretch(1);
    connect(frame.BackButton(), &QToolButton::clicked, this, [this] { Host().GoToPage(PageHome, true); });
    connect(ButtonPasswordOk, &QPushButton::clicked, this, &TPageModifyPwd::ButtonPasswordOkClick);
    // The tab order goes by object name, so the names set above and on the eye-less widgets must
    // match these strings exactly.
    SetTabOrder({"toolModifyPwdBack", "EditPwdOld", "EditPwdNew", "EditPwdConfirm", "EditPwdTip", "ButtonPasswordOk"});
}

// The mode and the create flag are stored first, because ButtonPasswordOkClick reads them later,
// not the visible widgets. All three boxes are cleared so an earlier entry does not carry over.
// Focus is set last, after the page switch, on the new-password box, which is visible in both
// modes, unlike the old-password box.
void TPageModifyPwd::ShowModifyPasswordPage(bool create, KvPasswordType mode, const QString& tip) {
    _creating = create;
    _PasswordType = mode;
    EditPwdOld->setVisible(!create);
    LabelCreatePassword->setVisible(create);
    LabelModifyPassword->setVisible(!create);
    EditPwdTip->setVisible(mode == kvpRecord);
    labelModifyPwdTip->setText(tip);
    EditPwdOld->clear();
    EditPwdNew->clear();
    EditPwdConfirm->clear();
    // In record mode the tip box starts with the stored tip of the current record in Records().
    // Any other mode empties it.
    if (mode == kvpRecord)
        EditPwdTip->setText(Host().Db().Records().GetPasswordTip());
    else
        EditPwdTip->clear();
    Host().GoToPage(PageModifyPwd);
    EditPwdNew->setFocus();
}

// All the checks happen in DecidePasswordChange, which turns the boxes and flags into one step.
// Nothing returns silently, Refuse shows the refusal, and the two update steps call storage and
// pass its result to AfterUpdate.
void TPageModifyPwd::ButtonPasswordOkClick() {
    TKvDb& db = Host().Db();
    KvPasswordChangeInput input;
    input.mode = _PasswordType;
    input.creating = _creating;
    // The encryption state is read at click time, not when the page was prepared.
    input.notebookEncrypted = db.Config().IsEncrypted();
    input.oldPassword = EditPwdOld->text();
    input.newPassword = EditPwdNew->text();
    input.confirmPassword = EditPwdConfirm->text();
    input.passwordTip = EditPwdTip->text();
    // The storage calls take the passwords and tip from the decision, not straight from the boxes.
    const KvPasswordChangeDecision decision = DecidePasswordChange(input);
    switch (decision.step) {
        case KvPasswordChangeStep::Nothing:
            return;
        case KvPasswordChangeStep::Refuse:
            Host().ShowActionResult(decision.refusal);
            return;
        case KvPasswordChangeStep::UpdateDbPassword:
            AfterUpdate(db.ChangeMasterPassword(decision.oldPassword, decision.newPassword));
            return;
        case KvPasswordChangeStep::UpdateRecordPassword:
            // The facade marks the notebook for sync once the file holds it.
            AfterUpdate(db.UpdateRecordPassword(db.Records().GetId(), decision.oldPassword, decision.newPassword,
                                                decision.passwordTip));
            return;
    }
}

// AfterPasswordUpdate maps the mode and result to two flags: whether to show the result and
// whether to leave for the home page. When neither is set, the page stays with the boxes as typed,
// so they can be corrected.
void TPageModifyPwd::AfterUpdate(KvActionResult r) {
    TKvDb& db = Host().Db();
    const KvPasswordChangeOutcome outcome = AfterPasswordUpdate(_PasswordType, r);
    // The update starts with no detail, so what shows is this failure's own
    // (none for a wrong old password).
    if (outcome.showResult) Host().ShowActionResult(r, db.LastDetail());
    if (outcome.goHome) {
        // The passwords leave the boxes once they are stored.
        EditPwdOld->clear();
        EditPwdNew->clear();
        EditPwdConfirm->clear();
        Host().GoToPage(PageHome, true);
    }
}
