// Every method forwards to the wrapped VFS or file; the four that change the disk are counted
// first, so a kill at I/O n leaves exactly the first n-1 of them done.
#include "db/crash_vfs.h"

#include <sqlite3.h>

#include "platform/crash_points.h"

namespace kestrova::db {

namespace {

// The VFS that was the default when install_crash_vfs ran; every call is forwarded to it, and its
// being non-null marks the install as done.
sqlite3_vfs* base_vfs = nullptr;
// Zero-initialized, so every member install_crash_vfs does not set stays null.
sqlite3_vfs crash_vfs{};

// SQLite allocates szOsFile bytes for each open file; install_crash_vfs sizes that as this record
// plus the wrapped VFS's own file, which x_open places right after it.
struct CrashFile {
    sqlite3_file file;   // must come first: SQLite sees this
    sqlite3_file* real;  // the wrapped file, in the same allocation right after this record
    const char* name;    // valid until xClose
};

sqlite3_file* real(sqlite3_file* f) {
    return reinterpret_cast<CrashFile*>(f)->real;
}
const char* name_of(sqlite3_file* f) {
    const char* n = reinterpret_cast<CrashFile*>(f)->name;
    // SQLite may open a file with no name, so a label is passed to the counter instead of null.
    return n ? n : "(temporary)";
}

// A wrapped file whose pMethods is null has nothing to close, so that case reports success.
int x_close(sqlite3_file* f) {
    sqlite3_file* r = real(f);
    return r->pMethods ? r->pMethods->xClose(r) : SQLITE_OK;
}
int x_read(sqlite3_file* f, void* buf, int n, sqlite3_int64 at) {
    return real(f)->pMethods->xRead(real(f), buf, n, at);
}
int x_write(sqlite3_file* f, const void* buf, int n, sqlite3_int64 at) {
    platform::crash_io("write", name_of(f));
    return real(f)->pMethods->xWrite(real(f), buf, n, at);
}
int x_truncate(sqlite3_file* f, sqlite3_int64 size) {
    platform::crash_io("truncate", name_of(f));
    return real(f)->pMethods->xTruncate(real(f), size);
}
int x_sync(sqlite3_file* f, int flags) {
    platform::crash_io("sync", name_of(f));
    return real(f)->pMethods->xSync(real(f), flags);
}
int x_file_size(sqlite3_file* f, sqlite3_int64* size) {
    return real(f)->pMethods->xFileSize(real(f), size);
}
int x_lock(sqlite3_file* f, int level) {
    return real(f)->pMethods->xLock(real(f), level);
}
int x_unlock(sqlite3_file* f, int level) {
    return real(f)->pMethods->xUnlock(real(f), level);
}
int x_check_reserved(sqlite3_file* f, int* out) {
    return real(f)->pMethods->xCheckReservedLock(real(f), out);
}
int x_file_control(sqlite3_file* f, int op, void* arg) {
    return real(f)->pMethods->xFileControl(real(f), op, arg);
}
int x_sector_size(sqlite3_file* f) {
    return real(f)->pMethods->xSectorSize(real(f));
}
int x_device(sqlite3_file* f) {
    return real(f)->pMethods->xDeviceCharacteristics(real(f));
}
int x_shm_map(sqlite3_file* f, int region, int size, int extend, void volatile** out) {
    return real(f)->pMethods->xShmMap(real(f), region, size, extend, out);
}
int x_shm_lock(sqlite3_file* f, int offset, int n, int flags) {
    return real(f)->pMethods->xShmLock(real(f), offset, n, flags);
}
void x_shm_barrier(sqlite3_file* f) {
    real(f)->pMethods->xShmBarrier(real(f));
}
int x_shm_unmap(sqlite3_file* f, int drop) {
    return real(f)->pMethods->xShmUnmap(real(f), drop);
}
int x_fetch(sqlite3_file* f, sqlite3_int64 at, int n, void** out) {
    return real(f)->pMethods->xFetch(real(f), at, n, out);
}
int x_unfetch(sqlite3_file* f, sqlite3_int64 at, void* p) {
    return real(f)->pMethods->xUnfetch(real(f), at, p);
}

// Positional, so the order must match sqlite3_io_methods exactly; version 3 fills every slot up to
// xFetch and xUnfetch, which lets SQLite use shared memory and memory-mapped reads through the
// wrapper.
const sqlite3_io_methods crash_methods = {
    3,           x_close,   x_read,     x_write,          x_truncate,     x_sync,
    x_file_size, x_lock,    x_unlock,   x_check_reserved, x_file_control, x_sector_size,
    x_device,    x_shm_map, x_shm_lock, x_shm_barrier,    x_shm_unmap,    x_fetch,
    x_unfetch,
};

int x_open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* out_flags) {
    auto* cf = reinterpret_cast<CrashFile*>(f);
    // cf + 1 is the first byte after the record, the space szOsFile reserves for the wrapped file.
    cf->real = reinterpret_cast<sqlite3_file*>(cf + 1);
    cf->name = name;
    // The return code is passed through unchanged; pMethods below is set from what the wrapped
    // open left, whether or not it succeeded.
    int rc = base_vfs->xOpen(base_vfs, name, cf->real, flags, out_flags);
    // The wrapped file's methods are older than ours only on a VFS we never wrap here.
    f->pMethods = cf->real->pMethods && cf->real->pMethods->iVersion >= 3 ? &crash_methods
                  : cf->real->pMethods                                    ? cf->real->pMethods
                                                                          : nullptr;
    // When the wrapped open left pMethods null, ours is null too, so SQLite does not call x_close
    // for a file that never opened.
    return rc;
}
int x_delete(sqlite3_vfs*, const char* name, int sync_dir) {
    platform::crash_io("delete", name);
    return base_vfs->xDelete(base_vfs, name, sync_dir);
}
int x_access(sqlite3_vfs*, const char* name, int flags, int* out) {
    return base_vfs->xAccess(base_vfs, name, flags, out);
}
int x_full_pathname(sqlite3_vfs*, const char* name, int n, char* out) {
    return base_vfs->xFullPathname(base_vfs, name, n, out);
}
void* x_dl_open(sqlite3_vfs*, const char* name) {
    return base_vfs->xDlOpen(base_vfs, name);
}
void x_dl_error(sqlite3_vfs*, int n, char* out) {
    base_vfs->xDlError(base_vfs, n, out);
}
// Returns a pointer to a function taking and returning nothing, the shape the xDlSym member
// requires.
void (*x_dl_sym(sqlite3_vfs*, void* h, const char* sym))(void) {
    return base_vfs->xDlSym(base_vfs, h, sym);
}
void x_dl_close(sqlite3_vfs*, void* h) {
    base_vfs->xDlClose(base_vfs, h);
}
int x_randomness(sqlite3_vfs*, int n, char* out) {
    return base_vfs->xRandomness(base_vfs, n, out);
}
int x_sleep(sqlite3_vfs*, int us) {
    return base_vfs->xSleep(base_vfs, us);
}
int x_current_time(sqlite3_vfs*, double* out) {
    return base_vfs->xCurrentTime(base_vfs, out);
}
int x_last_error(sqlite3_vfs*, int n, char* out) {
    return base_vfs->xGetLastError(base_vfs, n, out);
}
int x_current_time64(sqlite3_vfs*, sqlite3_int64* out) {
    return base_vfs->xCurrentTimeInt64(base_vfs, out);
}

}  // namespace

