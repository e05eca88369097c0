// The message strip's look and its 2 s hide rule.
#include "ui/overlays/KvMessageStrip.h"

namespace {
// Colours of the two kinds of prompt, as ARGB.
constexpr QRgb kSuccessFill = 0xFF5CBF2A;
constexpr QRgb kSuccessText = 0xFFFFFFFF;
constexpr QRgb kNeutralFill = 0xFFFFF8DC;
constexpr QRgb kNeutralBorder = 0xFFDCDCDC;
constexpr QRgb kNeutralText = 0xFF000080;
}  // namespace

// Example: a 30-unit text gives 36 and a 31-unit text gives 64; an empty text counts as short.
int KvMessageStrip::BoxHeight(const QString& text) { return text.size() <= kShortTextMax ? kLowHeight : kHighHeight; }

KvPromptLook KvMessageStrip::LookOf(const QString& text, bool success) {
    KvPromptLook look;
    look.text = text;
    look.height = BoxHeight(text);
    look.fontFamily = QStringLiteral("Arial");
    if (success) {
        look.fill = QColor::fromRgba(kSuccessFill);
        look.border = false;
        look.textColor = QColor::fromRgba(kSuccessText);
    } else {
        look.fill = QColor::fromRgba(kNeutralFill);
        look.border = true;
        look.borderColor = QColor::fromRgba(kNeutralBorder);
        look.textColor = QColor::fromRgba(kNeutralText);
    }
    return look;
}

// Example: a first prompt at nowMs 5000 sets _hideAt to 7000 and returns true; a second prompt at
// 6000 changes the look, keeps 7000 and returns false.
bool KvMessageStrip::ShowPrompt(const QString& text, bool success, qint64 nowMs) {
    _look = LookOf(text, success);
    _shown = true;
    if (_timerOn) return false;
    _timerOn = true;
    _hideAt = nowMs + kMessageTimerMs;
    return true;
}

void KvMessageStrip::OnMessageTimer() {
    _shown = false;
    _timerOn = false;
}

void KvMessageStrip::Tick(qint64 nowMs) {
    // Hides at or after _hideAt, so a Tick at exactly 7000 hides; it does nothing while the timer
    // is off.
    if (_timerOn && nowMs >= _hideAt) OnMessageTimer();
}
