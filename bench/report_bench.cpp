// Report figures on the complete products catalog (no filter): recording every page,
// showing the first and the last page in the preview, writing all pages to PDF, resident
// memory with the preview open, and the same rows printed through a QTextDocument table.

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QMainWindow>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextTable>
#include <QTimer>
#include <algorithm>
#include <cstdio>

#include "bench/bench_catalogs.h"
#include "bench/figures.h"
#include "catalog/catalogs.h"
#include "catalog/storage.h"
#include "report/catalog_report.h"
#include "report/preview.h"
#include "report/printer.h"
#include "report/report.h"

namespace quarvel::bench {
namespace {

using catalog::db;
using report::PageDocument;

// What Run() does per record besides printing: let pending events through.
struct PumpEvents : report::Progress {
  void ProcessEvents() override { QCoreApplication::processEvents(); }
};

// Median of the values measured by one benchmark, in milliseconds.
std::map<std::string, std::vector<double>>& measured() {
  static std::map<std::string, std::vector<double>> all;
  return all;
}
double median(const std::string& name) {
  std::vector<double> v = measured()[name];
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}
void note(benchmark::State& state, const std::string& name, double ms) {
  measured()[name].push_back(ms);
  state.SetIterationTime(ms / 1000.0);
}

void openCatalogs() {
  db().reset();
  db().setDirectory(CatalogFolder::get().path());
  catalog::openCatalogs();
}

// Records the products report over the whole catalog, as the print command does.
std::unique_ptr<PageDocument> recordProducts(double* ms = nullptr) {
  std::unique_ptr<PageDocument> doc;
  report::RunOnCatalog(1, [&] {
    auto r = report::CatalogReport(1, QString());
    report::printer().setPreview(true);
    PumpEvents pump;
    QElapsedTimer t;
    t.start();
    r->Produce(report::printer(), &pump);
    if (ms) *ms = static_cast<double>(t.nsecsElapsed()) / 1e6;
    doc = report::printer().takeDocument();
    if (r->lLandscapeSwitched) report::printer().setOrientation(report::poPORTRAIT);
  });
  return doc;
}

std::unique_ptr<PageDocument>& lastDocument() {
  static std::unique_ptr<PageDocument> doc;
  return doc;
}

void BM_Record(benchmark::State& state) {
  for (auto _ : state) {
    lastDocument().reset();
    double ms = 0;
    lastDocument() = recordProducts(&ms);
    note(state, "record", ms);
  }
  state.counters["pages"] = static_cast<double>(lastDocument()->pages.size());
}

// Runs the event loop until the page area has painted.
class PaintWatch : public QObject {
 public:
  bool painted = false;
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) painted = true;
    return false;
  }
};

