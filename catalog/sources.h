#pragma once
// The builder's check of a catalog source as a whole, before anything is written: column
// titles, the number of columns, the form of the keys, the widths of the values, the
// encoding and the quoting. A source that fails is refused with a message that names the
// file, the line and the column, so that the user can fix it.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/catalogs.h"
#include "catalog/csv.h"

namespace quarvel::catalog {

struct SourceFormat {
  const char* what;                  // "products", in messages
  std::vector<const char*> columns;  // titles of the header line, in table field order
  bool (*keyForm)(std::string_view key);
  const char* keyRule;  // the key form in words
};

// The sources of CatProdS, CatUnids and CatBancos, in the builder's order.
const SourceFormat& sourceFormat(size_t catalog);

struct CheckedSource {
  std::vector<CsvRecord> records;  // without the header line
  std::string error;               // empty when every record may be loaded as it is
};

// Where the records of a source stand, in the words its reader uses: "products file a.csv:
// line 3, column 2" for a CSV file, "cat.xls, sheet c_ClaveUnidad, row 7, column C (Nombre)"
// for a workbook. Records are counted from 0 as they were read, titles included; a value
// number may be one past the record's last value (where a missing value would stand).
struct SourcePlaces {
  std::function<std::string(size_t record)> record;
  std::function<std::string(size_t record, size_t value)> value;
};

// Checks the bytes of `path`, the source of `def` in the form `format`. With `header`, the
// first line must hold the column titles.
CheckedSource checkSource(const SourceFormat& format, const CatalogDef& def,
                          const std::string& path, std::string_view bytes, bool header);

// The same check over records read already, each fault placed by `places`. With `header`,
// the first record holds the column titles. The records are moved into the result.
CheckedSource checkRecords(const SourceFormat& format, const CatalogDef& def,
                           std::vector<CsvRecord> records, const SourcePlaces& places, bool header);

}  // namespace quarvel::catalog
