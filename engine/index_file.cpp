#include "engine/index_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>

#include "engine/format.h"
#include "engine/keys.h"
#include "engine/sqlite.h"

namespace quarvel::engine {

namespace {

// The tag list of an index file and the state of the table it was written from.
struct IndexContents {
  TagDefinitions tags;
  int64_t generation = -1;
  int64_t records = -1;
  std::string collation;
  std::string fingerprint;
};

// Reads them inside the caller's transaction; SQLite's result code. On failure `out` holds
// what could be read.
int readIndexContents(sqlite3* h, IndexContents* out) {
  int rc;
  {
    sql::Statement s(h, "SELECT name, expr FROM tags ORDER BY pos");
    if (!s.ok()) return s.prepareCode();
    while ((rc = s.step()) == SQLITE_ROW) out->tags.emplace_back(s.text(0), s.text(1));
    if (rc != SQLITE_DONE) return rc;
  }
  sql::Statement s(h, "SELECT key, value FROM meta");
  if (!s.ok()) return s.prepareCode();
  while ((rc = s.step()) == SQLITE_ROW) {
    std::string_view key = s.text(0);
    if (key == "generation") out->generation = s.int64(1);
    if (key == "records") out->records = s.int64(1);
    if (key == "collation") out->collation = std::string(s.text(1));
    if (key == "fingerprint") out->fingerprint = std::string(s.text(1));
  }
  return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

// A result code that means the file is not an index SQLite can use.
bool unusable(int rc) {
  return rc == SQLITE_NOTADB || rc == SQLITE_CORRUPT || rc == SQLITE_ERROR || rc == SQLITE_MISMATCH;
}

uint32_t rowsOf(const IndexedTable& table) {
  return static_cast<uint32_t>(table.data.rows);
}

}  // namespace

void IndexFile::probe(bool readOnly) {
  std::string dir = directoryOf(path_);
  present_ = fileExists(path_);
  writable_ = !readOnly && ::access(dir.c_str(), W_OK) == 0 &&
              (!present_ || ::access(path_.c_str(), W_OK) == 0);
}

IndexFile::State IndexFile::read(const IndexedTable& table, std::vector<Tag>* tags,
                                 TagDefinitions* definitions) {
  if (Error e = checkHeader(path_, kIndexApplicationId, kIndexFormatVersion)) {
    return e.number == kFileUnreadable ? State::Unavailable : State::Damaged;
  }
  auto failed = [](int rc) {
    switch (rc) {
      case SQLITE_CORRUPT:
      case SQLITE_NOTADB:
      case SQLITE_ERROR:  // a table or column of the format is missing
      case SQLITE_MISMATCH:
        return State::Damaged;
      default:
        return State::Unavailable;
    }
  };
  sql::Db idx;
  if (int rc = sql::openDb(path_, true, false, &idx); rc != SQLITE_OK) return failed(rc);
  sqlite3* h = idx.get();
  if (int rc = sql::exec(h, "BEGIN"); rc != SQLITE_OK) return failed(rc);
  struct EndRead {
    sqlite3* h;
    ~EndRead() { sql::exec(h, "COMMIT"); }
  } endRead{h};

  const uint32_t rows = rowsOf(table);
  IndexContents disk;
  const int rc = readIndexContents(h, &disk);
  *definitions = disk.tags;
  if (rc != SQLITE_OK) return failed(rc);
  // Only an index of exactly these records serves: the generation alone does not tell a
  // table replaced by another file with as many changes behind it.
  if (disk.generation != table.generation || disk.records != rows ||
      disk.collation != collationVersion() || disk.fingerprint != table.fingerprint) {
    return State::Stale;
  }

  std::vector<Tag> loaded;
  sql::Statement keys(h, "SELECT recno FROM keys WHERE tag = ?1 ORDER BY seq");
  if (!keys.ok()) return failed(keys.prepareCode());
  std::vector<uint8_t> seen;
  for (size_t i = 0; i < disk.tags.size(); ++i) {
    auto made = Tag::make(disk.tags[i].first, disk.tags[i].second, table.fields);
    if (!made) return State::Stale;
    Tag& t = *made;
    t.order.reserve(rows);
    seen.assign(rows + 1, 0);
    keys.bind(1, static_cast<int64_t>(i + 1));
    int step;
    while ((step = keys.step()) == SQLITE_ROW) {
      int64_t r = keys.int64(0);
      if (r < 1 || r > rows || seen[r]) break;
      seen[r] = 1;
      t.order.push_back(static_cast<uint32_t>(r));
    }
    keys.reset();
    if (step != SQLITE_ROW && step != SQLITE_DONE) return failed(step);
    if (step != SQLITE_DONE || t.order.size() != rows) return State::Stale;
    loaded.push_back(std::move(t));
  }
  *tags = std::move(loaded);
  generation_ = disk.generation;
  return State::Sound;
}

bool IndexFile::save(std::vector<Tag>& tags, const IndexedTable& table, bool distrustKeys) {
  bool anyDirty = std::any_of(tags.begin(), tags.end(), [](const Tag& t) { return t.diskDirty; });
  if (!distrustKeys && !anyDirty && !tagListChanged_ && generation_ == table.generation) {
    return true;
  }
  Write result = write(tags, table, distrustKeys);
  if (result == Write::Unusable) {
    // Not an index file SQLite can write (nobody else is writing it: the lock was free).
    remove();
    result = write(tags, table, false);
  }
  return result == Write::Written;
}

void IndexFile::remove() {
  ::unlink(path_.c_str());
  ::unlink((path_ + "-journal").c_str());
  present_ = false;
}

// New index files are written as "<index>.XXXXXX" (mkstemp) and renamed into place; a program
// killed in between leaves its file behind. A write takes seconds at most, so such a file
// untouched for ten minutes is nobody's and is removed, with its journal.
namespace {
void removeStaleTemporaries(const std::string& indexPath) {
  namespace fs = std::filesystem;
  const fs::path index(indexPath);
  const std::string prefix = index.filename().string() + ".";
  const fs::path folder = index.has_parent_path() ? index.parent_path() : fs::path(".");
  const auto now = fs::file_time_type::clock::now();
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec)) {
    std::string name = entry.path().filename().string();
    if (name.size() > 8 && name.ends_with("-journal")) name.resize(name.size() - 8);
    if (name.size() != prefix.size() + 6 || !name.starts_with(prefix)) continue;
    std::error_code timeError;
    const auto written = entry.last_write_time(timeError);
    if (timeError || now - written < std::chrono::minutes(10)) continue;
    fs::remove(entry.path(), timeError);
  }
}
}  // namespace

