// KvFaultVfs: see the header. Each file this VFS opens is a small header
// (the sqlite3_file SQLite sees, a pointer to the real file, whether its
// calls are counted) followed by the default VFS's own file structure; every
// call goes to the real file unless the armed fault claims it.
#include "KvFaultVfs.h"

#include <sqlite3.h>

namespace KvFaultVfs {
namespace {

struct State {
    sqlite3_vfs* base = nullptr;
    bool armed = false;
    Kind kind = Kind::Write;
    int nth = 0;
    int code = SQLITE_OK;
    bool persistent = false;
    int calls = 0;
    int failures = 0;
    bool syncToDisk = true;
};
State g;

struct FaultFile {
    sqlite3_file base;  // what SQLite holds; must come first
    sqlite3_file* real;
    bool counted;
};

sqlite3_file* Real(sqlite3_file* f) { return reinterpret_cast<FaultFile*>(f)->real; }

// The code the call must fail with, or SQLITE_OK to let it through.
int Claim(sqlite3_file* f, Kind kind) {
    if (!g.armed || g.kind != kind || !reinterpret_cast<FaultFile*>(f)->counted) return SQLITE_OK;
    ++g.calls;
    if (g.calls == g.nth || (g.persistent && g.calls > g.nth)) {
        ++g.failures;
        return g.code;
    }
    return SQLITE_OK;
}

// --- file methods ----------------------------------------------------------

int Close(sqlite3_file* f) {
    sqlite3_file* real = Real(f);
    const int rc = real->pMethods ? real->pMethods->xClose(real) : SQLITE_OK;
    f->pMethods = nullptr;
    return rc;
}
int Read(sqlite3_file* f, void* buffer, int amount, sqlite3_int64 offset) {
    return Real(f)->pMethods->xRead(Real(f), buffer, amount, offset);
}
int Write(sqlite3_file* f, const void* buffer, int amount, sqlite3_int64 offset) {
    if (const int rc = Claim(f, Kind::Write)) return rc;
    return Real(f)->pMethods->xWrite(Real(f), buffer, amount, offset);
}
int Truncate(sqlite3_file* f, sqlite3_int64 size) {
    if (const int rc = Claim(f, Kind::Truncate)) return rc;
    return Real(f)->pMethods->xTruncate(Real(f), size);
}
int Sync(sqlite3_file* f, int flags) {
    if (const int rc = Claim(f, Kind::Sync)) return rc;
    return g.syncToDisk ? Real(f)->pMethods->xSync(Real(f), flags) : SQLITE_OK;
}
int FileSize(sqlite3_file* f, sqlite3_int64* size) { return Real(f)->pMethods->xFileSize(Real(f), size); }
int Lock(sqlite3_file* f, int level) {
    if (const int rc = Claim(f, Kind::Lock)) return rc;
    return Real(f)->pMethods->xLock(Real(f), level);
}
int Unlock(sqlite3_file* f, int level) { return Real(f)->pMethods->xUnlock(Real(f), level); }
int CheckReservedLock(sqlite3_file* f, int* out) { return Real(f)->pMethods->xCheckReservedLock(Real(f), out); }
int FileControl(sqlite3_file* f, int op, void* arg) { return Real(f)->pMethods->xFileControl(Real(f), op, arg); }
int SectorSize(sqlite3_file* f) { return Real(f)->pMethods->xSectorSize(Real(f)); }
int DeviceCharacteristics(sqlite3_file* f) { return Real(f)->pMethods->xDeviceCharacteristics(Real(f)); }

// Shared memory (write-ahead log index) and memory-mapped reads exist only
// from method version 2 and 3 on; an older real file has neither.
int ShmMap(sqlite3_file* f, int page, int size, int extend, void volatile** out) {
    const sqlite3_io_methods* m = Real(f)->pMethods;
    return m->iVersion >= 2 ? m->xShmMap(Real(f), page, size, extend, out) : SQLITE_IOERR_SHMMAP;
}
int ShmLock(sqlite3_file* f, int offset, int n, int flags) {
    const sqlite3_io_methods* m = Real(f)->pMethods;
    return m->iVersion >= 2 ? m->xShmLock(Real(f), offset, n, flags) : SQLITE_IOERR_SHMLOCK;
}
void ShmBarrier(sqlite3_file* f) {
    const sqlite3_io_methods* m = Real(f)->pMethods;
    if (m->iVersion >= 2) m->xShmBarrier(Real(f));
}
int ShmUnmap(sqlite3_file* f, int remove) {
    const sqlite3_io_methods* m = Real(f)->pMethods;
    return m->iVersion >= 2 ? m->xShmUnmap(Real(f), remove) : SQLITE_OK;
}
int Fetch(sqlite3_file* f, sqlite3_int64 offset, int amount, void** out) {
    const sqlite3_io_methods* m = Real(f)->pMethods;
    if (m->iVersion >= 3) return m->xFetch(Real(f), offset, amount, out);
    *out = nullptr;
    return SQLITE_OK;
}
int Unfetch(sqlite3_file* f, sqlite3_int64 offset, void* page) {
    const sqlite3_io_methods* m = Real(f)->pMethods;
    return m->iVersion >= 3 ? m->xUnfetch(Real(f), offset, page) : SQLITE_OK;
}

const sqlite3_io_methods kFileMethods = {
    3,
    Close,
    Read,
    Write,
    Truncate,
    Sync,
    FileSize,
    Lock,
    Unlock,
    CheckReservedLock,
    FileControl,
    SectorSize,
    DeviceCharacteristics,
    ShmMap,
    ShmLock,
    ShmBarrier,
    ShmUnmap,
    Fetch,
    Unfetch,
};

// --- VFS methods -----------------------------------------------------------

int Open(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags) {
    auto* f = reinterpret_cast<FaultFile*>(file);
    f->real = reinterpret_cast<sqlite3_file*>(f + 1);
    f->real->pMethods = nullptr;
    f->counted = (flags & (SQLITE_OPEN_MAIN_DB | SQLITE_OPEN_MAIN_JOURNAL | SQLITE_OPEN_WAL)) != 0;
    const int rc = g.base->xOpen(g.base, name, f->real, flags, outFlags);
    // SQLite closes a file whose methods are set even when opening failed;
    // ours are set exactly when the real file needs closing.
    file->pMethods = f->real->pMethods ? &kFileMethods : nullptr;
    return rc;
}
int Delete(sqlite3_vfs*, const char* name, int syncDir) { return g.base->xDelete(g.base, name, syncDir); }
int Access(sqlite3_vfs*, const char* name, int flags, int* out) { return g.base->xAccess(g.base, name, flags, out); }
int FullPathname(sqlite3_vfs*, const char* name, int size, char* out) {
    return g.base->xFullPathname(g.base, name, size, out);
}
void* DlOpen(sqlite3_vfs*, const char* name) { return g.base->xDlOpen(g.base, name); }
void DlError(sqlite3_vfs*, int size, char* out) { g.base->xDlError(g.base, size, out); }
void (*DlSym(sqlite3_vfs*, void* handle, const char* symbol))(void) { return g.base->xDlSym(g.base, handle, symbol); }
void DlClose(sqlite3_vfs*, void* handle) { g.base->xDlClose(g.base, handle); }
int Randomness(sqlite3_vfs*, int size, char* out) { return g.base->xRandomness(g.base, size, out); }
int Sleep(sqlite3_vfs*, int microseconds) {
    // SQLite's busy handler adds up the sleeps it asked for, not the clock,
    // so skipping them makes a time-out run out at once.
    return g.armed ? microseconds : g.base->xSleep(g.base, microseconds);
}
int CurrentTime(sqlite3_vfs*, double* out) { return g.base->xCurrentTime(g.base, out); }
int GetLastError(sqlite3_vfs*, int size, char* out) { return g.base->xGetLastError(g.base, size, out); }
int CurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* out) { return g.base->xCurrentTimeInt64(g.base, out); }
int SetSystemCall(sqlite3_vfs*, const char* name, sqlite3_syscall_ptr call) {
    return g.base->xSetSystemCall(g.base, name, call);
}
sqlite3_syscall_ptr GetSystemCall(sqlite3_vfs*, const char* name) { return g.base->xGetSystemCall(g.base, name); }
const char* NextSystemCall(sqlite3_vfs*, const char* name) { return g.base->xNextSystemCall(g.base, name); }

sqlite3_vfs g_vfs;

}  // namespace

