// The docking state machine. Sums of a position and a size are taken in 64
// bits: a restored placement comes from the settings file and may hold any
// integer, and Left + Width must not overflow before it is judged.
#include "ui/window/KvDockGeometry.h"

#include <algorithm>

namespace {

bool IsEdge(int state) { return state >= kvdLeft && state <= kvdBottom; }

// v limited to [low, high]; low wins when the range is empty (a window
// larger than the screen keeps its top-left corner on the screen).
qint64 Clamp(qint64 v, qint64 low, qint64 high) { return std::max(low, std::min(v, high)); }

// How many points of the span [start, start + length) fall within [0, limit).
qint64 VisibleSpan(qint64 start, qint64 length, qint64 limit) {
    return std::min(start + length, limit) - std::max(start, qint64{0});
}

}  // namespace

KvDockGeometry::KvDockGeometry(QSize screen) : _screen(screen) {}

KvPlacement KvDockGeometry::SavedPlacement(const QRect& window, bool maximised) const {
    return KvPlacement{window.x(), window.y(), window.width(), window.height(),
                       maximised ? KvPlacement::kStateMaximised : m_nRollType};
}

KvRestoredPlacement KvDockGeometry::RestorePlacement(const KvPlacement& saved, QSize currentSize) {
    m_nRollType = kvdNone;
    m_bRolled = false;
    _detectOn = false;
    if (saved.state == KvPlacement::kStateMaximised) return KvRestoredPlacement{true, QRect()};

    const int sw = _screen.width();
    const int sh = _screen.height();
    const int w = saved.width > 0 && saved.width < sw ? saved.width : currentSize.width();
    const int h = saved.height > 0 && saved.height < sh ? saved.height : currentSize.height();

    if (IsEdge(saved.state)) {
        // The coordinate across the edge is clamped first, so the hidden
        // position below starts from a window that lies within the screen.
        const QPoint within(int(Clamp(saved.left, 0, qint64{sw} - w)), int(Clamp(saved.top, 0, qint64{sh} - h)));
        m_nRollType = saved.state;
        m_bRolled = true;
        _detectOn = true;
        return KvRestoredPlacement{false, QRect(HiddenPosition(saved.state, QRect(within, QSize(w, h))), QSize(w, h))};
    }

    // Less than a strip on screen either way: the window could not be found
    // or grabbed, so it comes back to the middle of the screen.
    if (VisibleSpan(saved.left, w, sw) < kStrip || VisibleSpan(saved.top, h, sh) < kStrip)
        return KvRestoredPlacement{false, QRect(Centred(QSize(w, h)), QSize(w, h))};
    return KvRestoredPlacement{false, QRect(saved.left, saved.top, w, h)};
}

QRect KvDockGeometry::FirstPlacement(const QRect& available) {
    const QSize size(std::min(kFirstSize.width(), available.width() * 9 / 10),
                     std::min(kFirstSize.height(), available.height() * 9 / 10));
    QRect placed(QPoint(0, 0), size);
    placed.moveCenter(available.center());
    return placed;
}

QPoint KvDockGeometry::TimerDetectTimer(const QRect& window, QPoint pointer) {
    const bool near = PointerNear(window, pointer);
    if (m_bRolled) {
        if (near) DoUndock();
        return window.topLeft();
    }
    if (near) return window.topLeft();
    // The pointer left a shown window: it docks again only if it still
    // touches an edge.
    m_nRollType = kvdNone;
    const QPoint at = CheckEdge(window);
    _detectOn = false;
    return at;
}

QPoint KvDockGeometry::TimerRollTimer(const QRect& window, QPoint pointer) {
    if (!IsEdge(m_nRollType)) {
        // Nothing to slide toward (the edge was dropped meanwhile): the slide
        // ends where the window is.
        _rollOn = false;
        m_bRolled = false;
        return window.topLeft();
    }
    const qint64 sw = _screen.width();
    const qint64 sh = _screen.height();
    const qint64 l = window.x(), t = window.y(), w = window.width(), h = window.height();
    // Per edge (indexed by KvDockEdge): the direction toward the edge, the
    // distance that decides between a full step and the final placement
    // when hiding and when showing, and where a shown window ends.
    const QPoint toward[] = {QPoint(0, 0), QPoint(-1, 0), QPoint(0, -1), QPoint(1, 0), QPoint(0, 1)};
    const qint64 hideRemaining[] = {0, l + w + kStrip, t + h + kStrip, sw - l, sh - t - kStrip};
    const qint64 showRemaining[] = {0, -l, -t, l + w - sw, t + h - sh};
    const QPoint shownAt[] = {window.topLeft(), QPoint(0, window.y()), QPoint(window.x(), 0),
                              QPoint(int(sw - w + kStrip), window.y()), QPoint(window.x(), int(sh - h + kBottomStrip))};

    const qint64 remaining = m_bRollIn ? hideRemaining[m_nRollType] : showRemaining[m_nRollType];
    if (remaining > kRollStep) {
        const QPoint step = toward[m_nRollType] * kRollStep;
        return m_bRollIn ? window.topLeft() + step : window.topLeft() - step;
    }
    const QPoint at = m_bRollIn ? HiddenPosition(m_nRollType, window) : shownAt[m_nRollType];

    // The slide ends here.
    m_bRolled = m_bRollIn;
    _rollOn = false;
    // A window shown while the pointer is elsewhere waits for the pointer to
    // come in before it may hide again.
    if (!m_bRollIn && !PointerNear(QRect(at, window.size()), pointer)) m_bRolled = true;
    _detectOn = true;
    return at;
}

