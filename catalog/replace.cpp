#include "catalog/replace.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <system_error>

namespace quarvel::catalog {

namespace fs = std::filesystem;

namespace {

constexpr const char* kScratchPrefix = ".quarvel-catalogs-";
// In a scratch folder: every file of the set is complete and synced, the move has begun.
constexpr const char* kCompleteMark = "complete";
// How long a build waits for another program's transaction on a file it replaces.
constexpr int kInUseWaitMs = 5000;

std::string osText(int number) {
  return std::strerror(number);
}

int openFolder(const fs::path& folder) {
  return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

int lockFd(int fd, int operation) {
  int rc;
  do {
    rc = ::flock(fd, operation);
  } while (rc != 0 && errno == EINTR);
  return rc;
}

// Makes a file's content, or a folder's list of names, durable.
std::string syncPath(const fs::path& path, bool folder) {
  const int fd = folder ? openFolder(path) : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "cannot open " + path.string() + ": " + osText(errno);
  const int rc = ::fsync(fd);
  const int error = errno;
  ::close(fd);
  if (rc != 0) return "cannot write " + path.string() + " to disk: " + osText(error);
  return {};
}

struct DbCloser {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using Db = std::unique_ptr<sqlite3, DbCloser>;

// Takes the database lock of a file about to be replaced, so that no other program has a
// transaction under way on it while its journal is removed. Taking the lock rolls a journal
// left by a crashed writer back into the old file, where it belongs. A file that is no
// database has no transactions to wait for.
std::string holdOldFile(const fs::path& path, std::vector<Db>& held) {
  std::error_code ec;
  if (!fs::exists(path, ec)) return {};
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
  Db db(raw);
  if (rc == SQLITE_OK) {
    sqlite3_busy_timeout(raw, kInUseWaitMs);
    if (fs::exists(path.string() + "-wal", ec)) {
      // Write-ahead mode: back to a rollback journal, which folds the log into the old file.
      rc = sqlite3_exec(raw, "PRAGMA journal_mode = DELETE", nullptr, nullptr, nullptr);
    }
    if (rc == SQLITE_OK) rc = sqlite3_exec(raw, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr);
  }
  switch (rc) {
    case SQLITE_OK:
      held.push_back(std::move(db));
      return {};
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
      return {};
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return path.filename().string() + " is in use by another program; close it and try again";
    default:
      return "cannot replace " + path.string() + ": " +
             (raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc));
  }
}

// Renames each of `names` still in `scratch` into `folder`. The old file's journals go
// first: with its lock held nobody is writing them, and left beside the new file SQLite
// would apply them to it.
std::string moveIn(const fs::path& scratch, const fs::path& folder,
                   const std::vector<std::string>& names) {
  std::error_code ec;
  for (const std::string& name : names) {
    if (!fs::exists(scratch / name, ec)) continue;  // moved before a crash
    for (const char* suffix : {"-journal", "-wal", "-shm"}) {
      const fs::path side = folder / (name + suffix);
      if (::unlink(side.c_str()) != 0 && errno != ENOENT) {
        return "cannot remove " + side.string() + ": " + osText(errno);
      }
    }
    fs::rename(scratch / name, folder / name, ec);
    if (ec) return "cannot move " + name + " into " + folder.string() + ": " + ec.message();
  }
  return syncPath(folder, true);
}

// The files of a scratch folder, without its mark.
std::vector<std::string> scratchFiles(const fs::path& scratch) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(scratch, ec)) {
    const std::string name = entry.path().filename().string();
    if (name != kCompleteMark && entry.is_regular_file(ec)) names.push_back(name);
  }
  return names;
}

bool isScratch(const fs::directory_entry& entry) {
  std::error_code ec;
  return entry.path().filename().string().starts_with(kScratchPrefix) && entry.is_directory(ec) &&
         !entry.is_symlink(ec);
}

}  // namespace

FolderLock::FolderLock(const fs::path& folder, bool exclusive) {
  fd_ = openFolder(folder.empty() ? fs::path(".") : folder);
  if (fd_ >= 0 && lockFd(fd_, exclusive ? LOCK_EX : LOCK_SH) != 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

FolderLock::~FolderLock() {
  if (fd_ >= 0) ::close(fd_);  // closing releases the lock
}

ScratchFolder::ScratchFolder(const fs::path& folder) {
  // Made and locked under the folder's lock, so that no other build takes it for the
  // remains of a crashed one in between.
  FolderLock lock(folder, true);
  std::string pattern = (folder / (std::string(kScratchPrefix) + "XXXXXX")).string();
  if (!::mkdtemp(pattern.data())) {
    error_ = "cannot write in folder " + folder.string() + ": " + osText(errno);
    return;
  }
  path_ = pattern;
  fd_ = openFolder(path_);
  if (fd_ < 0 || lockFd(fd_, LOCK_EX) != 0) {
    error_ = "cannot lock " + path_.string() + ": " + osText(errno);
    remove();
  }
}

ScratchFolder::~ScratchFolder() {
  remove();
}

void ScratchFolder::remove() {
  if (!path_.empty()) {
    std::error_code ec;
    fs::remove_all(path_, ec);
    path_.clear();
  }
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

std::string replaceSet(const ScratchFolder& scratch, const fs::path& folder,
                       const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    if (std::string e = syncPath(scratch.path() / name, false); !e.empty()) return e;
  }
  FolderLock lock(folder, true);
  std::vector<Db> held;
  for (const std::string& name : names) {
    if (std::string e = holdOldFile(folder / name, held); !e.empty()) return e;
  }
  // From the mark on, the new set is what the folder holds, whatever happens.
  const fs::path mark = scratch.path() / kCompleteMark;
  const int fd = ::open(mark.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return "cannot write " + mark.string() + ": " + osText(errno);
  const bool synced = ::fsync(fd) == 0;
  const int error = errno;
  ::close(fd);
  if (!synced) return "cannot write " + mark.string() + " to disk: " + osText(error);
  if (std::string e = syncPath(scratch.path(), true); !e.empty()) return e;
  return moveIn(scratch.path(), folder, names);
}

std::string settleScratchFolders(const fs::path& where, bool removeAbandoned) {
  const fs::path folder = where.empty() ? fs::path(".") : where;
  std::error_code ec;
  auto anyToSettle = [&] {
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
      if (isScratch(entry) && (removeAbandoned || fs::exists(entry.path() / kCompleteMark, ec)))
        return true;
    }
    return false;
  };
  if (!anyToSettle()) return {};

  FolderLock lock(folder, true);
  std::vector<fs::path> scratches;
  for (const auto& entry : fs::directory_iterator(folder, ec))
    if (isScratch(entry)) scratches.push_back(entry.path());
  for (const fs::path& scratch : scratches) {
    const int fd = openFolder(scratch);
    if (fd < 0) continue;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {  // a build still running
      ::close(fd);
      continue;
    }
    std::string error;
    if (fs::exists(scratch / kCompleteMark, ec)) {
      const std::vector<std::string> names = scratchFiles(scratch);
      std::vector<Db> held;
      for (const std::string& name : names) {
        if (error.empty()) error = holdOldFile(folder / name, held);
      }
      if (error.empty()) error = moveIn(scratch, folder, names);
      if (error.empty()) fs::remove_all(scratch, ec);
    } else if (removeAbandoned) {
      fs::remove_all(scratch, ec);
    }
    ::close(fd);
    if (!error.empty()) return error;
  }
  return {};
}

}  // namespace quarvel::catalog
