/*
 * Holds the rules that table and index files kept as SQLite databases share: path helpers, field
 * checks, a raw header check made before SQLite opens a file, mapping of SQLite result codes to
 * engine Errors, and conversions between in-memory values and stored columns. createTableFile
 * declares one records column per field with storedColumnType and stamps the header with the id
 * and version that checkHeader later compares. loadStored, bindStored and storableValue agree on
 * the stored forms: character text right-trimmed, dates as eight-digit text, logicals as 0 or 1.
 */
#include "engine/format.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace quarvel::engine {

namespace {

constexpr size_t kMaxFieldName = 32;
// Wider fields are refused: a character field is read back padded to its width.
constexpr int64_t kMaxFieldWidth = 65535;

// Accepts 1 to 32 ASCII characters, the first a letter or underscore and the rest letters, digits
// or underscores: "_id" passes, while "2nd" and "a-b" do not.
bool isIdentifier(std::string_view name) {
  if (name.empty() || name.size() > kMaxFieldName) return false;
  auto alpha = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
  if (!alpha(name[0])) return false;
  return std::all_of(name.begin(), name.end(),
                     [&](char c) { return alpha(c) || (c >= '0' && c <= '9'); });
}

// Reads the bytes most significant first, as the SQLite header stores its integers: 00 00 01 02
// gives 258.
uint32_t bigEndian(const unsigned char* p, int bytes) {
  uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v = (v << 8) | p[i];
  return v;
}

}  // namespace

bool fileExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// "a/b/t" gives "a/b", "/t" gives "/", and a bare "t" gives ".".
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

// Cuts at the last dot only if it lies after the last slash: "t.db" gives "t", and "a.b/t" stays
// unchanged.
std::string withoutExtension(const std::string& path) {
  size_t slash = path.find_last_of('/');
  size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path;
  return path.substr(0, dot);
}

// recno and deleted are refused in any letter case because the records table already has those
// columns. A character field needs width 1 or more, while other types may have width 0. Width and
// decimals are each checked only against 0..65535, not against each other.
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

// With a connection, this gives its latest error message; without one, SQLite's generic text for
// `rc`.
std::string sqliteDetail(sqlite3* db, int rc) {
  return db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
}

Error openFailure(int rc, sqlite3* db) {
  // This is checked before the switch because the extended code's primary code is SQLITE_READONLY,
  // which the switch would only report as a read error.
  if (db && sqlite3_extended_errcode(db) == SQLITE_READONLY_ROLLBACK) {
    return makeError(kFileUnreadable,
                     "an interrupted write left its \"-journal\" file beside the table, and it "
                     "cannot be rolled back on a read-only medium or by a read-only open; "
                     "open the folder where it can be written, or copy it to such a place");
  }
  switch (rc) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      // kSharingConflict is the number isSharingConflict recognises, so the caller may retry.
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

// Unlike openFailure, a busy or locked database becomes the caller's `lockError`; createTableFile
// passes kWriteError. SQLITE_FULL carries ENOSPC as its OS code.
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

Error checkHeader(const std::string& path, int32_t applicationId, int32_t formatVersion) {
  struct stat st;
  // Only ENOENT counts as not found; any other stat failure is reported as unreadable.
  if (::stat(path.c_str(), &st) != 0) {
    int e = errno;
    return makeError(e == ENOENT ? kFileNotFound : kFileUnreadable, path, e);
  }
  // A directory is refused before open, because a read-only open of a directory does not fail.
  if (S_ISDIR(st.st_mode)) return makeError(kFileUnreadable, path, EISDIR);
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    int e = errno;
    return makeError(kFileUnreadable, path, e);
  }
  unsigned char header[100] = {};
  ssize_t got = ::read(fd, header, sizeof header);
  // errno is saved before close, which may overwrite it.
  int readErrno = errno;
  ::close(fd);
  if (got < 0) return makeError(kFileUnreadable, path, readErrno);
  // A file shorter than the 100-byte SQLite header, or whose first 16 bytes differ from the magic
  // string with its terminating zero, is not ours.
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

// Anything but exactly eight ASCII digits reads as 0, the empty date: "" and "1234567x" give 0,
// while "12345678" gives 12345678.
int32_t dateFromStored(std::string_view s) {
  if (s.size() != 8) return 0;
  int32_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return 0;
    v = v * 10 + (c - '0');
  }
  return v;
}

// Zero-pads ymd to eight digits, so 10101 becomes "00010101", which dateFromStored reads back as
// 10101.
std::string dateToStored(expr::Date d) {
  if (d.empty()) return {};
  char buf[16];
  std::snprintf(buf, sizeof buf, "%08d", static_cast<int>(d.ymd));
  return buf;
}

