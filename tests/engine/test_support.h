/*
 * Helpers shared by the engine tests: they read and write files as raw bytes, open a table while
 * expecting no error, build a two-field people table in one transaction, read field values as
 * text, list visible names in table order, and run SQL over a separate sqlite3 connection. Checks
 * use EXPECT_, so a failed step still lets the test go on and report more mismatches.
 */
#pragma once
// Temporary folders and small tables for the engine tests.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/table.h"
#include "tests/support/temp_dir.h"

namespace quarvel::engine::test {

namespace fs = std::filesystem;
using expr::FieldInfo;
using expr::FieldType;

using quarvel::test::TempDir;

inline std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened gives an empty string, because the failed stream yields an empty
  // iterator range.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void spit(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

inline std::unique_ptr<Table> openOk(const std::string& path, OpenOptions options = {}) {
  Error e;
  // Open failure is reported through e, and the pointer is returned as it is, so callers check it
  // before use.
  auto t = Table::open(path, options, &e);
  EXPECT_FALSE(e) << e.text;
  return t;
}

// People with a name (C 10) and an age (N 3): one row per (name, age).
inline std::unique_ptr<Table> makePeople(const TempDir& dir,
                                         const std::vector<std::pair<std::string, double>>& rows,
                                         const std::string& name = "people.adt") {
  std::vector<FieldInfo> fields = {{"name", FieldType::Character, 10, 0},
                                   {"age", FieldType::Numeric, 3, 0}};
  Error e = Table::create(dir.file(name), fields);
  EXPECT_FALSE(e) << e.text;
  auto t = openOk(dir.file(name));
  // Without a table the appends below would dereference null, so the function returns early and
  // leaves the failed expectations to report it.
  if (!t) return t;
  EXPECT_FALSE(t->begin());
  for (const auto& [n, a] : rows) {
    EXPECT_FALSE(t->append());
    EXPECT_FALSE(t->write(0, n));
    EXPECT_FALSE(t->write(1, a));
  }
  EXPECT_FALSE(t->commit());
  return t;
}

inline std::string text(const expr::Value& v) {
  const std::string* s = std::get_if<std::string>(&v);
  return s ? *s : std::string("<not text>");
}

inline std::string trimmed(const expr::Value& v) {
  std::string s = text(v);
  // find_last_not_of returns npos for an all-blank string, and npos + 1 wraps to 0, so "   "
  // becomes "".
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

// The names of the visible records from top to bottom.
inline std::vector<std::string> walk(Table& t) {
  // Because the loop moves with goTop and skip, any filter or order set on the table decides which
  // names appear and in what order.
  std::vector<std::string> out;
  for (t.goTop(); !t.eof(); t.skip()) out.push_back(trimmed(t.read(0)));
  return out;
}

// Runs SQL on a file the way another program would.
inline void rawSql(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  // ASSERT_ in a void helper returns only from this helper, not from the calling test.
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  char* msg = nullptr;
  int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &msg);
  EXPECT_EQ(rc, SQLITE_OK) << (msg ? msg : "");
  sqlite3_free(msg);
  sqlite3_close(db);
}

}  // namespace quarvel::engine::test
