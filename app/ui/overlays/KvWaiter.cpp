/*
 * Shows a busy overlay: TKvWaiter shades its parent with black at kOpacity, keeps TKvBusyIndicator
 * centred and accepts every click and wheel event, so nothing beneath gets them. The indicator's
 * arc moves on each timer tick. ShowWaiter(true) also hands KvProgress::Scope a callback that
 * turns the indicator at once. ShowWaiter(false) drops that scope, stops the timer and hides.
 */
#include "ui/overlays/KvWaiter.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

namespace {
constexpr int kTickMs = 40;
constexpr int kStepDegrees = 15;
}  // namespace

TKvBusyIndicator::TKvBusyIndicator(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("AniIndicatorKv"));
    // Mouse events pass through to the waiter, which swallows them.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    _timer.setInterval(kTickMs);
    connect(&_timer, &QTimer::timeout, this, [this] {
        Step();
        update();
    });
}

void TKvBusyIndicator::Step() {
    // Wraps at a full circle: 345 + 15 gives 0.
    _angle = (_angle + kStepDegrees) % 360;
    ++_turns;
}

void TKvBusyIndicator::TurnNow() {
    Step();
    // Paints and shows the step now, without handling any event.
    if (isVisible()) repaint();
}

void TKvBusyIndicator::Start() { _timer.start(); }
void TKvBusyIndicator::Stop() { _timer.stop(); }

void TKvBusyIndicator::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Minus 8 keeps the 4-pixel pen inside the widget: at the 48x48 hint, side is 40 and the box
    // starts at (4, 4).
    const int side = qMin(width(), height()) - 8;
    const QRectF box((width() - side) / 2.0, (height() - side) / 2.0, side, side);
    p.setPen(QPen(QColor(0xFF, 0xFF, 0xFF, 0x60), 4));
    p.drawEllipse(box);
    p.setPen(QPen(QColor(0xFF1E90FF), 4, Qt::SolidLine, Qt::RoundCap));
    // Qt measures arcs in sixteenths of a degree, counter-clockwise.
    p.drawArc(box, -_angle * 16, 90 * 16);
    // Bulk work (import, export, the check) says how far it has come.
    const KvProgress::Counts counts = KvProgress::Current();
    // With no total there is no text and no division by zero; 3 of 8 done shows 37% (integer
    // division), and the value is clamped at 100.
    if (counts.total > 0) {
        QFont font = p.font();
        font.setPixelSize(qMax(8, side / 4));
        p.setFont(font);
        p.setPen(Qt::white);
        p.drawText(box, Qt::AlignCenter,
                   QStringLiteral("%1%").arg(qMin<long long>(100, counts.done * 100 / counts.total)));
    }
}

TKvWaiter::TKvWaiter(QWidget* window) : QWidget(window) {
    setObjectName(QStringLiteral("LayoutWaiter"));
    AniIndicatorKv = new TKvBusyIndicator(this);
    AniIndicatorKv->resize(AniIndicatorKv->sizeHint());
    hide();
}

void TKvWaiter::ShowWaiter(bool on) {
    if (on) {
        // Resizing to the parent fires resizeEvent, which centres the indicator.
        if (parentWidget()) setGeometry(parentWidget()->rect());
        show();
        raise();
        AniIndicatorKv->Start();
        _progress = std::make_unique<KvProgress::Scope>([this] { AniIndicatorKv->TurnNow(); });
    } else {
        _progress.reset();
        AniIndicatorKv->Stop();
        hide();
    }
}

void TKvWaiter::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QColor shade(Qt::black);
    shade.setAlphaF(kOpacity);
    p.fillRect(rect(), shade);
}

void TKvWaiter::resizeEvent(QResizeEvent*) {
    AniIndicatorKv->move((width() - AniIndicatorKv->width()) / 2, (height() - AniIndicatorKv->height()) / 2);
}

void TKvWaiter::mousePressEvent(QMouseEvent* event) { event->accept(); }
void TKvWaiter::mouseReleaseEvent(QMouseEvent* event) { event->accept(); }
void TKvWaiter::mouseDoubleClickEvent(QMouseEvent* event) { event->accept(); }
void TKvWaiter::wheelEvent(QWheelEvent* event) { event->accept(); }
