/*
 * Puts a password on the clipboard with the secret hint and, for a positive delay, keeps its
 * SHA-256 digest and a due time on KvClock, then polls once a second. Each poll (CheckDue) drops
 * the countdown once the clipboard stops holding that hinted text, and clears the clipboard when
 * the time has come. A non-zero _dueAt means a countdown is pending. Every path that ends one
 * stops the timer, zeroes _dueAt and empties _digest together. CopyText cancels any countdown.
 */
#include "ui/editor/KvSecretClipboard.h"

#include <QClipboard>
#include <QCryptographicHash>
#include <QGuiApplication>
#include <QMimeData>

#include "shell/KvClock.h"

namespace {

// How often the clock is looked at while a password waits to be cleared.
constexpr int kCheckIntervalMs = 1000;

// The digest of the UTF-8 text stands in for the password, so the clipboard can be compared
// without keeping the password.
QByteArray Digest(const QString& text) { return QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256); }

}  // namespace

const QString KvSecretClipboard::kHintFormat = QStringLiteral("x-kde-passwordManagerHint");
const QByteArray KvSecretClipboard::kSecret = QByteArrayLiteral("secret");

KvSecretClipboard::KvSecretClipboard(QObject* parent) : QObject(parent) {
    _check.setInterval(kCheckIntervalMs);
    connect(&_check, &QTimer::timeout, this, &KvSecretClipboard::CheckDue);
}

KvSecretClipboard::~KvSecretClipboard() {
    if (IsPending()) ClearIfOurs();
}

void KvSecretClipboard::CopySecret(const QString& password, int clearSeconds) {
    auto* mime = new QMimeData;
    mime->setText(password);
    mime->setData(kHintFormat, kSecret);
    QGuiApplication::clipboard()->setMimeData(mime);
    // A zero or negative delay also cancels an earlier countdown, since the earlier password has
    // just been replaced on the clipboard.
    if (clearSeconds <= 0) {
        _check.stop();
        _dueAt = 0;
        _digest.clear();
        return;
    }
    _digest = Digest(password);
    // For example, Now() at 1000 and 30 seconds give 1030; the first poll at or after 1030 clears.
    _dueAt = KvClock::Now() + clearSeconds;
    _check.start();
}

void KvSecretClipboard::CopyText(const QString& text) {
    _check.stop();
    _dueAt = 0;
    _digest.clear();
    QGuiApplication::clipboard()->setText(text);
}

void KvSecretClipboard::CheckDue() {
    if (!IsPending()) {
        _check.stop();
        return;
    }
    // Something else copied since: the countdown has nothing left to do.
    if (!HoldsOurSecret()) {
        _check.stop();
        _dueAt = 0;
        _digest.clear();
        return;
    }
    // Not yet due, so the next tick checks again.
    if (KvClock::Now() < _dueAt) return;
    ClearIfOurs();
}

bool KvSecretClipboard::HoldsOurSecret() const {
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    // The hint and the digest must both match, so the same text copied elsewhere without the hint
    // is left alone.
    return mime && mime->data(kHintFormat) == kSecret && Digest(mime->text()) == _digest;
}

void KvSecretClipboard::ClearIfOurs() {
    // The state resets even when the clipboard no longer held the password.
    if (HoldsOurSecret()) QGuiApplication::clipboard()->clear();
    _check.stop();
    _dueAt = 0;
    _digest.clear();
}
