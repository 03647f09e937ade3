// Catalog browser figures on the complete products catalog, in the real main window
// (offscreen): from the filter change report to the grid repainted with its counters
// written, and paging through the whole catalog.

#include <unistd.h>

#include <QApplication>
#include <QTest>

#include "bench/bench_catalogs.h"
#include "bench/figures.h"
#include "catalog/storage.h"
#include "forms/main/form1.h"
#include "grid/dbfbrowse.h"
#include "grid/filterheader.h"
#include "resources/resources.h"

namespace quarvel::bench {
namespace {

// The main window, built in main before any benchmark runs; every helper reaches the grid through
// it without a null check.
forms::TForm1* form = nullptr;
// The largest number of records one repaint read, over every press(): the PageDown steps, the Home
// presses that restart them and the End/Home jumps alike.
uint64_t maxRowsPerStep = 0;

grid::TDbfBrowse* products() {
  return form->oDbfBrowse2;
}

// Types `texts` into the boxes of `columns` and times the change report of the last one up
// to the grid repainted (the change handler writes the counters on the way).
void filterRepaint(benchmark::State& state, std::vector<std::pair<int, QString>> texts) {
  grid::TDbfBrowse* g = products();
  for (auto _ : state) {
    // Boxes are cleared and filled with the clock paused, so only the change report and the
    // repaint are timed; clearing all eight first keeps text from an earlier iteration or
    // benchmark out of the filter.
    state.PauseTiming();
    for (int c = 1; c <= 8; ++c) g->Header()->box(c - 1)->clear();
    for (const auto& [column, text] : texts) g->Header()->box(column - 1)->setText(text);
    state.ResumeTiming();
    // The report names the last box typed into, so with {{1, "50"}, {2, "CEBOLLA"}} it is column
    // 2; `texts` must not be empty.
    g->SetFilter(texts.back().first);
    // repaint() paints at once, so the paint falls inside the timed region.
    g->viewport()->repaint();
  }
  // The keys that pass the last filter, read through the CatProdS alias.
  state.counters["count"] =
      catalog::db().aliased("CatProdS", [] { return catalog::db().keyCount(); });
  // This leaves the grid unfiltered for the next benchmark.
  for (int c = 1; c <= 8; ++c) g->Header()->box(c - 1)->clear();
  g->SetFilter(1);
}

void BM_FilterRepaint(benchmark::State& s) {
  filterRepaint(s, {{2, "CEBOLLA"}});
}
void BM_FilterRepaintTwoColumns(benchmark::State& s) {
  filterRepaint(s, {{1, "50"}, {2, "CEBOLLA"}});
}
void BM_FilterRepaintOneLetter(benchmark::State& s) {
  filterRepaint(s, {{2, "A"}});
}

// One key press and the repaint it causes.
void press(int key) {
  QTest::keyClick(products()->viewport(), static_cast<Qt::Key>(key));
  products()->viewport()->repaint();
  // This is read after the repaint, so it counts the rows this press painted.
  maxRowsPerStep = std::max<uint64_t>(maxRowsPerStep, products()->stats().lastPaintRows);
}

void BM_PageDown(benchmark::State& state) {
  press(Qt::Key_Home);
  for (auto _ : state) {
    // At the last key the grid goes back to the top with the clock paused, so all 1600 timed steps
    // are real PageDowns.
    if (catalog::db().aliased(
            "CatProdS", [] { return catalog::db().keyPosition() == catalog::db().keyCount(); })) {
      state.PauseTiming();
      press(Qt::Key_Home);
      state.ResumeTiming();
    }
    press(Qt::Key_PageDown);
  }
}

void BM_EndHome(benchmark::State& state) {
  bool end = true;
  for (auto _ : state) {
    // By alternating, each press crosses the whole catalog; 200 iterations give 100 of each.
    press(end ? Qt::Key_End : Qt::Key_Home);
    end = !end;
  }
}

}  // namespace
}  // namespace quarvel::bench

int main(int argc, char** argv) {
  using namespace quarvel;
  using namespace quarvel::bench;
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  if (!CatalogFolder::get().ok()) {
    std::printf("The SAT catalogs were not found: no browser figures measured.\n");
    return 0;
  }
  // This happens before the application and the form exist, so relative paths they open resolve in
  // the catalog folder.
  if (chdir(CatalogFolder::get().path().c_str()) != 0) return 1;
  QApplication app(argc, argv);
  resources::Init();
  form = new forms::TForm1;
  form->show();
  // The focus and the pending events let the first show and paint finish before any timing.
  products()->setFocus();
  QApplication::processEvents();

  // These use real time without manual timing, so the pauses in filterRepaint are honored.
  benchmark::RegisterBenchmark("filter_repaint", BM_FilterRepaint)
      ->Unit(benchmark::kMillisecond)
      ->Repetitions(5);
  benchmark::RegisterBenchmark("filter_repaint_two_columns", BM_FilterRepaintTwoColumns)
      ->Unit(benchmark::kMillisecond)
      ->Repetitions(5);
  benchmark::RegisterBenchmark("filter_repaint_one_letter", BM_FilterRepaintOneLetter)
      ->Unit(benchmark::kMillisecond)
      ->Repetitions(5);
  benchmark::RegisterBenchmark("page_down", BM_PageDown)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(1600)
      ->Repetitions(3);
  benchmark::RegisterBenchmark("end_home", BM_EndHome)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(200)
      ->Repetitions(3);
  figure("filter_repaint_ms", "ms",
         [](const FigureReporter& r) { return ms(r, "filter_repaint"); });
  figure("filter_repaint_two_columns_ms", "ms",
         [](const FigureReporter& r) { return ms(r, "filter_repaint_two_columns"); });
  figure("filter_repaint_one_letter_ms", "ms",
         [](const FigureReporter& r) { return ms(r, "filter_repaint_one_letter"); });
  figure("page_down_ms", "ms", [](const FigureReporter& r) { return ms(r, "page_down"); });
  figure("end_home_ms", "ms", [](const FigureReporter& r) { return ms(r, "end_home"); });
  // This is evaluated when runFigures prints, after every benchmark has run.
  figure("records_read_per_page_down", "records",
         [](const FigureReporter&) { return static_cast<double>(maxRowsPerStep); });
  int rc = runFigures(argc, argv);
  delete form;
  catalog::db().reset();
  return rc;
}
