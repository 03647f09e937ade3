#pragma once
// The three catalogs, each described once: table file, alias, fields, index tags and start-up
// order, the page that shows it, its grid columns, the fields its copy commands take and its
// report; and the opening sequence that builds a missing index file.

#include <array>
#include <string>
#include <vector>

#include "catalog/error.h"
#include "catalog/search.h"
#include "expr/value.h"

namespace quarvel::catalog {

// One column of a catalog's grid. Texts are UTF-8.
struct GridColumn {
  const char* title;
  const char* field;
  int width;                   // pixels at 100 % scale
  const char* picture;         // "" for none
  const char* filterTemplate;  // "" for the default of the field's type
  int titleOrder;              // the order a click on the title selects; 0 for none
};

enum class ReportAlign { Left, Center };

// One column of a catalog's printed and exported report.
struct ReportColumn {
  const char* title;
  const char* field;  // nullptr: the record's key position
  ReportAlign alignment;
};

struct ReportDef {
  int filterColumn;     // the grid column (1-based) whose filter text the title line names
  const char* header;   // the header line
  const char* jobName;  // the print job's name
  std::vector<ReportColumn> columns;
};

struct CatalogDef {
  const char* firstOpenName;  // name given to the first open
  const char* reopenName;     // name given when reopened after building the index
  const char* indexFile;
  const char* alias;
  std::array<const char*, 3> tags;  // order 1, 2, 3: tag name = key expression = field
  int startOrder;
  std::vector<expr::FieldInfo> fields;  // table structure, in field order
  int page;                             // 1-based tab page that shows the catalog
  const char* caption;                  // that page's tab text
  std::vector<GridColumn> columns;      // grid columns, in order
  // After a title click the grid shows the current record on its top row; otherwise the
  // record keeps its screen row as far as it can.
  bool titleClickShowsRecordOnTop;
  std::vector<const char*> copyFields;  // fields the context menu's copy commands take
  // The fields the search box looks in: the key, the names, then the rest, and the end of
  // validity that ranks.
  std::vector<SearchField> searchFields;
  ReportDef report;
};

const CatalogDef& products();  // CatProdS
const CatalogDef& units();     // CatUnids
const CatalogDef& banks();     // CatBancos
const std::array<const CatalogDef*, 3>& allCatalogs();
// The catalog that the 1-based tab page shows; nullptr for any other page.
const CatalogDef* catalogOfPage(int page);

// The fields the search box looks in, per catalog (by alias, any letter case): the key, the
// names, then the rest, and the end of validity that ranks. Another table: every text field
// as a name (the names point into `data`).
std::vector<SearchField> searchFields(std::string_view alias, const expr::Dataset& data);

// Opens one catalog in a new slot, builds its index file when missing, sets its start-up
// order and goes to its first record. Failures go to the error handler.
void openCatalog(const CatalogDef& def, CallSite at = {});
// Opens the three catalogs in order (products, units, banks); banks is current afterwards.
void openCatalogs(CallSite at = {});
// Builds the search index of each open catalog, so that the first search answers at once.
// Not part of opening: the program calls it once its window is on screen.
void prepareSearches();

// Creates an empty table file with the catalog's structure at `path` (for the builder).
// Returns an empty text on success, else the reason.
std::string createTableFile(const CatalogDef& def, const std::string& path);

}  // namespace quarvel::catalog
