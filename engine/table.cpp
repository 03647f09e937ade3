#include "engine/table.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <optional>

#include "engine/keys.h"
#include "engine/sqlite.h"
#include "expr/expr.h"

namespace quarvel::engine {

namespace {

// "QRVT" and "QRVI" in the SQLite header: tells our files from any other database.
constexpr int32_t kTableApplicationId = 0x51525654;
constexpr int32_t kIndexApplicationId = 0x51525649;
constexpr int32_t kTableFormatVersion = 1;
constexpr int32_t kIndexFormatVersion = 1;
constexpr size_t kMaxFieldName = 32;
// Wider fields are refused: a character field is read back padded to its width.
constexpr int64_t kMaxFieldWidth = 65535;
constexpr int kSharingOsCode = 32;

bool fileExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

std::string directoryOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string baseName(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool hasExtension(const std::string& path) {
  return baseName(path).find('.') != std::string::npos;
}

std::string withoutExtension(const std::string& path) {
  size_t slash = path.find_last_of('/');
  size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path;
  return path.substr(0, dot);
}

bool equalsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

bool isIdentifier(std::string_view name) {
  if (name.empty() || name.size() > kMaxFieldName) return false;
  auto alpha = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
  if (!alpha(name[0])) return false;
  return std::all_of(name.begin(), name.end(),
                     [&](char c) { return alpha(c) || (c >= '0' && c <= '9'); });
}

// A field definition the engine keeps; table files are checked with it on open too, since
// their definitions may come from anywhere.
bool validField(std::string_view name, expr::FieldType type, int64_t width, int64_t decimals) {
  const int64_t narrowest = type == expr::FieldType::Character ? 1 : 0;
  return isIdentifier(name) && !equalsNoCase(name, "recno") && !equalsNoCase(name, "deleted") &&
         width >= narrowest && width <= kMaxFieldWidth && decimals >= 0 &&
         decimals <= kMaxFieldWidth;
}

std::optional<expr::FieldType> fieldTypeFrom(std::string_view letter) {
  if (letter.size() != 1) return std::nullopt;
  switch (letter[0]) {
    case 'C':
      return expr::FieldType::Character;
    case 'N':
      return expr::FieldType::Numeric;
    case 'D':
      return expr::FieldType::Date;
    case 'L':
      return expr::FieldType::Logical;
    case 'M':
      return expr::FieldType::Memo;
    default:
      return std::nullopt;
  }
}

std::string sqliteDetail(sqlite3* db, int rc) {
  return db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
}

// An open-time SQLite failure as the engine reports it.
Error openFailure(int rc, sqlite3* db) {
  switch (rc) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return makeError(kSharingConflict, sqliteDetail(db, rc), kSharingOsCode);
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_IOERR:
      return makeError(kTableDamaged, sqliteDetail(db, rc));
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_AUTH:
      return makeError(kFileUnreadable, sqliteDetail(db, rc), EACCES);
    case SQLITE_ERROR:
      return makeError(kNotATable, sqliteDetail(db, rc));
    default:
      return makeError(kReadError, sqliteDetail(db, rc));
  }
}

// A write-time SQLite failure; `lockError` is what a held lock elsewhere means here.
Error writeFailure(int rc, sqlite3* db, int lockError) {
  switch (rc) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return makeError(lockError, sqliteDetail(db, rc), kSharingOsCode);
    case SQLITE_FULL:
      return makeError(kDiskFull, sqliteDetail(db, rc), ENOSPC);
    case SQLITE_READONLY:
      return makeError(kWriteNotAllowed, sqliteDetail(db, rc));
    default:
      return makeError(kWriteError, sqliteDetail(db, rc));
  }
}

uint32_t bigEndian(const unsigned char* p, int bytes) {
  uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v = (v << 8) | p[i];
  return v;
}

// Checks the SQLite header of a file before SQLite sees it, so a file that is not ours is
// never touched. For index files any failure just means "rebuild".
Error checkHeader(const std::string& path, int32_t applicationId, int32_t formatVersion) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    int e = errno;
    return makeError(e == ENOENT ? kFileNotFound : kFileUnreadable, path, e);
  }
  if (S_ISDIR(st.st_mode)) return makeError(kFileUnreadable, path, EISDIR);
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    int e = errno;
    return makeError(kFileUnreadable, path, e);
  }
  unsigned char header[100] = {};
  ssize_t got = ::read(fd, header, sizeof header);
  int readErrno = errno;
  ::close(fd);
  if (got < 0) return makeError(kFileUnreadable, path, readErrno);
  if (got < static_cast<ssize_t>(sizeof header) ||
      std::memcmp(header, "SQLite format 3", 16) != 0) {
    return makeError(kNotATable, path);
  }
  if (static_cast<int32_t>(bigEndian(header + 68, 4)) != applicationId) {
    return makeError(kNotATable, path);
  }
  int32_t version = static_cast<int32_t>(bigEndian(header + 60, 4));
  if (version <= 0) return makeError(kNotATable, path);
  if (version > formatVersion) return makeError(kBadVersion, path);
  // A file shorter than its header says is left for SQLite to judge under its shared
  // lock: read here without one, it may just be another process's commit in progress.
  return {};
}

int32_t dateFromStored(std::string_view s) {
  if (s.size() != 8) return 0;
  int32_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return 0;
    v = v * 10 + (c - '0');
  }
  return v;
}

std::string dateToStored(expr::Date d) {
  if (d.empty()) return {};
  char buf[16];
  std::snprintf(buf, sizeof buf, "%08d", static_cast<int>(d.ymd));
  return buf;
}

std::string_view trimRight(std::string_view s) {
  size_t end = s.find_last_not_of(' ');
  return s.substr(0, end == std::string_view::npos ? 0 : end + 1);
}

// The tag list of an index file and the state of the table it was written from.
struct IndexContents {
  std::vector<std::pair<std::string, std::string>> tags;  // name, key expression
  int64_t generation = -1;
  int64_t records = -1;
  std::string collation;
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
  }
  return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

}  // namespace

struct Table::Impl {
  struct Tag {
    std::string name;
    std::string expression;
    std::optional<expr::Compiled> compiled;
    std::vector<uint32_t> order;    // record numbers in key order (ties by record number)
    std::vector<std::string> keys;  // by row; valid when keysReady
    bool keysReady = false;
    std::vector<uint32_t> changed;  // rows whose key may have changed since the last sort
    bool resort = false;            // too many changes: sort everything again
    bool diskDirty = false;         // the index file does not hold this order yet
  };

  std::string path;
  std::string indexPath;
  OpenOptions options;
  bool readOnly = false;
  bool indexWritable = false;

  sql::Db db;
  sql::Statement insertRow;
  sql::Statement updateRow;
  sql::Statement readGeneration;

  std::vector<expr::FieldInfo> fields;
  expr::Dataset data;
  std::vector<int64_t> rowids;  // the file's recno per row; 0 while an insert is pending

  int64_t knownGeneration = 0;   // the table generation our data reflect
  int64_t indexGeneration = -1;  // the generation the index file was built from
  bool indexFilePresent = false;
  bool foreignChange = false;  // another program changed the table under us
  bool tagListChanged = false;

  std::vector<Tag> tags;
  int activeOrder = 0;

  std::string filterText;
  std::optional<expr::Compiled> filter;
  std::function<bool()> predicate;
  std::vector<uint8_t> mask;
  std::vector<uint32_t> maskChanged;
  bool maskStale = false;

  bool computedActive = false;
  std::vector<uint32_t> computed;    // the computed order, record numbers
  std::vector<int32_t> computedPos;  // record number -> index in computed, -1 when absent
  uint64_t dataVersion = 0;

