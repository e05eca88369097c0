// KvFaultVfs: an SQLite VFS for tests that fails chosen file calls, laid
// over the platform's default VFS and registered as the default, so that
// every connection the test program opens (the storage module's included)
// goes through it without any change to the code under test.
//
// It counts the calls of one kind (write, sync, truncate, lock) made on the
// files that hold a notebook's data: the database, its rollback journal and
// its write-ahead log. Armed at N, the Nth call of that kind fails with the
// chosen SQLite code without reaching the disk; with `persistent`, so does
// every later call of that kind, as on a disk that stays full or broken.
// Every other call passes through unchanged. While a fault is armed, sleeps
// that SQLite asks for (a busy handler waiting for a lock) return at once, so
// a busy time-out runs out without the test waiting for it.
//
// One fault at a time, for one thread: the tests drive storage from a
// single thread, as the program does.
#pragma once

namespace KvFaultVfs {

enum class Kind { Write, Sync, Truncate, Lock };

// Registers the VFS as the process's default (once; later calls do nothing).
// Returns false when SQLite refused it.
bool Install();

// Fails the nth call of kind (1-based) from now on with code, an SQLite
// result code such as SQLITE_FULL or SQLITE_IOERR_WRITE; with persistent,
// every call of that kind after it fails too. Resets the count.
void Arm(Kind kind, int nth, int code, bool persistent);
// Lets every call through again; the count of the last arming stays readable.
void Disarm();

// With false, a sync that is let through returns at once instead of waiting
// for the disk: SQLite still makes and counts every sync, but the tests never
// cut the power, and waiting for the disk hundreds of times made them slow.
// True (the default) passes syncs to the disk.
void SyncToDisk(bool on);

// Calls of the armed kind seen since the last Arm, and how many of them failed.
int Calls();
int Failures();

const char* KindName(Kind kind);

}  // namespace KvFaultVfs
