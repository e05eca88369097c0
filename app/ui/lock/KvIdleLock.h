// KvIdleLock: when the open notebook locks itself after a spell without
// input.
//
// The policy is the number of lock minutes m from the settings (0 to 999,
// 0 = never): the lock is enabled when m > 0, and it is time to lock when
// m > 0 and more than m * 60 seconds passed without input (exactly m * 60 is
// not yet enough). The window notes each mouse or keyboard input here and
// asks, from a timer of its own, whether it is time to lock now; times come
// from KvClock, so tests move the clock instead of sleeping.
#pragma once

#include <QtGlobal>

class KvIdleLock {
public:
    static constexpr int kMaxLockMinutes = 999;

    // Starts counting idle time at KvClock::Now().
    KvIdleLock();

    // The lock-minutes box's value, rounded to the nearest integer and kept
    // within 0 to 999 as the box keeps it (a value outside that range from a
    // hand-edited settings file is brought to the nearest end and logged).
    void SetLockMinutes(double minutes);
    int LockMinutes() const { return _minutes; }

    bool IsLockEnabled() const { return _minutes > 0; }
    bool IsTimeToLock(qint64 idleSeconds) const;

    // Input seen now, or at the given time (seconds since 1970); also called
    // when a notebook opens or is unlocked, so the count starts afresh.
    void NoteInput();
    void NoteInput(qint64 at);
    // Seconds since the last input; 0 when the clock went back since.
    qint64 IdleSeconds() const;
    bool IsTimeToLockNow() const { return IsTimeToLock(IdleSeconds()); }

private:
    int _minutes = 0;
    qint64 _lastInput = 0;
};
