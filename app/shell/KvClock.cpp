// The settable clock: an atomic "fixed time", 0 meaning the wall clock.
#include "shell/KvClock.h"

#include <QDateTime>
#include <atomic>

namespace {
// 0 means "not fixed", so Set(0) is the same as Reset.
std::atomic<qint64> g_fixed{0};
}

qint64 KvClock::Now() {
    const qint64 fixed = g_fixed.load(std::memory_order_relaxed);
    return fixed != 0 ? fixed : QDateTime::currentSecsSinceEpoch();
}

void KvClock::Set(qint64 seconds) { g_fixed.store(seconds, std::memory_order_relaxed); }

void KvClock::Advance(qint64 seconds) {
    // A clock that is not fixed is first fixed at the wall clock, so Advance(60) gives now plus 60
    // and then stays there.
    if (g_fixed.load(std::memory_order_relaxed) == 0) g_fixed.store(QDateTime::currentSecsSinceEpoch());
    g_fixed.fetch_add(seconds, std::memory_order_relaxed);
}

void KvClock::Reset() { g_fixed.store(0, std::memory_order_relaxed); }