  std::vector<uint32_t> visible;  // record numbers in order, passing the filter
  std::vector<int32_t> posOf;     // record number -> index in visible, -1 when not visible
  bool visibleStale = true;

  uint32_t cur = 1;
  bool bof = false;
  bool eof = false;

  bool inTransaction = false;
  bool lockHeld = false;
  bool transactionLost = false;  // SQLite rolled the explicit transaction back
  int64_t pendingRow = -1;
  bool pendingInsert = false;

  uint32_t rows() const { return static_cast<uint32_t>(data.rows); }
  bool hasFilter() const { return filter.has_value() || predicate != nullptr; }
  bool atEnd() const { return cur < 1 || cur > rows(); }

  // ---- opening ----

  Error open(const std::string& name, const OpenOptions& opts);
  Error loadRecords();
  void loadIndex();
  std::vector<std::pair<std::string, std::string>> tagCopyInTable();
  enum class IndexState { Sound, Stale, Damaged, Unavailable };
  IndexState readIndex(std::vector<std::pair<std::string, std::string>>* definitions);
  Error prepareWriting();

  // ---- orders and filter ----

  bool passes(uint32_t row);
  void computeKeys(Tag& t);
  void sortAll(Tag& t);
  bool applyTag(Tag& t);
  bool applyMask();
  void rebuildVisible();
  void ensure();
  void rowChanged(uint32_t row);
  size_t rankFrom(uint32_t recno) const;
  void setEnd() {
    cur = rows() + 1;
    eof = true;
    bof = false;
  }
  void stand(uint32_t recno) {
    cur = recno;
    eof = false;
    bof = false;
  }

  // ---- writing ----

  Error acquire(int lockError);
  Error flushPending();
  Error finishAutocommit(int lockError);
  void abandonTransaction();
  Error failInTransaction(Error e);
  int generationNow(int64_t* generation);
  void setValue(uint32_t row, int field, const expr::Value& v);
  void addBlankRow();
  void removeLastRow();
  void writeTagCopy();
  bool persistIndex(bool distrustKeys = false);
  enum class IndexWrite { Written, Busy, Unusable, Failed };
  IndexWrite writeIndex(bool distrustKeys);
  void removeIndexFile();
};

// ---------------------------------------------------------------------------------------
// Opening

Error Table::Impl::open(const std::string& name, const OpenOptions& opts) {
  options = opts;
  path = hasExtension(name) ? name : name + ".adt";
  indexPath = withoutExtension(path) + ".adi";

  if (Error e = checkHeader(path, kTableApplicationId, kTableFormatVersion)) return e;
  std::string dir = directoryOf(path);
  readOnly =
      options.readOnly || ::access(path.c_str(), W_OK) != 0 || ::access(dir.c_str(), W_OK) != 0;

  int rc = sql::openDb(path, readOnly, false, &db);
  if (rc != SQLITE_OK) return openFailure(rc, db.get());
  if (options.exclusive && sql::exec(db.get(), "PRAGMA locking_mode=EXCLUSIVE") != SQLITE_OK) {
    return openFailure(sqlite3_errcode(db.get()), db.get());
  }
  if (Error e = loadRecords()) return e;
  if (options.exclusive && !readOnly) {
    // In exclusive locking mode the lock taken here is kept until the table is closed.
    rc = sql::exec(db.get(), "BEGIN EXCLUSIVE; COMMIT");
    if (rc != SQLITE_OK) {
      sql::exec(db.get(), "ROLLBACK");
      return openFailure(rc, db.get());
    }
  }
  if (!readOnly) {
    if (Error e = prepareWriting()) return e;
  }
  loadIndex();
  cur = 1;
  if (rows() == 0) setEnd();
  return {};
}

Error Table::Impl::loadRecords() {
  sqlite3* h = db.get();
  // One read transaction: the records and the generation come from the same snapshot.
  int rc = sql::exec(h, "BEGIN");
  if (rc != SQLITE_OK) return openFailure(rc, h);
  struct EndRead {
    sqlite3* h;
    ~EndRead() { sql::exec(h, "COMMIT"); }
  } endRead{h};

  {
    sql::Statement appId(h, "PRAGMA application_id");
    if (!appId.ok()) return openFailure(appId.prepareCode(), h);
    rc = appId.step();
    if (rc != SQLITE_ROW) return openFailure(rc, h);
    if (appId.int64(0) != kTableApplicationId) return makeError(kNotATable, path);
  }
  // Read again after a rollback, the definitions stay as they were: compiled expressions
  // refer to them.
  std::vector<expr::FieldInfo> definitions;
  {
    sql::Statement def(h, "SELECT name, type, width, decimals FROM fields ORDER BY pos");
    if (!def.ok()) return openFailure(def.prepareCode(), h);
    while ((rc = def.step()) == SQLITE_ROW) {
      expr::FieldInfo f;
      f.name = std::string(def.text(0));
      auto type = fieldTypeFrom(def.text(1));
      const int64_t width = def.int64(2), decimals = def.int64(3);
      if (!type || !validField(f.name, *type, width, decimals)) {
        return makeError(kNotATable, path + ": bad field definition");
      }
      f.type = *type;
      f.width = static_cast<int>(width);
      f.decimals = static_cast<int>(decimals);
      definitions.push_back(f);
    }
    if (rc != SQLITE_DONE) return openFailure(rc, h);
    if (definitions.empty()) return makeError(kNotATable, path + ": no fields");
    if (fields.empty()) fields = std::move(definitions);
  }
  {
    sql::Statement gen(h, "SELECT value FROM meta WHERE key = 'generation'");
    if (!gen.ok()) return openFailure(gen.prepareCode(), h);
    rc = gen.step();
    if (rc == SQLITE_DONE) return makeError(kNotATable, path + ": no generation");
    if (rc != SQLITE_ROW) return openFailure(rc, h);
    knownGeneration = gen.int64(0);
  }

  std::string select = "SELECT recno";
  for (const auto& f : fields) select += ", " + sql::quoted(f.name);
  select += " FROM records ORDER BY recno";
  sql::Statement all(h, select);
  if (!all.ok()) return openFailure(all.prepareCode(), h);

  // Record numbers need not be dense (another program may have inserted any): count them.
  size_t expected = 0;
  {
    sql::Statement count(h, "SELECT count(*) FROM records");
    if (count.ok() && count.step() == SQLITE_ROW) expected = static_cast<size_t>(count.int64(0));
  }
  data = expr::Dataset{};
  data.columns.resize(fields.size());
  for (size_t c = 0; c < fields.size(); ++c) {
    expr::Column& col = data.columns[c];
    col.info = fields[c];
    switch (col.info.type) {
      case expr::FieldType::Character:
      case expr::FieldType::Memo:
        col.text.reserve(expected);
        break;
      case expr::FieldType::Numeric:
        col.number.reserve(expected);
        break;
      case expr::FieldType::Date:
        col.date.reserve(expected);
        break;
      case expr::FieldType::Logical:
        col.logical.reserve(expected);
        break;
    }
  }
  rowids.clear();
  rowids.reserve(expected);
  while ((rc = all.step()) == SQLITE_ROW) {
    rowids.push_back(all.int64(0));
    for (size_t c = 0; c < fields.size(); ++c) {
      expr::Column& col = data.columns[c];
      int i = static_cast<int>(c) + 1;
      switch (col.info.type) {
        case expr::FieldType::Character:
          col.text.emplace_back(trimRight(all.text(i)));
          break;
        case expr::FieldType::Memo:
          col.text.emplace_back(all.text(i));
          break;
        case expr::FieldType::Numeric:
          col.number.push_back(all.real(i));
          break;
        case expr::FieldType::Date:
          col.date.push_back(expr::Date{dateFromStored(all.text(i))});
          break;
        case expr::FieldType::Logical:
          col.logical.push_back(all.int64(i) != 0 ? 1 : 0);
          break;
      }
    }
  }
  if (rc != SQLITE_DONE) return openFailure(rc, h);
  data.rows = rowids.size();
  ++dataVersion;
  return {};
}

