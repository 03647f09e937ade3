// Storage engine figures on the complete SAT catalogs: filters, positions, opening, index
// building, a synthetic million-record table and resident memory.

#include <sqlite3.h>

#include <filesystem>
#include <random>

#include "bench/bench_catalogs.h"
#include "bench/figures.h"
#include "catalog/catalogs.h"
#include "catalog/storage.h"
#include "engine/table.h"

namespace quarvel::bench {
namespace {

using catalog::db;

// Both filters count the descriptions holding CEBOLLA once upper-cased, the same question the
// SQLite benchmark asks, so their counters can be compared.
const char* kDescripFilter = "'CEBOLLA' $ Upper(descrip)";
const char* kTwoColumnFilter = "'50' $ clave .AND. 'CEBOLLA' $ Upper(descrip)";

// Every benchmark that uses db() starts from the same state: everything closed, the built folder
// as directory, and all catalogs open.
void openAll() {
  db().reset();
  db().setDirectory(CatalogFolder::get().path());
  catalog::openCatalogs();
}

// The timed cost covers setting the filter, going to the top and counting. The last count becomes
// a counter, so the filters' results can be checked against each other and against SQLite.
void filterCount(benchmark::State& state, const char* filter) {
  openAll();
  db().select("CatProdS");
  uint32_t count = 0;
  for (auto _ : state) {
    db().setFilter(filter);
    db().goTop();
    count = db().keyCount();
    benchmark::DoNotOptimize(count);
  }
  state.counters["count"] = count;
  db().reset();
}
void BM_FilterDescrip(benchmark::State& s) {
  filterCount(s, kDescripFilter);
}
void BM_FilterTwoColumns(benchmark::State& s) {
  filterCount(s, kTwoColumnFilter);
}

// The same count done by a plain SQLite query over the same table file.
void BM_SqliteInstrCount(benchmark::State& state) {
  sqlite3* conn = nullptr;
  sqlite3_open_v2(CatalogFolder::get().file("CatProdS.adt").c_str(), &conn, SQLITE_OPEN_READONLY,
                  nullptr);
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(conn, "SELECT count(*) FROM records WHERE instr(upper(descrip), ?1) > 0", -1,
                     &stmt, nullptr);
  sqlite3_bind_text(stmt, 1, "CEBOLLA", -1, SQLITE_STATIC);
  int64_t count = 0;
  for (auto _ : state) {
    // Resetting lets the same prepared statement run again; the bound text stays bound across
    // resets.
    sqlite3_reset(stmt);
    if (sqlite3_step(stmt) == SQLITE_ROW) count = sqlite3_column_int64(stmt, 0);
    benchmark::DoNotOptimize(count);
  }
  state.counters["count"] = static_cast<double>(count);
  sqlite3_finalize(stmt);
  sqlite3_close(conn);
}

// Under the key order and the description filter: one call per iteration.
template <class Op>
void positioned(benchmark::State& state, Op op) {
  openAll();
  db().select("CatProdS");
  db().setFilter("'A' $ Upper(descrip)");
  db().goTop();
  for (auto _ : state) op();
  db().reset();
}
void BM_KeyPosition(benchmark::State& s) {
  positioned(s, [] { benchmark::DoNotOptimize(db().keyPosition()); });
}
void BM_Skip(benchmark::State& s) {
  // Alternating +1 and -1 keeps the record near the top, so no skip runs into the end of the
  // table.
  bool forward = true;
  positioned(s, [&] {
    db().skip(forward ? 1 : -1);
    forward = !forward;
  });
}
void BM_GoToKeyPosition(benchmark::State& s) {
  uint32_t n = 1;
  positioned(s, [&] {
    db().goToKeyPosition(n);
    // n runs 1, 8, 15 and on; after the first call it stays within 7..20006. For example, 19999
    // gives 19999 % 20000 + 7 = 20006, and 20006 gives 6 + 7 = 13.
    n = n % 20000 + 7;
  });
}

// Only the opening is timed; the reset between iterations is paused.
void BM_OpenCatalogs(benchmark::State& state) {
  for (auto _ : state) {
    openAll();
    state.PauseTiming();
    db().reset();
    state.ResumeTiming();
  }
}

// The catalogs' index files are deleted before each timed open, so what is measured is an open
// that builds every index again.
void BM_BuildIndexes(benchmark::State& state) {
  const auto& folder = CatalogFolder::get();
  for (auto _ : state) {
    state.PauseTiming();
    db().reset();
    for (const auto* def : catalog::allCatalogs())
      std::filesystem::remove(folder.file(def->indexFile));
    state.ResumeTiming();
    openAll();
  }
  db().reset();
}

// A synthetic table of a million records shaped like the products catalog.
class MillionTable {
 public:
  // Built on the first call and kept for the rest of the process.
  static engine::Table& get() {
    static MillionTable t;
    return *t.table_;
  }
  ~MillionTable() {
    // The table is released before its folder is removed.
    table_.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

 private:
  MillionTable() {
    dir_ = (std::filesystem::temp_directory_path() / "quarvel-bench-million").string();
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    std::string path = dir_ + "/Million.adt";
    engine::Table::create(path, {{"clave", expr::FieldType::Character, 8, 0},
                                 {"descrip", expr::FieldType::Character, 160, 0}});
    engine::Error e;
    table_ = engine::Table::open(path, {}, &e);
    const char* words[] = {"Cebolla", "blanca", "tornillo", "acero",  "servicio", "de",
                           "madera",  "papel",  "leche",    "camión", "ñandú",    "árbol"};
    // A fixed seed gives the same descriptions, and so the same filter count, on every run.
    std::mt19937 rng(42);
    // All million appends go into one begin/commit pair.
    table_->begin();
    for (int i = 0; i < 1000000; ++i) {
      table_->append();
      char key[16];
      // Keys are i × 7919 mod 100000000, zero-padded to 8 digits: i = 3 gives 23757, written
      // "00023757". Because 7919 shares no factor with 10^8, the keys are all distinct and come in
      // scattered order.
      std::snprintf(key, sizeof key, "%08lld", (i * 7919LL) % 100000000LL);
      table_->write(0, std::string(key));
      std::string d;
      // Six words drawn from the twelve, each followed by a space.
      for (int w = 0; w < 6; ++w) d += std::string(words[rng() % 12]) + " ";
      table_->write(1, d);
    }
    table_->commit();
    // The key tag is created once all records are in.
    table_->createTag("clave", "clave");
  }
  std::string dir_;
  std::unique_ptr<engine::Table> table_;
};

void BM_Filter1M(benchmark::State& state) {
  engine::Table& t = MillionTable::get();
  uint32_t count = 0;
  for (auto _ : state) {
    t.setFilter("'CEBOLLA' $ Upper(descrip)");
    t.goTop();
    count = t.keyCount();
    benchmark::DoNotOptimize(count);
  }
  state.counters["count"] = count;
}
// Each iteration moves one record and then asks its key position under the filter.
void BM_KeyPosition1M(benchmark::State& state) {
  engine::Table& t = MillionTable::get();
  t.setFilter("'CEBOLLA' $ Upper(descrip)");
  t.goTop();
  bool forward = true;
  for (auto _ : state) {
    t.skip(forward ? 1 : -1);
    forward = !forward;
    benchmark::DoNotOptimize(t.keyPosition());
  }
}

// Nothing is registered when the catalog folder could not be built.
void register_all() {
  if (!CatalogFolder::get().ok()) return;
  benchmark::RegisterBenchmark("filter_descrip", BM_FilterDescrip)
      ->Unit(benchmark::kMillisecond)
      ->Repetitions(5);
  benchmark::RegisterBenchmark("filter_two_columns", BM_FilterTwoColumns)
      ->Unit(benchmark::kMillisecond)
      ->Repetitions(5);
  benchmark::RegisterBenchmark("sqlite_instr_count", BM_SqliteInstrCount)
      ->Unit(benchmark::kMillisecond)
      ->Repetitions(5);
  benchmark::RegisterBenchmark("keypos", BM_KeyPosition)->Iterations(1000000);
  benchmark::RegisterBenchmark("skip", BM_Skip)->Iterations(1000000);
  benchmark::RegisterBenchmark("gotokeypos", BM_GoToKeyPosition)->Iterations(1000000);
  benchmark::RegisterBenchmark("open_catalogs", BM_OpenCatalogs)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(5)
      ->Repetitions(3);
  benchmark::RegisterBenchmark("build_indexes", BM_BuildIndexes)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(3)
      ->Repetitions(3);
  benchmark::RegisterBenchmark("filter_1m", BM_Filter1M)
      ->Unit(benchmark::kMillisecond)
      ->Repetitions(5);
  benchmark::RegisterBenchmark("keypos_1m", BM_KeyPosition1M)->Iterations(1000000);

  figure("filter_descrip_ms", "ms",
         [](const FigureReporter& r) { return ms(r, "filter_descrip"); });
  figure("filter_two_columns_ms", "ms",
         [](const FigureReporter& r) { return ms(r, "filter_two_columns"); });
  // SQLite's time divided by the engine's: for example, 30 ms against 10 ms gives 3, and a value
  // above 1 means the engine counted faster.
  figure("filter_vs_sqlite_ratio", "x", [](const FigureReporter& r) {
    return ns(r, "sqlite_instr_count") / ns(r, "filter_descrip");
  });
  figure("keypos_ns", "ns", [](const FigureReporter& r) { return ns(r, "keypos"); });
  figure("skip_ns", "ns", [](const FigureReporter& r) { return ns(r, "skip"); });
  figure("gotokeypos_ns", "ns", [](const FigureReporter& r) { return ns(r, "gotokeypos"); });
  figure("open_catalogs_ms", "ms", [](const FigureReporter& r) { return ms(r, "open_catalogs"); });
  figure("build_indexes_ms", "ms", [](const FigureReporter& r) { return ms(r, "build_indexes"); });
  figure("filter_1m_ms", "ms", [](const FigureReporter& r) { return ms(r, "filter_1m"); });
  figure("keypos_skip_1m_ns", "ns", [](const FigureReporter& r) { return ns(r, "keypos_1m"); });
}

}  // namespace
}  // namespace quarvel::bench

// In "--rss" mode the process opens only the catalogs, so the memory printed excludes everything
// the benchmarks load.
int main(int argc, char** argv) {
  using namespace quarvel::bench;
  // "--rss <folder>": a fresh process that only opens the catalogs and prints its memory.
  if (argc == 3 && std::string(argv[1]) == "--rss") {
    db().setDirectory(argv[2]);
    quarvel::catalog::openCatalogs();
    std::printf("%f\n", residentMb());
    return 0;
  }
  if (!CatalogFolder::get().ok()) {
    std::printf("The SAT catalogs were not found: no storage figures measured.\n");
    return 0;
  }
  double rss = -1;
  // The program path and the folder are wrapped in single quotes for the shell that popen runs.
  std::string command =
      std::string("'") + argv[0] + "' --rss '" + CatalogFolder::get().path() + "'";
  if (FILE* p = popen(command.c_str(), "r")) {
    // rss stays -1 when the child cannot be started or prints no number.
    if (std::fscanf(p, "%lf", &rss) != 1) rss = -1;
    pclose(p);
  }
  register_all();
  figure("rss_catalogs_mb", "MB", [rss](const FigureReporter&) { return rss; });
  return runFigures(argc, argv);
}
