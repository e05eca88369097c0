/*
 * Puts the strip's decisions on screen: ShowPrompt asks KvMessageStrip for the new look and
 * whether to start the timer, turns the look into a style sheet, centres the box at the bottom of
 * the parent and raises it above the pages. When the single-shot timer fires, OnMessageTimer tells
 * the strip and hides the frame. The strip's times come from one process-wide elapsed clock that
 * starts on first use.
 */
#include "ui/overlays/KvMessageBar.h"

#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLabel>

namespace {
// The box's width: room for a short message, never wider than the window
// less a margin on each side.
constexpr int kBoxWidth = 360;
constexpr int kSideMargin = 16;
constexpr int kBottomMargin = 24;

// Milliseconds since the first call; the strip only compares these values with one another.
qint64 MonotonicMs() {
    static QElapsedTimer clock;
    if (!clock.isValid()) clock.start();
    return clock.elapsed();
}
}  // namespace

TKvMessageBar::TKvMessageBar(QWidget* window) : QFrame(window) {
    setObjectName(QStringLiteral("LayoutMessage"));
    // Clicks fall through the frame to the widgets beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 4, 10, 4);
    LabelMessage = new QLabel(this);
    LabelMessage->setObjectName(QStringLiteral("LabelMessage"));
    // A message may carry what failed (a file's path, a record's title).
    LabelMessage->setTextFormat(Qt::PlainText);
    LabelMessage->setAlignment(Qt::AlignCenter);
    LabelMessage->setWordWrap(true);
    layout->addWidget(LabelMessage);
    _timer.setSingleShot(true);
    // A coarse timer may fire up to 5 % early; the strip stays its 2 s.
    _timer.setTimerType(Qt::PreciseTimer);
    _timer.setInterval(KvMessageStrip::kMessageTimerMs);
    connect(&_timer, &QTimer::timeout, this, &TKvMessageBar::OnMessageTimer);
    hide();
}

void TKvMessageBar::ShowPrompt(const QString& text, bool success) {
    const bool startTimer = _strip.ShowPrompt(text, success, MonotonicMs());
    ApplyLook();
    // Runs after ApplyLook because Place reads height(), which ApplyLook has just fixed.
    if (parentWidget()) Place(parentWidget()->size());
    show();
    raise();
    // A prompt while the timer runs does not restart it.
    if (startTimer) _timer.start();
}

void TKvMessageBar::OnMessageTimer() {
    _strip.OnMessageTimer();
    hide();
}

void TKvMessageBar::ApplyLook() {
    const KvPromptLook& look = _strip.Look();
    LabelMessage->setText(look.text);
    setFixedHeight(look.height);
    // The border colour is used only when the look asks for a border.
    const QString border = look.border ? QStringLiteral("1px solid %1").arg(look.borderColor.name()) : QStringLiteral("none");
    setStyleSheet(QStringLiteral("#LayoutMessage { background-color: %1; border: %2; border-radius: 8px; }"
                                 "#LabelMessage { color: %3; font-family: \"%4\"; background: transparent; }")
                      .arg(look.fill.name(), border, look.textColor.name(), look.fontFamily));
}

void TKvMessageBar::Place(const QSize& window) {
    // Example: in a window 300 wide the box is min(360, max(0, 300 - 32)) = 268 wide, at x = (300
    // - 268) / 2 = 16.
    const int width = qMin(kBoxWidth, qMax(0, window.width() - 2 * kSideMargin));
    setGeometry((window.width() - width) / 2, window.height() - height() - kBottomMargin, width, height());
}