Error Table::Impl::prepareWriting() {
  sqlite3* h = db.get();
  std::string insert = "INSERT INTO records(deleted";
  std::string values = ") VALUES(0";
  std::string update = "UPDATE records SET ";
  for (size_t c = 0; c < fields.size(); ++c) {
    std::string n = std::to_string(c + 1);
    insert += ", " + sql::quoted(fields[c].name);
    values += ", ?" + n;
    update += (c ? ", " : "") + sql::quoted(fields[c].name) + " = ?" + n;
  }
  update += " WHERE recno = ?" + std::to_string(fields.size() + 1);
  insertRow = sql::Statement(h, insert + values + ")");
  updateRow = sql::Statement(h, update);
  readGeneration = sql::Statement(h, "SELECT value FROM meta WHERE key = 'generation'");
  if (!insertRow.ok() || !updateRow.ok() || !readGeneration.ok()) {
    return makeError(kNotATable, sqliteDetail(h, SQLITE_ERROR));
  }
  return {};
}

// The tag definitions kept in the table file, for rebuilding a lost index.
std::vector<std::pair<std::string, std::string>> Table::Impl::tagCopyInTable() {
  std::vector<std::pair<std::string, std::string>> defs;
  sql::Statement s(db.get(), "SELECT name, expr FROM tags ORDER BY pos");
  if (!s.ok()) return defs;
  while (s.step() == SQLITE_ROW) defs.emplace_back(s.text(0), s.text(1));
  return defs;
}

// Loads the tags of a sound, current index file. Stale: an index file of ours, but not of the
// table as it is now, or not complete. Damaged: not ours, or not a sound file (it may also
// be a file another process is writing this moment: the header is read without a lock).
// Both are written again under the file's write lock (persistIndex). Unavailable: it could
// not be read just now (another process holds its lock, or the disk failed), so nothing is
// known about it and it is left alone. `definitions` then holds the tag definitions it
// could still read.
Table::Impl::IndexState Table::Impl::readIndex(
    std::vector<std::pair<std::string, std::string>>* definitions) {
  if (Error e = checkHeader(indexPath, kIndexApplicationId, kIndexFormatVersion)) {
    return e.number == kFileUnreadable ? IndexState::Unavailable : IndexState::Damaged;
  }
  auto failed = [](int rc) {
    switch (rc) {
      case SQLITE_CORRUPT:
      case SQLITE_NOTADB:
      case SQLITE_ERROR:  // a table or column of the format is missing
      case SQLITE_MISMATCH:
        return IndexState::Damaged;
      default:
        return IndexState::Unavailable;
    }
  };
  sql::Db idx;
  if (int rc = sql::openDb(indexPath, true, false, &idx); rc != SQLITE_OK) return failed(rc);
  sqlite3* h = idx.get();
  if (int rc = sql::exec(h, "BEGIN"); rc != SQLITE_OK) return failed(rc);
  struct EndRead {
    sqlite3* h;
    ~EndRead() { sql::exec(h, "COMMIT"); }
  } endRead{h};

  IndexContents disk;
  const int rc = readIndexContents(h, &disk);
  *definitions = disk.tags;
  if (rc != SQLITE_OK) return failed(rc);
  if (disk.generation != knownGeneration || disk.records != rows() ||
      disk.collation != collationVersion()) {
    return IndexState::Stale;
  }

  std::vector<Tag> loaded;
  sql::Statement keys(h, "SELECT recno FROM keys WHERE tag = ?1 ORDER BY seq");
  if (!keys.ok()) return failed(keys.prepareCode());
  std::vector<uint8_t> seen;
  for (size_t i = 0; i < disk.tags.size(); ++i) {
    Tag t;
    t.name = disk.tags[i].first;
    t.expression = disk.tags[i].second;
    t.compiled = expr::Compiled::compile(t.expression, fields);
    if (!t.compiled) return IndexState::Stale;
    t.order.reserve(rows());
    seen.assign(rows() + 1, 0);
    keys.bind(1, static_cast<int64_t>(i + 1));
    int step;
    while ((step = keys.step()) == SQLITE_ROW) {
      int64_t r = keys.int64(0);
      if (r < 1 || r > rows() || seen[r]) break;
      seen[r] = 1;
      t.order.push_back(static_cast<uint32_t>(r));
    }
    keys.reset();
    if (step != SQLITE_ROW && step != SQLITE_DONE) return failed(step);
    if (step != SQLITE_DONE || t.order.size() != rows()) return IndexState::Stale;
    loaded.push_back(std::move(t));
  }
  tags = std::move(loaded);
  indexGeneration = disk.generation;
  return IndexState::Sound;
}

void Table::Impl::loadIndex() {
  std::string dir = directoryOf(indexPath);
  indexFilePresent = fileExists(indexPath);
  indexWritable = !options.readOnly && ::access(dir.c_str(), W_OK) == 0 &&
                  (!indexFilePresent || ::access(indexPath.c_str(), W_OK) == 0);
  if (!indexFilePresent) return;

  std::vector<std::pair<std::string, std::string>> defs;
  const IndexState state = readIndex(&defs);
  if (state == IndexState::Sound) return;
  // An index that could not be read is neither rewritten nor removed in this session: it
  // may be sound, and another process may be writing it right now.
  if (state == IndexState::Unavailable) indexWritable = false;

  // Damaged or older than the table: build the tags again from their definitions.
  if (defs.empty()) defs = tagCopyInTable();
  tags.clear();
  for (auto& [name, expression] : defs) {
    Tag t;
    t.name = name;
    t.expression = expression;
    t.compiled = expr::Compiled::compile(expression, fields);
    if (!t.compiled) continue;
    sortAll(t);
    tags.push_back(std::move(t));
  }
  if (!indexWritable) return;
  tagListChanged = true;
  persistIndex(state == IndexState::Damaged);
}

// ---------------------------------------------------------------------------------------
// Orders and filter

bool Table::Impl::passes(uint32_t row) {
  if (filter) return filter->test(data, row);
  if (!predicate) return true;
  uint32_t savedCur = cur;
  bool savedBof = bof, savedEof = eof;
  stand(row + 1);
  bool ok = predicate();
  cur = savedCur;
  bof = savedBof;
  eof = savedEof;
  return ok;
}

void Table::Impl::computeKeys(Tag& t) {
  t.keys.resize(rows());
  for (uint32_t r = 0; r < rows(); ++r) t.keys[r] = indexKey(t.compiled->eval(data, r));
  t.keysReady = true;
}

void Table::Impl::sortAll(Tag& t) {
  computeKeys(t);
  t.order.resize(rows());
  std::iota(t.order.begin(), t.order.end(), 1u);
  const auto& keys = t.keys;
  std::sort(t.order.begin(), t.order.end(), [&keys](uint32_t a, uint32_t b) {
    int c = keys[a - 1].compare(keys[b - 1]);
    return c != 0 ? c < 0 : a < b;
  });
  t.changed.clear();
  t.resort = false;
  t.diskDirty = true;
}

