#include "catalog/catalogs.h"

#include "catalog/error.h"
#include "catalog/replace.h"
#include "catalog/storage.h"
#include "engine/table.h"

namespace quarvel::catalog {

namespace {

using expr::FieldInfo;
using expr::FieldType;

FieldInfo text(const char* name, int width) {
  return {name, FieldType::Character, width, 0};
}
FieldInfo number(const char* name, int width) {
  return {name, FieldType::Numeric, width, 0};
}

// Field order follows the column order of the SAT's published catalogs, so that the CSV
// loaders can fill the tables positionally. Widths leave room over the longest published
// value. Dates are kept as dd/mm/yyyy text, as the loaders store text.
}  // namespace

const CatalogDef& products() {
  static const CatalogDef def{
      "CatProdS.adt",
      "CatProdS",
      "CatProdS.adi",
      "CatProdS",
      {"id", "clave", "descrip"},
      2,
      {text("clave", 8), text("descrip", 160), text("ivatras", 10), text("iepstras", 10),
       text("complemento", 40), text("inivigencia", 10), text("finvigencia", 10),
       text("estimulo", 1), text("similares", 600), number("id", 8)}};
  return def;
}

const CatalogDef& units() {
  static const CatalogDef def{
      "CatUnids.adt",
      "CatUnids",
      "CatUnids.adi",
      "CatUnids",
      {"id", "claveunidad", "nombre"},
      2,
      {text("claveunidad", 3), text("nombre", 110), text("descripcion", 560), text("nota", 230),
       text("inivigencia", 10), text("finvigencia", 10), text("simbolo", 25), number("id", 8)}};
  return def;
}

const CatalogDef& banks() {
  static const CatalogDef def{
      "CatBancos",
      "CatBancos",
      "CatBancos.adi",
      "CatBancos",
      {"cvebanxico", "rfcbanco", "nombanco"},
      3,
      {text("cvebanxico", 3), text("nombrecorto", 40), text("nombanco", 120), text("rfcbanco", 12),
       text("inivigencia", 10), text("finvigencia", 10)}};
  return def;
}

const std::array<const CatalogDef*, 3>& allCatalogs() {
  static const std::array<const CatalogDef*, 3> all{&products(), &units(), &banks()};
  return all;
}

void openCatalog(const CatalogDef& def) {
  QUARVEL_ROUTINE();
  Storage& s = db();
  s.open(def.firstOpenName, true, false, &def.fields);
  if (!s.fileExists(def.indexFile)) {
    // All tags in one write: a start cut short leaves no index file, never part of one.
    s.holdIndexWrites(true);
    for (const char* tag : def.tags) {
      s.setTagScope(s.recno());
      s.createTag("", tag, tag);
    }
    s.holdIndexWrites(false);
    s.close();
    s.open(def.reopenName, true, false, &def.fields);
  }
  s.aliased(def.alias, [&] {
    s.setOrder(def.startOrder);
    s.goTop();
  });
}

void openCatalogs() {
  QUARVEL_ROUTINE();
  // A set that a crashed build had begun to move in is completed first; then no build
  // changes the set while the three are opened, so they come from one build.
  const std::string folder = db().resolve("");
  settleScratchFolders(folder, false);
  FolderLock lock(folder, false);
  for (const CatalogDef* def : allCatalogs()) openCatalog(*def);
}

std::string createTableFile(const CatalogDef& def, const std::string& path) {
  engine::Error e = engine::Table::create(path, def.fields);
  return e ? e.text : std::string();
}

}  // namespace quarvel::catalog