// One write of the index file, in a transaction. Several processes may write the file (copies
// of the program building a missing index at once), so what it holds is read inside the
// write lock: a tag's keys are kept only when the file holds that tag for the same records,
// tags another process added after ours are taken on, and an index of newer records is left
// as it is. A file this write created is removed again when the write fails, and a file that
// is left with no tag at all is removed: without it the opening sequence builds the index
// anew, where an index without tags would leave the table without orders for good.
// Each step gives the outcome to stop with, or nothing to go on.
class IndexWriter {
 public:
  using Write = IndexFile::Write;

  IndexWriter(IndexFile& file, std::vector<Tag>& tags, const IndexedTable& table)
      : file_(file), tags_(tags), table_(table) {}

  Write run(bool distrustKeys) {
    file_.writeError_ = {};
    if (auto stop = begin()) return *stop;
    if (auto stop = checkOwner()) return abandon(*stop);
    if (auto stop = readContents(distrustKeys)) return abandon(*stop);
    if (!distrustKeys && disk_.generation > table_.generation &&
        disk_.generation == table_.fileGeneration) {
      // Another process indexed newer records of this table file (its generation is what the
      // file holds now): its index stands, and serves this table as long as it holds every
      // tag of ours. An index with a higher counter that the table file does not have is
      // not of this table and is written over.
      return abandon(holdsOurTags() ? Write::Written : Write::Failed);
    }
    takeOnNewerTags();
    if (tags_.empty()) return removeEmpty();
    const bool keysKept =
        !distrustKeys && disk_.generation == table_.generation && disk_.records == rowsOf(table_) &&
        disk_.collation == collationVersion() && disk_.fingerprint == table_.fingerprint;
    if (!writeTags(keysKept) || !writeMeta() || sql::exec(h_, "COMMIT") != SQLITE_OK) {
      noteSqlite(sqlite3_extended_errcode(h_));
      return abandon(Write::Failed);
    }
    if (created_ && !putInPlace()) {
      noteErrno(errno);
      return failed();
    }
    for (Tag& t : tags_) t.diskDirty = false;
    file_.tagListChanged_ = false;
    file_.generation_ = table_.generation;
    return Write::Written;
  }