// Only spaces are removed, and an all-space or empty input gives an empty view. The result points
// into `s`, so that text must outlive it.
std::string_view trimRight(std::string_view s) {
  size_t end = s.find_last_not_of(' ');
  return s.substr(0, end == std::string_view::npos ? 0 : end + 1);
}

// Character, date and memo fields are all stored as text. The NOT NULL defaults let a row be
// inserted without naming every field.
const char* storedColumnType(expr::FieldType type) {
  switch (type) {
    case expr::FieldType::Numeric:
      return "REAL NOT NULL DEFAULT 0";
    case expr::FieldType::Logical:
      return "INTEGER NOT NULL DEFAULT 0";
    default:
      return "TEXT NOT NULL DEFAULT ''";
  }
}

// Memo text keeps its trailing spaces while character text loses them. A date column that is not
// eight digits loads as the empty date, and any nonzero logical is true.
expr::Value loadStored(const sql::Statement& row, int i, expr::FieldType type) {
  switch (type) {
    case expr::FieldType::Character:
      return std::string(trimRight(row.text(i)));
    case expr::FieldType::Memo:
      return std::string(row.text(i));
    case expr::FieldType::Numeric:
      return row.real(i);
    case expr::FieldType::Date:
      return expr::Date{dateFromStored(row.text(i))};
    case expr::FieldType::Logical:
      return row.int64(i) != 0;
  }
  return {};
}

// Uses the column's vector for the field's type at `row`, which must be within its rows. Logicals
// are bound as 0 or 1, and dates in their stored text form.
void bindStored(sql::Statement& s, int i, const expr::Column& column, size_t row) {
  switch (column.info.type) {
    case expr::FieldType::Character:
    case expr::FieldType::Memo:
      s.bind(i, column.text[row]);
      break;
    case expr::FieldType::Numeric:
      s.bind(i, column.number[row]);
      break;
    case expr::FieldType::Date:
      s.bind(i, dateToStored(column.date[row]));
      break;
    case expr::FieldType::Logical:
      s.bind(i, int64_t{column.logical[row]});
      break;
  }
}

// A character blank is its width in spaces (width 3 gives three spaces), even though stored
// character text is kept trimmed.
expr::Value blankValue(const expr::FieldInfo& field) {
  switch (field.type) {
    case expr::FieldType::Character:
      return std::string(static_cast<size_t>(field.width), ' ');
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

// On a type mismatch `*stored` is left untouched and kDataType names the field. Character text is
// cut to the width and then right-trimmed, so width 5 turns "ab   cd" into "ab". Memo text and the
// other types are kept as given.
Error storableValue(const expr::FieldInfo& field, const expr::Value& value, expr::Value* stored) {
  switch (field.type) {
    case expr::FieldType::Character:
    case expr::FieldType::Memo: {
      const std::string* s = std::get_if<std::string>(&value);
      if (!s) return makeError(kDataType, field.name);
      if (field.type == expr::FieldType::Character) {
        *stored = std::string(trimRight(expr::utf8Left(*s, static_cast<size_t>(field.width))));
      } else {
        *stored = *s;
      }
      return {};
    }
    case expr::FieldType::Numeric:
      if (!std::holds_alternative<double>(value)) return makeError(kDataType, field.name);
      break;
    case expr::FieldType::Date:
      if (!std::holds_alternative<expr::Date>(value)) return makeError(kDataType, field.name);
      break;
    case expr::FieldType::Logical:
      if (!std::holds_alternative<bool>(value)) return makeError(kDataType, field.name);
      break;
  }
  *stored = value;
  return {};
}

Error createTableFile(const std::string& path, const std::vector<expr::FieldInfo>& fields) {
  sql::Db db;
  int rc = sql::openDb(path, false, true, &db);
  if (rc != SQLITE_OK) {
    // A failed open is reported as a write error with EACCES, and any file the open may have made
    // is unlinked.
    Error e = makeError(kWriteError, sqliteDetail(db.get(), rc), EACCES);
    db.reset();
    ::unlink(path.c_str());
    return e;
  }
  sqlite3* h = db.get();
  // Each field adds one records column after recno and deleted, named through sql::quoted and
  // typed by storedColumnType.
  std::string columns;
  for (const auto& f : fields) {
    columns += ", " + sql::quoted(f.name) + " " + storedColumnType(f.type);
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
    // Field rows take pos 1, 2, ... in definition order, and the type column holds the FieldType
    // value taken as one character.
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
  // Every failing step gets the same cleanup: the handle is reset, then the table file and its
  // -journal file are unlinked.
  if (rc != SQLITE_OK) {
    Error e = writeFailure(rc, h, kWriteError);
    db.reset();
    ::unlink(path.c_str());
    ::unlink((path + "-journal").c_str());
    return e;
  }
  return {};
}

}  // namespace quarvel::engine
