#pragma once
// Building the three catalog tables, with their index files, from CSV sources in the SAT
// column order. Used by the quarvel-catalogs program.

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/csv.h"
#include "catalog/sources.h"

namespace quarvel::catalog {

struct BuildOptions {
  std::string outDir;
  std::string
      products;  // clave, descripcion, iva, ieps, complemento, desde, hasta, estimulo, similares
  std::string units;   // clave, nombre, descripcion, nota, desde, hasta, simbolo
  std::string banks;   // clave, nombre_corto, razon_social, rfc, desde, hasta
  bool header = true;  // each source starts with a line of column titles
  bool capitalizeBanks = false;
  bool force = false;  // replace tables that exist already
  std::function<void(std::string_view alias, size_t done, size_t total)> progress;

  // Sources read already (from the SAT's workbooks), by catalog: a given source is used
  // instead of the file above. Its records are in the same column order, the first holding
  // the column titles whatever `header` says; `name` says where they came from, `places`
  // where each record and value stands in it (when empty, records and values are counted
  // under `name`).
  struct GivenSource {
    std::string name;
    std::vector<CsvRecord> records;
    SourcePlaces places;
  };
  std::array<std::optional<GivenSource>, 3> given;

  // Called once every source has passed its check, just before the first file is written:
  // a program that has the catalogs open closes them here, so that a faulty source leaves
  // them open and untouched.
  std::function<void()> beforeWrite;
};

struct BuildResult {
  std::string error;                // empty when the tables were built
  std::array<size_t, 3> records{};  // products, units, banks
};

// Reads and checks every source first (a missing, empty or faulty one stops the build before
// any file is written, with a message naming the file, line and column), builds the tables
// and their index files in a scratch folder inside outDir and puts the six files in place
// as one set (see replace.h) only when all three are complete. What crashed builds left in
// outDir is settled first. Problems with the sources or the folder come back in `error`;
// failures of the storage engine go to the error handler, and the scratch folder is removed
// before the program ends.
BuildResult buildCatalogs(const BuildOptions& options);

// "2019-01-07" gives "07/01/2019"; any other text comes back unchanged.
std::string isoDateToDmy(std::string text);

}  // namespace quarvel::catalog
