#include "engine/sqlite.h"

namespace quarvel::engine::sql {

namespace {
// Long enough to ride out another process's commit, short enough not to hang the user.
constexpr int kBusyTimeoutMs = 2000;
}  // namespace

int openDb(const std::string& path, bool readOnly, bool create, Db* db) {
  // A connection is used by one thread only; skipping SQLite's per-call mutex speeds loads.
  int flags = (readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_NOMUTEX;
  if (create) flags |= SQLITE_OPEN_CREATE;
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
  db->reset(raw);
  if (rc == SQLITE_OK) {
    sqlite3_extended_result_codes(raw, 0);
    sqlite3_busy_timeout(raw, kBusyTimeoutMs);
    // Reading through a memory map saves a copy per page when the whole file is loaded.
    exec(raw, "PRAGMA mmap_size = 268435456");
  }
  return rc;
}

Statement::Statement(sqlite3* db, std::string_view sql) {
  rc_ = sqlite3_prepare_v3(db, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                           &stmt_, nullptr);
  if (rc_ != SQLITE_OK) {
    sqlite3_finalize(stmt_);
    stmt_ = nullptr;
  }
}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    sqlite3_finalize(stmt_);
    stmt_ = other.stmt_;
    rc_ = other.rc_;
    other.stmt_ = nullptr;
  }
  return *this;
}

int Statement::run() {
  int rc = sqlite3_step(stmt_);
  reset();
  return rc == SQLITE_ROW ? SQLITE_DONE : rc;
}

std::string_view Statement::text(int col) const {
  const unsigned char* p = sqlite3_column_text(stmt_, col);
  if (!p) return {};
  return {reinterpret_cast<const char*>(p), static_cast<size_t>(sqlite3_column_bytes(stmt_, col))};
}

int exec(sqlite3* db, const char* sql) {
  return sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
}

std::string quoted(std::string_view name) {
  std::string s = "\"";
  s += name;
  s += '"';
  return s;
}

}  // namespace quarvel::engine::sql
