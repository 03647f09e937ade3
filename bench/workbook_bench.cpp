// Catalog updates from the SAT's workbooks, on the complete catalogs saved as .xls
// (scripts/bench makes them with LibreOffice): the products and units sheets read and the
// catalogs built with their index files, against the same build from the CSV files, and the
// reading alone.

#include <cstdlib>
#include <filesystem>

#include "bench/figures.h"
#include "catalog/builder.h"
#include "catalog/workbook.h"

namespace quarvel::bench {
namespace {

namespace fs = std::filesystem;

// The folder with catCFDI.xls, or "" when it was not made.
std::string workbookDir() {
  const char* env = std::getenv("QUARVEL_SAT_WORKBOOKS");
  const std::string dir = env ? env : "";
  if (dir.empty() || !fs::exists(fs::path(dir) / "catCFDI.xls")) return "";
  return dir;
}

std::string scratch() {
  const fs::path dir = fs::temp_directory_path() / "quarvel-bench-workbook";
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir.string();
}

// The banks come from the CSV file in both builds: the payroll workbook is not part of the
// figure.
void BM_WorkbookBuild(benchmark::State& state) {
  const std::string sat = satDir(), books = workbookDir();
  for (auto _ : state) {
    state.PauseTiming();
    catalog::BuildOptions o;
    o.outDir = scratch();
    state.ResumeTiming();
    catalog::WorkbookSources sources;
    sources.cfdi = books + "/catCFDI.xls";
    sources.banksCsv = sat + "/bancos.csv";
    const catalog::WorkbookRead read = catalog::readWorkbooks(sources, o);
    if (!read.error.empty()) {
      state.SkipWithError(read.error.c_str());
      break;
    }
    const catalog::BuildResult result = catalog::buildCatalogs(o);
    if (!result.error.empty()) state.SkipWithError(result.error.c_str());
  }
}

void BM_CsvBuild(benchmark::State& state) {
  const std::string sat = satDir();
  for (auto _ : state) {
    state.PauseTiming();
    catalog::BuildOptions o;
    o.outDir = scratch();
    state.ResumeTiming();
    o.products = sat + "/prodserv.csv";
    o.units = sat + "/unidades.csv";
    o.banks = sat + "/bancos.csv";
    const catalog::BuildResult result = catalog::buildCatalogs(o);
    if (!result.error.empty()) state.SkipWithError(result.error.c_str());
  }
}

void BM_WorkbookRead(benchmark::State& state) {
  const std::string path = workbookDir() + "/catCFDI.xls";
  for (auto _ : state) {
    const auto sheets = catalog::readCatalogSheets(
        path, {catalog::WorkbookSheet::Products, catalog::WorkbookSheet::Units});
    if (!sheets[0].error.empty()) state.SkipWithError(sheets[0].error.c_str());
    benchmark::DoNotOptimize(sheets);
  }
}

}  // namespace
}  // namespace quarvel::bench

int main(int argc, char** argv) {
  using namespace quarvel::bench;
  if (satDir().empty()) {
    std::printf("The SAT catalogs were not found: no workbook figures measured.\n");
    return 0;
  }
  if (workbookDir().empty()) {
    std::printf(
        "The SAT catalogs were not saved as workbooks (LibreOffice is needed for that):"
        " no workbook figures measured.\n");
    return 0;
  }
  using Function = void (*)(benchmark::State&);
  const std::pair<const char*, Function> benches[] = {{"workbook_build", BM_WorkbookBuild},
                                                      {"workbook_csv_build", BM_CsvBuild},
                                                      {"workbook_read", BM_WorkbookRead}};
  for (const auto& [name, function] : benches) {
    benchmark::RegisterBenchmark(name, function)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->Repetitions(3);
  }
  figure("workbook_build_ms", "ms",
         [](const FigureReporter& r) { return ms(r, "workbook_build"); });
  figure("workbook_csv_build_ms", "ms",
         [](const FigureReporter& r) { return ms(r, "workbook_csv_build"); });
  figure("workbook_read_ms", "ms", [](const FigureReporter& r) { return ms(r, "workbook_read"); });
  const int code = runFigures(argc, argv);
  std::error_code ec;
  std::filesystem::remove_all(std::filesystem::temp_directory_path() / "quarvel-bench-workbook",
                              ec);
  return code;
}
