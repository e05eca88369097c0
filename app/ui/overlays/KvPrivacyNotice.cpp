/*
 * Covers the whole window with a shaded panel holding a read-only wrapped text and the Decline and
 * Agree buttons, both routed to Answer. ShowNotice fills the text, sizes the notice to its parent,
 * raises it and gives Agree the focus. Answer clears the text, hides and emits exactly one of
 * Agreed or Declined. The KvOverlayFocus created first keeps Tab inside the notice while it is
 * shown and returns the focus when it hides.
 */
#include "ui/overlays/KvPrivacyNotice.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/overlays/KvOverlayFocus.h"

TKvPrivacyNotice::TKvPrivacyNotice(QWidget* window) : QWidget(window) {
    _focus = new KvOverlayFocus(this);
    setObjectName(QStringLiteral("LayoutPrivacy"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    MemoPrivacy = new QPlainTextEdit(this);
    MemoPrivacy->setObjectName(QStringLiteral("MemoPrivacy"));
    MemoPrivacy->setReadOnly(true);
    MemoPrivacy->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // Words too long for a line, such as paths, break anywhere rather than run past the edge.
    MemoPrivacy->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout->addWidget(MemoPrivacy, 1);
    auto* buttons = new QHBoxLayout();
    ButtonDecline = new QPushButton(this);
    ButtonDecline->setObjectName(QStringLiteral("ButtonDecline"));
    ButtonAgree = new QPushButton(this);
    ButtonAgree->setObjectName(QStringLiteral("ButtonAgree"));
    ButtonAgree->setDefault(true);
    buttons->addStretch(1);
    buttons->addWidget(ButtonDecline);
    buttons->addWidget(ButtonAgree);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    connect(ButtonDecline, &QPushButton::clicked, this, [this] { Answer(false); });
    connect(ButtonAgree, &QPushButton::clicked, this, [this] { Answer(true); });
    hide();
}

void TKvPrivacyNotice::SetTexts(const QString& decline, const QString& agree) {
    ButtonDecline->setText(decline);
    ButtonAgree->setText(agree);
}

void TKvPrivacyNotice::ShowNotice(const QString& text) {
    MemoPrivacy->setPlainText(text);
    if (parentWidget()) setGeometry(parentWidget()->rect());
    show();
    raise();
    ButtonAgree->setFocus();
}

QString TKvPrivacyNotice::Text() const { return MemoPrivacy->toPlainText(); }

void TKvPrivacyNotice::Answer(bool agreed) {
    // Cleared and hidden before the signal, so receivers find the notice already closed and a
    // later ShowNotice starts empty.
    MemoPrivacy->clear();
    hide();
    if (agreed)
        emit Agreed();
    else
        emit Declined();
}

void TKvPrivacyNotice::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QColor panel = palette().color(QPalette::Window);
    // The window colour at opacity 0.8 lets the pages show through faintly.
    panel.setAlphaF(kOpacity);
    p.fillRect(rect(), panel);
}

// The notice covers the pages: a click beside the text goes nowhere.
void TKvPrivacyNotice::mousePressEvent(QMouseEvent* event) { event->accept(); }

// The focus helper picks the next widget and always returns true, so Tab never leaves the notice.
bool TKvPrivacyNotice::focusNextPrevChild(bool next) { return _focus->Step(next); }
