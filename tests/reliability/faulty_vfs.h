#pragma once
// A SQLite VFS over the default one that makes one kind of file call fail, counted from
// the moment it is armed. While it exists it is the default VFS, so every connection the
// engine opens goes through it.

#include <sqlite3.h>

namespace quarvel::test {

enum class Fault {
  Read,      // the nth read fails once (SQLITE_IOERR_READ)
  Write,     // the nth write fails once (SQLITE_IOERR_WRITE)
  Full,      // from the nth write on, every write fails: the disk is full (SQLITE_FULL)
  SyncFull,  // the nth sync fails once: the disk filled up before the data reached it
  Lock,      // from the nth lock request on, every one fails: another process holds the lock
};

const char* faultName(Fault kind);

class FaultyVfs {
 public:
  FaultyVfs();   // becomes the default VFS
  ~FaultyVfs();  // gives the default back; every connection must be closed by then
  FaultyVfs(const FaultyVfs&) = delete;
  FaultyVfs& operator=(const FaultyVfs&) = delete;

  // Counts the calls of `kind` from now on and fails the nth one (1-based) as described.
  void arm(Fault kind, int n);
  void disarm();
  // Calls of the armed kind since arm(), and whether the fault was injected.
  int calls() const;
  bool fired() const;

 private:
  sqlite3_vfs vfs_{};
  sqlite3_vfs* previous_ = nullptr;
};

}  // namespace quarvel::test
