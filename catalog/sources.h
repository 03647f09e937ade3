#pragma once
// The builder's check of a catalog source as a whole, before anything is written: column
// titles, the number of columns, the form of the keys, the widths of the values, the
// encoding and the quoting. A source that fails is refused with a message that names the
// file, the line and the column, so that the user can fix it.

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

// Checks the bytes of `path`, the source of `def` in the form `format`. With `header`, the
// first line must hold the column titles.
CheckedSource checkSource(const SourceFormat& format, const CatalogDef& def,
                          const std::string& path, std::string_view bytes, bool header);

}  // namespace quarvel::catalog
