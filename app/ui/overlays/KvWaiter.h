// TKvWaiter: the waiter overlay (LayoutWaiter). While the window performs a
// call the user waits for, it covers the whole window with a faint panel
// (opacity 0.1) that swallows every click, and turns the activity indicator
// AniIndicatorKv in its centre. Esc hides it (the window's shortcut).
#pragma once

#include <QTimer>
#include <QWidget>
#include <memory>

#include "shell/KvProgress.h"

// The turning indicator: an arc that moves one step per tick while running.
class TKvBusyIndicator : public QWidget {
    Q_OBJECT
public:
    explicit TKvBusyIndicator(QWidget* parent = nullptr);
    void Start();
    void Stop();
    bool IsRunning() const { return _timer.isActive(); }
    // One step, painted at once: long work on the UI thread turns the
    // indicator this way, since its timer cannot fire meanwhile.
    void TurnNow();
    // Steps taken since the program started (tests).
    int Turns() const { return _turns; }
    QSize sizeHint() const override { return QSize(48, 48); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void Step();

    QTimer _timer;
    int _angle = 0;
    int _turns = 0;
};

class TKvWaiter : public QWidget {
    Q_OBJECT
public:
    static constexpr double kOpacity = 0.1;

    explicit TKvWaiter(QWidget* window);

    // Shows or hides the overlay and starts or stops the indicator.
    void ShowWaiter(bool on);
    TKvBusyIndicator* Indicator() const { return AniIndicatorKv; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // Clicks and the wheel stop here: nothing below takes input meanwhile.
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    TKvBusyIndicator* AniIndicatorKv;
    // While shown: long work's progress ticks turn the indicator.
    std::unique_ptr<KvProgress::Scope> _progress;
};
