/*
 * Wraps the default SQLite VFS so that, once armed, one kind of file call fails at a chosen count.
 * vfsOpen places the real file handle right after its own File and installs kMethods. In kMethods,
 * reads, writes, truncates, syncs, locks and memory-map fetches first ask hit() whether to fail
 * and otherwise pass through; every other call forwards unchanged. All counting lives in one
 * process-wide State, which FaultyVfs clears on construction and destruction and arm() restarts.
 * Callers construct FaultyVfs, then arm(), run the operation, disarm(), and read fired() or
 * calls().
 */
#include "faulty_vfs.h"

#include <cstddef>
#include <cstring>

namespace quarvel::test {

namespace {

// Shared by every callback and every FaultyVfs; real is the VFS that was the default when the
// FaultyVfs was built, and every call is forwarded to it.
struct State {
  bool armed = false;
  Fault kind = Fault::Read;
  int n = 0;
  // Calls of the armed kind counted since arm(); n is the 1-based call that fails.
  int calls = 0;
  bool fired = false;
  sqlite3_vfs* real = nullptr;
};

State& state() {
  static State s;
  return s;
}

// Counts a call of `kind`; the result code to fail it with, or SQLITE_OK.
int hit(Fault kind) {
  State& s = state();
  // A Full fault counts writes, since a full disk shows on writing; truncates also arrive here as
  // writes.
  const bool counted =
      s.armed && (s.kind == kind || (kind == Fault::Write && s.kind == Fault::Full));
  if (!counted) return SQLITE_OK;
  ++s.calls;
  // Full and Lock keep failing after the nth call, while the others fail only on it. With n = 3, a
  // Read fault passes reads 1 and 2, fails read 3 and passes read 4 on; a Lock fault fails lock
  // requests 3, 4, 5 and so on.
  const bool sticky = s.kind == Fault::Full || s.kind == Fault::Lock;
  if (s.calls != s.n && !(sticky && s.calls > s.n)) return SQLITE_OK;
  s.fired = true;
  switch (s.kind) {
    case Fault::Read:
      return SQLITE_IOERR_READ;
    case Fault::Write:
      return SQLITE_IOERR_WRITE;
    case Fault::Full:
    case Fault::SyncFull:
      return SQLITE_FULL;
    case Fault::Lock:
      return SQLITE_BUSY;
  }
  return SQLITE_OK;
}

// Our file handle, with the real one right after it.
struct File {
  // base must come first, because SQLite hands back the sqlite3_file pointer it allocated and
  // real() casts it to File.
  sqlite3_file base;
  sqlite3_file* real;
};

sqlite3_file* real(sqlite3_file* f) {
  return reinterpret_cast<File*>(f)->real;
}
const sqlite3_io_methods* methods(sqlite3_file* f) {
  return real(f)->pMethods;
}

int fileClose(sqlite3_file* f) {
  return methods(f)->xClose(real(f));
}
int fileRead(sqlite3_file* f, void* buf, int amount, sqlite3_int64 offset) {
  if (int rc = hit(Fault::Read)) return rc;
  return methods(f)->xRead(real(f), buf, amount, offset);
}
int fileWrite(sqlite3_file* f, const void* buf, int amount, sqlite3_int64 offset) {
  if (int rc = hit(Fault::Write)) return rc;
  return methods(f)->xWrite(real(f), buf, amount, offset);
}
int fileTruncate(sqlite3_file* f, sqlite3_int64 size) {
  // Truncates count as writes: an injected write error is reported as a truncate error, while
  // SQLITE_FULL passes as it is.
  if (int rc = hit(Fault::Write)) return rc == SQLITE_IOERR_WRITE ? SQLITE_IOERR_TRUNCATE : rc;
  return methods(f)->xTruncate(real(f), size);
}
int fileSync(sqlite3_file* f, int flags) {
  if (int rc = hit(Fault::SyncFull)) return rc;
  return methods(f)->xSync(real(f), flags);
}
int fileSize(sqlite3_file* f, sqlite3_int64* size) {
  return methods(f)->xFileSize(real(f), size);
}
int fileLock(sqlite3_file* f, int level) {
  if (int rc = hit(Fault::Lock)) return rc;
  return methods(f)->xLock(real(f), level);
}
int fileUnlock(sqlite3_file* f, int level) {
  return methods(f)->xUnlock(real(f), level);
}
int fileCheckReserved(sqlite3_file* f, int* out) {
  return methods(f)->xCheckReservedLock(real(f), out);
}
int fileControl(sqlite3_file* f, int op, void* arg) {
  return methods(f)->xFileControl(real(f), op, arg);
}
int fileSectorSize(sqlite3_file* f) {
  return methods(f)->xSectorSize(real(f));
}
int fileDevice(sqlite3_file* f) {
  return methods(f)->xDeviceCharacteristics(real(f));
}
int fileShmMap(sqlite3_file* f, int page, int size, int extend, void volatile** out) {
  return methods(f)->xShmMap(real(f), page, size, extend, out);
}
int fileShmLock(sqlite3_file* f, int offset, int n, int flags) {
  return methods(f)->xShmLock(real(f), offset, n, flags);
}
void fileShmBarrier(sqlite3_file* f) {
  methods(f)->xShmBarrier(real(f));
}
int fileShmUnmap(sqlite3_file* f, int deleteFlag) {
  return methods(f)->xShmUnmap(real(f), deleteFlag);
}
// Pages read through the memory map are reads too.
int fileFetch(sqlite3_file* f, sqlite3_int64 offset, int amount, void** out) {
  *out = nullptr;
  // out is already cleared, so a failed fetch leaves the caller no page pointer.
  if (int rc = hit(Fault::Read)) return rc;
  return methods(f)->xFetch(real(f), offset, amount, out);
}
int fileUnfetch(sqlite3_file* f, sqlite3_int64 offset, void* page) {
  return methods(f)->xUnfetch(real(f), offset, page);
}

// Version 3, so the shared-memory and memory-map entries are part of the table; each forwards to
// the real handle's own methods.
const sqlite3_io_methods kMethods = {
    3,           fileClose,  fileRead,    fileWrite,         fileTruncate, fileSync,
    fileSize,    fileLock,   fileUnlock,  fileCheckReserved, fileControl,  fileSectorSize,
    fileDevice,  fileShmMap, fileShmLock, fileShmBarrier,    fileShmUnmap, fileFetch,
    fileUnfetch,
};

sqlite3_vfs* realVfs() {
  return state().real;
}

int vfsOpen(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* outFlags) {
  File* file = reinterpret_cast<File*>(f);
  file->base.pMethods = nullptr;
  // The space after File is reserved by szOsFile in the constructor.
  file->real = reinterpret_cast<sqlite3_file*>(file + 1);
  const int rc = realVfs()->xOpen(realVfs(), name, file->real, flags, outFlags);
  // SQLite calls xClose whenever pMethods is set, even after a failed open.
  if (file->real->pMethods) file->base.pMethods = &kMethods;
  return rc;
}
int vfsDelete(sqlite3_vfs*, const char* name, int syncDir) {
  return realVfs()->xDelete(realVfs(), name, syncDir);
}
int vfsAccess(sqlite3_vfs*, const char* name, int flags, int* out) {
  return realVfs()->xAccess(realVfs(), name, flags, out);
}
int vfsFullPathname(sqlite3_vfs*, const char* name, int n, char* out) {
  return realVfs()->xFullPathname(realVfs(), name, n, out);
}
void* vfsDlOpen(sqlite3_vfs*, const char* name) {
  return realVfs()->xDlOpen(realVfs(), name);
}
void vfsDlError(sqlite3_vfs*, int n, char* out) {
  realVfs()->xDlError(realVfs(), n, out);
}
void (*vfsDlSym(sqlite3_vfs*, void* lib, const char* sym))(void) {
  return realVfs()->xDlSym(realVfs(), lib, sym);
}
void vfsDlClose(sqlite3_vfs*, void* lib) {
  realVfs()->xDlClose(realVfs(), lib);
}
int vfsRandomness(sqlite3_vfs*, int n, char* out) {
  return realVfs()->xRandomness(realVfs(), n, out);
}
// Busy handlers wait through the VFS: a held lock is given up on at once, not after the
// engine's busy timeout.
int vfsSleep(sqlite3_vfs*, int microseconds) {
  return microseconds;
}
int vfsCurrentTime(sqlite3_vfs*, double* out) {
  return realVfs()->xCurrentTime(realVfs(), out);
}
int vfsGetLastError(sqlite3_vfs*, int n, char* out) {
  return realVfs()->xGetLastError(realVfs(), n, out);
}
int vfsCurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* out) {
  return realVfs()->xCurrentTimeInt64(realVfs(), out);
}

}  // namespace