// Brings a tag's order up to date with the records; true when the order changed.
bool Table::Impl::applyTag(Tag& t) {
  if (t.resort || (t.order.size() != rows() && t.changed.empty())) {
    sortAll(t);
    return true;
  }
  if (t.changed.empty()) return false;
  std::sort(t.changed.begin(), t.changed.end());
  t.changed.erase(std::unique(t.changed.begin(), t.changed.end()), t.changed.end());

  std::vector<uint32_t> moved;
  if (!t.keysReady) {
    computeKeys(t);
    moved = t.changed;
  } else {
    size_t known = t.keys.size();
    t.keys.resize(rows());
    for (uint32_t r : t.changed) {
      std::string key = indexKey(t.compiled->eval(data, r));
      if (r < known && key == t.keys[r]) continue;
      t.keys[r] = std::move(key);
      moved.push_back(r);
    }
  }
  t.changed.clear();
  if (moved.empty()) return false;
  t.diskDirty = true;
  if (moved.size() > rows() / 16 + 16) {
    sortAll(t);
    return true;
  }
  std::vector<uint8_t> isMoved(rows() + 1, 0);
  for (uint32_t r : moved) isMoved[r + 1] = 1;
  std::erase_if(t.order, [&](uint32_t rec) { return isMoved[rec] != 0; });
  const auto& keys = t.keys;
  auto less = [&keys](uint32_t a, uint32_t b) {
    int c = keys[a - 1].compare(keys[b - 1]);
    return c != 0 ? c < 0 : a < b;
  };
  for (uint32_t r : moved) {
    uint32_t rec = r + 1;
    t.order.insert(std::upper_bound(t.order.begin(), t.order.end(), rec, less), rec);
  }
  return true;
}

// Brings the filter's mask up to date; true when any record changed visibility.
bool Table::Impl::applyMask() {
  if (!hasFilter()) return false;
  if (maskStale) {
    if (filter) {
      filter->testAll(data, mask);
    } else {
      mask.assign(rows(), 0);
      for (uint32_t r = 0; r < rows(); ++r) mask[r] = passes(r) ? 1 : 0;
    }
    maskStale = false;
    maskChanged.clear();
    return true;
  }
  if (maskChanged.empty()) return false;
  bool any = mask.size() != rows();
  mask.resize(rows(), 0);
  for (uint32_t r : maskChanged) {
    uint8_t v = passes(r) ? 1 : 0;
    if (v != mask[r]) any = true;
    mask[r] = v;
  }
  maskChanged.clear();
  return any;
}

void Table::Impl::rebuildVisible() {
  uint32_t n = rows();
  visible.clear();
  posOf.assign(static_cast<size_t>(n) + 2, -1);
  bool filtered = hasFilter();
  auto add = [&](uint32_t rec) {
    if (filtered && !mask[rec - 1]) return;
    posOf[rec] = static_cast<int32_t>(visible.size());
    visible.push_back(rec);
  };
  if (computedActive) {
    for (uint32_t rec : computed) {
      if (rec <= n) add(rec);
    }
  } else if (activeOrder > 0) {
    for (uint32_t rec : tags[activeOrder - 1].order) add(rec);
  } else {
    for (uint32_t rec = 1; rec <= n; ++rec) add(rec);
  }
  visibleStale = false;
}

void Table::Impl::ensure() {
  bool changed = visibleStale;
  if (activeOrder > 0 && applyTag(tags[activeOrder - 1])) changed = true;
  if (applyMask()) changed = true;
  if (changed) rebuildVisible();
}

void Table::Impl::rowChanged(uint32_t row) {
  size_t limit = rows() / 8 + 64;
  for (Tag& t : tags) {
    if (t.resort) continue;
    if (!t.changed.empty() && t.changed.back() == row) continue;
    t.changed.push_back(row);
    if (t.changed.size() > limit) {
      t.changed.clear();
      t.resort = true;
    }
  }
  if (hasFilter() && !maskStale) {
    if (maskChanged.empty() || maskChanged.back() != row) maskChanged.push_back(row);
    if (maskChanged.size() > limit) maskStale = true;
  }
}

// Index in `visible` of the first visible record at or after `recno` in the active order.
size_t Table::Impl::rankFrom(uint32_t recno) const {
  if (posOf[recno] >= 0) return static_cast<size_t>(posOf[recno]);
  if (computedActive) {
    if (recno >= computedPos.size() || computedPos[recno] < 0) return visible.size();
    for (size_t i = static_cast<size_t>(computedPos[recno]) + 1; i < computed.size(); ++i) {
      const uint32_t rec = computed[i];
      if (rec < posOf.size() && posOf[rec] >= 0) return static_cast<size_t>(posOf[rec]);
    }
  } else if (activeOrder > 0) {
    const auto& order = tags[activeOrder - 1].order;
    auto it = std::find(order.begin(), order.end(), recno);
    for (; it != order.end(); ++it) {
      if (posOf[*it] >= 0) return static_cast<size_t>(posOf[*it]);
    }
  } else {
    for (uint32_t rec = recno + 1; rec <= rows(); ++rec) {
      if (posOf[rec] >= 0) return static_cast<size_t>(posOf[rec]);
    }
  }
  return visible.size();
}

// ---------------------------------------------------------------------------------------
// Writing

// The generation the file holds now; SQLite's result code.
int Table::Impl::generationNow(int64_t* generation) {
  int rc = readGeneration.step();
  if (rc == SQLITE_ROW) *generation = readGeneration.int64(0);
  readGeneration.reset();
  if (rc == SQLITE_DONE) return SQLITE_CORRUPT;  // the generation row is gone
  return rc == SQLITE_ROW ? SQLITE_OK : rc;
}

// Takes the table's write lock for the running transaction (or one autocommit change).
Error Table::Impl::acquire(int lockError) {
  if (lockHeld) return {};
  int rc = sql::exec(db.get(), "BEGIN IMMEDIATE");
  if (rc != SQLITE_OK) return writeFailure(rc, db.get(), lockError);
  int64_t g = 0;
  rc = generationNow(&g);
  if (rc != SQLITE_OK) {
    // After a read error SQLite has ended the transaction already: writing on would
    // commit each statement on its own.
    Error e = writeFailure(rc, db.get(), lockError);
    sql::exec(db.get(), "ROLLBACK");
    return e;
  }
  lockHeld = true;
  if (g != knownGeneration) foreignChange = true;
  return {};
}

void Table::Impl::setValue(uint32_t row, int field, const expr::Value& v) {
  expr::Column& col = data.columns[field];
  switch (col.info.type) {
    case expr::FieldType::Character:
    case expr::FieldType::Memo:
      col.text[row] = std::get<std::string>(v);
      break;
    case expr::FieldType::Numeric:
      col.number[row] = std::get<double>(v);
      break;
    case expr::FieldType::Date:
      col.date[row] = std::get<expr::Date>(v);
      break;
    case expr::FieldType::Logical:
      col.logical[row] = std::get<bool>(v) ? 1 : 0;
      break;
  }
  col.invalidate();
  ++dataVersion;
}

void Table::Impl::addBlankRow() {
  for (expr::Column& col : data.columns) {
    switch (col.info.type) {
      case expr::FieldType::Character:
      case expr::FieldType::Memo:
        col.text.emplace_back();
        break;
      case expr::FieldType::Numeric:
        col.number.push_back(0);
        break;
      case expr::FieldType::Date:
        col.date.push_back(expr::Date{});
        break;
      case expr::FieldType::Logical:
        col.logical.push_back(0);
        break;
    }
    col.invalidate();
  }
  rowids.push_back(0);
  ++data.rows;
  ++dataVersion;
}

void Table::Impl::removeLastRow() {
  for (expr::Column& col : data.columns) {
    switch (col.info.type) {
      case expr::FieldType::Character:
      case expr::FieldType::Memo:
        col.text.pop_back();
        break;
      case expr::FieldType::Numeric:
        col.number.pop_back();
        break;
      case expr::FieldType::Date:
        col.date.pop_back();
        break;
      case expr::FieldType::Logical:
        col.logical.pop_back();
        break;
    }
    col.invalidate();
  }
  rowids.pop_back();
  --data.rows;
  ++dataVersion;
}

