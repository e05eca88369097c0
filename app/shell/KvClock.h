// KvClock: the program's one source of "now", in whole seconds since 1970.
//
// Storage stamps history copies, visited times and new records with it, and
// later the idle lock and sync stamps read it too. Tests set it to a fixed
// time and move it forward, so ordering by time is tested without sleeping.
// With nothing set it reads the wall clock. Setting it is meant for tests
// and start-up only: it is not guarded against a concurrent reader.
#pragma once

#include <QtGlobal>

namespace KvClock {

// Seconds since 1970 (UTC): the set time, else the wall clock.
qint64 Now();

// Fixes the clock at seconds; Advance moves a fixed clock on; Reset goes
// back to the wall clock.
void Set(qint64 seconds);
void Advance(qint64 seconds);
void Reset();

}  // namespace KvClock
