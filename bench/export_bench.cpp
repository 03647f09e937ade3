// Export figures on the complete products catalog (no filter): the export command writing
// its workbook of every product, against the bare record walk reading the same values, and
// how much the resident memory grows while it runs.

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMainWindow>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include "bench/bench_catalogs.h"
#include "bench/figures.h"
#include "catalog/catalogs.h"
#include "catalog/storage.h"
#include "report/catalog_report.h"
#include "report/export.h"
#include "report/report.h"

namespace quarvel::bench {
namespace {

using catalog::db;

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

// A line of /proc/self/status in megabytes ("VmRSS", "VmHWM"); -1 when unreadable.
double statusMb(const char* key) {
  double mb = -1;
  if (FILE* f = std::fopen("/proc/self/status", "r")) {
    char line[256];
    const size_t n = std::strlen(key);
    while (std::fgets(line, sizeof line, f)) {
      long kb = 0;
      if (std::strncmp(line, key, n) == 0 && line[n] == ':' &&
          std::sscanf(line + n + 1, "%ld", &kb) == 1) {
        mb = static_cast<double>(kb) / 1024.0;
        break;
      }
    }
    std::fclose(f);
  }
  return mb;
}

// Starts measuring the peak resident memory from now on; false when the system cannot.
bool resetPeak() {
  FILE* f = std::fopen("/proc/self/clear_refs", "w");
  if (!f) return false;
  const bool ok = std::fputs("5", f) >= 0;
  return std::fclose(f) == 0 && ok;
}

// The workbooks are not opened; each is removed once written.
QString& lastBook() {
  static QString path;
  return path;
}
void removeLastBook() {
  if (!lastBook().isEmpty()) QFile::remove(lastBook());
  lastBook().clear();
}

QWidget* owner() {
  static QMainWindow* window = [] {
    auto* w = new QMainWindow;
    w->resize(1000, 700);
    w->show();
    return w;
  }();
  return window;
}

double exportProducts() {
  QElapsedTimer t;
  t.start();
  const bool done = report::ExportCatalog(1, owner(), QString());
  const double ms = static_cast<double>(t.nsecsElapsed()) / 1e6;
  return done ? ms : -1;
}

void BM_Export(benchmark::State& state) {
  for (auto _ : state) {
    note(state, "export", exportProducts());
    state.counters["bytes"] = static_cast<double>(QFileInfo(lastBook()).size());
    removeLastBook();
  }
}

// The same walk without the workbook: go to the top, read each record's three values
// through the report's columns, let events through once per record.
void BM_Walk(benchmark::State& state) {
  for (auto _ : state) {
    QElapsedTimer t;
    t.start();
    size_t rows = 0;
    report::RunOnCatalog(1, [&] {
      auto r = report::ExportReport(1, QString());
      for (; !db().eof(); db().skip(1), ++rows) {
        QCoreApplication::processEvents();
        for (auto& col : r->aColumns) benchmark::DoNotOptimize(col->aData[0].Eval());
      }
    });
    note(state, "walk", static_cast<double>(t.nsecsElapsed()) / 1e6);
    state.counters["rows"] = static_cast<double>(rows);
  }
}

}  // namespace
}  // namespace quarvel::bench

int main(int argc, char** argv) {
  using namespace quarvel::bench;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // The workbooks go to the documents folder of a home of the benchmark's own.
  QTemporaryDir home;
  if (!home.isValid()) return 1;
  qputenv("HOME", QFile::encodeName(home.path()));
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral(".config"))));
  QApplication app(argc, argv);
  if (!CatalogFolder::get().ok()) {
    std::printf("The SAT catalogs were not found: no export figures measured.\n");
    return 0;
  }
  db().reset();
  db().setDirectory(CatalogFolder::get().path());
  quarvel::catalog::openCatalogs();
  quarvel::report::SetOpenWorkbookHook([](const QString& path) {
    lastBook() = path;
    return QString();
  });
  owner();
  QCoreApplication::processEvents();

  // The first export of the process, as the user's first: how far the resident memory
  // rises above where it stood before.
  const double before = statusMb("VmRSS");
  const bool peak = resetPeak();
  const double firstMs = exportProducts();
  const double after = peak ? statusMb("VmHWM") : statusMb("VmRSS");
  const double growth = before >= 0 && after >= 0 ? after - before : -1;
  removeLastBook();
  std::fprintf(stderr, "first export %.0f ms; resident %.1f MB before, %s %.1f MB\n", firstMs,
               before, peak ? "peak" : "after", after);

  benchmark::RegisterBenchmark("export_products", BM_Export)
      ->Unit(benchmark::kMillisecond)
      ->UseManualTime()
      ->Iterations(1)
      ->Repetitions(3);
  benchmark::RegisterBenchmark("walk_products", BM_Walk)
      ->Unit(benchmark::kMillisecond)
      ->UseManualTime()
      ->Iterations(1)
      ->Repetitions(3);

  figure("export_ms", "ms", [](const FigureReporter&) { return median("export"); });
  figure("export_rss_growth_mb", "MB", [growth](const FigureReporter&) { return growth; });
  figure("export_vs_walk_ratio", "x", [](const FigureReporter&) {
    const double walk = median("walk");
    return walk > 0 ? median("export") / walk : -1;
  });
  const int result = runFigures(argc, argv);
  quarvel::report::SetOpenWorkbookHook({});
  delete owner();
  db().reset();
  return result;
}
