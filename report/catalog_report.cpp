#include "report/catalog_report.h"

#include <QApplication>
#include <QDate>
#include <QTime>
#include <QWidget>

#include "catalog/catalogs.h"
#include "catalog/storage.h"
#include "grid/dbfbrowse.h"

namespace quarvel::report {

namespace {

using catalog::db;

int alignment(catalog::ReportAlign a) {
  return a == catalog::ReportAlign::Center ? taCENTER : taLEFT;
}

}  // namespace

QString CatalogAlias(int page) {
  const catalog::CatalogDef* def = catalog::catalogOfPage(page);
  return def ? QString::fromLatin1(def->alias) : QString();
}

int TitleFilterColumn(int page) {
  const catalog::CatalogDef* def = catalog::catalogOfPage(page);
  return def ? def->report.filterColumn : 0;
}

std::unique_ptr<TReport> CatalogReport(int page, const QString& filterText) {
  const catalog::CatalogDef* def = catalog::catalogOfPage(page);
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
  report->oHeader = TRptLine::Create({def->report.header, ""}, taCENTER, 'h');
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
  report->cJobName = QString::fromUtf8(def->report.jobName);
  report->Create();

  for (const catalog::ReportColumn& c : def->report.columns) {
    TRptColumn* col = report->AddColumn();
    col->aTitle = {c.title};
    if (c.field) {
      const std::string field = c.field;
      col->aData = {
          [alias, field] { return db().aliased(alias, [&] { return db().read(field); }); }};
    } else {
      col->aData = {[alias] { return db().aliased(alias, [] { return db().keyPosition(); }); }};
    }
    col->nAlignment = alignment(c.alignment);
    col->nTitleAlignment = col->nAlignment;
    col->Create();
  }
  return report;
}

bool RunOnCatalog(int page, const std::function<void()>& produce, catalog::CallSite at) {
  QUARVEL_ROUTINE_CALLED(at);
  const catalog::CatalogDef* def = catalog::catalogOfPage(page);
  if (!def) return false;
  {
    // Typed filters are installed before the walk; meanwhile the grids keep showing their rows
    // and nothing refilters the table; at its end the table is back on its record.
    grid::CatalogWalk walk(def->alias);
    catalog::Storage& s = db();
    s.aliased(def->alias, [&] { s.goTop(); });
    s.select(def->alias);
    produce();
  }
  // Any other window painting the table's current record has painted it at the end of the
  // table meanwhile: it paints the record put back. Each widget is updated itself, since a
  // window's update leaves out its opaque children.
  for (QWidget* w : QApplication::allWidgets()) w->update();
  return true;
}

void PrintCatalog(int page, QWidget* owner, const QString& filterText, catalog::CallSite at) {
  QUARVEL_ROUTINE_CALLED(at);
  RunOnCatalog(page, [&] {
    std::unique_ptr<TReport> report = CatalogReport(page, filterText);
    report->oParent = owner;
    report->Run();
  });
}

}  // namespace quarvel::report
