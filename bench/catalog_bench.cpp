// Catalog building figures on the complete SAT catalogs: the whole builder, and the
// products loader alone.

#include <filesystem>

#include "bench/figures.h"
#include "catalog/builder.h"
#include "catalog/catalogs.h"
#include "catalog/import.h"
#include "catalog/messages.h"
#include "catalog/storage.h"

namespace quarvel::bench {
namespace {

namespace fs = std::filesystem;

// Empties and recreates the folder under the temporary directory, so each iteration starts from
// nothing; returns its path.
std::string scratch(const char* name) {
  fs::path dir = fs::temp_directory_path() / name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir.string();
}

void BM_BuildCatalogs(benchmark::State& state) {
  std::string sat = satDir();
  for (auto _ : state) {
    // Clearing the output folder is left out of the timing; only buildCatalogs is measured.
    state.PauseTiming();
    std::string out = scratch("quarvel-bench-build");
    state.ResumeTiming();
    catalog::BuildOptions o;
    o.outDir = out;
    o.products = sat + "/prodserv.csv";
    o.units = sat + "/unidades.csv";
    o.banks = sat + "/bancos.csv";
    auto result = catalog::buildCatalogs(o);
    // A failed build marks the run as failed with the builder's own message.
    if (!result.error.empty()) state.SkipWithError(result.error.c_str());
  }
  fs::remove_all(fs::temp_directory_path() / "quarvel-bench-build");
}

// The products loader on an empty products table, as it runs inside the program.
void BM_TokenizedProducts(benchmark::State& state) {
  std::string sat = satDir();
  // The message box hook is replaced with one that ignores every message, so the loader never
  // waits on a dialog during timing.
  catalog::setMessageBoxHook([](const std::string&, const std::string&) {});
  for (auto _ : state) {
    state.PauseTiming();
    std::string dir = scratch("quarvel-bench-tokenized");
    // Each iteration gets a fresh copy of the CSV and an empty products table, then opens it in a
    // reset storage, so every run loads the same input from scratch.
    fs::copy_file(sat + "/prodserv.csv", dir + "/catprodserv.csv");
    catalog::createTableFile(catalog::products(), dir + "/CatProdS.adt");
    catalog::db().reset();
    catalog::db().setDirectory(dir);
    catalog::db().open("CatProdS.adt");
    state.ResumeTiming();
    catalog::TOKENIZED();
    state.PauseTiming();
    // Closing the tables is left out of the timing as well; only TOKENIZED is measured.
    catalog::db().reset();
    state.ResumeTiming();
  }
  fs::remove_all(fs::temp_directory_path() / "quarvel-bench-tokenized");
}

}  // namespace
}  // namespace quarvel::bench

int main(int argc, char** argv) {
  using namespace quarvel::bench;
  // Without the SAT data the process exits with 0 after a note, so missing data is not counted as
  // a failure.
  if (satDir().empty()) {
    std::printf("The SAT catalogs were not found: no catalog figures measured.\n");
    return 0;
  }
  // One iteration per repetition: each of the three repetitions is one whole build.
  benchmark::RegisterBenchmark("build_catalogs", BM_BuildCatalogs)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(1)
      ->Repetitions(3);
  benchmark::RegisterBenchmark("tokenized_products", BM_TokenizedProducts)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(1)
      ->Repetitions(3);
  // Each figure reads the reported time of the benchmark with that name.
  figure("build_catalogs_ms", "ms",
         [](const FigureReporter& r) { return ms(r, "build_catalogs"); });
  figure("tokenized_products_ms", "ms",
         [](const FigureReporter& r) { return ms(r, "tokenized_products"); });
  return runFigures(argc, argv);
}
