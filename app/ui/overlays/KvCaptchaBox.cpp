#include "ui/overlays/KvCaptchaBox.h"

#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

TKvCaptchaBox::TKvCaptchaBox(QWidget* window) : QWidget(window) {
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
    hide();
}

void TKvCaptchaBox::ShowBox(bool on) {
    if (on) {
        if (parentWidget()) setGeometry(parentWidget()->rect());
        show();
        raise();
    } else {
        hide();
    }
}

void TKvCaptchaBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor(0, 0, 0, 0x40));
}

void TKvCaptchaBox::mousePressEvent(QMouseEvent* event) { event->accept(); }
