#pragma once
// The complete SAT catalogs for the full-size tests: the CSV files beside the project (their
// folder is QUARVEL_SAT_DIR, set by the build), read by a reader of the tests' own, and the
// tables the catalog builder makes of them.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "catalog/builder.h"
#include "tests/support/temp_dir.h"

namespace quarvel::test {

using CsvRow = std::vector<std::string>;

// A file of the SAT folder.
inline std::string satFile(const std::string& name) {
  return (std::filesystem::path(QUARVEL_SAT_DIR) / name).string();
}

// Whether the three CSV files are there; the full-size tests are skipped without them.
inline bool satCatalogsPresent() {
  for (const char* name : {"prodserv.csv", "unidades.csv", "bancos.csv"})
    if (!std::filesystem::exists(satFile(name))) return false;
  return true;
}

inline constexpr char kNoSatCatalogs[] =
    "The SAT catalogs are not in " QUARVEL_SAT_DIR "; full-size test skipped";

// Every record of a CSV file as its cells, the header line included. A plain RFC 4180 reader,
// independent of the importer: the files are well-formed UTF-8 with CR LF line ends.
inline std::vector<CsvRow> readCsv(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  const std::string text = s.str();
  std::vector<CsvRow> rows;
  CsvRow row;
  std::string cell;
  bool inQuotes = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inQuotes) {
      if (c != '"') {
        cell += c;
      } else if (i + 1 < text.size() && text[i + 1] == '"') {
        cell += '"';
        ++i;
      } else {
        inQuotes = false;
      }
    } else if (c == '"') {
      inQuotes = true;
    } else if (c == ',') {
      row.push_back(cell);
      cell.clear();
    } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      row.push_back(cell);
      cell.clear();
      rows.push_back(row);
      row.clear();
      ++i;
    } else {
      cell += c;
    }
  }
  if (!cell.empty() || !row.empty()) {
    row.push_back(cell);
    rows.push_back(row);
  }
  return rows;
}

// The three catalogs' tables built by the catalog builder from the SAT files, in a temporary
// folder removed with the object. Errors of the build go to the error handler in place.
class FullCatalogs {
 public:
  FullCatalogs() : folder_(dir_.file("catalogs")) {
    catalog::BuildOptions options;
    options.outDir = folder_;
    options.products = satFile("prodserv.csv");
    options.units = satFile("unidades.csv");
    options.banks = satFile("bancos.csv");
    result_ = catalog::buildCatalogs(options);
  }
  FullCatalogs(const FullCatalogs&) = delete;
  FullCatalogs& operator=(const FullCatalogs&) = delete;

  // Empty when the tables were built, else why not.
  const std::string& error() const { return result_.error; }
  const catalog::BuildResult& result() const { return result_; }
  // The folder holding the tables and their index files.
  const std::string& folder() const { return folder_; }

 private:
  TempDir dir_;
  std::string folder_;
  catalog::BuildResult result_;
};

}  // namespace quarvel::test
