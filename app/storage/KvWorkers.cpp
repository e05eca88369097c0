#include "storage/KvWorkers.h"

#include <sched.h>

#include <QThread>
#include <QThreadPool>
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <exception>
#include <limits>
#include <mutex>

#include "shell/KvProgress.h"

namespace KvWorkers {
namespace {

std::atomic<int> g_count{0};

int FromEnvironment() {
    const char* text = std::getenv("KIVERO_WORKERS");
    if (text == nullptr || *text == '\0') return 0;
    char* end = nullptr;
    const long n = std::strtol(text, &end, 10);
    if (*end != '\0' || n < 1) return 0;
    return static_cast<int>(std::min<long>(n, kMaxWorkers));
}

// The cores this process may run on (taskset, a container's share), not
// all the machine has: more threads than that only take turns.
int Cores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) return CPU_COUNT(&set);
    return QThread::idealThreadCount();
}

}  // namespace

int Count() {
    const int set = g_count.load();
    if (set > 0) return set;
    static const int environment = FromEnvironment();
    if (environment > 0) return environment;
    return std::clamp(Cores(), 1, kMaxWorkers);
}

void SetCount(int workers) { g_count = std::clamp(workers, 0, kMaxWorkers); }

void For(qsizetype n, const std::function<void(qsizetype)>& work) {
    if (n <= 0) return;
    const qsizetype slices = (n + kSlice - 1) / kSlice;
    const int threads = static_cast<int>(std::min<qsizetype>(Count(), slices));
    if (threads <= 1) {
        for (qsizetype i = 0; i < n; ++i) work(i);
        return;
    }

    std::atomic<qsizetype> next{0};
    // The lowest index that failed so far; slices past it are not started.
    std::atomic<qsizetype> failedAt{std::numeric_limits<qsizetype>::max()};
    std::mutex failureLock;
    std::exception_ptr failure;

    const auto run = [&] {
        for (;;) {
            const qsizetype begin = next.fetch_add(kSlice);
            if (begin >= n || begin > failedAt.load()) return;
            const qsizetype end = std::min(n, begin + kSlice);
            for (qsizetype i = begin; i < end; ++i) {
                try {
                    work(i);
                } catch (...) {
                    std::lock_guard<std::mutex> lock(failureLock);
                    if (i < failedAt.load()) {
                        failedAt = i;
                        failure = std::current_exception();
                    }
                    break;
                }
            }
            // Turns the waiter now and then; a no-op on the workers.
            KvProgress::Tick();
        }
    };

    {
        // A pool of the run's own: its threads end with it, and with them
        // whatever the library kept per thread of the key.
        QThreadPool pool;
        pool.setMaxThreadCount(threads - 1);
        for (int t = 0; t < threads - 1; ++t) pool.start(run);
        run();
        pool.waitForDone();
    }
    if (failure) std::rethrow_exception(failure);
}

}  // namespace KvWorkers
