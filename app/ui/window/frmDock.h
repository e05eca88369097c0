// TfrmDock: the base of the main window. It remembers the window's placement
// between runs and docks the window at a screen edge (KvDockGeometry holds
// the rules; this class runs the three timers and moves the window), and it
// declares the operations the main window overrides: help, the lock and the
// idle-lock policy.
#pragma once

#include <QTimer>
#include <QWidget>

#include "ui/window/KvDockGeometry.h"

class TfrmDock : public QWidget {
    Q_OBJECT
public:
    explicit TfrmDock(QWidget* parent = nullptr);
    ~TfrmDock() override;

    bool IsFirstRunStart() const { return m_bFirstRun; }
    KvDockGeometry& Dock() { return _dock; }

    // The overridable operations, in their slot order after the docking ones.
    virtual void OnF1() {}
    virtual void DoLock() {}
    virtual bool IsTimeToLock(qint64 /*idleSeconds*/) { return false; }
    virtual bool IsLockEnabled() { return false; }

protected:
    // Base part of the window's creation: the first-run flag, and the saved
    // placement when this is not the first start.
    void FormCreate();
    // Saves the placement (part of the window's save-state step).
    void FormSaveState();
    // Stops TimerRoll and TimerDetect.
    void StopDockTimers();
    // The whole screen the window is on, as the toolkit reports it.
    QSize ScreenSize() const;

    QTimer TimerRoll;
    QTimer TimerDetect;
    QTimer TimerWelcome;
    bool m_bFirstRun = false;

private:
    // Moves the window's frame to the corner a docking handler returned and
    // runs the three real timers as the geometry says.
    void FollowDock(QPoint topLeft);
    void SyncDockTimers();

    KvDockGeometry _dock;
};
