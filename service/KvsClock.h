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
    int64_t Now() const { return static_cast<int64_t>(std::time(nullptr)) + _offset.load(); }
    // Moves the clock by seconds (tests only; the program never calls it).
    void Advance(int64_t seconds) { _offset += seconds; }

private:
    std::atomic<int64_t> _offset{0};
};
