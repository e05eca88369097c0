// KvWorkers: the codec work of the bulk paths (CSV import and export, the
// notebook check, re-encoding, the sync document and a sync answer) spread
// over worker threads, while the calling thread keeps the SQLite connection
// and reads or writes in order.
//
// Threads: storage stays on its one thread; only the coding of independent
// records (zstd, AES, base64, which the library does with per-thread state)
// runs on the workers. They get the record codec read-only. Each run has a
// pool of its own that ends with the run, so the title-key byte each worker
// thread remembers is wiped (with the thread) when the run ends and no
// worker outlives the key.
//
// Results never depend on the number of workers: every run hands its
// results back by index, and a failure reported is the one at the lowest
// index, the one a single thread going in order would have met first.
#pragma once

#include <QtGlobal>
#include <functional>

namespace KvWorkers {

// The number of threads a run uses, the calling thread among them: the
// setting made with SetCount, else KIVERO_WORKERS from the environment,
// else the cores the process may run on (at most kMaxWorkers).
int Count();
// 0 returns to the environment or the machine's count; 1 runs everything
// on the calling thread.
void SetCount(int workers);

constexpr int kMaxWorkers = 16;
// Work is handed out in slices of this many items.
constexpr qsizetype kSlice = 64;

// Runs work(i) for every i in [0, n). Several workers run it at once, each
// on its own indices, so work must only write what belongs to its index.
// When work throws, the exception of the lowest index that threw is thrown
// again once every worker stopped; items past it may or may not have run.
void For(qsizetype n, const std::function<void(qsizetype)>& work);

}  // namespace KvWorkers
