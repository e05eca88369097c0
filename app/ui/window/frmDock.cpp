/*
 * Runs the dock timers and the saved window placement for the main window, with KvDockGeometry
 * deciding every position. Each timer tick refreshes the screen size in `_dock`, passes it the
 * frame (and, for roll and detect, the pointer), moves the window to the returned corner, and then
 * calls SyncDockTimers, which starts or stops each QTimer to match the geometry's running flags.
 * FormCreate restores the saved placement, and FormSaveState writes it back.
 */
#include "ui/window/frmDock.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

#include "shell/KvAppConfig.h"

TfrmDock::TfrmDock(QWidget* parent) : QWidget(parent) {
    TimerRoll.setInterval(KvDockGeometry::kRollIntervalMs);
    TimerDetect.setInterval(KvDockGeometry::kDetectIntervalMs);
    // This first delay is only the starting value; SyncDockTimers later replaces it with the
    // geometry's WelcomeIntervalMs.
    TimerWelcome.setInterval(KvDockGeometry::kWelcomeFirstDelayMs);
    // Each tick hands the window's frame and the pointer to the geometry and
    // follows its answer.
    connect(&TimerRoll, &QTimer::timeout, this, [this] {
        _dock.SetScreenSize(ScreenSize());
        FollowDock(_dock.TimerRollTimer(frameGeometry(), QCursor::pos()));
    });
    connect(&TimerDetect, &QTimer::timeout, this, [this] {
        _dock.SetScreenSize(ScreenSize());
        FollowDock(_dock.TimerDetectTimer(frameGeometry(), QCursor::pos()));
    });
    connect(&TimerWelcome, &QTimer::timeout, this, [this] {
        _dock.SetScreenSize(ScreenSize());
        FollowDock(_dock.TimerWelcomeTimer(frameGeometry()));
    });
}

TfrmDock::~TfrmDock() { StopDockTimers(); }

QSize TfrmDock::ScreenSize() const {
    const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
    // Falls back to the primary screen, and when there is no screen at all, to the size the
    // geometry last held.
    return s ? s->geometry().size() : _dock.ScreenSize();
}

void TfrmDock::FormCreate() {
    m_bFirstRun = TKvAppConfig::GetFirstRunFlag();
    // With no placement saved yet (the first start, or a start after a
    // first one that ended before the window closed) the window comes up
    // centred at a size that shows a list and a record.
    if (m_bFirstRun || !TKvAppConfig::HasUiState()) {
        const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
        if (s) setGeometry(KvDockGeometry::FirstPlacement(s->availableGeometry()));
        // Returns before SyncDockTimers, so a first placement starts no dock timer.
        return;
    }
    KvPlacement saved;
    TKvAppConfig::LoadUiState(saved.left, saved.top, saved.width, saved.height, saved.state);
    _dock.SetScreenSize(ScreenSize());
    // The geometry receives the saved values and the current size, and decides between maximised
    // and a fitted rectangle.
    const KvRestoredPlacement placement = _dock.RestorePlacement(saved, size());
    if (placement.maximised) {
        setWindowState(windowState() | Qt::WindowMaximized);
    } else {
        resize(placement.geometry.size());
        move(placement.geometry.topLeft());
    }
    // Starts whichever timers the restored docking state needs.
    SyncDockTimers();
}

void TfrmDock::FormSaveState() {
    const bool maximised = isMaximized();
    // When maximised, this saves the normal geometry so the next start has a size to restore; if
    // that geometry is invalid, the current position and size are used instead.
    const QRect normal = maximised && normalGeometry().isValid() ? normalGeometry() : QRect(pos(), size());
    const KvPlacement p = _dock.SavedPlacement(normal, maximised);
    TKvAppConfig::SaveUiState(p.left, p.top, p.width, p.height, p.state);
}

void TfrmDock::FollowDock(QPoint topLeft) {
    if (topLeft != pos()) move(topLeft);
    SyncDockTimers();
}

void TfrmDock::SyncDockTimers() {
    auto follow = [](QTimer& timer, bool on) {
        if (on && !timer.isActive())
            timer.start();
        else if (!on && timer.isActive())
            timer.stop();
    };
    follow(TimerRoll, _dock.IsRollRunning());
    follow(TimerDetect, _dock.IsDetectRunning());
    // The interval is set only when it differs, because setInterval restarts a timer that is
    // already running.
    if (TimerWelcome.interval() != _dock.WelcomeIntervalMs()) TimerWelcome.setInterval(_dock.WelcomeIntervalMs());
    follow(TimerWelcome, _dock.IsWelcomeRunning());
}

void TfrmDock::StopDockTimers() {
    TimerRoll.stop();
    TimerDetect.stop();
    TimerWelcome.stop();
    // Also resets the geometry's running flags, so a later SyncDockTimers does not restart the
    // timers.
    _dock.StopTimers();
}
