// The idle-lock policy at its thresholds and the idle count on a set clock.

#include <gtest/gtest.h>

#include <limits>

#include "shell/KvClock.h"
#include "ui/lock/KvIdleLock.h"

namespace {

// A lock is due only when the idle seconds strictly exceed the minutes times 60: 5 minutes gives
// 300 (no) and 301 (yes). The minutes are first rounded half up, so 4.5 becomes 5 and 4.4 becomes
// 4, where 241 exceeds 240. 1000 is clamped to 999, so 59940 does not lock.
TEST(KvIdleLock, Policy) {
    const struct {
        double minutes;
        qint64 idle;
        bool enabled, timeToLock;
    } cases[] = {
        {5, 300, true, false},
        {5, 301, true, true},
        {5, 0, true, false},
        {0, 0, false, false},
        {0, 1000000, false, false},
        {1, 60, true, false},
        {1, 61, true, true},
        {999, 59940, true, false},
        {999, 59941, true, true},
        // The box's value is rounded, and kept within 0 to 999.
        {4.5, 270, true, false},
        {4.5, 300, true, false},
        {4.5, 301, true, true},
        {4.4, 241, true, true},
        {0.4, 1000000, false, false},
        {0.5, 61, true, true},
        {-3, 1000000, false, false},
        {1000, 59941, true, true},
        {1000, 59940, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.minutes << " minutes, " << c.idle << " s idle");
        KvIdleLock lock;
        lock.SetLockMinutes(c.minutes);
        EXPECT_EQ(lock.IsLockEnabled(), c.enabled);
        EXPECT_EQ(lock.IsTimeToLock(c.idle), c.timeToLock);
    }
}

// Rounding comes before clamping: 999.6 rounds to 1000 and is then held at 999. NaN gives 0, which
// disables the lock, and infinity gives 999.
TEST(KvIdleLock, MinutesAreRoundedAndKeptInRange) {
    const struct {
        double in;
        int out;
    } cases[] = {{0, 0},
                 {4.4, 4},
                 {4.5, 5},
                 {999, 999},
                 {999.4, 999},
                 {999.6, 999},
                 {5000, 999},
                 {-0.4, 0},
                 {-1, 0},
                 {std::numeric_limits<double>::quiet_NaN(), 0},
                 {std::numeric_limits<double>::infinity(), 999}};
    for (const auto& c : cases) {
        KvIdleLock lock;
        lock.SetLockMinutes(c.in);
        EXPECT_EQ(lock.LockMinutes(), c.out) << c.in;
    }
}

// TearDown undoes the pinned time so it does not leak into later tests.
class KvIdleLockClock : public testing::Test {
protected:
    void SetUp() override { KvClock::Set(1700000000); }
    void TearDown() override { KvClock::Reset(); }
};

TEST_F(KvIdleLockClock, IdleTimeCountsFromTheLastInput) {
    // Idle time counts from when the lock was made, as if that were the last input, so 300 seconds
    // pass with no NoteInput at all.
    KvIdleLock lock;
    lock.SetLockMinutes(5);
    KvClock::Advance(300);
    EXPECT_EQ(lock.IdleSeconds(), 300);
    EXPECT_FALSE(lock.IsTimeToLockNow());
    KvClock::Advance(1);
    EXPECT_TRUE(lock.IsTimeToLockNow());

    // Input starts the count afresh.
    lock.NoteInput();
    EXPECT_EQ(lock.IdleSeconds(), 0);
    EXPECT_FALSE(lock.IsTimeToLockNow());
    KvClock::Advance(200);
    // Input can be dated in the past: it is 150 seconds old here, and 151 more seconds give 301,
    // which is over the 300-second limit.
    lock.NoteInput(KvClock::Now() - 150);
    EXPECT_EQ(lock.IdleSeconds(), 150);
    KvClock::Advance(151);
    EXPECT_TRUE(lock.IsTimeToLockNow());
}

TEST_F(KvIdleLockClock, NeverWithZeroMinutes) {
    KvIdleLock lock;
    lock.SetLockMinutes(0);
    KvClock::Advance(10 * 365 * 86400);
    EXPECT_FALSE(lock.IsTimeToLockNow());
}

TEST_F(KvIdleLockClock, AClockThatWentBackCountsNoIdleTime) {
    KvIdleLock lock;
    lock.SetLockMinutes(1);
    // The clock now stands an hour before the last input. Idle time is reported as 0, not
    // negative, so the lock stays off.
    KvClock::Set(1700000000 - 3600);
    EXPECT_EQ(lock.IdleSeconds(), 0);
    EXPECT_FALSE(lock.IsTimeToLockNow());
}

}  // namespace
