// KvsClock: the service's time in Unix seconds. Everything that expires
// (tokens, captchas, QR sign-in requests) and every sync stamp reads this
// clock, never the wall clock directly, so tests can move time forward
// instead of sleeping. The offset is atomic: worker threads read it while a
// test sets it.
#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>

class KvsClock {
public:
    int64_t Now() const {
        const int64_t frozen = _frozen.load();
        return (frozen ? frozen : static_cast<int64_t>(std::time(nullptr))) + _offset.load();
    }
    // Moves the clock by seconds (tests only; the program never calls it).
    void Advance(int64_t seconds) { _offset += seconds; }
    // Stops the wall clock's part at the current second, so that only
    // Advance moves the clock (tests that count seconds exactly).
    void Freeze() { _frozen = static_cast<int64_t>(std::time(nullptr)); }

private:
    std::atomic<int64_t> _offset{0};
    std::atomic<int64_t> _frozen{0};
};