bool Install() {
    if (g.base) return true;
    sqlite3_vfs* base = sqlite3_vfs_find(nullptr);
    // The methods below past version 1 are forwarded as they are, so the
    // default must have them (the platform VFS has version 3).
    if (!base || base->iVersion < 3) return false;
    g_vfs = sqlite3_vfs{};
    g_vfs.iVersion = 3;
    g_vfs.szOsFile = static_cast<int>(sizeof(FaultFile)) + base->szOsFile;
    g_vfs.mxPathname = base->mxPathname;
    g_vfs.zName = "kivero-fault";
    g_vfs.xOpen = Open;
    g_vfs.xDelete = Delete;
    g_vfs.xAccess = Access;
    g_vfs.xFullPathname = FullPathname;
    g_vfs.xDlOpen = DlOpen;
    g_vfs.xDlError = DlError;
    g_vfs.xDlSym = DlSym;
    g_vfs.xDlClose = DlClose;
    g_vfs.xRandomness = Randomness;
    g_vfs.xSleep = Sleep;
    g_vfs.xCurrentTime = CurrentTime;
    g_vfs.xGetLastError = GetLastError;
    g_vfs.xCurrentTimeInt64 = CurrentTimeInt64;
    g_vfs.xSetSystemCall = SetSystemCall;
    g_vfs.xGetSystemCall = GetSystemCall;
    g_vfs.xNextSystemCall = NextSystemCall;
    g.base = base;
    if (sqlite3_vfs_register(&g_vfs, 1) != SQLITE_OK) {
        g.base = nullptr;
        return false;
    }
    return true;
}

void Arm(Kind kind, int nth, int code, bool persistent) {
    g.armed = true;
    g.kind = kind;
    g.nth = nth;
    g.code = code;
    g.persistent = persistent;
    g.calls = 0;
    g.failures = 0;
}

void Disarm() { g.armed = false; }

void SyncToDisk(bool on) { g.syncToDisk = on; }

int Calls() { return g.calls; }
int Failures() { return g.failures; }

const char* KindName(Kind kind) {
    switch (kind) {
        case Kind::Write:
            return "write";
        case Kind::Sync:
            return "sync";
        case Kind::Truncate:
            return "truncate";
        case Kind::Lock:
            return "lock";
    }
    return "?";
}

}  // namespace KvFaultVfs
