// open_probe: one measurement per process, for the bench script.
//
//   open_probe make N     builds the benchmarks' notebook of N records unless
//                         a complete one is there, and prints its path;
//   open_probe open FILE  opens FILE the way the program does (configuration,
//                         then the list) and prints what that first open
//                         cost in this fresh process.
//
// A first open is what a user waits for, and it differs from re-opens inside
// a benchmark loop: the heap is fresh (every row's memory is a page fault and
// a new allocation), and the library and the time zone are loaded for the
// first time. So each figure here comes from a process that did nothing else
// before, and the script starts one process per figure.
//
// Printed as key=value words on one line: open_s (wall time of OpenDb),
// rows, table_MB (what the list table says it holds), heap_MB (heap in use
// after the open minus before it: the list table and whatever else the open
// kept, measured from outside the table), rss_MB and peak_rss_MB (getrusage).
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "bench_notebook.h"
#include "shell/KvEncryptApi.h"
#include "storage/KvMemTable.h"
#include "storage/dmDb.h"

namespace {

double Mb(double bytes) { return bytes / (1024.0 * 1024.0); }

size_t HeapInUse() {
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;  // small blocks in use plus mmapped large ones
}

long RssKb() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

int Open(const char* path) {
    auto dm = std::make_unique<TdmDb>();
    const size_t heapBefore = HeapInUse();
    const auto start = std::chrono::steady_clock::now();
    const KvActionResult r = dm->Db().OpenDb(QString::fromLocal8Bit(path), QString());
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (r != KVR_SUCCESS) {
        std::fprintf(stderr, "open_probe: %s does not open (result %d)\n", path, static_cast<int>(r));
        return 1;
    }
    const size_t heapAfter = HeapInUse();
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("open_s=%.3f rows=%d table_MB=%.1f heap_MB=%.1f rss_MB=%.1f peak_rss_MB=%.1f\n", took.count(),
                dm->FDMemTableHeaders->RecordCount(), Mb(static_cast<double>(dm->FDMemTableHeaders->MemoryBytes())),
                Mb(static_cast<double>(heapAfter) - static_cast<double>(heapBefore)), RssKb() / 1024.0,
                usage.ru_maxrss / 1024.0);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 || (std::strcmp(argv[1], "make") != 0 && std::strcmp(argv[1], "open") != 0)) {
        std::fprintf(stderr, "usage: open_probe make RECORDS | open_probe open NOTEBOOK\n");
        return 64;
    }
    if (!KvEncrypt::Load()) {
        std::fprintf(stderr, "open_probe: libkvencrypt.so not found beside the program\n");
        return 1;
    }
    if (std::strcmp(argv[1], "open") == 0) return Open(argv[2]);
    const int records = std::atoi(argv[2]);
    if (records < 1) {
        std::fprintf(stderr, "open_probe: not a record count: %s\n", argv[2]);
        return 64;
    }
    std::printf("%s\n", qPrintable(KvBench::EnsureNotebook(records)));
    return 0;
}
