// KvDockGeometry: where the main window goes when its placement is restored
// and while it docks at a screen edge, without a widget or a timer.
//
// A docked window slides out of sight leaving a thin strip on screen, slides
// back when the pointer touches the strip and hides again when the pointer
// leaves. This class keeps the docking state (the edge, the direction of the
// running slide, whether the window is hidden) and which of the three timers
// should be running; the window calls one handler per timer tick or event,
// passing the window's rectangle and the pointer position, moves itself to the
// top-left corner the handler returns and starts or stops its real timers to
// match IsRollRunning, IsDetectRunning and IsWelcomeRunning. All positions are
// in screen points with the screen's origin at (0, 0).
//
// Invariants: m_nRollType is always one of the KvDockEdge values; the edge is
// set only by RestorePlacement and the edge check; a window whose restored
// placement would leave less than a dock strip on screen is brought back
// (see RestorePlacement).
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

// The docked edge, as saved in the placement's State.
enum KvDockEdge : int {
    kvdNone = 0,
    kvdLeft = 1,
    kvdTop = 2,
    kvdRight = 3,
    kvdBottom = 4,
};

// The window placement saved in the settings section "Position".
struct KvPlacement {
    // State value of a maximised window; 0 to 4 are the docked edge.
    static constexpr int kStateMaximised = 5;
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    int state = kvdNone;
    bool operator==(const KvPlacement&) const = default;
};

// What a restored placement asks of the window: maximise it, or give it this
// geometry (position and size).
struct KvRestoredPlacement {
    bool maximised = false;
    QRect geometry;
};

class KvDockGeometry {
public:
    // The distances and intervals the docking is built on.
    static constexpr int kStrip = 10;          // points left on screen at a hidden left, top or right edge
    static constexpr int kBottomStrip = 5;     // points left on screen at a hidden bottom edge
    static constexpr int kRollStep = 250;      // points per slide step
    static constexpr int kPointerMargin = 2;   // the window's bounds grow by this much for the pointer test
    static constexpr int kWelcomeTopGap = 11;  // the welcome slide ends once the bottom is above this line
    static constexpr int kRollIntervalMs = 30;
    static constexpr int kDetectIntervalMs = 250;
    static constexpr int kWelcomeIntervalMs = 50;
    // The welcome timer's first tick only switches it to kWelcomeIntervalMs;
    // how long the window waits before that is the host's choice.
    static constexpr int kWelcomeFirstDelayMs = 1000;

    explicit KvDockGeometry(QSize screen = QSize(1920, 1080));

    // The whole screen, as the toolkit reports it. The host sets it again
    // when the screen changes.
    void SetScreenSize(QSize screen) { _screen = screen; }
    QSize ScreenSize() const { return _screen; }

    // The placement to save on close: the window's rectangle and State 5 when
    // maximised, else the docked edge. The host passes the normal geometry.
    KvPlacement SavedPlacement(const QRect& window, bool maximised) const;

    // The placement read back at creation (never on the first start). State 5
    // maximises; any other state keeps the window normal, takes Width and
    // Height only when each is above 0 and below the screen's (else keeps
    // currentSize) and takes Left and Top. State 1 to 4 starts docked at that
    // edge: hidden with its strip on screen and pointer polling on.
    //
    // A saved placement can lie off the current screen (it was saved on a
    // larger or a second screen). So that the window stays reachable:
    // - undocked (any state but 1 to 5): when less than a strip of kStrip
    //   points of the window would show horizontally or vertically, the
    //   window is centred on the screen instead, as the edge check does with
    //   a window wholly outside it;
    // - docked: the hidden position fixes the coordinate across the edge; the
    //   other coordinate is clamped so the whole strip lies on the screen.
    KvRestoredPlacement RestorePlacement(const KvPlacement& saved, QSize currentSize);

    // The placement of a window that has none saved yet (the first start):
    // centred in the screen's available area, kFirstSize where it fits,
    // else nine tenths of the area each way. That is wide enough for the
    // record list and a record with its colour and font selectors, where
    // the settings' default (300 by 500) would be a narrow strip.
    static constexpr QSize kFirstSize{1100, 760};
    static QRect FirstPlacement(const QRect& available);

    // Pointer polling (TimerDetect, every kDetectIntervalMs): while hidden
    // and the pointer is within the grown bounds, polling stops and the
    // window slides in; while shown and the pointer is outside them, the
    // edge is dropped and found again by the edge check, and polling stops.
    // Returns the window's top-left corner (moved only when the edge check
    // centres a window that lies wholly off the screen).
    QPoint TimerDetectTimer(const QRect& window, QPoint pointer);

    // One slide step (TimerRoll, every kRollIntervalMs): returns the window's
    // new top-left corner. At the end of the slide the roll timer stops and
    // pointer polling starts again.
    QPoint TimerRollTimer(const QRect& window, QPoint pointer);

    // The welcome slide: Start turns the welcome timer on; each tick returns
    // the window's new top-left corner. The first tick switches the timer to
    // kWelcomeIntervalMs; later ticks move the window up until its bottom is
    // above kWelcomeTopGap, then leave a strip showing, stop and run the edge
    // check.
    void StartWelcome();
    QPoint TimerWelcomeTimer(const QRect& window);

    // The edge check: docks at the first edge the window touches (starting a
    // hiding slide), centres a window wholly outside the screen, and does
    // nothing while a slide runs, for a window larger than the screen or
    // for one well inside it. Returns the window's top-left corner.
    QPoint CheckEdge(const QRect& window);

    // The three overridable docking operations: undock when hidden at an
    // edge; drop the edge, find it again and restart pointer polling; stop
    // pointer polling.
    void DoUndock();
    QPoint DoRedock(const QRect& window);
    void DoStopDetect() { _detectOn = false; }

    // Window destroyed or released: TimerRoll and TimerDetect stop.
    void StopTimers();

    // The top-left corner that centres a window of this size on the screen.
    QPoint Centred(QSize window) const;
    // Whether the pointer lies within the window's bounds grown by
    // kPointerMargin on each side.
    static bool PointerNear(const QRect& window, QPoint pointer);

    int RollType() const { return m_nRollType; }
    bool IsRollIn() const { return m_bRollIn; }
    bool IsRolled() const { return m_bRolled; }
    bool IsShowWelcome() const { return m_bShowWelcome; }
    bool IsRollRunning() const { return _rollOn; }
    bool IsDetectRunning() const { return _detectOn; }
    bool IsWelcomeRunning() const { return _welcomeOn; }
    // The interval the welcome timer should have now.
    int WelcomeIntervalMs() const { return m_bShowWelcome ? kWelcomeIntervalMs : kWelcomeFirstDelayMs; }

private:
    // Top-left corner of a window of this size hidden at the edge.
    QPoint HiddenPosition(int edge, const QRect& window) const;
    // Starts a slide in the given direction (true = hiding).
    void StartRoll(bool rollIn);

    QSize _screen;
    int m_nRollType = kvdNone;
    bool m_bRollIn = false;
    bool m_bRolled = false;
    bool m_bShowWelcome = false;
    bool _rollOn = false;     // TimerRoll enabled
    bool _detectOn = false;   // TimerDetect enabled
    bool _welcomeOn = false;  // TimerWelcome enabled
};