// Stores the pending record with one statement: an INSERT for an appended record, else an
// UPDATE of all its fields.
Error Table::Impl::flushPending() {
  if (pendingRow < 0) return {};
  uint32_t row = static_cast<uint32_t>(pendingRow);
  sql::Statement& s = pendingInsert ? insertRow : updateRow;
  for (size_t c = 0; c < fields.size(); ++c) {
    const expr::Column& col = data.columns[c];
    int i = static_cast<int>(c) + 1;
    switch (col.info.type) {
      case expr::FieldType::Character:
      case expr::FieldType::Memo:
        s.bind(i, col.text[row]);
        break;
      case expr::FieldType::Numeric:
        s.bind(i, col.number[row]);
        break;
      case expr::FieldType::Date:
        s.bind(i, dateToStored(col.date[row]));
        break;
      case expr::FieldType::Logical:
        s.bind(i, int64_t{col.logical[row]});
        break;
    }
  }
  if (!pendingInsert) s.bind(static_cast<int>(fields.size()) + 1, rowids[row]);
  int rc = s.run();
  if (rc != SQLITE_DONE) return writeFailure(rc, db.get(), kLockRequired);
  if (pendingInsert) rowids[row] = sqlite3_last_insert_rowid(db.get());
  pendingRow = -1;
  pendingInsert = false;
  return {};
}

Error Table::Impl::finishAutocommit(int lockError) {
  Error e = acquire(lockError);
  if (!e) e = flushPending();
  if (!e) {
    int64_t g = 0;
    int rc = generationNow(&g);
    if (rc == SQLITE_OK) rc = sql::exec(db.get(), "COMMIT");
    if (rc == SQLITE_OK) {
      lockHeld = false;
      knownGeneration = g;
      return {};
    }
    // A commit kept out by readers elsewhere is the same lock conflict as at the start.
    e = writeFailure(rc, db.get(), lockError);
  }
  if (lockHeld) sql::exec(db.get(), "ROLLBACK");
  lockHeld = false;
  pendingRow = -1;
  pendingInsert = false;
  return e;
}

// Gives up the running transaction: the file rolls back and memory is read again from it.
void Table::Impl::abandonTransaction() {
  if (lockHeld) sql::exec(db.get(), "ROLLBACK");
  lockHeld = false;
  inTransaction = false;
  pendingRow = -1;
  pendingInsert = false;
  if (loadRecords()) {
    // The file could not be read back: keep nothing we cannot vouch for.
    data.rows = 0;
    for (auto& col : data.columns) {
      col.text.clear();
      col.number.clear();
      col.date.clear();
      col.logical.clear();
    }
    rowids.clear();
  }
  for (Tag& t : tags) {
    t.keysReady = false;
    t.keys.clear();
    t.changed.clear();
    t.resort = true;
  }
  if (hasFilter()) maskStale = true;
  visibleStale = true;
  if (atEnd()) setEnd();
}

// A statement of an explicit transaction failed. After an I/O error or a full disk SQLite
// rolls the whole transaction back by itself: what it changed so far is gone from the file,
// so it goes from memory too, and the transaction can no longer commit.
Error Table::Impl::failInTransaction(Error e) {
  if (lockHeld && sqlite3_get_autocommit(db.get())) {
    lockHeld = false;
    abandonTransaction();
    inTransaction = true;
    transactionLost = true;
  }
  return e;
}

// Keeps the tag definitions in the table file too, so a lost index can be rebuilt.
void Table::Impl::writeTagCopy() {
  if (readOnly) return;
  sqlite3* h = db.get();
  bool own = !lockHeld;
  if (own && sql::exec(h, "BEGIN IMMEDIATE") != SQLITE_OK) return;
  bool ok = sql::exec(h,
                      "CREATE TABLE IF NOT EXISTS tags(pos INTEGER PRIMARY KEY, name TEXT, "
                      "expr TEXT); DELETE FROM tags") == SQLITE_OK;
  sql::Statement ins(h, "INSERT INTO tags(pos, name, expr) VALUES(?1, ?2, ?3)");
  ok = ok && ins.ok();
  for (size_t i = 0; ok && i < tags.size(); ++i) {
    ins.bind(1, static_cast<int64_t>(i + 1));
    ins.bind(2, tags[i].name);
    ins.bind(3, tags[i].expression);
    ok = ins.run() == SQLITE_DONE;
  }
  if (own) sql::exec(h, ok ? "COMMIT" : "ROLLBACK");
}

// Writes the tags whose order the index file does not hold yet, with the generation of the
// table they were built from. Only data that is committed is written, and nothing when
// another program changed the table meanwhile: the index must never claim to be current
// when it is not. False when the file could not be written; the orders stay in memory.
// `distrustKeys`: the file was found damaged, so none of its keys are kept.
bool Table::Impl::persistIndex(bool distrustKeys) {
  if (!indexWritable || foreignChange || lockHeld || pendingRow >= 0) return true;
  if (!indexFilePresent && tags.empty()) return true;
  for (Tag& t : tags) {
    if (applyTag(t)) visibleStale = true;
  }
  bool anyDirty = std::any_of(tags.begin(), tags.end(), [](const Tag& t) { return t.diskDirty; });
  if (!distrustKeys && !anyDirty && !tagListChanged && indexGeneration == knownGeneration) {
    return true;
  }
  IndexWrite result = writeIndex(distrustKeys);
  if (result == IndexWrite::Unusable) {
    // Not an index file SQLite can write (nobody else is writing it: the lock was free).
    removeIndexFile();
    result = writeIndex(false);
  }
  return result == IndexWrite::Written;
}

