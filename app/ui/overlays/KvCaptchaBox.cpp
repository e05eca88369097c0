/*
 * A captcha overlay covers its parent window with a translucent shade and a centred frame holding
 * a title, the picture, an input line and Ok and Cancel. The window supplies pictures with
 * SetPicture, opens and closes the box with ShowBox, and listens to RefreshRequested and
 * Submitted. An event filter on the picture and the input catches picture clicks and Enter or
 * Escape. mousePressEvent catches clicks on the shade, and KvOverlayFocus keeps Tab inside.
 * Submitting does not close the box; that is left to the receiver.
 */
#include "ui/overlays/KvCaptchaBox.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/common/KvUiTexts.h"
#include "ui/overlays/KvOverlayFocus.h"

// Stretches above and below plus horizontal centring keep the frame in the middle of the overlay.
// The box starts hidden.
TKvCaptchaBox::TKvCaptchaBox(QWidget* window) : QWidget(window) {
    _focus = new KvOverlayFocus(this);
    setObjectName(QStringLiteral("LayoutCaptcha"));
    auto* layout = new QVBoxLayout(this);
    _frame = new QFrame(this);
    _frame->setObjectName(QStringLiteral("FrameCaptcha"));
    _frame->setFrameShape(QFrame::StyledPanel);
    _frame->setAutoFillBackground(true);
    _frame->setMinimumSize(280, 180);
    layout->addStretch(1);
    layout->addWidget(_frame, 0, Qt::AlignHCenter);
    layout->addStretch(1);

    auto* inner = new QVBoxLayout(_frame);
    inner->setContentsMargins(16, 12, 16, 12);
    _title = new QLabel(_frame);
    _title->setObjectName(QStringLiteral("LabelCaptchaTitle"));
    inner->addWidget(_title);
    ImageCaptcha = new QLabel(_frame);
    ImageCaptcha->setObjectName(QStringLiteral("ImageCaptcha"));
    ImageCaptcha->setMinimumSize(160, 48);
    ImageCaptcha->setAlignment(Qt::AlignCenter);
    ImageCaptcha->setCursor(Qt::PointingHandCursor);
    // Both widgets get this filter so eventFilter sees picture releases and key releases in the
    // input.
    ImageCaptcha->installEventFilter(this);
    inner->addWidget(ImageCaptcha, 0, Qt::AlignHCenter);
    EditCaptcha = new QLineEdit(_frame);
    EditCaptcha->setObjectName(QStringLiteral("EditCaptcha"));
    EditCaptcha->installEventFilter(this);
    inner->addWidget(EditCaptcha);
    auto* buttons = new QHBoxLayout();
    ButtonCaptchaCancel = new QPushButton(_frame);
    ButtonCaptchaCancel->setObjectName(QStringLiteral("ButtonCaptchaCancel"));
    ButtonCaptcha = new QPushButton(_frame);
    ButtonCaptcha->setObjectName(QStringLiteral("ButtonCaptcha"));
    buttons->addStretch(1);
    buttons->addWidget(ButtonCaptchaCancel);
    buttons->addWidget(ButtonCaptcha);
    inner->addLayout(buttons);

    connect(ButtonCaptchaCancel, &QPushButton::clicked, this, [this] { ShowBox(false); });
    // Ok only emits the typed text; the box stays open.
    connect(ButtonCaptcha, &QPushButton::clicked, this, [this] { emit Submitted(Captcha()); });
    hide();
}

void TKvCaptchaBox::SetTexts(std::function<QString(const QString&)> lookup) {
    // The bindings are made on the first call, with that call's lookup. Every call, including the
    // first, re-applies the texts.
    if (!_texts) {
        _texts = new KvUiTexts(this, std::move(lookup));
        _texts->Bind(_title, "text", QStringLiteral("Input the captcha"));
        _texts->Bind(EditCaptcha, "placeholderText", QStringLiteral("(case insensitive)"));
        _texts->Bind(ButtonCaptcha, "text", QStringLiteral("Ok"));
        _texts->Bind(ButtonCaptchaCancel, "text", QStringLiteral("Cancel"));
        _texts->Bind(ImageCaptcha, "toolTip", QStringLiteral("Refresh"));
    }
    _texts->Apply();
}

void TKvCaptchaBox::ShowBox(bool on) {
    if (on) {
        // The overlay takes the parent's full rectangle each time it opens, so a resize since the
        // last opening is picked up. The input is emptied before focus lands in it.
        if (parentWidget()) setGeometry(parentWidget()->rect());
        EditCaptcha->clear();
        show();
        raise();
        EditCaptcha->setFocus();
    } else {
        hide();
    }
}

bool TKvCaptchaBox::SetPicture(const QByteArray& bytes) {
    QPixmap picture;
    // Empty bytes or data QPixmap cannot decode return false, and the picture already shown stays.
    if (bytes.isEmpty() || !picture.loadFromData(bytes)) return false;
    ImageCaptcha->setPixmap(picture);
    return true;
}

QString TKvCaptchaBox::Captcha() const { return EditCaptcha->text(); }

void TKvCaptchaBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // An alpha of 0x40 is 64 out of 255, which gives a shade of about one quarter black.
    p.fillRect(rect(), QColor(0, 0, 0, 0x40));
}

// The shade around the frame closes the box; clicks never reach the page
// below.
void TKvCaptchaBox::mousePressEvent(QMouseEvent* event) {
    // Every press is accepted so it does not propagate to the window underneath.
    event->accept();
    if (!_frame->geometry().contains(event->position().toPoint())) ShowBox(false);
}

bool TKvCaptchaBox::eventFilter(QObject* watched, QEvent* event) {
    // Returning true consumes the release, so the label does no further handling of it.
    if (watched == ImageCaptcha && event->type() == QEvent::MouseButtonRelease) {
        emit RefreshRequested();
        return true;
    }
    // This works on key release. Return and the keypad's Enter both submit, Escape closes, and any
    // other key goes on to the base filter.
    if (watched == EditCaptcha && event->type() == QEvent::KeyRelease) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            emit Submitted(Captcha());
            return true;
        }
        if (key == Qt::Key_Escape) {
            ShowBox(false);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

bool TKvCaptchaBox::focusNextPrevChild(bool next) { return _focus->Step(next); }
