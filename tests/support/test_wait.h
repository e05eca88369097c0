// How long a test waits for something that must happen. Each wait ends as
// soon as its condition holds, so a long limit costs nothing on a quick
// machine, while a slow one (the sanitizer build on two cores, with another
// test beside it) still gets there. A wait that checks that something does
// NOT happen is a fixed pause instead, and stays short.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace KvTestWait {

constexpr int kPatienceMs = 120000;

// Polls cond on the calling thread (no event loop) until it holds or
// timeoutMs pass; returns cond().
inline bool Until(const std::function<bool()>& cond, int timeoutMs = kPatienceMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > deadline) return cond();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace KvTestWait
