// TKvMessageBar: the message strip on the window (LayoutMessage holding
// LabelMessage), a rounded box centred at the bottom of the window.
//
// KvMessageStrip decides the box's height, colours and when it hides; this
// widget shows that look and runs the one single-shot timer: the first
// prompt starts it, a prompt while the strip is shown only replaces the text
// and the look, so the strip hides 2 s after the first prompt. The strip lets
// every click through to the page below it.
#pragma once

#include <QFrame>
#include <QTimer>

#include "ui/overlays/KvMessageStrip.h"

class QLabel;

class TKvMessageBar : public QFrame {
    Q_OBJECT
public:
    explicit TKvMessageBar(QWidget* window);

    void ShowPrompt(const QString& text, bool success);
    // Puts the box at the bottom centre of a window of this size.
    void Place(const QSize& window);

    QLabel* Label() const { return LabelMessage; }
    const KvMessageStrip& Strip() const { return _strip; }
    const QTimer& Timer() const { return _timer; }

private:
    void OnMessageTimer();
    void ApplyLook();

    KvMessageStrip _strip;
    QTimer _timer;
    QLabel* LabelMessage;
};
