// KvProgress: a sign of life from long work that runs on the UI thread
// (CSV import and export of many records). The work calls Tick now and then;
// the window, while its waiter shows, sets a hook that turns the waiter's
// indicator by painting it at once. Painting this way processes no events,
// so nothing else (no timer, no queued call, no input) can run in the middle
// of the work and reach storage.
//
// Tick calls the hook at most every kIntervalMs, and only on the thread that
// set it; with no hook it does nothing. Tick is cheap enough to call per
// record.
#pragma once

#include <functional>

namespace KvProgress {

constexpr int kIntervalMs = 30;

using Hook = std::function<void()>;

// Sets the hook for the calling thread's work (an empty one clears it).
void SetHook(Hook hook);
void Tick();

// How far the bulk work now running has come: items done of total. The
// work sets them on its own thread; any thread (the command line's spinner,
// the waiter's hook) may read them. A total of 0: no count to show.
struct Counts {
    long long done = 0;
    long long total = 0;
};
void SetCounts(long long done, long long total);
Counts Current();

// Sets a hook for as long as it lives, then clears it.
class Scope {
public:
    explicit Scope(Hook hook) { SetHook(std::move(hook)); }
    ~Scope() { SetHook(Hook()); }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
};

}  // namespace KvProgress