// One write of the index file, in a transaction. Several processes may write the file (copies
// of the program building a missing index at once), so what it holds is read inside the
// write lock: a tag's keys are kept only when the file holds that tag for the same records,
// tags another process added after ours are taken on, and an index of newer records is left
// as it is. A file this call created is removed again when the write fails, and a file that
// is left with no tag at all is removed: without it the opening sequence builds the index
// anew, where an index without tags would leave the table without orders for good.
Table::Impl::IndexWrite Table::Impl::writeIndex(bool distrustKeys) {
  const bool created = !fileExists(indexPath);
  sql::Db idx;
  auto failed = [&] {
    idx.reset();
    if (created) removeIndexFile();
    return IndexWrite::Failed;
  };
  if (sql::openDb(indexPath, false, true, &idx) != SQLITE_OK) return failed();
  indexFilePresent = true;
  sqlite3* h = idx.get();
  // The index can always be rebuilt and is checked against the table on open, so it can
  // spare the fsync a table needs.
  sql::exec(h, "PRAGMA synchronous = OFF");
  auto unusable = [](int rc) {
    return rc == SQLITE_NOTADB || rc == SQLITE_CORRUPT || rc == SQLITE_ERROR ||
           rc == SQLITE_MISMATCH;
  };
  int rc = sql::exec(h, "BEGIN IMMEDIATE");
  if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) return IndexWrite::Busy;
  if (unusable(rc)) return IndexWrite::Unusable;
  if (rc != SQLITE_OK) return failed();
  auto abandon = [&](IndexWrite why) {
    sql::exec(h, "ROLLBACK");
    return why == IndexWrite::Failed ? failed() : why;
  };

  // Under the write lock the file holds what its last writer committed.
  int64_t applicationId = 0, version = 0;
  {
    sql::Statement id(h, "PRAGMA application_id");
    sql::Statement user(h, "PRAGMA user_version");
    rc = !id.ok() ? id.prepareCode() : !user.ok() ? user.prepareCode() : id.step();
    if (rc == SQLITE_ROW) {
      applicationId = id.int64(0);
      rc = user.step();
      if (rc == SQLITE_ROW) version = user.int64(0);
    }
  }
  if (rc != SQLITE_ROW) return abandon(unusable(rc) ? IndexWrite::Unusable : IndexWrite::Failed);
  if ((applicationId != 0 && applicationId != kIndexApplicationId) ||
      version > kIndexFormatVersion) {
    return abandon(IndexWrite::Unusable);
  }
  std::string setup = "PRAGMA application_id = " + std::to_string(kIndexApplicationId) +
                      "; PRAGMA user_version = " + std::to_string(kIndexFormatVersion) +
                      "; CREATE TABLE IF NOT EXISTS tags(pos INTEGER PRIMARY KEY, name TEXT, "
                      "expr TEXT); CREATE TABLE IF NOT EXISTS keys(tag INTEGER, seq INTEGER, "
                      "key BLOB, recno INTEGER, PRIMARY KEY(tag, seq)) WITHOUT ROWID; "
                      "CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value)";
  IndexContents disk;
  rc = sql::exec(h, setup.c_str());
  if (rc == SQLITE_OK) rc = readIndexContents(h, &disk);
  if (rc == SQLITE_OK && distrustKeys) rc = sql::exec(h, "DELETE FROM keys");
  if (rc != SQLITE_OK) return abandon(unusable(rc) ? IndexWrite::Unusable : IndexWrite::Failed);

  if (!distrustKeys && disk.generation > knownGeneration) {
    // Another process indexed newer records (generations only grow): its index stands, and
    // serves this table as long as it holds every tag of ours.
    const bool holds = std::all_of(tags.begin(), tags.end(), [&](const Tag& t) {
      return std::find(disk.tags.begin(), disk.tags.end(), std::pair(t.name, t.expression)) !=
             disk.tags.end();
    });
    return abandon(holds ? IndexWrite::Written : IndexWrite::Failed);
  }
  auto onDisk = [&](size_t i) {
    return i < disk.tags.size() && disk.tags[i].first == tags[i].name &&
           disk.tags[i].second == tags[i].expression;
  };
  bool extends = disk.tags.size() > tags.size();
  for (size_t i = 0; extends && i < tags.size(); ++i) extends = onDisk(i);
  for (size_t i = tags.size(); extends && i < disk.tags.size(); ++i) {
    Tag t;
    t.name = disk.tags[i].first;
    t.expression = disk.tags[i].second;
    t.compiled = expr::Compiled::compile(t.expression, fields);
    if (!t.compiled) break;
    sortAll(t);
    tags.push_back(std::move(t));
    tagListChanged = true;
  }
  if (tags.empty()) {
    abandon(IndexWrite::Written);
    idx.reset();
    removeIndexFile();
    return IndexWrite::Written;
  }
  const bool keysKept = !distrustKeys && disk.generation == knownGeneration &&
                        disk.records == rows() && disk.collation == collationVersion();
  bool ok = true;
  {
    sql::Statement tag(h, "INSERT INTO tags(pos, name, expr) VALUES(?1, ?2, ?3)");
    sql::Statement drop(h, "DELETE FROM keys WHERE tag = ?1");
    sql::Statement dropBeyond(h, "DELETE FROM keys WHERE tag > ?1");
    sql::Statement key(h, "INSERT INTO keys(tag, seq, key, recno) VALUES(?1, ?2, ?3, ?4)");
    sql::Statement meta(h, "INSERT OR REPLACE INTO meta(key, value) VALUES(?1, ?2)");
    ok = tag.ok() && drop.ok() && dropBeyond.ok() && key.ok() && meta.ok() &&
         sql::exec(h, "DELETE FROM tags") == SQLITE_OK;
    for (size_t i = 0; ok && i < tags.size(); ++i) {
      Tag& t = tags[i];
      int64_t pos = static_cast<int64_t>(i + 1);
      tag.bind(1, pos);
      tag.bind(2, t.name);
      tag.bind(3, t.expression);
      ok = tag.run() == SQLITE_DONE;
      if (!ok || (keysKept && onDisk(i))) continue;  // the file holds these keys already
      if (!t.keysReady) computeKeys(t);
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
      dropBeyond.bind(1, static_cast<int64_t>(tags.size()));
      ok = dropBeyond.run() == SQLITE_DONE;
    }
    auto putMeta = [&](const char* k, auto v) {
      meta.bind(1, std::string_view(k));
      meta.bind(2, v);
      return meta.run() == SQLITE_DONE;
    };
    ok = ok && putMeta("generation", knownGeneration) &&
         putMeta("records", static_cast<int64_t>(rows())) &&
         putMeta("collation", std::string_view(collationVersion()));
  }
  if (!ok || sql::exec(h, "COMMIT") != SQLITE_OK) return abandon(IndexWrite::Failed);
  for (Tag& t : tags) t.diskDirty = false;
  tagListChanged = false;
  indexGeneration = knownGeneration;
  return IndexWrite::Written;
}

void Table::Impl::removeIndexFile() {
  ::unlink(indexPath.c_str());
  ::unlink((indexPath + "-journal").c_str());
  indexFilePresent = false;
}

// ---------------------------------------------------------------------------------------
// Public interface

Table::Table() : impl_(std::make_unique<Impl>()) {}

Table::~Table() {
  // Closing commits what an explicit transaction left open, as closing a file would.
  if (impl_->inTransaction) commit();
  impl_->persistIndex(false);
}

