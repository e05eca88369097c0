// The password page: its layout, how each mode prepares it, and what "Ok"
// does in each mode.
#include "ui/lock/PageInputPwd.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>

#include "shell/KvGlobal.h"
#include "shell/KvLog.h"
#include "storage/KvDb.h"
#include "ui/common/KvPageFrame.h"
#include "ui/common/KvTheme.h"
#include "ui/lock/KvPasswordEye.h"

namespace {

// The page's picture: a padlock, drawn so the page needs no image file.
QPixmap LockPicture() {
    QPixmap pixmap = KvTheme::Canvas(QSize(64, 64));
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor color(0xFF2979FF);
    painter.setPen(QPen(color, 5));
    // Angles are in sixteenths of a degree, so 0 to 180*16 draws the top half of the ellipse as
    // the shackle; the lines at x 18 and 46 carry its legs down from y 23 into the body, which
    // starts at y 28 and covers their ends.
    painter.drawArc(QRectF(18, 6, 28, 34), 0, 180 * 16);
    painter.drawLine(QPointF(18, 23), QPointF(18, 30));
    painter.drawLine(QPointF(46, 23), QPointF(46, 30));
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawRoundedRect(QRectF(10, 28, 44, 32), 5, 5);
    return pixmap;
}

}  // namespace

TPageInputPwd::TPageInputPwd(KvHost& host, QWidget* parent) : KvPageWidget(host, parent) {
    setObjectName(QStringLiteral("PageInputPwd"));
    KvPageFrame frame(this);
    LabelInputTitle = frame.Title();
    LabelInputTitle->setObjectName(QStringLiteral("LabelInputTitle"));
    // The title is translated from _titleKey rather than a fixed text because ShowPasswordPage
    // switches between two keys, and a language change must keep whichever one is current.
    Texts().OnChange([this] { LabelInputTitle->setText(Tr(_titleKey)); });
    toolInputPwdBack = frame.BackButton();
    TrBind(toolInputPwdBack, "toolTip", QStringLiteral("Back"));
    toolInputPwdBack->setObjectName(QStringLiteral("toolInputPwdBack"));
    // Shown only in record mode, where it returns to the home page.
    toolInputPwdBack->hide();
    // The drawer button stands left of the back button's place, as on the
    // home page, so the drawer (create, open, recent) stays at hand while
    // the page waits for a password.
    toolInputPwdMore = new QToolButton(frame.Toolbar());
    toolInputPwdMore->setObjectName(QStringLiteral("toolInputPwdMore"));
    toolInputPwdMore->setText(QStringLiteral("\u2630"));
    toolInputPwdMore->setAutoRaise(true);
    // Index 0 puts the drawer button first in the toolbar; if the toolbar's layout is not a
    // QHBoxLayout, the button is created but never placed.
    if (auto* bar = qobject_cast<QHBoxLayout*>(frame.Toolbar()->layout())) bar->insertWidget(0, toolInputPwdMore);

    auto* picture = new QLabel(this);
    picture->setObjectName(QStringLiteral("ImageInputPwd"));
    picture->setPixmap(LockPicture());
    picture->setAlignment(Qt::AlignCenter);
    EditInputPassword = new QLineEdit(this);
    EditInputPassword->setObjectName(QStringLiteral("EditInputPassword"));
    TrBind(EditInputPassword, "placeholderText", QStringLiteral("Password"));
    // The eye is made with an empty tooltip and TrBind fills it, so it follows the language like
    // the page's other texts.
    TrBind(AddPasswordEye(EditInputPassword, QStringLiteral("EyeInputPassword"), QString()), "toolTip",
           QStringLiteral("Display password"));
    LabelInputPasswordTip = new QLabel(this);
    LabelInputPasswordTip->setObjectName(QStringLiteral("LabelInputPasswordTip"));
    LabelInputPasswordTip->setTextFormat(Qt::PlainText);  // a file's name or path
    LabelInputPasswordTip->setAlignment(Qt::AlignCenter);
    LayoutRecordPwdTip = new QWidget(this);
    LayoutRecordPwdTip->setObjectName(QStringLiteral("LayoutRecordPwdTip"));
    auto* tipRow = new QHBoxLayout(LayoutRecordPwdTip);
    tipRow->setContentsMargins(0, 0, 0, 0);
    auto* tipCaption = new QLabel(LayoutRecordPwdTip);
    TrBind(tipCaption, "text", QStringLiteral("Password Tip : "));
    tipRow->addWidget(tipCaption);
    LabelRecordPwdTip = new QLabel(LayoutRecordPwdTip);
    LabelRecordPwdTip->setObjectName(QStringLiteral("LabelRecordPwdTip"));
    LabelRecordPwdTip->setTextFormat(Qt::PlainText);  // the tip is the user's text, never markup
    tipRow->addWidget(LabelRecordPwdTip, 1);
    // FetchRecord shows this row only after a wrong record password, and only when that record has
    // a tip.
    LayoutRecordPwdTip->hide();
    Button1 = new QPushButton(this);
    TrBind(Button1, "text", QStringLiteral("Ok"));
    Button1->setObjectName(QStringLiteral("Button1"));
    LabelInputError = new QLabel(this);
    LabelInputError->setObjectName(QStringLiteral("LabelInputError"));
    LabelInputError->setTextFormat(Qt::PlainText);  // the message and what failed (a path)
    LabelInputError->setAlignment(Qt::AlignCenter);
    LabelInputError->setWordWrap(true);
    // Visible only in kvpOpenDatabaseError mode, where it takes the place of the password box and
    // "Ok".
    LabelInputError->hide();
    frame.Body()->addStretch(1);
    frame.Body()->addWidget(picture);
    frame.Body()->addWidget(EditInputPassword);
    frame.Body()->addWidget(LabelInputPasswordTip);
    frame.Body()->addWidget(LayoutRecordPwdTip);
    frame.Body()->addWidget(Button1);
    frame.Body()->addWidget(LabelInputError);
    frame.Body()->addStretch(2);
    connect(Button1, &QPushButton::clicked, this, &TPageInputPwd::Button1Click);
    // Enter in the box and the button take the same path, so both depend on the mode set by
    // ShowPasswordPage.
    connect(EditInputPassword, &QLineEdit::returnPressed, this, &TPageInputPwd::Button1Click);
    connect(toolInputPwdBack, &QToolButton::clicked, this, [this] { Host().GoToPage(PageHome); });
    connect(toolInputPwdMore, &QToolButton::clicked, this, [this] { Host().OpenDrawer(); });
    SetTabOrder({"toolInputPwdBack", "toolInputPwdMore", "EditInputPassword", "Button1"});
}