void KvDockGeometry::StartWelcome() {
    _welcomeOn = true;
    m_bShowWelcome = false;
}

QPoint KvDockGeometry::TimerWelcomeTimer(const QRect& window) {
    if (!_welcomeOn) return window.topLeft();
    if (!m_bShowWelcome) {
        // First tick: from now on the timer runs at kWelcomeIntervalMs.
        m_bShowWelcome = true;
        return window.topLeft();
    }
    QPoint at = window.topLeft();
    if (qint64{at.y()} + window.height() >= kWelcomeTopGap) at.ry() -= kRollStep;
    if (qint64{at.y()} + window.height() >= kWelcomeTopGap) return at;
    at.setY(kStrip - window.height());
    _welcomeOn = false;
    m_bShowWelcome = false;
    return CheckEdge(QRect(at, window.size()));
}

QPoint KvDockGeometry::CheckEdge(const QRect& window) {
    const qint64 sw = _screen.width();
    const qint64 sh = _screen.height();
    const qint64 l = window.x(), t = window.y(), w = window.width(), h = window.height();
    if (_rollOn || w > sw || h > sh) return window.topLeft();
    if (l > kStrip && l + w < sw - kStrip && t > kStrip && t + h < sh) return window.topLeft();
    if (l + w < 0 || t + h < 0 || t > sh || l > sw) return Centred(window.size());

    int edge = kvdNone;
    if (l <= kStrip)
        edge = kvdLeft;
    else if (l + w >= sw - kStrip)
        edge = kvdRight;
    else if (t <= kStrip)
        edge = kvdTop;
    else if (t + h > sh)
        edge = kvdBottom;
    if (edge != kvdNone) {
        m_nRollType = edge;
        StartRoll(true);
    }
    return window.topLeft();
}

void KvDockGeometry::DoUndock() {
    if (!m_bRolled) return;
    _detectOn = false;
    m_bRolled = false;
    if (!_rollOn) StartRoll(false);
}

QPoint KvDockGeometry::DoRedock(const QRect& window) {
    m_nRollType = kvdNone;
    const QPoint at = CheckEdge(window);
    // A hiding slide just started restarts polling when it ends; polling
    // during the slide would drop the edge it is sliding toward.
    if (!_rollOn) _detectOn = true;
    return at;
}

void KvDockGeometry::StopTimers() {
    _rollOn = false;
    _detectOn = false;
}

QPoint KvDockGeometry::Centred(QSize window) const {
    return QPoint((_screen.width() - window.width()) / 2, (_screen.height() - window.height()) / 2);
}

bool KvDockGeometry::PointerNear(const QRect& window, QPoint pointer) {
    // Half-open bounds: from Left - 2 up to, not including, Left + Width + 2.
    const qint64 x = pointer.x(), y = pointer.y();
    const qint64 l = qint64{window.x()} - kPointerMargin, t = qint64{window.y()} - kPointerMargin;
    return x >= l && x < l + window.width() + 2 * kPointerMargin && y >= t &&
           y < t + window.height() + 2 * kPointerMargin;
}

QPoint KvDockGeometry::HiddenPosition(int edge, const QRect& window) const {
    const int sw = _screen.width();
    const int sh = _screen.height();
    const int w = window.width(), h = window.height();
    // At the left and right edges the window is kept within the screen's
    // height, so its strip can be reached.
    const int clampedTop = int(Clamp(window.y(), 0, qint64{sh} - h));
    switch (edge) {
        case kvdLeft:
            return QPoint(kStrip - w, clampedTop);
        case kvdTop:
            return QPoint(window.x(), kStrip - h);
        case kvdRight:
            return QPoint(sw - kStrip, clampedTop);
        default:
            return QPoint(window.x(), sh - kBottomStrip);
    }
}

void KvDockGeometry::StartRoll(bool rollIn) {
    m_bRollIn = rollIn;
    _rollOn = true;
}