Error Table::create(const std::string& name, const std::vector<expr::FieldInfo>& fields) {
  std::string path = hasExtension(name) ? name : name + ".adt";
  if (fields.empty()) return makeError(kBadFieldDefinition, "no fields");
  for (size_t i = 0; i < fields.size(); ++i) {
    const expr::FieldInfo& f = fields[i];
    if (!fieldTypeFrom(std::string(1, static_cast<char>(f.type))) ||
        !validField(f.name, f.type, f.width, f.decimals)) {
      return makeError(kBadFieldDefinition, f.name);
    }
    for (size_t j = 0; j < i; ++j) {
      if (equalsNoCase(fields[j].name, f.name)) return makeError(kBadFieldDefinition, f.name);
    }
  }
  if (fileExists(path)) return makeError(kFileExists, path, EEXIST);

  sql::Db db;
  int rc = sql::openDb(path, false, true, &db);
  if (rc != SQLITE_OK) {
    Error e = makeError(kWriteError, sqliteDetail(db.get(), rc), EACCES);
    db.reset();
    ::unlink(path.c_str());
    return e;
  }
  sqlite3* h = db.get();
  std::string columns;
  for (const auto& f : fields) {
    columns += ", " + sql::quoted(f.name);
    switch (f.type) {
      case expr::FieldType::Numeric:
        columns += " REAL NOT NULL DEFAULT 0";
        break;
      case expr::FieldType::Logical:
        columns += " INTEGER NOT NULL DEFAULT 0";
        break;
      default:
        columns += " TEXT NOT NULL DEFAULT ''";
        break;
    }
  }
  // The generation goes up with every change of a record, whoever makes it, so an index
  // file can tell whether it still describes the table.
  std::string schema =
      "PRAGMA application_id = " + std::to_string(kTableApplicationId) +
      "; PRAGMA user_version = " + std::to_string(kTableFormatVersion) +
      "; BEGIN;"
      " CREATE TABLE fields(pos INTEGER PRIMARY KEY, name TEXT NOT NULL, type TEXT NOT NULL,"
      " width INTEGER NOT NULL, decimals INTEGER NOT NULL);"
      " CREATE TABLE records(recno INTEGER PRIMARY KEY, deleted INTEGER NOT NULL DEFAULT 0" +
      columns +
      ");"
      " CREATE TABLE meta(key TEXT PRIMARY KEY, value);"
      " INSERT INTO meta(key, value) VALUES('generation', 0);"
      " CREATE TABLE tags(pos INTEGER PRIMARY KEY, name TEXT, expr TEXT);"
      " CREATE TRIGGER records_inserted AFTER INSERT ON records BEGIN"
      "  UPDATE meta SET value = value + 1 WHERE key = 'generation'; END;"
      " CREATE TRIGGER records_updated AFTER UPDATE ON records BEGIN"
      "  UPDATE meta SET value = value + 1 WHERE key = 'generation'; END;"
      " CREATE TRIGGER records_deleted AFTER DELETE ON records BEGIN"
      "  UPDATE meta SET value = value + 1 WHERE key = 'generation'; END;";
  rc = sql::exec(h, schema.c_str());
  if (rc == SQLITE_OK) {
    sql::Statement ins(
        h, "INSERT INTO fields(pos, name, type, width, decimals) VALUES(?1, ?2, ?3, ?4, ?5)");
    rc = ins.ok() ? SQLITE_OK : ins.prepareCode();
    for (size_t i = 0; rc == SQLITE_OK && i < fields.size(); ++i) {
      ins.bind(1, static_cast<int64_t>(i + 1));
      ins.bind(2, fields[i].name);
      ins.bind(3, std::string(1, static_cast<char>(fields[i].type)));
      ins.bind(4, static_cast<int64_t>(fields[i].width));
      ins.bind(5, static_cast<int64_t>(fields[i].decimals));
      rc = ins.run() == SQLITE_DONE ? SQLITE_OK : sqlite3_errcode(h);
    }
  }
  if (rc == SQLITE_OK) rc = sql::exec(h, "COMMIT");
  if (rc != SQLITE_OK) {
    Error e = writeFailure(rc, h, kWriteError);
    db.reset();
    ::unlink(path.c_str());
    ::unlink((path + "-journal").c_str());
    return e;
  }
  return {};
}

std::unique_ptr<Table> Table::open(const std::string& path, const OpenOptions& options,
                                   Error* error) {
  std::unique_ptr<Table> t(new Table());
  Error e = t->impl_->open(path, options);
  if (error) *error = e;
  if (e) return nullptr;
  return t;
}

const std::string& Table::path() const {
  return impl_->path;
}
const std::string& Table::indexPath() const {
  return impl_->indexPath;
}
std::string Table::alias() const {
  return withoutExtension(baseName(impl_->path));
}
bool Table::readOnly() const {
  return impl_->readOnly;
}
const std::vector<expr::FieldInfo>& Table::fields() const {
  return impl_->fields;
}
int Table::fieldIndex(std::string_view name) const {
  return impl_->data.fieldIndex(name);
}
const expr::Dataset& Table::data() const {
  return impl_->data;
}
uint32_t Table::recordCount() const {
  return impl_->rows();
}

void Table::goTop() {
  Impl& m = *impl_;
  m.ensure();
  if (m.visible.empty()) {
    m.setEnd();
  } else {
    m.stand(m.visible.front());
  }
}

void Table::goBottom() {
  Impl& m = *impl_;
  m.ensure();
  if (m.visible.empty()) {
    m.setEnd();
  } else {
    m.stand(m.visible.back());
  }
}

void Table::goTo(uint32_t recno) {
  Impl& m = *impl_;
  if (recno >= 1 && recno <= m.rows()) {
    m.stand(recno);
  } else {
    m.setEnd();
  }
}

void Table::skip(int64_t n) {
  Impl& m = *impl_;
  m.ensure();
  if (n == 0) return;
  const int64_t count = static_cast<int64_t>(m.visible.size());
  if (n > 0) {
    if (m.atEnd()) {
      m.setEnd();
      return;
    }
    bool onVisible = m.posOf[m.cur] >= 0;
    int64_t rank = static_cast<int64_t>(m.rankFrom(m.cur));
    // From a record the filter hides, the next visible record is the first step.
    int64_t target = onVisible ? rank + n : rank + n - 1;
    if (target >= count) {
      m.setEnd();
    } else {
      m.stand(m.visible[static_cast<size_t>(target)]);
    }
    return;
  }
  if (count == 0) {
    m.setEnd();
    m.bof = true;
    return;
  }
  int64_t target;
  if (m.atEnd()) {
    target = count - 1 + (n + 1);  // the last visible record is the first step
  } else {
    // Step one back from a hidden record lands on the visible record before it.
    target = static_cast<int64_t>(m.rankFrom(m.cur)) + n;
  }
  if (target < 0) {
    m.stand(m.visible.front());
    m.bof = true;
  } else {
    m.stand(m.visible[static_cast<size_t>(target)]);
  }
}

bool Table::bof() const {
  return impl_->bof;
}
bool Table::eof() const {
  return impl_->eof;
}
uint32_t Table::recno() const {
  return impl_->atEnd() ? impl_->rows() + 1 : impl_->cur;
}

std::vector<TagInfo> Table::tags() const {
  std::vector<TagInfo> out;
  for (const auto& t : impl_->tags) out.push_back({t.name, t.expression});
  return out;
}

int Table::order() const {
  return impl_->activeOrder;
}

void Table::setOrder(int n) {
  Impl& m = *impl_;
  m.activeOrder = (n >= 1 && n <= static_cast<int>(m.tags.size())) ? n : 0;
  m.computedActive = false;
  m.computed.clear();
  m.computedPos.clear();
  m.visibleStale = true;
}

void Table::setComputedOrder(std::vector<uint32_t> recnos) {
  Impl& m = *impl_;
  m.computedPos.assign(static_cast<size_t>(m.rows()) + 2, -1);
  size_t kept = 0;
  for (uint32_t rec : recnos) {
    if (rec < 1 || rec > m.rows() || m.computedPos[rec] >= 0) continue;
    m.computedPos[rec] = static_cast<int32_t>(kept);
    recnos[kept++] = rec;
  }
  recnos.resize(kept);
  m.computed = std::move(recnos);
  m.computedActive = true;
  m.visibleStale = true;
}

void Table::clearComputedOrder() {
  Impl& m = *impl_;
  if (!m.computedActive) return;
  m.computedActive = false;
  m.computed.clear();
  m.computedPos.clear();
  m.visibleStale = true;
}

bool Table::hasComputedOrder() const {
  return impl_->computedActive;
}

std::vector<uint32_t> Table::tagRecords(int n) {
  Impl& m = *impl_;
  if (n < 1 || n > static_cast<int>(m.tags.size())) return {};
  Impl::Tag& t = m.tags[static_cast<size_t>(n - 1)];
  if (m.applyTag(t)) m.visibleStale = true;
  return t.order;
}

uint64_t Table::dataVersion() const {
  return impl_->dataVersion;
}

int Table::tagOrder(std::string_view name) const {
  for (size_t i = 0; i < impl_->tags.size(); ++i) {
    if (equalsNoCase(impl_->tags[i].name, name)) return static_cast<int>(i) + 1;
  }
  return 0;
}

