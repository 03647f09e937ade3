#pragma once
// Loading catalog tables from comma-separated sources, and the normalised capitalisation of
// bank names.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/csv.h"
#include "expr/value.h"

namespace quarvel::catalog {

struct LoadOptions {
  bool skipHeader = false;  // the first record holds column titles
  // Rewrites a value before it is written into `field`.
  std::function<std::string(const expr::FieldInfo& field, std::string value)> transform;
  // Called now and then while loading, and once at the end with done == total.
  std::function<void(size_t done, size_t total)> progress;
};

struct LoadResult {
  bool read = false;    // the source could be read
  size_t appended = 0;  // records added to the table
};

// Appends one record per source record to the open table `alias` and writes the i-th value
// into the i-th field; values beyond the last field are dropped, fields beyond the last
// value stay blank. A record whose append failed gets none of its values. The whole load is
// one transaction.
LoadResult loadRecords(const std::vector<CsvRecord>& records, std::string_view alias,
                       const LoadOptions& options = {});
// Reads `path` (see csv.h) and loads it with loadRecords. A source that cannot be read
// loads nothing.
LoadResult loadCsv(const std::string& path, std::string_view alias,
                   const LoadOptions& options = {});

// Writes each record's number into the numeric field `field` of the open table `alias`, when
// the table has that field (record-number order, filter ignored), in one transaction.
void numberRecords(std::string_view alias, std::string_view field);

// Products from "catprodserv.csv" into CatProdS, then the "Finished" box.
void TOKENIZED();
// Units from "unidades.csv" into CatUnids, then the "Finished" box.
void TOKENIZED2();
// Rewrites every visible bank name of CatBancos with PROPERCASE, in the active order.
void CAPITALIZE();
// The normalised capitalisation of a name: "BANCO DEL BAJIO" gives "Banco del Bajio".
std::string PROPERCASE(std::string_view text);

}  // namespace quarvel::catalog
