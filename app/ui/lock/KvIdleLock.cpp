// The idle-lock policy and the idle count.
#include "ui/lock/KvIdleLock.h"

#include <cmath>

#include "shell/KvClock.h"
#include "shell/KvLog.h"

KvIdleLock::KvIdleLock() : _lastInput(KvClock::Now()) {}

void KvIdleLock::SetLockMinutes(double minutes) {
    // NaN would pass both range checks below and reach the int cast, so it is taken as 0, which
    // means never lock.
    if (std::isnan(minutes)) minutes = 0;
    const double rounded = std::round(minutes);
    int m = 0;
    if (rounded < 0) {
        m = 0;
    } else if (rounded > kMaxLockMinutes) {
        m = kMaxLockMinutes;
    } else {
        m = static_cast<int>(rounded);
    }
    // Rounding alone is not logged, because m is compared with the rounded value: 2.4 gives 2
    // silently, while -3 gives 0 and 1200 gives 999, and both of those are logged.
    if (m != rounded)
        KvLog::Log(QStringLiteral("Idle lock: %1 lock minutes is outside 0 to %2; using %3")
                       .arg(minutes)
                       .arg(kMaxLockMinutes)
                       .arg(m));
    _minutes = m;
}

// The minutes are widened to qint64 before multiplying; with 5 minutes, 300 idle seconds is not
// yet time to lock, and 301 is.
bool KvIdleLock::IsTimeToLock(qint64 idleSeconds) const { return _minutes > 0 && qint64{_minutes} * 60 < idleSeconds; }

void KvIdleLock::NoteInput() { NoteInput(KvClock::Now()); }

void KvIdleLock::NoteInput(qint64 at) { _lastInput = at; }

qint64 KvIdleLock::IdleSeconds() const {
    const qint64 idle = KvClock::Now() - _lastInput;
    return idle > 0 ? idle : 0;
}
