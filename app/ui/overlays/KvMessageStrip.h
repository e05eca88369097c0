// KvMessageStrip: the look and the timing of the message strip, the rounded
// box at the bottom of the window that shows the result of an action.
//
// The look depends on the text's length and the success flag: a box 36
// points high for at most 30 characters (UTF-16 code units, as the toolkit
// counts a text's length), else 64 high; green with white text for a
// success, else a light cream box with a grey border and navy text.
//
// Timing: a prompt shows the strip and starts a 2000 ms timer; when it fires
// the strip hides. A prompt while the strip is shown replaces the text and
// the look but leaves the running timer alone, so the strip still hides
// 2000 ms after the first prompt. Times are milliseconds on any clock the
// host chooses (a monotonic one); the host either runs a single-shot timer
// of kMessageTimerMs when ShowPrompt says so and calls OnMessageTimer, or
// calls Tick with the time now.
#pragma once

#include <QColor>
#include <QString>

// What the strip's box looks like for one prompt.
struct KvPromptLook {
    QString text;
    int height = 0;
    QColor fill;
    bool border = false;  // borderColor applies only when true
    QColor borderColor;
    QColor textColor;
    QString fontFamily;
};

class KvMessageStrip {
public:
    static constexpr int kMessageTimerMs = 2000;
    static constexpr int kShortTextMax = 30;  // longest text of the low box
    static constexpr int kLowHeight = 36;
    static constexpr int kHighHeight = 64;

    static int BoxHeight(const QString& text);
    static KvPromptLook LookOf(const QString& text, bool success);

    // Shows the strip with the text. Returns true when the host must start
    // the message timer (it was not running).
    bool ShowPrompt(const QString& text, bool success, qint64 nowMs);
    // The message timer fired: the strip hides and the timer stops.
    void OnMessageTimer();
    // Fires the timer when its time has come.
    void Tick(qint64 nowMs);

    bool IsShown() const { return _shown; }
    bool IsTimerRunning() const { return _timerOn; }
    // When the running timer fires; meaningful only while it runs.
    qint64 HideAtMs() const { return _hideAt; }
    const KvPromptLook& Look() const { return _look; }

private:
    KvPromptLook _look;
    bool _shown = false;
    bool _timerOn = false;
    qint64 _hideAt = 0;
};