void BM_Preview(benchmark::State& state) {
  QMainWindow owner;
  owner.resize(1000, 700);
  owner.show();
  QCoreApplication::processEvents();
  for (auto _ : state) {
    auto copy = std::make_unique<PageDocument>(*lastDocument());
    QElapsedTimer t;
    t.start();
    report::PreviewWindow* w = report::OpenPreview(std::move(copy), &owner, false);
    PaintWatch watch;
    w->view()->viewport()->installEventFilter(&watch);
    while (!watch.painted) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    note(state, "first", static_cast<double>(t.nsecsElapsed()) / 1e6);

    t.restart();
    w->showPage(w->pageCount());
    w->view()->viewport()->repaint();
    measured()["last"].push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
    t.restart();
    w->showPage(1);
    w->view()->viewport()->repaint();
    measured()["back"].push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
    w->view()->viewport()->removeEventFilter(&watch);
    w->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

// The PDF as the "Generar archivo PDF" button writes it: page by page under the progress
// window. A probe timer that fires whenever the event loop turns gives the longest time the
// program did not answer.
void BM_Pdf(benchmark::State& state) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("report.pdf"));
  QMainWindow owner;
  owner.show();
  report::PreviewWindow* w =
      report::OpenPreview(std::make_unique<PageDocument>(*lastDocument()), &owner, false);
  QCoreApplication::processEvents();
  for (auto _ : state) {
    QFile::remove(path);
    QElapsedTimer t;
    QElapsedTimer sinceTurn;
    qint64 gap = 0;
    QTimer probe;
    probe.setInterval(0);
    QObject::connect(&probe, &QTimer::timeout, [&] {
      gap = std::max(gap, sinceTurn.nsecsElapsed());
      sinceTurn.restart();
    });
    probe.start();
    t.start();
    sinceTurn.start();
    const bool written = w->writePdf(path);
    gap = std::max(gap, sinceTurn.nsecsElapsed());
    probe.stop();
    if (!written) state.SkipWithError("the PDF was not written");
    note(state, "pdf", static_cast<double>(t.nsecsElapsed()) / 1e6);
    measured()["pdf_gap"].push_back(static_cast<double>(gap) / 1e6);
  }
  w->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The baseline: the same pages played into a QPdfWriter in one go as the plain way does it
// (each text laid out by QPainter::drawText, each cut text under a clip of its own), into
// memory and then onto the disk.
void BM_PdfBaseline(benchmark::State& state) {
  QTemporaryDir dir;
  const PageDocument& doc = *lastDocument();
  for (auto _ : state) {
    QElapsedTimer t;
    t.start();
    QByteArray bytes;
    {
      QBuffer buffer(&bytes);
      buffer.open(QIODevice::WriteOnly);
      QPdfWriter pdf(&buffer);
      pdf.setResolution(1200);
      pdf.setPageSize(report::printer().device().pageLayout().pageSize());
      pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
      QPainter painter(&pdf);
      for (size_t n = 0; n < doc.pages.size(); ++n) {
        const report::RecordedPage& page = doc.pages[n];
        pdf.setPageOrientation(page.landscape() ? QPageLayout::Landscape : QPageLayout::Portrait);
        if (n > 0) pdf.newPage();
        const QRectF sheet = pdf.pageLayout().fullRectPixels(pdf.resolution());
        const double scale =
            std::min(sheet.width() / page.size.width(), sheet.height() / page.size.height());
        painter.save();
        painter.translate((sheet.width() - page.size.width() * scale) / 2,
                          (sheet.height() - page.size.height() * scale) / 2);
        painter.scale(scale, scale);
        for (const report::PageItem& item : page.items) {
          switch (item.kind) {
            case report::PageItem::Text:
              painter.setFont(doc.fonts[item.font]);
              painter.setPen(QColor::fromRgba(item.color));
              if (item.clip) {
                painter.save();
                painter.setClipRect(item.rect, Qt::IntersectClip);
                painter.drawText(item.a, item.text);
                painter.restore();
              } else {
                painter.drawText(item.a, item.text);
              }
              break;
            case report::PageItem::Line:
              painter.setPen(
                  QPen(QColor::fromRgba(item.color), item.pen, Qt::SolidLine, Qt::FlatCap));
              painter.drawLine(item.a, item.b);
              break;
            case report::PageItem::Fill:
              painter.fillRect(item.rect, QColor::fromRgba(item.color));
              break;
          }
        }
        painter.restore();
      }
    }
    QFile file(dir.filePath(QStringLiteral("baseline.pdf")));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
      state.SkipWithError("the baseline PDF was not written");
    file.close();
    note(state, "pdf_baseline", static_cast<double>(t.nsecsElapsed()) / 1e6);
  }
}

// The same rows as a plain QTextDocument table printed to PDF: the walk, the document and
// the printing, against our walk, recording and PDF writing.
void BM_TextDocument(benchmark::State& state) {
  QTemporaryDir dir;
  for (auto _ : state) {
    QElapsedTimer t;
    t.start();
    QTextDocument text;
    QFont font(QStringLiteral("Arial"));
    font.setPointSize(10);
    text.setDefaultFont(font);
    report::RunOnCatalog(1, [&] {
      QTextCursor cursor(&text);
      cursor.insertText(
          QStringLiteral("Reporte del catálogo de productos y servicios para CFDI 3.3\n"));
      const int rows = static_cast<int>(db().keyCount()) + 1;
      QTextTable* table = cursor.insertTable(rows, 3);
      auto cell = [&](int row, int column, const QString& s) {
        table->cellAt(row, column).firstCursorPosition().insertText(s);
      };
      cell(0, 0, QStringLiteral("Coincidencia"));
      cell(0, 1, QStringLiteral("Clave"));
      cell(0, 2, QStringLiteral("Descripción"));
      for (int row = 1; !db().eof(); ++row, db().skip(1)) {
        cell(row, 0, QString::number(db().keyPosition()));
        cell(row, 1, QString::fromStdString(db().readText("clave")).trimmed());
        cell(row, 2, QString::fromStdString(db().readText("descrip")).trimmed());
      }
    });
    QPrinter pdf(QPrinter::HighResolution);
    pdf.setOutputFormat(QPrinter::PdfFormat);
    pdf.setOutputFileName(dir.filePath(QStringLiteral("text.pdf")));
    pdf.setPageSize(QPageSize(QPageSize::Letter));
    text.print(&pdf);
    note(state, "textdocument", static_cast<double>(t.nsecsElapsed()) / 1e6);
  }
}

}  // namespace
}  // namespace quarvel::bench

