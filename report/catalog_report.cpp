#include "report/catalog_report.h"

#include <QApplication>
#include <QDate>
#include <QTime>
#include <QWidget>

#include "catalog/storage.h"

namespace quarvel::report {

namespace {

using catalog::db;

struct ColumnDef {
  const char* title;
  const char* field;  // nullptr: the key position
  int alignment;
};

struct PageDef {
  const char* alias;
  int filterColumn;
  const char* header;
  const char* jobName;
  std::vector<ColumnDef> columns;
};

const PageDef* pageDef(int page) {
  static const PageDef defs[] = {
      {"CatProdS",
       2,
       "Reporte del catálogo de productos y servicios para CFDI 3.3",
       "Quarvel informe de resultados Productos y Servicios",
       {{"Coincidencia", nullptr, taCENTER},
        {"Clave", "clave", taCENTER},
        {"Descripción", "descrip", taLEFT}}},
      {"CatUnids",
       2,
       "Reporte del catálogo de unidades de media para CFDI 3.3",
       "Quarvel informe de resultados Unidades de Medida",
       {{"Coincidencia", nullptr, taCENTER},
        {"Clave", "claveunidad", taCENTER},
        {"Descripción", "nombre", taLEFT}}},
      {"CatBancos",
       3,
       "Reporte del catálogo de bancos",
       "Quarvel informe de resultados catálogo bancos",
       {{"Coincidencia", nullptr, taCENTER},
        {"Clave Banxico", "cvebanxico", taCENTER},
        {"RFC Banco", "rfcbanco", taLEFT},
        {"Nombre", "nombanco", taLEFT}}},
  };
  return page >= 1 && page <= 3 ? &defs[page - 1] : nullptr;
}

}  // namespace

QString CatalogAlias(int page) {
  const PageDef* def = pageDef(page);
  return def ? QString::fromLatin1(def->alias) : QString();
}

int TitleFilterColumn(int page) {
  const PageDef* def = pageDef(page);
  return def ? def->filterColumn : 0;
}

std::unique_ptr<TReport> CatalogReport(int page, const QString& filterText) {
  const PageDef* def = pageDef(page);
  if (!def) return nullptr;
  const std::string alias = def->alias;
  auto report = TReport::New();
  TReport* r = report.get();

  report->oTitle = TRptLine::Create(
      {QStringLiteral("Filtrado por la palabra: \"") + filterText + u'"',
       [alias] {
         const uint32_t count = db().aliased(alias, [] { return db().keyCount(); });
         return QStringLiteral("Se encontraron: %1 coincidencias").arg(count);
       }},
      taLEFT, 't');
  report->oHeader = TRptLine::Create({def->header, ""}, taCENTER, 'h');
  report->oFooter =
      TRptLine::Create({[r] {
                         return QStringLiteral("Emitido a las ") +
                                QTime::currentTime().toString(QStringLiteral("hh:mm:ss")) +
                                QStringLiteral(" del día: ") +
                                QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy")) +
                                QStringLiteral(" Pág: ") + QString::number(r->nPage);
                       }},
                       taRIGHT, 'f');
  report->lPreview = true;
  report->cJobName = QString::fromUtf8(def->jobName);
  report->Create();

  for (const ColumnDef& c : def->columns) {
    TRptColumn* col = report->AddColumn();
    col->aTitle = {c.title};
    if (c.field) {
      const std::string field = c.field;
      col->aData = {
          [alias, field] { return db().aliased(alias, [&] { return db().read(field); }); }};
    } else {
      col->aData = {[alias] { return db().aliased(alias, [] { return db().keyPosition(); }); }};
    }
    col->nAlignment = c.alignment;
    col->nTitleAlignment = c.alignment;
    col->Create();
  }
  return report;
}

bool RunOnCatalog(int page, const std::function<void()>& produce) {
  const PageDef* def = pageDef(page);
  if (!def) return false;
  catalog::Storage& s = db();
  const uint32_t recno = s.aliased(def->alias, [&] { return s.recno(); });
  s.aliased(def->alias, [&] { s.goTop(); });
  s.select(def->alias);
  produce();
  s.aliased(def->alias, [&] { s.goTo(recno); });
  // Grids paint the table's current record, and the windows repainted while the records were
  // walked (at the end of the table): they must paint the record put back. Each widget is
  // updated itself, since a window's update leaves out its opaque children, the grids.
  for (QWidget* w : QApplication::allWidgets()) w->update();
  return true;
}

void PrintCatalog(int page, QWidget* owner, const QString& filterText) {
  RunOnCatalog(page, [&] {
    std::unique_ptr<TReport> report = CatalogReport(page, filterText);
    report->oParent = owner;
    report->Run();
  });
}

}  // namespace quarvel::report
