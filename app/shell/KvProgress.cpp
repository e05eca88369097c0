/*
 * Holds one hook together with the thread and timer that gate it, plus two atomic counters;
 * SetHook resets all of them, and SetCounts stores both counts before ticking.
 */
#include "shell/KvProgress.h"

#include <QElapsedTimer>
#include <QThread>
#include <atomic>

namespace KvProgress {
namespace {

// Set and read on one thread: the hook's own (checked in Tick).
Hook g_hook;
QThread* g_thread = nullptr;
QElapsedTimer g_since;
std::atomic<long long> g_done{0};
std::atomic<long long> g_total{0};

}  // namespace

void SetHook(Hook hook) {
    g_hook = std::move(hook);
    g_thread = g_hook ? QThread::currentThread() : nullptr;
    g_since.start();
    g_done = 0;
    g_total = 0;
}

void Tick() {
    if (!g_hook || QThread::currentThread() != g_thread) return;
    // The timer restarts only when the hook runs, so the hook fires at most once per kIntervalMs
    // however often Tick is called.
    if (g_since.elapsed() < kIntervalMs) return;
    g_since.restart();
    g_hook();
}

void SetCounts(long long done, long long total) {
    g_total = total;
    g_done = done;
    Tick();
}

Counts Current() { return {g_done.load(), g_total.load()}; }

}  // namespace KvProgress
