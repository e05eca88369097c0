// KvsLog: lines on standard error, written whole under one lock so that
// lines of different worker threads never interleave.
#include "KvsLog.h"

#include <atomic>
#include <cstdio>
#include <ctime>
#include <mutex>

namespace {
std::mutex g_logMutex;
std::atomic<bool> g_quiet{false};
}  // namespace

void KvsLog::SetQuiet(bool quiet) { g_quiet = quiet; }

void KvsLog::Line(const std::string& text) {
    if (g_quiet) return;
    char stamp[32];
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tm);
    std::lock_guard<std::mutex> lock(g_logMutex);
    std::fprintf(stderr, "%s %s\n", stamp, text.c_str());
    std::fflush(stderr);
}