 private:
  // Opens the file and takes its write lock. A file that is absent is written whole under
  // a temporary name and renamed into place when complete: a program ended in between
  // leaves no index file rather than part of one.
  std::optional<Write> begin() {
    created_ = !fileExists(file_.path());
    target_ = file_.path();
    if (created_) {
      removeStaleTemporaries(file_.path());
      std::string name = file_.path() + ".XXXXXX";
      const int fd = ::mkstemp(name.data());
      if (fd < 0) {
        noteErrno(errno);
        return Write::Failed;
      }
      // Whoever may read the table may read its index (mkstemp makes the file private).
      struct stat table;
      if (::stat(file_.tablePath_.c_str(), &table) == 0) ::fchmod(fd, table.st_mode & 0666);
      ::close(fd);
      target_ = name;
    }
    if (int rc = sql::openDb(target_, false, true, &idx_); rc != SQLITE_OK) {
      h_ = idx_.get();
      noteSqlite(rc);
      return failed();
    }
    if (!created_) file_.present_ = true;
    h_ = idx_.get();
    // The index can always be rebuilt and is checked against the table on open, so it can
    // spare the fsync a table needs.
    sql::exec(h_, "PRAGMA synchronous = OFF");
    int rc = sql::exec(h_, "BEGIN IMMEDIATE");
    if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) return Write::Busy;
    if (unusable(rc)) return Write::Unusable;
    if (rc != SQLITE_OK) {
      noteSqlite(rc);
      return failed();
    }
    return std::nullopt;
  }

  // Under the write lock the file holds what its last writer committed: an index of ours
  // in a format this program writes, or an empty file.
  std::optional<Write> checkOwner() {
    int64_t applicationId = 0, version = 0;
    int rc;
    {
      sql::Statement id(h_, "PRAGMA application_id");
      sql::Statement user(h_, "PRAGMA user_version");
      rc = !id.ok() ? id.prepareCode() : !user.ok() ? user.prepareCode() : id.step();
      if (rc == SQLITE_ROW) {
        applicationId = id.int64(0);
        rc = user.step();
        if (rc == SQLITE_ROW) version = user.int64(0);
      }
    }
    if (rc != SQLITE_ROW) return unusable(rc) ? Write::Unusable : Write::Failed;
    if ((applicationId != 0 && applicationId != kIndexApplicationId) ||
        version > kIndexFormatVersion) {
      return Write::Unusable;
    }
    return std::nullopt;
  }

  // Lays down the format where it is missing and reads what the file holds.
  std::optional<Write> readContents(bool distrustKeys) {
    std::string setup = "PRAGMA application_id = " + std::to_string(kIndexApplicationId) +
                        "; PRAGMA user_version = " + std::to_string(kIndexFormatVersion) +
                        "; CREATE TABLE IF NOT EXISTS tags(pos INTEGER PRIMARY KEY, name TEXT, "
                        "expr TEXT); CREATE TABLE IF NOT EXISTS keys(tag INTEGER, seq INTEGER, "
                        "key BLOB, recno INTEGER, PRIMARY KEY(tag, seq)) WITHOUT ROWID; "
                        "CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value)";
    int rc = sql::exec(h_, setup.c_str());
    if (rc == SQLITE_OK) rc = readIndexContents(h_, &disk_);
    if (rc == SQLITE_OK && distrustKeys) rc = sql::exec(h_, "DELETE FROM keys");
    if (rc != SQLITE_OK) return unusable(rc) ? Write::Unusable : Write::Failed;
    return std::nullopt;
  }

  bool holdsOurTags() const {
    return std::all_of(tags_.begin(), tags_.end(), [&](const Tag& t) {
      return std::find(disk_.tags.begin(), disk_.tags.end(), std::pair(t.name, t.expression)) !=
             disk_.tags.end();
    });
  }

  // The file holds our tag i at the same position.
  bool onDisk(size_t i) const {
    return i < disk_.tags.size() && disk_.tags[i].first == tags_[i].name &&
           disk_.tags[i].second == tags_[i].expression;
  }

  // Tags another process added after ours are built here too.
  void takeOnNewerTags() {
    bool extends = disk_.tags.size() > tags_.size();
    for (size_t i = 0; extends && i < tags_.size(); ++i) extends = onDisk(i);
    for (size_t i = tags_.size(); extends && i < disk_.tags.size(); ++i) {
      auto t = Tag::make(disk_.tags[i].first, disk_.tags[i].second, table_.fields);
      if (!t) break;
      t->sortAll(table_.data);
      tags_.push_back(std::move(*t));
      file_.tagListChanged_ = true;
    }
  }

  Write removeEmpty() {
    abandon(Write::Written);
    idx_.reset();
    if (created_) {
      removeTemporary();
    } else {
      file_.remove();
    }
    return Write::Written;
  }

  // The new file, complete and on disk, takes the index file's name.
  bool putInPlace() {
    idx_.reset();
    const int fd = ::open(target_.c_str(), O_RDONLY | O_CLOEXEC);
    const bool synced = fd >= 0 && ::fsync(fd) == 0;
    if (fd >= 0) ::close(fd);
    if (!synced || ::rename(target_.c_str(), file_.path().c_str()) != 0) return false;
    created_ = false;
    file_.present_ = true;
    return true;
  }

  void removeTemporary() {
    ::unlink(target_.c_str());
    ::unlink((target_ + "-journal").c_str());
  }

  // The tag list, and the keys of every tag the file does not hold for these records.
  bool writeTags(bool keysKept) {
    sql::Statement tag(h_, "INSERT INTO tags(pos, name, expr) VALUES(?1, ?2, ?3)");
    sql::Statement drop(h_, "DELETE FROM keys WHERE tag = ?1");
    sql::Statement dropBeyond(h_, "DELETE FROM keys WHERE tag > ?1");
    sql::Statement key(h_, "INSERT INTO keys(tag, seq, key, recno) VALUES(?1, ?2, ?3, ?4)");
    bool ok = tag.ok() && drop.ok() && dropBeyond.ok() && key.ok() &&
              sql::exec(h_, "DELETE FROM tags") == SQLITE_OK;
    for (size_t i = 0; ok && i < tags_.size(); ++i) {
      Tag& t = tags_[i];
      int64_t pos = static_cast<int64_t>(i + 1);
      tag.bind(1, pos);
      tag.bind(2, t.name);
      tag.bind(3, t.expression);
      ok = tag.run() == SQLITE_DONE;
      if (!ok || (keysKept && onDisk(i))) continue;  // the file holds these keys already
      if (!t.keysReady) t.computeKeys(table_.data);
      drop.bind(1, pos);
      ok = drop.run() == SQLITE_DONE;
      for (size_t seq = 0; ok && seq < t.order.size(); ++seq) {
        uint32_t rec = t.order[seq];
        key.bind(1, pos);
        key.bind(2, static_cast<int64_t>(seq + 1));
        key.bindBlob(3, t.keys[rec - 1]);
        key.bind(4, static_cast<int64_t>(rec));
        ok = key.run() == SQLITE_DONE;
      }
    }
    if (ok) {
      dropBeyond.bind(1, static_cast<int64_t>(tags_.size()));
      ok = dropBeyond.run() == SQLITE_DONE;
    }
    return ok;
  }

  // The state of the table the keys were built from.
  bool writeMeta() {
    sql::Statement meta(h_, "INSERT OR REPLACE INTO meta(key, value) VALUES(?1, ?2)");
    auto put = [&](const char* k, auto v) {
      meta.bind(1, std::string_view(k));
      meta.bind(2, v);
      return meta.run() == SQLITE_DONE;
    };
    return meta.ok() && put("generation", table_.generation) &&
           put("records", static_cast<int64_t>(rowsOf(table_))) &&
           put("collation", std::string_view(collationVersion())) &&
           put("fingerprint", std::string_view(table_.fingerprint));
  }

  // The first reason a write failed is the one reported.
  void noteSqlite(int rc) {
    if (file_.writeError_) return;
    const int os = (rc & 0xff) == SQLITE_FULL ? ENOSPC : (h_ ? sqlite3_system_errno(h_) : 0);
    file_.writeError_ =
        makeError(kIndexWriteFailed, file_.path() + ": " + sqliteDetail(h_, rc), os);
  }
  void noteErrno(int e) {
    if (!file_.writeError_)
      file_.writeError_ = makeError(kIndexWriteFailed, file_.path() + ": " + std::strerror(e), e);
  }

  Write failed() {
    idx_.reset();
    if (created_) removeTemporary();
    return Write::Failed;
  }

  Write abandon(Write why) {
    sql::exec(h_, "ROLLBACK");
    return why == Write::Failed ? failed() : why;
  }

  IndexFile& file_;
  std::vector<Tag>& tags_;
  const IndexedTable& table_;
  sql::Db idx_;
  sqlite3* h_ = nullptr;
  bool created_ = false;
  std::string target_;  // the file written: the index file, or a new one beside it
  IndexContents disk_;
};

IndexFile::Write IndexFile::write(std::vector<Tag>& tags, const IndexedTable& table,
                                  bool distrustKeys) {
  return IndexWriter(*this, tags, table).run(distrustKeys);
}

}  // namespace quarvel::engine
