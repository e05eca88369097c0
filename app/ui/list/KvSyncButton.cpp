/*
 * A tool button that paints its own icon so it can turn it. While spinning, a 40 ms timer advances
 * the angle by 12 degrees. paintEvent draws the button frame with no icon or text, then the icon
 * rotated about the centre, then an optional red dot at the top right.
 */
#include "ui/list/KvSyncButton.h"

#include <QPainter>
#include <QStyleOptionToolButton>
#include <QStylePainter>

#include "ui/common/KvTheme.h"

namespace {
constexpr int kTickMs = 40;
constexpr int kStepDegrees = 12;
// The drawing's side against the button's.
constexpr qreal kIconShare = 0.62;
}  // namespace

KvSyncButton::KvSyncButton(QWidget* parent) : QToolButton(parent) {
    setObjectName(QStringLiteral("toolSync"));
    setAutoRaise(true);
    KvTheme::BindIcon(this, QStringLiteral("sync"));
    _timer.setInterval(kTickMs);
    connect(&_timer, &QTimer::timeout, this, [this] {
        // A full turn takes 30 ticks, 1.2 seconds; the modulo keeps the angle in 0..359.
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
        // Stopping resets the angle, so the icon rests upright.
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

    // The bundled sync drawing in the palette's colours (it follows a change
    // of palette), turned about the button's centre while a sync runs.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // The icon takes 62% of the shorter side, about 20 pixels on a 32-pixel button.
    const qreal side = qMin(width(), height()) * kIconShare;
    p.translate(QRectF(rect()).center());
    p.rotate(_angle);
    icon().paint(&p, QRectF(-side / 2, -side / 2, side, side).toAlignedRect(), Qt::AlignCenter,
                 isEnabled() ? QIcon::Normal : QIcon::Disabled);
    // The transform is reset so the dot is placed in plain widget coordinates.
    p.resetTransform();
    if (_marked) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xFFE53935));
        // The dot has a 4-pixel radius and is centred 8 pixels in from the top right corner.
        p.drawEllipse(QPointF(width() - 8, 8), 4, 4);
    }
}
