// ToExcel() and the export command: the report written into a workbook row by row as the
// records are walked, kept in the user's documents folder and opened by the desktop's
// spreadsheet application.

#include "report/export.h"

#include <QApplication>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <utility>
#include <vector>

#include "catalog/catalogs.h"
#include "catalog/error.h"
#include "catalog/storage.h"
#include "engine/format.h"
#include "kit/application.h"
#include "kit/form.h"
#include "kit/lang.h"
#include "kit/msgbox.h"
#include "report/catalog_report.h"
#include "report/progress.h"
#include "report/savefile.h"
#include "report/workbook.h"

namespace quarvel::report {

namespace {

// The column titles' fill: light grey.
constexpr uint32_t kClrTitleFill = 12632256;
// Column A stays this narrow: the listing starts in column B.
constexpr double kNarrowWidth = 0.5;
// Excel's own limit for a column's width, in characters.
constexpr double kMaxWidth = 255;
constexpr double kTitleFontSize = 8;

const char* const kXlsxMimeType =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";

OpenWorkbookHook& openHook() {
  static OpenWorkbookHook hook;
  return hook;
}

SaveWorkbookHook& saveHook() {
  static SaveWorkbookHook hook;
  return hook;
}

// The window the export belongs to when nobody said: the active one, else the main form.
QWidget* activeForm() {
  if (QWidget* w = QApplication::activeWindow()) return w;
  return kit::App().oMainForm();
}

void alert(const QString& text) {
  kit::MessageBox({kit::MsgIcon::Warning, QString(), text, QMessageBox::Ok, QMessageBox::Ok, true});
}

QString notAvailable(const QString& what, const QString& reason) {
  return QStringLiteral("ERROR! %1 not available. [%2]").arg(what, reason);
}

QString cannotWrite(const QString& path, const QString& reason) {
  return kit::tr2("No se pudo escribir el libro \"%1\": %2",
                  "The workbook \"%1\" could not be written: %2")
      .arg(QDir::toNativeSeparators(path), reason);
}

// A file name from the job name: characters no file system takes become "_".
QString fileBase(const QString& jobName) {
  QString base = jobName.trimmed();
  for (QChar& c : base) {
    if (c.unicode() < 32 || QStringLiteral("\\/:*?\"<>|").contains(c)) c = u'_';
  }
  return base.isEmpty() ? QStringLiteral("Quarvel") : base;
}

// A name no file in `folder` has yet, reserved by creating it empty: "<base> - <time>.xlsx",
// or with " (2)", " (3)" ... before the suffix. "" with `reason` set when none can be made.
QString reserveBook(const QString& folder, const QString& base, const QDateTime& time,
                    QString* reason) {
  const QString stem =
      base + QStringLiteral(" - ") + time.toString(QStringLiteral("yyyy-MM-dd hh.mm"));
  for (int n = 1; n < 1000; ++n) {
    const QString name =
        stem + (n == 1 ? QString() : QStringLiteral(" (%1)").arg(n)) + QStringLiteral(".xlsx");
    const QString path = QDir(folder).filePath(name);
    QFile file(path);
    errno = 0;
    if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) return path;
    if (errno != EEXIST && !QFileInfo::exists(path)) {
      *reason = WriteFailure(errno, file.errorString());
      return {};
    }
  }
  *reason = WriteFailure(EEXIST, QStringLiteral("ya hay demasiados libros con ese nombre"));
  return {};
}

QString openWithDesktop(const QString& path) {
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
  // The desktop hands a file on even when no application is registered for its type (to
  // a browser, or to nothing), so its MIME database is asked first when it can be.
  const QString xdgMime = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
  if (!xdgMime.isEmpty()) {
    QProcess query;
    query.start(xdgMime, {QStringLiteral("query"), QStringLiteral("default"),
                          QString::fromLatin1(kXlsxMimeType)});
    if (query.waitForFinished(5000) && query.exitStatus() == QProcess::NormalExit &&
        query.exitCode() == 0 && query.readAllStandardOutput().trimmed().isEmpty())
      return QStringLiteral("no application opens .xlsx files");
  }
#endif
  if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
    return QStringLiteral("the desktop could not open .xlsx files");
  return {};
}

QString saveWithDialog(QWidget* parent, const QString& suggested) {
  QFileDialog dialog(parent, kit::tr2("Guardar libro de Excel", "Save Excel workbook"));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setNameFilter(kit::tr2("Libro de Excel (*.xlsx)", "Excel workbook (*.xlsx)"));
  dialog.setDefaultSuffix(QStringLiteral("xlsx"));
  dialog.selectFile(suggested);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().constFirst();
}

// A workbook that no application could open stays where it was written; the user is told
// where and may move it to a folder of their choice.
void offerToSave(QWidget* parent, const QString& path, const QString& reason) {
  const QString text = notAvailable(QStringLiteral("Excel"), reason) + QStringLiteral("\n\n") +
                       kit::tr2("El libro quedó guardado en \"%1\". ¿Guardarlo en otra carpeta?",
                                "The workbook was kept as \"%1\". Save it in another folder?")
                           .arg(QDir::toNativeSeparators(path));
  if (kit::MessageBox({kit::MsgIcon::Warning, QString(), text,
                       QMessageBox::Save | QMessageBox::Cancel, QMessageBox::Save, true}) !=
      QMessageBox::Save)
    return;
  // An absolute name in a folder that exists: where the workbook is now.
  const QString suggested = QFileInfo(path).absoluteFilePath();
  const QString target =
      saveHook() ? saveHook()(parent, suggested) : saveWithDialog(parent, suggested);
  if (target.isEmpty() || QFileInfo(target).absoluteFilePath() == suggested) return;
  // The save dialog has asked before replacing a file; the old one stays until the new one
  // is complete, and the workbook leaves its first place only once it is safe in the new one.
  QFile workbook(path);
  errno = 0;
  QString error = workbook.open(QIODevice::ReadOnly)
                      ? SaveWhole(QFileInfo(target).absoluteFilePath(), workbook.readAll())
                      : WriteFailure(errno, workbook.errorString());
  workbook.close();
  if (error.isEmpty()) {
    QFile::remove(path);
    return;
  }
  alert(cannotWrite(target, error));
}

// Characters of a text as it shows: trailing blanks take no room worth widening for.
qsizetype shownLength(const std::string& utf8) {
  size_t end = utf8.find_last_not_of(' ');
  if (end == std::string::npos) return 0;
  qsizetype n = 0;
  for (size_t i = 0; i <= end; ++i) {
    if ((static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80) ++n;
  }
  return n;
}

// Writes one value of a record; returns how many characters it shows.
qsizetype writeValue(Workbook& book, uint32_t row, int column, const expr::Value& value) {
  if (const auto* text = std::get_if<std::string>(&value)) {
    // The blanks that fill a fixed-width field are not part of the value: kept, they break
    // the spreadsheet's lookups and comparisons.
    const std::string kept(engine::trimRight(*text));
    book.Text(row, column, kept);
    return shownLength(kept);
  }
  if (const auto* number = std::get_if<double>(&value)) {
    // Whole numbers as plain digits, whatever their size; others in the general format.
    CellStyle style;
    style.integerFormat = std::isfinite(*number) && *number == std::floor(*number);
    book.Number(row, column, *number, style);
    return style.integerFormat ? QString::number(*number, 'f', 0).size()
                               : QString::number(*number).size();
  }
  if (std::holds_alternative<std::monostate>(value)) return 0;
  const std::string text = PlainText(value).toStdString();
  book.Text(row, column, text);
  return shownLength(text);
}

// A column's width, in characters of the default font, for contents `chars` long.
double fittedWidth(double chars) {
  return chars <= 0 ? -1 : std::min(kMaxWidth, std::ceil(chars * 1.1) + 1);
}

// The sheet: header and title rows, column titles, one row per record from the current one
// to the end of the current table (or until the stop button), the footer.
QString writeWorkbook(TReport& r, const QString& path, const QString& scratchDir) {
  QUARVEL_ROUTINE();
  Workbook book(path, scratchDir, r.cXlsSheet.isEmpty() ? r.cJobName : r.cXlsSheet);
  const int last = static_cast<int>(r.aColumns.size()) + 1;  // sheet column of the last one
  // Characters each report column shows: fitted to them at the end.
  std::vector<double> shown(r.aColumns.size(), 0);

  uint32_t row = 1;
  auto lineStyle = [](const TRptLine& line, size_t i) {
    CellStyle style;
    style.alignment = line.aAlignment[i];
    return style;
  };
  // Header and title rows, and the empty row under them, each merged across the columns.
  for (size_t i = 0; i < r.oHeader->aLine.size(); ++i)
    book.MergeRow(row++, 2, last, r.oHeader->aLine[i].Text().toStdString(),
                  lineStyle(*r.oHeader, i));
  for (size_t i = 0; i < r.oTitle->aLine.size(); ++i) {
    CellStyle style = lineStyle(*r.oTitle, i);
    style.bold = i == 0;
    book.MergeRow(row++, 2, last, r.oTitle->aLine[i].Text().toStdString(), style);
  }
  book.MergeRow(row++, 2, last, std::string());

  size_t titleRows = 0;
  for (auto& col : r.aColumns) titleRows = std::max(titleRows, col->aTitle.size());
  for (size_t i = 0; i < titleRows; ++i, ++row) {
    for (size_t k = 0; k < r.aColumns.size(); ++k) {
      const TRptColumn& col = *r.aColumns[k];
      CellStyle style;
      style.bold = true;
      style.size = kTitleFontSize;
      style.fill = kClrTitleFill;
      style.alignment = col.nAlignment;
      const int column = static_cast<int>(k) + 2;
      if (i < col.aTitle.size()) {
        const std::string title = col.aTitle[i].Text().toStdString();
        book.Text(row, column, title, style);
        // The titles' smaller font takes less room per character.
        shown[k] = std::max(shown[k], static_cast<double>(shownLength(title)) * 0.8);
      } else {
        book.Blank(row, column, style);
      }
    }
  }
  ++row;

  catalog::Storage& table = catalog::db();
  while (!r.lCancel && !table.eof() && book.Error().isEmpty()) {
    QCoreApplication::processEvents();
    for (size_t k = 0; k < r.aColumns.size(); ++k) {
      const TRptColumn& col = *r.aColumns[k];
      const qsizetype n = writeValue(book, row, static_cast<int>(k) + 2, col.aData[0].Eval());
      shown[k] = std::max(shown[k], static_cast<double>(n));
    }
    ++row;
    table.skip(1);
  }

  // The footer now: the time the export ended, and page 0 as no page was made. Merged across
  // the columns like the header, so the first column keeps the width of its own values.
  for (size_t i = 0; i < r.oFooter->aLine.size(); ++i) {
    const std::string text = r.oFooter->aLine[i].Text().toStdString();
    if (text.empty()) {
      ++row;
      continue;
    }
    book.MergeRow(row++, 2, last, text, lineStyle(*r.oFooter, i));
  }

  CellStyle bold;
  bold.bold = true;
  book.ColumnWidth(1, kNarrowWidth, bold);
  for (size_t k = 0; k < r.aColumns.size(); ++k) {
    const double width = fittedWidth(shown[k]);
    if (width > 0) book.ColumnWidth(static_cast<int>(k) + 2, width);
  }
  return book.Close();
}

}  // namespace

OpenWorkbookHook SetOpenWorkbookHook(OpenWorkbookHook hook) {
  return std::exchange(openHook(), std::move(hook));
}

SaveWorkbookHook SetSaveWorkbookHook(SaveWorkbookHook hook) {
  return std::exchange(saveHook(), std::move(hook));
}

QString DocumentsFolder() {
  const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  if (!documents.isEmpty() && QDir().mkpath(documents) && QFileInfo(documents).isWritable())
    return QDir(documents).absolutePath();
  return QDir::homePath();
}

bool TReport::ToExcel() {
  QUARVEL_ROUTINE();
  Create();
  nPage = 0;
  if (aColumns.empty()) return false;
  if (!oParent) oParent = activeForm();

  ProgressDialog dialog(oParent, {cJobName, QStringLiteral("XA_BMP_EXCEL"), /*pageRow=*/false},
                        [this] { lCancel = true; });
  dialog.show();
  QCoreApplication::processEvents();

  // The workbook is the user's from the start: a file of their documents folder under a name
  // that says what it holds and when, never one in a temporary folder that a restart empties.
  const QString folder = DocumentsFolder();
  QString error;
  const QString path = reserveBook(folder, fileBase(cXlsBook.isEmpty() ? jobTitle() : cXlsBook),
                                   QDateTime::currentDateTime(), &error);
  if (!path.isEmpty()) {
    // The library's scratch files (removed from the folder as soon as they are made) go on the
    // workbook's own disk: the library does not check its writes to them, so a scratch disk
    // filling up alone could pass a cut workbook as written, where on the workbook's disk the
    // write of the workbook itself fails too, and says so.
    lXlsReport = true;
    error = writeWorkbook(*this, path, folder);
    lXlsReport = false;
    if (!error.isEmpty()) QFile::remove(path);
  }
  dialog.finish();
  QCoreApplication::processEvents();

  if (!error.isEmpty()) {
    alert(cannotWrite(path.isEmpty() ? folder : path, error));
    return false;
  }
  const QString reason = openHook() ? openHook()(path) : openWithDesktop(path);
  if (!reason.isEmpty()) {
    offerToSave(oParent, path, reason);
    return false;
  }
  return true;
}

std::unique_ptr<TReport> ExportReport(int page, const QString& filterText) {
  struct ExportDef {
    const char* jobName;
    bool preview;
    const char* book;  // how the workbook's file name starts
  };
  static const ExportDef defs[] = {
      {"Quarvel informe de resultados", false, "Catálogo de productos"},
      {"Quarvel informe de resultados Unidades de Medida", true, "Catálogo de unidades de medida"},
      {"Quarvel informe de resultados catálogo bancos", true, "Catálogo de bancos"}};
  std::unique_ptr<TReport> report = CatalogReport(page, filterText);
  if (!report) return nullptr;
  report->cJobName = QString::fromUtf8(defs[page - 1].jobName);
  report->lPreview = defs[page - 1].preview;
  report->cXlsBook = QString::fromUtf8(defs[page - 1].book);
  // The sheet is named after the catalog, as its tab is.
  report->cXlsSheet = QString::fromUtf8(catalog::catalogOfPage(page)->caption);
  return report;
}

bool ExportCatalog(int page, QWidget* owner, const QString& filterText, catalog::CallSite at) {
  QUARVEL_ROUTINE_CALLED(at);
  bool done = false;
  RunOnCatalog(page, [&] {
    std::unique_ptr<TReport> report = ExportReport(page, filterText);
    report->oParent = owner;
    done = report->ToExcel();
  });
  return done;
}

}  // namespace quarvel::report
