#pragma once
// The three catalog tables: files, aliases, fields, index tags and start-up orders, and the
// opening sequence that builds a missing index file.

#include <array>
#include <string>
#include <vector>

#include "catalog/search.h"
#include "expr/value.h"

namespace quarvel::catalog {

struct CatalogDef {
  const char* firstOpenName;  // name given to the first open
  const char* reopenName;     // name given when reopened after building the index
  const char* indexFile;
  const char* alias;
  std::array<const char*, 3> tags;  // order 1, 2, 3: tag name = key expression = field
  int startOrder;
  std::vector<expr::FieldInfo> fields;  // table structure, in field order
};

const CatalogDef& products();  // CatProdS
const CatalogDef& units();     // CatUnids
const CatalogDef& banks();     // CatBancos
const std::array<const CatalogDef*, 3>& allCatalogs();

// The fields the search box looks in, per catalog (by alias, any letter case): the key, the
// names, then the rest, and the end of validity that ranks. Another table: every text field
// as a name (the names point into `data`).
std::vector<SearchField> searchFields(std::string_view alias, const expr::Dataset& data);

// Opens one catalog in a new slot, builds its index file when missing, sets its start-up
// order and goes to its first record. Failures go to the error handler.
void openCatalog(const CatalogDef& def);
// Opens the three catalogs in order (products, units, banks); banks is current afterwards.
void openCatalogs();

// Creates an empty table file with the catalog's structure at `path` (for the builder).
// Returns an empty text on success, else the reason.
std::string createTableFile(const CatalogDef& def, const std::string& path);

}  // namespace quarvel::catalog