Error Table::createTag(std::string_view name, std::string_view keyExpression) {
  Impl& m = *impl_;
  if (name.empty() || trimRight(keyExpression).empty()) return makeError(kNoTagName);
  std::string why;
  auto compiled = expr::Compiled::compile(keyExpression, m.fields, &why);
  if (!compiled) return makeError(kBadKeyExpression, why);
  Impl::Tag t;
  t.name = std::string(name);
  t.expression = std::string(keyExpression);
  t.compiled = std::move(compiled);
  m.sortAll(t);
  // A tag of the same name is replaced where it stands; a new one goes to the end.
  int existing = tagOrder(name);
  if (existing > 0) {
    m.tags[existing - 1] = std::move(t);
  } else {
    m.tags.push_back(std::move(t));
    existing = static_cast<int>(m.tags.size());
  }
  m.tagListChanged = true;
  m.writeTagCopy();
  const bool written = m.persistIndex(false);
  setOrder(existing);
  goTop();
  // The tag serves this session, but a later one would find the index file without it.
  if (!written) return makeError(kIndexWriteFailed, m.indexPath);
  return {};
}

bool Table::isValidCondition(std::string_view text) const {
  return expr::isValidCondition(text, impl_->fields);
}

Error Table::setFilter(std::string_view text) {
  Impl& m = *impl_;
  clearFilter();
  std::string why;
  auto compiled = expr::Compiled::compile(text, m.fields, &why);
  if (!compiled) return makeError(kBadExpression, why);
  if (compiled->resultType() != expr::FieldType::Logical) {
    return makeError(kBadExpression, "not a condition");
  }
  m.filter = std::move(compiled);
  m.filterText = std::string(text);
  m.maskStale = true;
  m.visibleStale = true;
  return {};
}

void Table::setFilter(std::function<bool()> predicate, std::string text) {
  Impl& m = *impl_;
  clearFilter();
  if (!predicate) return;
  m.predicate = std::move(predicate);
  m.filterText = std::move(text);
  m.maskStale = true;
  m.applyMask();  // now, while the predicate's own state is what the caller set up
  m.visibleStale = true;
}

void Table::clearFilter() {
  Impl& m = *impl_;
  m.filter.reset();
  m.predicate = nullptr;
  m.filterText.clear();
  m.mask.clear();
  m.maskChanged.clear();
  m.maskStale = false;
  m.visibleStale = true;
}

const std::string& Table::filterText() const {
  return impl_->filterText;
}

uint32_t Table::keyCount() {
  impl_->ensure();
  return static_cast<uint32_t>(impl_->visible.size());
}

uint32_t Table::keyPosition() {
  Impl& m = *impl_;
  m.ensure();
  if (m.atEnd()) return 0;
  size_t rank = m.rankFrom(m.cur);
  return rank < m.visible.size() ? static_cast<uint32_t>(rank + 1) : 0;
}

bool Table::goToKeyPosition(uint32_t n) {
  goTop();
  if (n > 1) skip(static_cast<int64_t>(n) - 1);
  if (n == 0) skip(-1);
  return !eof();
}

expr::Value Table::read(int field) const {
  const Impl& m = *impl_;
  if (field < 0 || field >= static_cast<int>(m.fields.size())) return {};
  if (m.atEnd()) {
    const expr::FieldInfo& f = m.fields[field];
    switch (f.type) {
      case expr::FieldType::Character:
        return std::string(static_cast<size_t>(f.width), ' ');
      case expr::FieldType::Memo:
        return std::string();
      case expr::FieldType::Numeric:
        return 0.0;
      case expr::FieldType::Date:
        return expr::Date{};
      case expr::FieldType::Logical:
        return false;
    }
    return {};
  }
  return m.data.read(m.cur - 1, static_cast<size_t>(field));
}

Error Table::write(int field, const expr::Value& value) {
  Impl& m = *impl_;
  if (field < 0 || field >= static_cast<int>(m.fields.size())) return {};
  if (m.readOnly) return makeError(kWriteNotAllowed, m.path);
  if (m.atEnd()) return {};
  const expr::FieldInfo& f = m.fields[field];
  expr::Value stored;
  switch (f.type) {
    case expr::FieldType::Character:
    case expr::FieldType::Memo: {
      const std::string* s = std::get_if<std::string>(&value);
      if (!s) return makeError(kDataType, f.name);
      if (f.type == expr::FieldType::Character) {
        stored = std::string(trimRight(expr::utf8Left(*s, static_cast<size_t>(f.width))));
      } else {
        stored = *s;
      }
      break;
    }
    case expr::FieldType::Numeric:
      if (!std::holds_alternative<double>(value)) return makeError(kDataType, f.name);
      stored = value;
      break;
    case expr::FieldType::Date:
      if (!std::holds_alternative<expr::Date>(value)) return makeError(kDataType, f.name);
      stored = value;
      break;
    case expr::FieldType::Logical:
      if (!std::holds_alternative<bool>(value)) return makeError(kDataType, f.name);
      stored = value;
      break;
  }
  uint32_t row = m.cur - 1;
  if (m.inTransaction) {
    if (Error e = m.acquire(kLockRequired)) return e;
    if (m.pendingRow != static_cast<int64_t>(row)) {
      if (Error e = m.flushPending()) return m.failInTransaction(e);
      m.pendingRow = row;
    }
    m.setValue(row, field, stored);
    m.rowChanged(row);
    return {};
  }
  expr::Value old = m.data.read(row, static_cast<size_t>(field));
  if (f.type == expr::FieldType::Character)
    old = std::string(trimRight(std::get<std::string>(old)));
  m.setValue(row, field, stored);
  m.pendingRow = row;
  m.pendingInsert = false;
  if (Error e = m.finishAutocommit(kLockRequired)) {
    m.setValue(row, field, old);
    return e;
  }
  m.rowChanged(row);
  return {};
}

Error Table::append() {
  Impl& m = *impl_;
  if (m.readOnly) return makeError(kWriteNotAllowed, m.path);
  if (m.inTransaction) {
    if (Error e = m.acquire(kAppendLockFailed)) return e;
    if (Error e = m.flushPending()) return m.failInTransaction(e);
    m.addBlankRow();
    m.pendingRow = m.rows() - 1;
    m.pendingInsert = true;
  } else {
    if (Error e = m.acquire(kAppendLockFailed)) return e;
    m.addBlankRow();
    m.pendingRow = m.rows() - 1;
    m.pendingInsert = true;
    if (Error e = m.finishAutocommit(kAppendLockFailed)) {
      m.removeLastRow();
      return e;
    }
  }
  m.rowChanged(m.rows() - 1);
  m.visibleStale = true;
  m.stand(m.rows());
  return {};
}

Error Table::begin() {
  Impl& m = *impl_;
  if (m.readOnly) return makeError(kWriteNotAllowed, m.path);
  // The write lock is taken by the first write or append, which can report it precisely.
  m.inTransaction = true;
  return {};
}

Error Table::commit() {
  Impl& m = *impl_;
  if (!m.inTransaction) return {};
  if (m.transactionLost) {
    // What came after the loss goes too: one transaction, all or nothing.
    m.abandonTransaction();
    m.transactionLost = false;
    return makeError(kWriteError, "the transaction was rolled back after a failure");
  }
  if (m.lockHeld) {
    Error e = m.flushPending();
    if (!e) {
      int64_t g = 0;
      int rc = m.generationNow(&g);
      if (rc == SQLITE_OK) rc = sql::exec(m.db.get(), "COMMIT");
      if (rc == SQLITE_OK) {
        m.knownGeneration = g;
        m.lockHeld = false;
      } else {
        e = writeFailure(rc, m.db.get(), kWriteError);
      }
    }
    if (e) {
      m.abandonTransaction();
      return e;
    }
  }
  m.inTransaction = false;
  m.persistIndex(false);
  return {};
}

void Table::rollback() {
  Impl& m = *impl_;
  if (!m.inTransaction) return;
  m.transactionLost = false;
  if (m.lockHeld) {
    m.abandonTransaction();
  } else {
    m.inTransaction = false;
  }
}

}  // namespace quarvel::engine
