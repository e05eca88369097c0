// Placement and edge docking, driven tick by tick on a 1920 x 1080 screen
// with a 300 x 500 window: restored placements (also off the screen), the
// edge check's thresholds, every edge's slide out and back, the pointer
// test at the grown bounds, and the welcome slide.

#include <gtest/gtest.h>

#include <QPoint>
#include <QRect>
#include <climits>
#include <ostream>
#include <vector>

#include "ui/window/KvDockGeometry.h"

void PrintTo(const QPoint& p, std::ostream* os) { *os << "(" << p.x() << ", " << p.y() << ")"; }
void PrintTo(const QRect& r, std::ostream* os) {
    *os << "(" << r.x() << ", " << r.y() << " " << r.width() << "x" << r.height() << ")";
}

namespace {

const QSize kScreen(1920, 1080);
const QSize kWindow(300, 500);
const QSize kDesigned(640, 480);  // the window's own size, kept when a saved one is refused

// Runs TimerRoll until the slide ends; returns each position it produced.
std::vector<QPoint> Slide(KvDockGeometry& dock, QRect& window, QPoint pointer) {
    std::vector<QPoint> steps;
    for (int i = 0; i < 100 && dock.IsRollRunning(); ++i) {
        window.moveTopLeft(dock.TimerRollTimer(window, pointer));
        steps.push_back(window.topLeft());
    }
    EXPECT_FALSE(dock.IsRollRunning()) << "the slide never ended";
    return steps;
}

TEST(KvDockGeometry, RestorePlacement) {
    const struct {
        const char* what;
        KvPlacement saved;
        bool maximised;
        QRect geometry;  // when not maximised
        int rollType;
    } cases[] = {
        {"maximised", {100, 120, 400, 600, 5}, true, QRect(), 0},
        {"normal", {100, 120, 400, 600, 0}, false, QRect(100, 120, 400, 600), 0},
        {"width as wide as the screen is refused", {100, 120, 1920, 1079, 0}, false, QRect(100, 120, 640, 1079), 0},
        {"height as tall as the screen is refused", {100, 120, 1919, 1080, 0}, false, QRect(100, 120, 1919, 480), 0},
        {"empty or negative sizes are refused", {100, 120, 0, -5, 0}, false, QRect(100, 120, 640, 480), 0},
        {"unknown state is normal", {100, 120, 400, 600, 7}, false, QRect(100, 120, 400, 600), 0},
        {"negative state is normal", {100, 120, 400, 600, -1}, false, QRect(100, 120, 400, 600), 0},
        // Docked: hidden with the strip on screen.
        {"left", {50, 200, 300, 500, 1}, false, QRect(-290, 200, 300, 500), 1},
        {"top", {400, 50, 300, 500, 2}, false, QRect(400, -490, 300, 500), 2},
        {"right", {1500, 200, 300, 500, 3}, false, QRect(1910, 200, 300, 500), 3},
        {"bottom", {400, 500, 300, 500, 4}, false, QRect(400, 1075, 300, 500), 4},
        // Off the current screen.
        {"wholly off screen is centred", {5000, 3000, 300, 500, 0}, false, QRect(810, 290, 300, 500), 0},
        {"9 points showing at the right is centred", {1911, 100, 300, 500, 0}, false, QRect(810, 290, 300, 500), 0},
        {"10 points showing at the right is kept", {1910, 100, 300, 500, 0}, false, QRect(1910, 100, 300, 500), 0},
        {"9 points showing at the left is centred", {-291, 100, 300, 500, 0}, false, QRect(810, 290, 300, 500), 0},
        {"10 points showing at the left is kept", {-290, 100, 300, 500, 0}, false, QRect(-290, 100, 300, 500), 0},
        {"9 points showing at the bottom is centred", {100, 1071, 300, 500, 0}, false, QRect(810, 290, 300, 500), 0},
        {"9 points showing at the top is centred", {100, -491, 300, 500, 0}, false, QRect(810, 290, 300, 500), 0},
        {"largest integers are centred", {INT_MAX, INT_MIN, 300, 500, 0}, false, QRect(810, 290, 300, 500), 0},
        {"docked left below the screen comes up", {50, 5000, 300, 500, 1}, false, QRect(-290, 580, 300, 500), 1},
        {"docked right above the screen comes down", {50, INT_MIN, 300, 500, 3}, false, QRect(1910, 0, 300, 500), 3},
        {"docked top beyond the right comes back", {INT_MAX, 50, 300, 500, 2}, false, QRect(1620, -490, 300, 500), 2},
        {"docked bottom beyond the left comes back", {-4000, 50, 300, 500, 4}, false, QRect(0, 1075, 300, 500), 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        KvDockGeometry dock(kScreen);
        const KvRestoredPlacement r = dock.RestorePlacement(c.saved, kDesigned);
        EXPECT_EQ(r.maximised, c.maximised);
        if (!c.maximised) {
            EXPECT_EQ(r.geometry, c.geometry);
        }
        EXPECT_EQ(dock.RollType(), c.rollType);
        EXPECT_EQ(dock.IsRolled(), c.rollType != 0);
        EXPECT_EQ(dock.IsDetectRunning(), c.rollType != 0);
        EXPECT_FALSE(dock.IsRollRunning());
    }
}

TEST(KvDockGeometry, SavedPlacementRoundTrip) {
    KvDockGeometry dock(kScreen);
    const QRect undocked(100, 120, 300, 500);
    EXPECT_EQ(dock.SavedPlacement(undocked, false), (KvPlacement{100, 120, 300, 500, 0}));
    EXPECT_EQ(dock.SavedPlacement(undocked, true), (KvPlacement{100, 120, 300, 500, 5}));

    // Closed while docked at the right edge: the next start is docked there.
    dock.CheckEdge(QRect(1700, 100, 300, 500));
    ASSERT_EQ(dock.RollType(), kvdRight);
    const KvPlacement saved = dock.SavedPlacement(QRect(1910, 100, 300, 500), false);
    EXPECT_EQ(saved.state, kvdRight);
    KvDockGeometry next(kScreen);
    EXPECT_EQ(next.RestorePlacement(saved, kDesigned).geometry, QRect(1910, 100, 300, 500));
    EXPECT_TRUE(next.IsRolled());
}

TEST(KvDockGeometry, EdgeCheck) {
    const struct {
        const char* what;
        QRect window;
        int edge;   // the edge found, 0 for none
        QPoint to;  // where the window is afterwards
    } cases[] = {
        {"well inside", QRect(11, 11, 300, 500), 0, QPoint(11, 11)},
        {"left at 10", QRect(10, 100, 300, 500), kvdLeft, QPoint(10, 100)},
        {"left beyond the screen", QRect(-300, 100, 300, 500), kvdLeft, QPoint(-300, 100)},
        {"right side at screen width - 10", QRect(1610, 100, 300, 500), kvdRight, QPoint(1610, 100)},
        {"right side at screen width - 11", QRect(1609, 100, 300, 500), 0, QPoint(1609, 100)},
        {"top at 10", QRect(500, 10, 300, 500), kvdTop, QPoint(500, 10)},
        {"bottom at the screen's height", QRect(500, 580, 300, 500), 0, QPoint(500, 580)},
        {"bottom beyond the screen's height", QRect(500, 581, 300, 500), kvdBottom, QPoint(500, 581)},
        {"left wins over top", QRect(5, 5, 300, 500), kvdLeft, QPoint(5, 5)},
        {"right wins over top", QRect(1700, 5, 300, 500), kvdRight, QPoint(1700, 5)},
        {"top wins over bottom", QRect(500, 5, 300, 1076), kvdTop, QPoint(500, 5)},
        {"as wide as the screen docks", QRect(0, 100, 1920, 500), kvdLeft, QPoint(0, 100)},
        {"wider than the screen never docks", QRect(0, 100, 1921, 500), 0, QPoint(0, 100)},
        {"taller than the screen never docks", QRect(0, 0, 300, 1081), 0, QPoint(0, 0)},
        {"wholly left of the screen", QRect(-301, 100, 300, 500), 0, QPoint(810, 290)},
        {"wholly right of the screen", QRect(1921, 100, 300, 500), 0, QPoint(810, 290)},
        {"at the right border", QRect(1920, 100, 300, 500), kvdRight, QPoint(1920, 100)},
        {"wholly above the screen", QRect(100, -501, 300, 500), 0, QPoint(810, 290)},
        {"wholly below the screen", QRect(100, 1081, 300, 500), 0, QPoint(810, 290)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        KvDockGeometry dock(kScreen);
        EXPECT_EQ(dock.CheckEdge(c.window), c.to);
        EXPECT_EQ(dock.RollType(), c.edge);
        EXPECT_EQ(dock.IsRollRunning(), c.edge != 0);
        if (c.edge != 0) {
            EXPECT_TRUE(dock.IsRollIn());
        }
    }
}

TEST(KvDockGeometry, EdgeCheckWaitsForARunningSlide) {
    KvDockGeometry dock(kScreen);
    dock.CheckEdge(QRect(5, 100, 300, 500));
    ASSERT_EQ(dock.RollType(), kvdLeft);
    // The slide toward the left runs: a window now at the right changes nothing.
    EXPECT_EQ(dock.CheckEdge(QRect(1700, 100, 300, 500)), QPoint(1700, 100));
    EXPECT_EQ(dock.RollType(), kvdLeft);
    // Nor is a window off the screen centred meanwhile.
    EXPECT_EQ(dock.CheckEdge(QRect(5000, 100, 300, 500)), QPoint(5000, 100));
}

// Each edge: restored hidden, the pointer touches the strip and the window
// slides in, the pointer leaves and it slides out again.
TEST(KvDockGeometry, EveryEdgeSlidesInAndOut) {
    const struct {
        const char* what;
        KvPlacement saved;
        QPoint onStrip;
        std::vector<QPoint> in;
        std::vector<QPoint> out;
    } cases[] = {
        {"left",
         {400, 200, 300, 500, 1},
         QPoint(5, 300),
         {QPoint(-40, 200), QPoint(0, 200)},
         {QPoint(-250, 200), QPoint(-290, 200)}},
        // The hiding distance counts the strip on the far side, so the last
        // full step passes the hidden position before the final placement.
        {"top",
         {400, 200, 300, 500, 2},
         QPoint(500, 5),
         {QPoint(400, -240), QPoint(400, 0)},
         {QPoint(400, -250), QPoint(400, -500), QPoint(400, -490)}},
        // Shown at the right and bottom edges, the window still reaches past
        // the screen by the strip.
        {"right",
         {400, 200, 300, 500, 3},
         QPoint(1915, 300),
         {QPoint(1660, 200), QPoint(1630, 200)},
         {QPoint(1880, 200), QPoint(1910, 200)}},
        {"bottom",
         {400, 200, 300, 500, 4},
         QPoint(500, 1078),
         {QPoint(400, 825), QPoint(400, 585)},
         {QPoint(400, 835), QPoint(400, 1075)}},
    };
    const QPoint away(960, 540);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        KvDockGeometry dock(kScreen);
        QRect window = dock.RestorePlacement(c.saved, kDesigned).geometry;
        const QRect hidden = window;

        // The pointer elsewhere leaves the hidden window alone.
        EXPECT_EQ(dock.TimerDetectTimer(window, away), hidden.topLeft());
        EXPECT_TRUE(dock.IsRolled());
        EXPECT_TRUE(dock.IsDetectRunning());
        EXPECT_FALSE(dock.IsRollRunning());

        // Onto the strip: polling stops and the window slides in.
        dock.TimerDetectTimer(window, c.onStrip);
        EXPECT_FALSE(dock.IsDetectRunning());
        EXPECT_FALSE(dock.IsRolled());
        EXPECT_TRUE(dock.IsRollRunning());
        EXPECT_FALSE(dock.IsRollIn());
        EXPECT_EQ(Slide(dock, window, c.onStrip), c.in);
        EXPECT_FALSE(dock.IsRolled());
        EXPECT_TRUE(dock.IsDetectRunning());

        // Still under the pointer: it stays.
        EXPECT_EQ(dock.TimerDetectTimer(window, c.onStrip), window.topLeft());
        EXPECT_FALSE(dock.IsRollRunning());

        // The pointer leaves: the edge is found again and the window hides.
        dock.TimerDetectTimer(window, away);
        EXPECT_FALSE(dock.IsDetectRunning());
        EXPECT_EQ(dock.RollType(), c.saved.state);
        EXPECT_TRUE(dock.IsRollIn());
        EXPECT_EQ(Slide(dock, window, away), c.out);
        EXPECT_EQ(window, hidden);
        EXPECT_TRUE(dock.IsRolled());
        EXPECT_TRUE(dock.IsDetectRunning());
    }
}

// A remaining distance of exactly one step is no longer a full step: the
// window goes straight to its final place.
TEST(KvDockGeometry, ExactlyOneStepLeftEndsTheSlide) {
    {
        KvDockGeometry dock(kScreen);
        QRect window(-60, 200, 300, 500);  // hiding distance -60 + 300 + 10
        dock.CheckEdge(window);
        ASSERT_EQ(dock.RollType(), kvdLeft);
        EXPECT_EQ(Slide(dock, window, QPoint(960, 540)), std::vector<QPoint>{QPoint(-290, 200)});
    }
    {
        KvDockGeometry dock(kScreen);
        QRect window = dock.RestorePlacement({400, 200, 260, 500, 1}, kDesigned).geometry;
        ASSERT_EQ(window.topLeft(), QPoint(-250, 200));  // showing distance 250
        dock.DoUndock();
        EXPECT_EQ(Slide(dock, window, QPoint(5, 300)), std::vector<QPoint>{QPoint(0, 200)});
    }
}

TEST(KvDockGeometry, PointerAtTheGrownBounds) {
    // Hidden at the left: x from -290 to 9, y from 200 to 699; grown by 2
    // on each side, the bounds run from (-292, 198) up to (12, 702).
    const struct {
        QPoint pointer;
        bool inside;
    } cases[] = {
        {QPoint(11, 300), true}, {QPoint(12, 300), false}, {QPoint(-292, 300), true}, {QPoint(-293, 300), false},
        {QPoint(0, 198), true},  {QPoint(0, 197), false},  {QPoint(0, 701), true},    {QPoint(0, 702), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.pointer));
        KvDockGeometry dock(kScreen);
        const QRect window = dock.RestorePlacement({400, 200, 300, 500, 1}, kDesigned).geometry;
        ASSERT_EQ(window, QRect(-290, 200, 300, 500));
        EXPECT_EQ(KvDockGeometry::PointerNear(window, c.pointer), c.inside);
        dock.TimerDetectTimer(window, c.pointer);
        EXPECT_EQ(dock.IsRollRunning(), c.inside);
        EXPECT_EQ(dock.IsRolled(), !c.inside);
        EXPECT_EQ(dock.IsDetectRunning(), !c.inside);
    }
}

TEST(KvDockGeometry, ShownWithoutThePointerWaitsForIt) {
    KvDockGeometry dock(kScreen);
    QRect window = dock.RestorePlacement({400, 200, 300, 500, 1}, kDesigned).geometry;
    dock.TimerDetectTimer(window, QPoint(5, 300));
    // The pointer has moved on before the slide ends.
    const QPoint away(960, 540);
    Slide(dock, window, away);
    EXPECT_EQ(window.topLeft(), QPoint(0, 200));
    EXPECT_TRUE(dock.IsRolled());
    EXPECT_TRUE(dock.IsDetectRunning());
    // So the window stays shown while the pointer is away...
    EXPECT_EQ(dock.TimerDetectTimer(window, away), QPoint(0, 200));
    EXPECT_FALSE(dock.IsRollRunning());
    // ...and once the pointer comes in, it is an ordinary shown window.
    dock.TimerDetectTimer(window, QPoint(100, 300));
    EXPECT_EQ(Slide(dock, window, QPoint(100, 300)), std::vector<QPoint>{QPoint(0, 200)});
    EXPECT_FALSE(dock.IsRolled());
    dock.TimerDetectTimer(window, away);
    EXPECT_TRUE(dock.IsRollIn());
    Slide(dock, window, away);
    EXPECT_EQ(window.topLeft(), QPoint(-290, 200));
}

TEST(KvDockGeometry, HidingAtTheSideKeepsTheWindowWithinTheScreensHeight) {
    KvDockGeometry dock(kScreen);
    QRect window(1700, 900, 300, 500);  // reaches below the screen
    dock.CheckEdge(window);
    ASSERT_EQ(dock.RollType(), kvdRight);
    Slide(dock, window, QPoint(960, 540));
    EXPECT_EQ(window.topLeft(), QPoint(1910, 580));
}

TEST(KvDockGeometry, UndockedWindowMovedAwayFromTheEdgeStaysUndocked) {
    KvDockGeometry dock(kScreen);
    QRect window = dock.RestorePlacement({400, 200, 300, 500, 1}, kDesigned).geometry;
    dock.TimerDetectTimer(window, QPoint(5, 300));
    Slide(dock, window, QPoint(5, 300));
    // The user drags the window into the middle, then the pointer leaves it.
    window.moveTopLeft(QPoint(800, 300));
    dock.TimerDetectTimer(window, QPoint(10, 10));
    EXPECT_EQ(dock.RollType(), kvdNone);
    EXPECT_FALSE(dock.IsRollRunning());
    EXPECT_FALSE(dock.IsDetectRunning());
    EXPECT_EQ(dock.SavedPlacement(window, false).state, 0);
}

TEST(KvDockGeometry, DockingOperations) {
    KvDockGeometry dock(kScreen);
    QRect window = dock.RestorePlacement({400, 200, 300, 500, 1}, kDesigned).geometry;
    dock.DoUndock();
    EXPECT_TRUE(dock.IsRollRunning());
    EXPECT_FALSE(dock.IsRollIn());
    EXPECT_FALSE(dock.IsDetectRunning());
    Slide(dock, window, QPoint(100, 300));
    EXPECT_EQ(window.topLeft(), QPoint(0, 200));

    dock.DoStopDetect();
    EXPECT_FALSE(dock.IsDetectRunning());
    // Redock: the window still touches the left edge, so it hides; polling
    // comes back when that slide ends.
    dock.DoRedock(window);
    EXPECT_TRUE(dock.IsRollRunning());
    EXPECT_FALSE(dock.IsDetectRunning());
    Slide(dock, window, QPoint(960, 540));
    EXPECT_TRUE(dock.IsDetectRunning());

    // Redock of a window in the middle: no edge, polling on.
    KvDockGeometry other(kScreen);
    other.DoRedock(QRect(800, 300, 300, 500));
    EXPECT_EQ(other.RollType(), kvdNone);
    EXPECT_TRUE(other.IsDetectRunning());

    dock.StopTimers();
    EXPECT_FALSE(dock.IsRollRunning());
    EXPECT_FALSE(dock.IsDetectRunning());
}

TEST(KvDockGeometry, WelcomeSlide) {
    KvDockGeometry dock(kScreen);
    QRect window(500, 300, 300, 500);
    dock.StartWelcome();
    EXPECT_TRUE(dock.IsWelcomeRunning());
    EXPECT_EQ(dock.WelcomeIntervalMs(), KvDockGeometry::kWelcomeFirstDelayMs);

    // The first tick only switches to the 50 ms interval.
    EXPECT_EQ(dock.TimerWelcomeTimer(window), QPoint(500, 300));
    EXPECT_TRUE(dock.IsShowWelcome());
    EXPECT_EQ(dock.WelcomeIntervalMs(), 50);

    std::vector<QPoint> steps;
    for (int i = 0; i < 20 && dock.IsWelcomeRunning(); ++i) {
        window.moveTopLeft(dock.TimerWelcomeTimer(window));
        steps.push_back(window.topLeft());
    }
    // Each tick moves it 250 up while its bottom is 11 or more (800, 550,
    // 300, 50); the move that takes the bottom above that line (to -200)
    // ends with the window placed so that a strip of 10 points shows.
    EXPECT_EQ(steps, (std::vector<QPoint>{QPoint(500, 50), QPoint(500, -200), QPoint(500, -450), QPoint(500, -490)}));
    EXPECT_FALSE(dock.IsWelcomeRunning());
    EXPECT_FALSE(dock.IsShowWelcome());
    // The edge check at the end docks it at the top.
    EXPECT_EQ(dock.RollType(), kvdTop);
    EXPECT_TRUE(dock.IsRollRunning());
    EXPECT_EQ(Slide(dock, window, QPoint(960, 900)), std::vector<QPoint>{QPoint(500, -490)});
    EXPECT_TRUE(dock.IsRolled());
}

TEST(KvDockGeometry, WelcomeTicksWithoutAStartDoNothing) {
    KvDockGeometry dock(kScreen);
    EXPECT_EQ(dock.TimerWelcomeTimer(QRect(500, 300, 300, 500)), QPoint(500, 300));
    EXPECT_FALSE(dock.IsShowWelcome());
}

// A window with no saved placement: centred in the available area, at the
// first size where it fits and nine tenths of a smaller area each way.
TEST(KvDockGeometry, FirstPlacement) {
    const struct {
        QRect available;
        QRect placed;
    } cases[] = {
        {QRect(0, 0, 1920, 1080), QRect(410, 160, 1100, 760)},
        // A panel at the left and the top of the screen.
        {QRect(64, 32, 1856, 1048), QRect(442, 176, 1100, 760)},
        {QRect(0, 0, 800, 600), QRect(40, 30, 720, 540)},
        {QRect(0, 0, 1280, 720), QRect(90, 36, 1100, 648)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.available));
        const QRect placed = KvDockGeometry::FirstPlacement(c.available);
        EXPECT_EQ(placed, c.placed);
        EXPECT_TRUE(c.available.contains(placed));
    }
}

}  // namespace
