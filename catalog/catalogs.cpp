#include "catalog/catalogs.h"

#include <algorithm>
#include <cctype>

#include "catalog/error.h"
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

std::vector<SearchField> searchFields(std::string_view alias, const expr::Dataset& data) {
  using R = SearchRole;
  static const std::vector<SearchField> productFields = {{"clave", R::Key},
                                                         {"descrip", R::Name},
                                                         {"similares", R::Other},
                                                         {"finvigencia", R::ValidUntil}};
  static const std::vector<SearchField> unitFields = {{"claveunidad", R::Key},
                                                      {"nombre", R::Name},
                                                      {"simbolo", R::Other},
                                                      {"finvigencia", R::ValidUntil}};
  static const std::vector<SearchField> bankFields = {{"cvebanxico", R::Key},
                                                      {"nombrecorto", R::Name},
                                                      {"nombanco", R::Name},
                                                      {"rfcbanco", R::Other},
                                                      {"finvigencia", R::ValidUntil}};
  const std::pair<const CatalogDef*, const std::vector<SearchField>*> known[] = {
      {&products(), &productFields}, {&units(), &unitFields}, {&banks(), &bankFields}};
  auto same = [](std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
             return std::tolower(static_cast<unsigned char>(x)) ==
                    std::tolower(static_cast<unsigned char>(y));
           });
  };
  for (const auto& [def, list] : known) {
    if (same(alias, def->alias)) return *list;
  }
  std::vector<SearchField> all;
  for (const expr::Column& c : data.columns) {
    if (c.info.type == expr::FieldType::Character || c.info.type == expr::FieldType::Memo)
      all.push_back({c.info.name.c_str(), R::Name});
  }
  return all;
}

void openCatalog(const CatalogDef& def) {
  QUARVEL_ROUTINE();
  Storage& s = db();
  s.open(def.firstOpenName);
  if (!s.fileExists(def.indexFile)) {
    for (const char* tag : def.tags) {
      s.setTagScope(s.recno());
      s.createTag("", tag, tag);
    }
    s.close();
    s.open(def.reopenName);
  }
  s.aliased(def.alias, [&] {
    s.setOrder(def.startOrder);
    s.goTop();
    s.prepareSearch();
  });
}

void openCatalogs() {
  QUARVEL_ROUTINE();
  for (const CatalogDef* def : allCatalogs()) openCatalog(*def);
}

std::string createTableFile(const CatalogDef& def, const std::string& path) {
  engine::Error e = engine::Table::create(path, def.fields);
  return e ? e.text : std::string();
}

}  // namespace quarvel::catalog
