#pragma once
// Checks shared by the reliability tests: what a table file holds, read the way another
// program would, and whether its index orders are what a fresh sort gives.

#include <sqlite3.h>

#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

#include "engine/keys.h"
#include "engine/table.h"
#include "expr/expr.h"

namespace quarvel::test {

using Rows = std::vector<std::vector<std::string>>;

// Runs one query on a file the way another program would (so a journal left by an
// interrupted transaction is rolled back first); every row's columns as text.
inline Rows query(const std::string& path, const std::string& sql, std::string* error = nullptr) {
  Rows rows;
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
  sqlite3_stmt* stmt = nullptr;
  if (rc == SQLITE_OK) rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr);
  while (rc == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW) {
    std::vector<std::string> row;
    for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
      const unsigned char* text = sqlite3_column_text(stmt, c);
      row.emplace_back(text ? reinterpret_cast<const char*>(text) : "");
    }
    rows.push_back(std::move(row));
  }
  if (error) *error = rc == SQLITE_OK ? "" : sqlite3_errmsg(db);
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return rows;
}

inline std::string integrity(const std::string& path) {
  std::string error;
  Rows rows = query(path, "PRAGMA integrity_check", &error);
  if (!error.empty()) return error;
  std::string out;
  for (const auto& row : rows) out += row.empty() ? "" : row[0];
  return out;
}

// The records of a table file in record-number order, every field as stored.
inline Rows storedRecords(const std::string& path) {
  return query(path, "SELECT * FROM records ORDER BY recno");
}

// Whether every order of an open table lists each record once, in key order (ties by
// record number), as a sort of the records as they are now gives it: "" when so, else what
// differs.
inline std::string orderProblem(engine::Table& t) {
  const auto tags = t.tags();
  for (size_t i = 0; i < tags.size(); ++i) {
    auto key = expr::Compiled::compile(tags[i].keyExpression, t.fields());
    if (!key) return "tag " + tags[i].name + " does not compile";
    std::vector<std::string> keys(t.recordCount());
    for (uint32_t r = 0; r < t.recordCount(); ++r)
      keys[r] = engine::indexKey(key->eval(t.data(), r));
    std::vector<uint32_t> fresh(t.recordCount());
    std::iota(fresh.begin(), fresh.end(), 1u);
    std::stable_sort(fresh.begin(), fresh.end(),
                     [&](uint32_t a, uint32_t b) { return keys[a - 1] < keys[b - 1]; });
    t.setOrder(static_cast<int>(i) + 1);
    std::vector<uint32_t> walked;
    for (t.goTop(); !t.eof() && walked.size() <= t.recordCount(); t.skip())
      walked.push_back(t.recno());
    if (walked != fresh) {
      return "order " + std::to_string(i + 1) + " (" + tags[i].name + ") differs from a fresh sort";
    }
  }
  return "";
}

}  // namespace quarvel::test
