#include "shell/KvProgress.h"

#include <QElapsedTimer>
#include <QThread>

namespace KvProgress {
namespace {

// Set and read on one thread: the hook's own (checked in Tick).
Hook g_hook;
QThread* g_thread = nullptr;
QElapsedTimer g_since;

}  // namespace

void SetHook(Hook hook) {
    g_hook = std::move(hook);
    g_thread = g_hook ? QThread::currentThread() : nullptr;
    g_since.start();
}

void Tick() {
    if (!g_hook || QThread::currentThread() != g_thread) return;
    if (g_since.elapsed() < kIntervalMs) return;
    g_since.restart();
    g_hook();
}

}  // namespace KvProgress