const char* faultName(Fault kind) {
  switch (kind) {
    case Fault::Read:
      return "read fails";
    case Fault::Write:
      return "write fails";
    case Fault::Full:
      return "disk full";
    case Fault::SyncFull:
      return "sync finds the disk full";
    case Fault::Lock:
      return "lock held elsewhere";
  }
  return "?";
}

FaultyVfs::FaultyVfs() {
  previous_ = sqlite3_vfs_find(nullptr);
  state() = State{};
  state().real = previous_;
  // Version 2 covers the entries up to xCurrentTimeInt64, the last one set here.
  vfs_.iVersion = 2;
  // Room for File plus the real VFS's own handle, which vfsOpen places right after it.
  vfs_.szOsFile = static_cast<int>(sizeof(File)) + previous_->szOsFile;
  vfs_.mxPathname = previous_->mxPathname;
  vfs_.zName = "quarvel-faulty";
  vfs_.xOpen = vfsOpen;
  vfs_.xDelete = vfsDelete;
  vfs_.xAccess = vfsAccess;
  vfs_.xFullPathname = vfsFullPathname;
  vfs_.xDlOpen = vfsDlOpen;
  vfs_.xDlError = vfsDlError;
  vfs_.xDlSym = vfsDlSym;
  vfs_.xDlClose = vfsDlClose;
  vfs_.xRandomness = vfsRandomness;
  vfs_.xSleep = vfsSleep;
  vfs_.xCurrentTime = vfsCurrentTime;
  vfs_.xGetLastError = vfsGetLastError;
  vfs_.xCurrentTimeInt64 = vfsCurrentTimeInt64;
  // Registered as the default, so connections opened afterwards without a named VFS go through it.
  sqlite3_vfs_register(&vfs_, 1);
}

FaultyVfs::~FaultyVfs() {
  // The previous VFS is made the default again before ours is removed, so the default never points
  // at this object.
  sqlite3_vfs_register(previous_, 1);
  sqlite3_vfs_unregister(&vfs_);
  // Clears the counts and the arming, so no fault carries over to a later FaultyVfs.
  state() = State{};
}

void FaultyVfs::arm(Fault kind, int n) {
  State& s = state();
  s.armed = true;
  s.kind = kind;
  s.n = n;
  // calls and fired restart, so every attempt counts from one and reports only its own fault.
  s.calls = 0;
  s.fired = false;
}

void FaultyVfs::disarm() {
  // calls and fired are kept, so they can still be read after disarming.
  state().armed = false;
}

int FaultyVfs::calls() const {
  return state().calls;
}

bool FaultyVfs::fired() const {
  return state().fired;
}

}  // namespace quarvel::test