int main(int argc, char** argv) {
  using namespace quarvel::bench;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);

  // "--rss <folder>": a fresh process that opens the catalogs, records the products report
  // and opens the preview on it, as the program does, then prints its resident memory.
  if (argc == 3 && std::string(argv[1]) == "--rss") {
    db().setDirectory(argv[2]);
    quarvel::catalog::openCatalogs();
    QMainWindow owner;
    owner.show();
    auto* w = quarvel::report::OpenPreview(recordProducts(), &owner, false);
    QCoreApplication::processEvents();
    w->view()->viewport()->repaint();
    std::printf("%f\n", residentMb());
    return 0;
  }
  if (!CatalogFolder::get().ok()) {
    std::printf("The SAT catalogs were not found: no report figures measured.\n");
    return 0;
  }
  double rss = -1;
  const std::string command =
      std::string("'") + argv[0] + "' --rss '" + CatalogFolder::get().path() + "'";
  if (FILE* p = popen(command.c_str(), "r")) {
    if (std::fscanf(p, "%lf", &rss) != 1) rss = -1;
    pclose(p);
  }

  openCatalogs();
  benchmark::RegisterBenchmark("report_record", BM_Record)
      ->Unit(benchmark::kMillisecond)
      ->UseManualTime()
      ->Iterations(1)
      ->Repetitions(3);
  benchmark::RegisterBenchmark("report_preview", BM_Preview)
      ->Unit(benchmark::kMillisecond)
      ->UseManualTime()
      ->Iterations(3);
  // The baseline first: the program's write changes how freed memory is kept.
  benchmark::RegisterBenchmark("report_pdf_baseline", BM_PdfBaseline)
      ->Unit(benchmark::kMillisecond)
      ->UseManualTime()
      ->Iterations(1)
      ->Repetitions(3);
  benchmark::RegisterBenchmark("report_pdf", BM_Pdf)
      ->Unit(benchmark::kMillisecond)
      ->UseManualTime()
      ->Iterations(1)
      ->Repetitions(3);
  benchmark::RegisterBenchmark("textdocument_pdf", BM_TextDocument)
      ->Unit(benchmark::kMillisecond)
      ->UseManualTime()
      ->Iterations(1);

  figure("report_record_ms", "ms", [](const FigureReporter&) { return median("record"); });
  figure("preview_first_page_ms", "ms", [](const FigureReporter&) { return median("first"); });
  figure("preview_last_page_ms", "ms", [](const FigureReporter&) { return median("last"); });
  figure("preview_back_to_first_ms", "ms", [](const FigureReporter&) { return median("back"); });
  figure("pdf_write_ms", "ms", [](const FigureReporter&) { return median("pdf"); });
  // Against the plain write measured in the same run, which took 2.3-2.9 s on a quiet
  // machine: 1.5 s there is a ratio of about 0.55.
  figure("pdf_write_ratio", "x", [](const FigureReporter&) {
    const double ours = median("pdf");
    const double plain = median("pdf_baseline");
    return ours > 0 && plain > 0 ? ours / plain : -1;
  });
  figure("pdf_ui_gap_ms", "ms", [](const FigureReporter&) {
    const std::vector<double>& gaps = measured()["pdf_gap"];
    return gaps.empty() ? -1 : *std::max_element(gaps.begin(), gaps.end());
  });
  figure("report_rss_mb", "MB", [rss](const FigureReporter&) { return rss; });
  figure("textdocument_pdf_ratio", "x", [](const FigureReporter&) {
    const double ours = median("record") + median("pdf");
    const double theirs = median("textdocument");
    return ours > 0 && theirs > 0 ? theirs / ours : -1;
  });
  const int result = runFigures(argc, argv);
  lastDocument().reset();
  db().reset();
  return result;
}
