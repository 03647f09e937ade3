#include "forms/main/update.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QProgressDialog>
#include <QStandardPaths>
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "catalog/builder.h"
#include "catalog/catalogs.h"
#include "catalog/storage.h"
#include "catalog/workbook.h"
#include "forms/main/form1.h"
#include "kit/msgbox.h"

namespace quarvel::forms {

namespace {

using catalog::db;

WorkbookChooser& chooser() {
  static WorkbookChooser hook;
  return hook;
}

QStringList chooseWithDialog(QWidget* parent) {
  QFileDialog dialog(parent, QStringLiteral("Actualizar catálogos: libros del SAT"));
  dialog.setFileMode(QFileDialog::ExistingFiles);
  dialog.setNameFilters({QStringLiteral("Libros de Excel 97-2003 (*.xls)"),
                         QStringLiteral("Todos los archivos (*)")});
  dialog.setDirectory(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation));
  dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Actualizar"));
  if (dialog.exec() != QDialog::Accepted) return {};
  return dialog.selectedFiles();
}

std::string local(const QString& path) {
  return QDir::toNativeSeparators(path).toStdString();
}

QString fromUtf8(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Which workbook is which, told by their sheets: the payroll workbook has c_Banco and no
// products. A file that is no workbook is taken as the CFDI workbook, whose reading then
// says what is wrong with it. "" when the choice is complete, else what is wrong with it.
QString sortWorkbooks(const QStringList& files, catalog::WorkbookSources& sources) {
  const QString wrong = QStringLiteral(
      "Elija el libro de catálogos del CFDI (catCFDI…xls) y, para actualizar también los "
      "bancos, el libro de catálogos de nómina (catNomina.xls); uno de cada uno.");
  if (files.size() > 2) return wrong;
  for (const QString& file : files) {
    const std::string path = local(file);
    const std::vector<std::string> sheets = catalog::workbookSheetNames(path);
    auto has = [&](const char* name) {
      return std::find(sheets.begin(), sheets.end(), name) != sheets.end();
    };
    std::string& slot = has("c_Banco") && !has("c_ClaveProdServ") ? sources.nomina : sources.cfdi;
    if (!slot.empty()) return wrong;
    slot = path;
  }
  if (sources.cfdi.empty())
    return QStringLiteral(
               "Falta el libro de catálogos del CFDI (catCFDI…xls, con las hojas "
               "c_ClaveProdServ y c_ClaveUnidad); ") +
           QStringLiteral("el libro de nómina sólo trae los bancos.");
  return {};
}

// The grids and detail strips let go of the catalogs, which are closed: the builder opens
// its new tables under the same names. Filters and searches end with them.
void closeCatalogs(TForm1& form) {
  for (int page = 1; page <= 3; ++page) {
    form.PageGrid(page)->ClearFilters();
    form.PageGrid(page)->SetDbf({});
    form.PageDetailStrip(page)->SetDbf({});
  }
  for (const catalog::CatalogDef* def : catalog::allCatalogs()) {
    if (db().slotOf(def->alias)) db().aliased(def->alias, [] { db().close(); });
  }
}

// Opens the catalogs now in the folder, as the window's start does, and shows them.
void reopenCatalogs(TForm1& form) {
  for (int page = 1; page <= 3; ++page) {
    const catalog::CatalogDef& def = *catalog::catalogOfPage(page);
    catalog::openCatalog(def);
    form.PageGrid(page)->SetDbf(def.alias);
    form.PageDetailStrip(page)->SetDbf(def.alias);
  }
  // The page showing gets its counters as when it is selected.
  const int page = form.oFolder1->nIndex();
  form.Folder1Change(form.oFolder1, page, page);
  // The new catalogs answer their first search at once, as after a start.
  catalog::prepareSearches();
}

QString summary(const catalog::BuildResult& built, const catalog::WorkbookRead& read) {
  QString text = QStringLiteral(
                     "Catálogos actualizados: %1 productos y servicios, %2 unidades de "
                     "medida y %3 bancos.")
                     .arg(built.records[0])
                     .arg(built.records[1])
                     .arg(built.records[2]);
  if (!read.edition.empty()) text += QStringLiteral("\n") + fromUtf8(read.edition) + '.';
  if (!read.note.empty()) text += QStringLiteral("\n\nNota: ") + fromUtf8(read.note);
  return text;
}

QString failure(const std::string& message) {
  return QStringLiteral("No se actualizaron los catálogos; siguen los de antes.\n\n") +
         fromUtf8(message);
}

}  // namespace

WorkbookChooser SetWorkbookChooser(WorkbookChooser hook) {
  return std::exchange(chooser(), std::move(hook));
}

void UpdateCatalogs(TForm1& form) {
  const QStringList files = chooser() ? chooser()(&form) : chooseWithDialog(&form);
  if (files.isEmpty()) return;
  catalog::WorkbookSources sources;
  if (const QString wrong = sortWorkbooks(files, sources); !wrong.isEmpty()) {
    kit::MsgStop(wrong, QStringLiteral("Actualizar catálogos"));
    return;
  }

  QProgressDialog progress(&form);
  progress.setWindowTitle(QStringLiteral("Actualizar catálogos"));
  progress.setWindowModality(Qt::WindowModal);
  progress.setCancelButton(nullptr);
  progress.setMinimumDuration(0);
  progress.setAutoClose(false);
  progress.setAutoReset(false);
  // Reading a workbook tells nothing on the way: a busy bar until the tables are written.
  progress.setRange(0, 0);
  progress.setLabelText(QStringLiteral("Leyendo los libros…"));
  progress.show();
  QCoreApplication::processEvents();

  catalog::BuildOptions options;
  options.outDir = db().resolve("");
  options.force = true;
  const catalog::WorkbookRead read = catalog::readWorkbooks(sources, options);
  if (!read.error.empty()) {
    progress.close();
    kit::MsgStop(failure(read.error), QStringLiteral("Actualizar catálogos"));
    return;
  }
  int shownPercent = -1;
  std::string shownAlias;
  options.progress = [&](std::string_view alias, size_t done, size_t total) {
    const int percent = total ? static_cast<int>(done * 100 / total) : 100;
    if (alias == shownAlias && percent == shownPercent) return;
    if (alias != shownAlias) {
      shownAlias = alias;
      for (const catalog::CatalogDef* def : catalog::allCatalogs())
        if (alias == def->alias)
          progress.setLabelText(QStringLiteral("Escribiendo ") + QString::fromUtf8(def->caption) +
                                QStringLiteral("…"));
      progress.setRange(0, 100);
    }
    shownPercent = percent;
    progress.setValue(percent);  // a window-modal dialog repaints here
  };
  bool closed = false;
  options.beforeWrite = [&] {
    closeCatalogs(form);
    closed = true;
  };
  const catalog::BuildResult built = catalog::buildCatalogs(options);
  // The new set when it was put in place, else the old one, which is as it was.
  if (closed) reopenCatalogs(form);
  progress.close();
  if (!built.error.empty())
    kit::MsgStop(failure(built.error), QStringLiteral("Actualizar catálogos"));
  else
    kit::MsgInfo(summary(built, read), QStringLiteral("Actualizar catálogos"));
}

}  // namespace quarvel::forms