void TPageInputPwd::SetError(const QString& message) { LabelInputError->setText(message); }

void TPageInputPwd::ShowPasswordPage(KvPasswordType mode, const QString& text) {
    // A tip belongs to the record it was shown for.
    LayoutRecordPwdTip->hide();
    LabelRecordPwdTip->clear();
    // In this mode _PasswordType stays as it was, and the tip label shows text whole (a path)
    // instead of the file title shown in the other modes.
    if (mode == kvpOpenDatabaseError) {
        LabelInputError->show();
        Button1->hide();
        EditInputPassword->hide();
        _titleKey = QStringLiteral("Failed to open database");
        LabelInputTitle->setText(Tr(_titleKey));
        toolInputPwdMore->show();
        toolInputPwdBack->hide();
        LabelInputPasswordTip->setText(text);
    } else {
        Button1->show();
        EditInputPassword->show();
        LabelInputError->hide();
        _titleKey = QStringLiteral("Input password");
        LabelInputTitle->setText(Tr(_titleKey));
        _PasswordType = mode;
        LabelInputPasswordTip->setText(KvGlobal::ExtractFileTitle(text));
        // Notebook and lock modes keep the drawer so that another file can be chosen; record mode
        // offers back instead, since a notebook is already open.
        toolInputPwdMore->setVisible(mode != kvpRecord);
        toolInputPwdBack->setVisible(mode == kvpRecord);
        // A password typed for an earlier prompt is not carried into this one.
        EditInputPassword->clear();
    }
    // Kept in every mode; kvpDatabase opens this path on "Ok", while kvpLock uses the host's last
    // notebook path instead.
    _DbPath = text;
    Host().GoToPage(PageInputPwd);
    // Shown again while already shown: the page-change rule does not run.
    OnShown();
}

void TPageInputPwd::OnShown() {
    if (!EditInputPassword->isHidden()) EditInputPassword->setFocus();
}

void TPageInputPwd::Button1Click() {
    // The tip row is hidden before each attempt, and FetchRecord shows it again if the password is
    // still wrong.
    LayoutRecordPwdTip->hide();
    switch (_PasswordType) {
        case kvpDatabase:
            OpenWithPassword(_DbPath);
            break;
        case kvpLock:
            OpenWithPassword(Host().LastNotebookPath());
            break;
        case kvpRecord:
            FetchRecord();
            break;
        case kvpOpenDatabaseError:
            break;  // "Ok" is hidden in this mode
    }
}

void TPageInputPwd::OpenWithPassword(const QString& path) {
    TKvDb& db = Host().Db();
    const KvActionResult r = db.OpenDb(path, EditInputPassword->text());
    // Whatever the result, the file is the one the user works on now.
    Host().RememberNotebook(path);
    // On failure the typed text and the page stay as they are, and the host shows the message with
    // the storage detail.
    if (r != KVR_SUCCESS) {
        Host().ShowActionResult(r, db.LastDetail());
        return;
    }
    // The password is cleared from the box only once the notebook is open, before the page turns
    // to home and the host runs its after-open work.
    EditInputPassword->clear();
    Host().GoToPage(PageHome, true);
    Host().AfterNotebookOpened();
}

void TPageInputPwd::FetchRecord() {
    TKvDb& db = Host().Db();
    const KvActionResult r = db.FetchRecord(EditInputPassword->text());
    if (r == KVR_SUCCESS) {
        EditInputPassword->clear();
        Host().ShowRecordOpened();
    } else if (r == KVR_INVALID_PWD) {
        // The tip is read from the records after the failed fetch; an empty tip leaves the row
        // hidden, and the wrong-password message shows either way.
        const QString tip = db.Records().GetPasswordTip();
        if (!tip.isEmpty()) {
            LabelRecordPwdTip->setText(tip);
            LayoutRecordPwdTip->show();
        }
        Host().ShowActionResult(KVR_INVALID_PWD);
    } else {
        // The record could not be read at all; the page stays as it is.
        KvLog::Log(QStringLiteral("Record fetch failed: %1").arg(KvActionResultName(r)));
    }
}