void install_crash_vfs() {
    // A second call does nothing once a base was found; if none was found, the next call tries
    // again.
    if (base_vfs) return;
    // A null name asks SQLite for the current default VFS.
    base_vfs = sqlite3_vfs_find(nullptr);
    if (!base_vfs) return;
    // Version 2 adds xCurrentTimeInt64 to the version 1 members, all of which are set below.
    crash_vfs.iVersion = 2;
    crash_vfs.szOsFile = static_cast<int>(sizeof(CrashFile)) + base_vfs->szOsFile;
    // Copied so SQLite sizes its path buffers as the wrapped VFS needs.
    crash_vfs.mxPathname = base_vfs->mxPathname;
    crash_vfs.zName = "kestrova-crash";
    crash_vfs.xOpen = x_open;
    crash_vfs.xDelete = x_delete;
    crash_vfs.xAccess = x_access;
    crash_vfs.xFullPathname = x_full_pathname;
    crash_vfs.xDlOpen = x_dl_open;
    crash_vfs.xDlError = x_dl_error;
    crash_vfs.xDlSym = x_dl_sym;
    crash_vfs.xDlClose = x_dl_close;
    crash_vfs.xRandomness = x_randomness;
    crash_vfs.xSleep = x_sleep;
    crash_vfs.xCurrentTime = x_current_time;
    crash_vfs.xGetLastError = x_last_error;
    crash_vfs.xCurrentTimeInt64 = x_current_time64;
    // The 1 makes this the default VFS, so each connection opened afterwards without naming a VFS
    // goes through the wrapper.
    sqlite3_vfs_register(&crash_vfs, 1);
}

}  // namespace kestrova::db
