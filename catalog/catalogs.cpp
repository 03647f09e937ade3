/*
 * Describes the three catalogs (products, units, banks) as fixed definitions and opens them
 * through the storage engine. Each definition is a function-local static, so every caller shares
 * the same object, and allCatalogs lists them in a fixed order that other code indexes by
 * position. openCatalogs settles leftover scratch folders, then opens each catalog under a folder
 * lock. openCatalog builds a missing index file from the definition's tags and leaves the table on
 * its start order at the top. searchFields, catalogOfPage and prepareSearches look catalogs up by
 * alias or page, or act only on those already open.
 */
#include "catalog/catalogs.h"

#include "catalog/error.h"
#include "catalog/replace.h"
#include "catalog/storage.h"
#include "engine/table.h"

namespace quarvel::catalog {

namespace {

using expr::FieldInfo;
using expr::FieldType;

// Gives a Character field of the given width, so every field list below reads as name and width.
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

// Built on the first call only; later calls return the same definition, so its addresses can be
// compared and kept.
const CatalogDef& products() {
  static const CatalogDef def{
      .firstOpenName = "CatProdS.adt",
      .reopenName = "CatProdS",
      .indexFile = "CatProdS.adi",
      .alias = "CatProdS",
      .tags = {"id", "clave", "descrip"},
      .startOrder = 2,
      .fields = {text("clave", 8), text("descrip", 160), text("ivatras", 10), text("iepstras", 10),
                 text("complemento", 40), text("inivigencia", 10), text("finvigencia", 10),
                 text("estimulo", 1), text("similares", 600), number("id", 8)},
      .page = 1,
      .caption = "Productos y Servicios",
      .columns = {{"Clave Producto Servicio", "clave", 161, "99999999", "'%' $ clave", 2},
                  {"Descripción", "descrip", 422, "", "'%' $ Upper(descrip)", 3},
                  {"Traslado IVA", "ivatras", 99, "", "", 0},
                  {"Traslado IEPS", "iepstras", 108, "", "", 0},
                  {"Complemento", "complemento", 104, "", "", 0},
                  {"Inicio de Vigencia", "inivigencia", 126, "", "", 0},
                  {"Fin Vigencia", "finvigencia", 94, "", "", 0},
                  {"Palabras similares", "similares", 295, "", "'%' $ similares", 0}},
      .titleClickShowsRecordOnTop = false,
      .copyFields = {"clave"},
      .searchFields = {{"clave", SearchRole::Key},
                       {"descrip", SearchRole::Name},
                       {"similares", SearchRole::Other},
                       {"finvigencia", SearchRole::ValidUntil}},
      .report = {2,
                 "Reporte del catálogo de productos y servicios para CFDI 3.3",
                 "Quarvel informe de resultados Productos y Servicios",
                 {{"Coincidencia", nullptr, ReportAlign::Center},
                  {"Clave", "clave", ReportAlign::Center},
                  {"Descripción", "descrip", ReportAlign::Left}}}};
  return def;
}

const CatalogDef& units() {
  static const CatalogDef def{
      .firstOpenName = "CatUnids.adt",
      .reopenName = "CatUnids",
      .indexFile = "CatUnids.adi",
      .alias = "CatUnids",
      .tags = {"id", "claveunidad", "nombre"},
      .startOrder = 2,
      .fields = {text("claveunidad", 3), text("nombre", 110), text("descripcion", 560),
                 text("nota", 230), text("inivigencia", 10), text("finvigencia", 10),
                 text("simbolo", 25), number("id", 8)},
      .page = 2,
      .caption = "Unidades de medida",
      .columns = {{"Clave Unidad", "claveunidad", 97, "", "'%' $ Upper(claveunidad)", 2},
                  {"Nombre Unidad", "nombre", 587, "", "'%' $ nombre", 3},
                  {"Descripción", "descripcion", 392, "", "'%' $ descripcion", 0},
                  {"Simbolo", "simbolo", 173, "", "", 0}},
      .titleClickShowsRecordOnTop = true,
      .copyFields = {"claveunidad"},
      .searchFields = {{"claveunidad", SearchRole::Key},
                       {"nombre", SearchRole::Name},
                       {"simbolo", SearchRole::Other},
                       {"finvigencia", SearchRole::ValidUntil}},
      .report = {2,
                 "Reporte del catálogo de unidades de media para CFDI 3.3",
                 "Quarvel informe de resultados Unidades de Medida",
                 {{"Coincidencia", nullptr, ReportAlign::Center},
                  {"Clave", "claveunidad", ReportAlign::Center},
                  {"Descripción", "nombre", ReportAlign::Left}}}};
  return def;
}

const CatalogDef& banks() {
  static const CatalogDef def{
      .firstOpenName = "CatBancos",
      .reopenName = "CatBancos",
      .indexFile = "CatBancos.adi",
      .alias = "CatBancos",
      .tags = {"cvebanxico", "rfcbanco", "nombanco"},
      .startOrder = 3,
      .fields = {text("cvebanxico", 3), text("nombrecorto", 40), text("nombanco", 120),
                 text("rfcbanco", 12), text("inivigencia", 10), text("finvigencia", 10)},
      .page = 3,
      .caption = "Bancos",
      .columns = {{"Clave Banxico", "cvebanxico", 106, "", "'%' $ cvebanxico", 1},
                  {"RFC Banco", "rfcbanco", 120, "", "'%' $ rfcbanco", 2},
                  {"Nombre Banco", "nombanco", 1115, "", "'%' $ nombanco", 3}},
      .titleClickShowsRecordOnTop = false,
      .copyFields = {"cvebanxico", "rfcbanco"},
      .searchFields = {{"cvebanxico", SearchRole::Key},
                       {"nombrecorto", SearchRole::Name},
                       {"nombanco", SearchRole::Name},
                       {"rfcbanco", SearchRole::Other},
                       {"finvigencia", SearchRole::ValidUntil}},
      .report = {3,
                 "Reporte del catálogo de bancos",
                 "Quarvel informe de resultados catálogo bancos",
                 {{"Coincidencia", nullptr, ReportAlign::Center},
                  {"Clave Banxico", "cvebanxico", ReportAlign::Center},
                  {"RFC Banco", "rfcbanco", ReportAlign::Left},
                  {"Nombre", "nombanco", ReportAlign::Left}}}};
  return def;
}

const std::array<const CatalogDef*, 3>& allCatalogs() {
  // The order products, units, banks is relied on: buildCatalogs pairs index i with
  // options.products, units and banks and with given[i], so reordering here would load one
  // catalog's source into another's table.
  static const std::array<const CatalogDef*, 3> all{&products(), &units(), &banks()};
  return all;
}

std::vector<SearchField> searchFields(std::string_view alias, const expr::Dataset& data) {
  for (const CatalogDef* def : allCatalogs()) {
    // The alias match ignores case, so "catprods" still finds the products catalog and its chosen
    // search fields.
    if (expr::equalsNoCase(alias, def->alias)) return def->searchFields;
  }
  // Any other table searches all its Character and Memo columns as names; a dataset with
  // Character, Numeric and Memo columns yields two fields, and one with none yields an empty list.
  std::vector<SearchField> all;
  for (const expr::Column& c : data.columns) {
    if (c.info.type == expr::FieldType::Character || c.info.type == expr::FieldType::Memo)
      all.push_back({c.info.name.c_str(), SearchRole::Name});
  }
  return all;
}

// Pages 1, 2 and 3 map to products, units and banks; any other page gives nullptr.
const CatalogDef* catalogOfPage(int page) {
  for (const CatalogDef* def : allCatalogs())
    if (def->page == page) return def;
  return nullptr;
}

void openCatalog(const CatalogDef& def, CallSite at) {
  QUARVEL_ROUTINE_CALLED(at);
  Storage& s = db();
  s.open(def.firstOpenName, true, false, &def.fields);
  // The index file is built only when it is absent; an existing one is used as it stands, whatever
  // tags it holds.
  if (!s.fileExists(def.indexFile)) {
    // All tags in one write: a start cut short leaves no index file, never part of one.
    s.holdIndexWrites(true);
    for (const char* tag : def.tags) {
      s.setTagScope(s.recno());
      s.createTag("", tag, tag);
    }
    s.holdIndexWrites(false);
    // After the tags are written the table is closed and opened again by reopenName, now with the
    // index file in place.
    s.close();
    s.open(def.reopenName, true, false, &def.fields);
  }
  // The order and record position are set under the catalog's alias, so they apply to this table
  // and not to whichever one was selected before.
  s.aliased(def.alias, [&] {
    s.setOrder(def.startOrder);
    s.goTop();
  });
}

void prepareSearches() {
  Storage& s = db();
  // Only catalogs that are open (a nonzero slot) get their searches prepared; the others are
  // skipped without error.
  for (const CatalogDef* def : allCatalogs())
    if (s.slotOf(def->alias) != 0) s.aliased(def->alias, [&] { s.prepareSearch(); });
}

void openCatalogs(CallSite at) {
  QUARVEL_ROUTINE_CALLED(at);
  // A set that a crashed build had begun to move in is completed first; then no build
  // changes the set while the three are opened, so they come from one build.
  const std::string folder = db().resolve("");
  settleScratchFolders(folder, false);
  // The lock lives until this function returns, covering all three opens, so no build can replace
  // the set between them.
  FolderLock lock(folder, false);
  for (const CatalogDef* def : allCatalogs()) openCatalog(*def);
}

std::string createTableFile(const CatalogDef& def, const std::string& path) {
  // An empty string means the table file was created; otherwise the engine's error text is passed
  // on for the caller's message.
  engine::Error e = engine::Table::create(path, def.fields);
  return e ? e.text : std::string();
}

}  // namespace quarvel::catalog
