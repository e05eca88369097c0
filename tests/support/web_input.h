// The Markdown view driven as a person drives it: mouse presses, moves and
// releases on the widget of the view that takes the mouse (the view's focus
// proxy, where the desktop delivers them), at places found in the page.
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPoint>
#include <QTest>
#include <QVariant>
#include <QWebEnginePage>
#include <QWidget>

#include "test_wait.h"
#include "ui/web/KvMdBrowser.h"

namespace KvWebInput {

// Runs script on the view's page and waits for its value.
inline QVariant Js(KvMdBrowser* browser, const QString& script) {
    QVariant value;
    bool done = false;
    browser->page()->runJavaScript(script, [&](const QVariant& v) {
        value = v;
        done = true;
    });
    QElapsedTimer timer;
    timer.start();
    while (!done && timer.elapsed() < KvTestWait::kPatienceMs) QTest::qWait(10);
    return value;
}

// The point of the page at fraction (fx, fy) of the first element that
// matches selector, in the input widget's coordinates; (-1, -1) when none
// matches.
inline QPoint PointOf(KvMdBrowser* browser, const QString& selector, double fx = 0.5, double fy = 0.5) {
    const QVariantList box =
        Js(browser, QStringLiteral("(function(){const e=document.querySelector(%1); if(!e) return [];"
                                   "const r=e.getBoundingClientRect(); return [r.left,r.top,r.width,r.height];})()")
                        .arg(QStringLiteral("'") + selector + QStringLiteral("'")))
            .toList();
    if (box.size() != 4) return QPoint(-1, -1);
    return QPoint(int(box[0].toDouble() + box[2].toDouble() * fx), int(box[1].toDouble() + box[3].toDouble() * fy));
}

// A left click at the point.
inline void Click(KvMdBrowser* browser, const QPoint& at) {
    QWidget* input = browser->InputWidget();
    QTest::mouseMove(input, at);
    QTest::mousePress(input, Qt::LeftButton, {}, at);
    QTest::mouseRelease(input, Qt::LeftButton, {}, at, 30);
}

// The left button pressed at from, moved in steps to to, released there
// (a selection when it runs over text).
inline void Drag(KvMdBrowser* browser, const QPoint& from, const QPoint& to) {
    QWidget* input = browser->InputWidget();
    QTest::mouseMove(input, from);
    QTest::mousePress(input, Qt::LeftButton, {}, from);
    constexpr int kSteps = 8;
    for (int i = 1; i <= kSteps; ++i) QTest::mouseMove(input, from + (to - from) * i / kSteps, 15);
    QTest::mouseRelease(input, Qt::LeftButton, {}, to, 30);
}

// Two left clicks in quick succession at the point, as a double click
// reaches the view: the browser counts the clicks from the presses' times,
// which are set here (the test library spaces its presses apart on purpose
// so that they never make a double click).
inline void DoubleClick(KvMdBrowser* browser, const QPoint& at) {
    QWidget* input = browser->InputWidget();
    QTest::mouseMove(input, at);
    static ulong stamp = 1'000'000'000;
    stamp += 100'000;  // far from any press before
    const QPointF global = input->mapToGlobal(QPointF(at));
    for (int i = 0; i < 2; ++i) {
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), global, Qt::LeftButton, Qt::LeftButton, {});
        press.setTimestamp(stamp += 20);
        QApplication::sendEvent(input, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(at), global, Qt::LeftButton, Qt::NoButton, {});
        release.setTimestamp(stamp += 20);
        QApplication::sendEvent(input, &release);
        QTest::qWait(20);
    }
}

}  // namespace KvWebInput
