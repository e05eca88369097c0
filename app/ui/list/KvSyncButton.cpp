#include "ui/list/KvSyncButton.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionToolButton>
#include <QStylePainter>

namespace {
constexpr int kTickMs = 40;
constexpr int kStepDegrees = 12;
}  // namespace

KvSyncButton::KvSyncButton(QWidget* parent) : QToolButton(parent) {
    setObjectName(QStringLiteral("toolSync"));
    setAutoRaise(true);
    _timer.setInterval(kTickMs);
    connect(&_timer, &QTimer::timeout, this, [this] {
        _angle = (_angle + kStepDegrees) % 360;
        ++_turns;
        update();
    });
}

void KvSyncButton::SetSpinning(bool on) {
    _spinning = on;
    if (on) {
        _timer.start();
    } else {
        _timer.stop();
        _angle = 0;
    }
    update();
}

void KvSyncButton::SetMarked(bool on) {
    if (_marked == on) return;
    _marked = on;
    update();
}

void KvSyncButton::paintEvent(QPaintEvent*) {
    QStylePainter sp(this);
    QStyleOptionToolButton option;
    initStyleOption(&option);
    option.icon = QIcon();
    option.text.clear();
    sp.drawComplexControl(QStyle::CC_ToolButton, option);

    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = QRectF(rect()).center();
    const qreal radius = qMin(width(), height()) * 0.28;
    p.translate(centre);
    p.rotate(_angle);
    const QColor ink = isEnabled() ? palette().color(QPalette::ButtonText) : palette().color(QPalette::Mid);
    p.setPen(QPen(ink, 2, Qt::SolidLine, Qt::RoundCap));
    const QRectF circle(-radius, -radius, 2 * radius, 2 * radius);
    // Two arcs with an arrowhead at the end of each.
    for (int half = 0; half < 2; ++half) {
        p.drawArc(circle, (20 + half * 180) * 16, 140 * 16);
        p.save();
        p.rotate(-(160 + half * 180));
        QPainterPath head;
        head.moveTo(radius - 4, -1);
        head.lineTo(radius, 4);
        head.lineTo(radius + 4, -1);
        p.drawPath(head);
        p.restore();
    }
    p.resetTransform();
    if (_marked) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xFFE53935));
        p.drawEllipse(QPointF(width() - 8, 8), 4, 4);
    }
}
