#pragma once
// Shared pieces of the fuzz targets: checks that abort (so libFuzzer keeps the input), a
// scratch folder for the file targets, and the small fixed data they work on.

#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "engine/table.h"
#include "expr/dataset.h"

namespace quarvel::fuzz {

namespace fs = std::filesystem;

// A broken invariant: report it and abort, so that the input is saved as a crash.
[[noreturn]] inline void fail(const char* what, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, what);
  std::abort();
}
#define FUZZ_CHECK(cond) ((cond) ? (void)0 : ::quarvel::fuzz::fail(#cond, __FILE__, __LINE__))

inline std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void spit(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// One folder per process for the files an input is written to, removed at exit.
class ScratchDir {
 public:
  ScratchDir() {
    std::string tmpl = (fs::temp_directory_path() / "quarvel-fuzz-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) fail("mkdtemp", __FILE__, __LINE__);
    path_ = tmpl;
  }
  ~ScratchDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  std::string file(const std::string& name) const { return (fs::path(path_) / name).string(); }
  // Removes the files an earlier input left behind.
  void clear() const {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(path_, ec)) fs::remove_all(entry.path(), ec);
  }

 private:
  std::string path_;
};

// The fields of the fixed table: one of each type.
inline std::vector<expr::FieldInfo> sampleFields() {
  using expr::FieldType;
  return {{"clave", FieldType::Character, 8, 0}, {"descrip", FieldType::Character, 20, 0},
          {"precio", FieldType::Numeric, 10, 2}, {"alta", FieldType::Date, 8, 0},
          {"activo", FieldType::Logical, 1, 0},  {"nota", FieldType::Memo, 10, 0}};
}

struct SampleRow {
  const char* clave;
  const char* descrip;
  double precio;
  int32_t alta;
  bool activo;
  const char* nota;
};

// Texts chosen to reach the awkward cases: accents and other scripts, invalid UTF-8, full
// width, blanks at the ends, empty values, an embedded NUL.
inline const std::vector<SampleRow>& sampleRows() {
  static const std::vector<SampleRow> rows = {
      {"01010101", "Cebolla blanca", 12.5, 20200315, true, "fresca"},
      {"5010", "Ñandú añejo", 7, 0, false, ""},
      {"A", "Über Ω 😀 café", -3.5, 20200229, true, "x"},
      {"ABC DEF", "exactly twenty chars", 0, 19991231, false, "Nota larga"},
      {"a\xff", "x\xc3(y", 0.5, 0, false, "\xf0\x9f"},
      {"", "", 0, 0, false, ""},
      {"50131700", "CEBOLLA", 1e9, 20191231, true, "cebolla"},
      {"  lead", "  dos  blancos", -0.0, 20000101, true, " "},
      {"ñ", "árbol Árbol ARBOL", 3, 20211010, false, "ÁRBOL"},
      {"z", "straße STRASSE", 4, 20220202, true, "ß"},
      {"9", "ǅemal ǆ Ǆ", 5, 20230303, false, "ﬁ"},
      {"10", "İstanbul ı", 6, 20240404, true, "i̇"},
      {"11", "a'b\"c", 7, 20250505, false, "'\""},
      {"12", "tab\there", 8, 20260606, true, "\t"},
      {"13", "100%", 9, 20270707, false, "%"},
      {"14", "CEBOLLA MORADA", 10, 20280808, true, "morada"},
      {"15", "cebolla de rabo", 11, 20290909, false, "rabo"},
      {"16", "Gatos vivos", 12, 20301010, true, "gato"},
      {"17", "Ω", 13, 20311111, false, "ω"},
      {"18", "...", 14, 20321212, true, ".AND."},
      {"19", "z z z", 15, 20330101, false, "z"},
      {"20", "end blank ", 16, 20340202, true, "end "},
      {"21", "😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀", 17, 20350303, false, "😀"},
      {"22", "0123456789", 18, 20360404, true, "0"},
  };
  return rows;
}

// The fixed rows as an in-memory dataset, the way the engine holds them.
inline expr::Dataset sampleDataset() {
  expr::Dataset d;
  for (const auto& f : sampleFields()) {
    expr::Column c;
    c.info = f;
    d.columns.push_back(c);
  }
  for (const SampleRow& r : sampleRows()) {
    std::string descrip = r.descrip;
    if (std::string_view(r.clave) == "13") descrip.push_back('\0');  // a NUL inside a value
    d.columns[0].text.push_back(r.clave);
    d.columns[1].text.push_back(descrip);
    d.columns[2].number.push_back(r.precio);
    d.columns[3].date.push_back(expr::Date{r.alta});
    d.columns[4].logical.push_back(r.activo ? 1 : 0);
    d.columns[5].text.push_back(r.nota);
  }
  d.rows = sampleRows().size();
  return d;
}

// Creates the fixed table at `path` with two tags (so also its index file). Returns false
// when the engine refuses.
inline bool makeSampleTable(const std::string& path) {
  if (engine::Table::create(path, sampleFields())) return false;
  engine::Error e;
  auto t = engine::Table::open(path, {}, &e);
  if (!t || t->begin()) return false;
  for (const SampleRow& r : sampleRows()) {
    if (t->append() || t->write(0, std::string(r.clave)) || t->write(1, std::string(r.descrip)) ||
        t->write(2, r.precio) || t->write(3, expr::Date{r.alta}) || t->write(4, r.activo) ||
        t->write(5, std::string(r.nota))) {
      return false;
    }
  }
  return !t->commit() && !t->createTag("descrip", "Upper(descrip)") &&
         !t->createTag("precio", "precio");
}

// Makes a database file smaller: fewer, smaller pages, so mutations hit structure more often.
inline bool compact(const std::string& path) {
  sqlite3* db = nullptr;
  bool ok =
      sqlite3_open(path.c_str(), &db) == SQLITE_OK &&
      sqlite3_exec(db, "PRAGMA page_size = 512; VACUUM", nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_close(db);
  return ok;
}

}  // namespace quarvel::fuzz
