// ToExcel() and the export command: the report written into a workbook row by row as the
// records are walked, then opened by the desktop's spreadsheet application.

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
#include <QTemporaryDir>
#include <QUrl>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <utility>
#include <vector>

#include "catalog/storage.h"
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

// A file name from the job name: characters no file system takes become "_".
QString fileBase(const QString& jobName) {
  QString base = jobName.trimmed();
  for (QChar& c : base) {
    if (c.unicode() < 32 || QStringLiteral("\\/:*?\"<>|").contains(c)) c = u'_';
  }
  return base.isEmpty() ? QStringLiteral("Quarvel") : base;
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

// Offers to keep a workbook that no application could open where the user chooses.
void offerToSave(QWidget* parent, const QString& path, const QString& reason) {
  const QString text = notAvailable(QStringLiteral("Excel"), reason) + QStringLiteral("\n\n") +
                       kit::tr2("¿Guardar el libro en una carpeta a elegir?",
                                "Save the workbook in a folder of your choice?");
  if (kit::MessageBox({kit::MsgIcon::Warning, QString(), text,
                       QMessageBox::Save | QMessageBox::Cancel, QMessageBox::Save, true}) !=
      QMessageBox::Save)
    return;
  const QString suggested =
      QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
          .filePath(QFileInfo(path).fileName());
  const QString target =
      saveHook() ? saveHook()(parent, suggested) : saveWithDialog(parent, suggested);
  if (target.isEmpty()) return;
  // The save dialog has asked before replacing a file; the old one stays until the new one
  // is complete.
  QFile workbook(path);
  const QString error = workbook.open(QIODevice::ReadOnly)
                            ? SaveWhole(target, workbook.readAll())
                            : WriteFailure(errno, workbook.errorString());
  if (!error.isEmpty()) alert(notAvailable(QStringLiteral("Excel worksheet"), error));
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
    book.Text(row, column, *text);
    return shownLength(*text);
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
  Workbook book(path, scratchDir);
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

  // The footer now: the time the export ended, and page 0 as no page was made. Its cell is
  // not merged, so the first column widens to it.
  for (size_t i = 0; i < r.oFooter->aLine.size(); ++i) {
    const std::string text = r.oFooter->aLine[i].Text().toStdString();
    book.Text(row++, 2, text, lineStyle(*r.oFooter, i));
    shown[0] = std::max(shown[0], static_cast<double>(shownLength(text)));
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

bool TReport::ToExcel() {
  Create();
  nPage = 0;
  if (aColumns.empty()) return false;
  if (!oParent) oParent = activeForm();

  ProgressDialog dialog(oParent, {cJobName, QStringLiteral("XA_BMP_EXCEL"), /*pageRow=*/false},
                        [this] { lCancel = true; });
  dialog.show();
  QCoreApplication::processEvents();

  // A fresh folder per export: the workbook stays there for the application to read.
  const QString base = fileBase(jobTitle());
  QTemporaryDir folder(QDir::temp().filePath(
      base + QDateTime::currentDateTime().toString(QStringLiteral(" yyyy-MM-dd hh.mm.ss ")) +
      QStringLiteral("XXXXXX")));
  const QString path = folder.filePath(base + QStringLiteral(".xlsx"));
  lXlsReport = true;
  const QString error =
      folder.isValid() ? writeWorkbook(*this, path, folder.path()) : folder.errorString();
  lXlsReport = false;
  dialog.finish();
  QCoreApplication::processEvents();

  if (!error.isEmpty()) {
    alert(notAvailable(QStringLiteral("Excel worksheet"), error));
    return false;
  }
  const QString reason = openHook() ? openHook()(path) : openWithDesktop(path);
  if (!reason.isEmpty()) {
    offerToSave(oParent, path, reason);
    return false;
  }
  folder.setAutoRemove(false);
  return true;
}

std::unique_ptr<TReport> ExportReport(int page, const QString& filterText) {
  struct ExportDef {
    const char* jobName;
    bool preview;
  };
  static const ExportDef defs[] = {{"Quarvel informe de resultados", false},
                                   {"Quarvel informe de resultados Unidades de Medida", true},
                                   {"Quarvel informe de resultados catálogo bancos", true}};
  std::unique_ptr<TReport> report = CatalogReport(page, filterText);
  if (!report) return nullptr;
  report->cJobName = QString::fromUtf8(defs[page - 1].jobName);
  report->lPreview = defs[page - 1].preview;
  return report;
}

bool ExportCatalog(int page, QWidget* owner, const QString& filterText) {
  bool done = false;
  RunOnCatalog(page, [&] {
    std::unique_ptr<TReport> report = ExportReport(page, filterText);
    report->oParent = owner;
    done = report->ToExcel();
  });
  return done;
}

}  // namespace quarvel::report
