// Search figures on the complete products catalog: a two-word query installed and ranked,
// the first query after opening, a one-letter query; against what SQLite does over the same
// texts in the same run (a LIKE per word and field, and an FTS5 prefix query).

#include <sqlite3.h>

#include <chrono>
#include <string>

#include "bench/bench_catalogs.h"
#include "bench/figures.h"
#include "catalog/catalogs.h"
#include "catalog/search.h"
#include "catalog/storage.h"

namespace quarvel::bench {
namespace {

using catalog::db;

// Every benchmark starts here: state reset, catalogs reopened from the folder, and the products
// table selected so later db() calls act on it.
void openAll() {
  db().reset();
  db().setDirectory(CatalogFolder::get().path());
  catalog::openCatalogs();
  db().select("CatProdS");
}

// A search as the products page runs it: installed, first row read, rows counted.
uint32_t searchOnce(const char* text) {
  // Installs the query, reads the first row's clave so the first match is really fetched, and
  // counts the matching keys.
  db().setSearch(text);
  db().goTop();
  benchmark::DoNotOptimize(db().readText("clave"));
  return db().keyCount();
}

void BM_Search(benchmark::State& state, const char* text) {
  openAll();
  uint32_t count = 0;
  for (auto _ : state) {
    // Clearing first makes each iteration install the query from no search, rather than set the
    // same text again.
    db().setSearch("");
    count = searchOnce(text);
  }
  // The matches of the last iteration; every iteration runs the same text.
  state.counters["matches"] = count;
  db().reset();
}

// The first query after opening. `prepared`: the search indexes were built first, as the
// program does once its window is shown; otherwise the query builds the index it needs.
void BM_SearchFirst(benchmark::State& state, bool prepared) {
  for (auto _ : state) {
    // Opening and index building run before the clock starts; only searchOnce is timed, once per
    // repetition, over five fresh openings.
    openAll();
    if (prepared) catalog::prepareSearches();
    const auto start = std::chrono::steady_clock::now();
    searchOnce("cafe molido");
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  db().reset();
}

void BM_SearchIndex(benchmark::State& state) {
  openAll();
  // The dataset and field list are taken once; each iteration builds a whole index from them, and
  // rows() is kept alive so the build is not optimized away.
  const expr::Dataset& data = db().table()->data();
  const auto fields = catalog::searchFields("CatProdS", data);
  for (auto _ : state) {
    catalog::SearchIndex index(data, fields);
    benchmark::DoNotOptimize(index.rows());
  }
  db().reset();
}

// The products' clave, descrip and similares in an in-memory SQLite database, plain and
// as an FTS5 table.
class SqliteCopy {
 public:
  SqliteCopy() {
    // The catalogs are opened only to read the products rows, and are reset at the end.
    openAll();
    sqlite3_open(":memory:", &db_);
    // Tokenizer option remove_diacritics 2 folds accents, so FTS terms match with or without them;
    // the open BEGIN puts all inserts in one transaction, closed by COMMIT.
    exec(
        "CREATE TABLE p(clave TEXT, descrip TEXT, similares TEXT);"
        "CREATE VIRTUAL TABLE f USING fts5(clave UNINDEXED, descrip, similares,"
        " tokenize = 'unicode61 remove_diacritics 2');"
        "BEGIN");
    sqlite3_stmt* ins = nullptr;
    sqlite3_stmt* insFts = nullptr;
    sqlite3_prepare_v2(db_, "INSERT INTO p VALUES(?1, ?2, ?3)", -1, &ins, nullptr);
    sqlite3_prepare_v2(db_, "INSERT INTO f VALUES(?1, ?2, ?3)", -1, &insFts, nullptr);
    const expr::Dataset& data = catalog::db().table()->data();
    const int cols[3] = {data.fieldIndex("clave"), data.fieldIndex("descrip"),
                         data.fieldIndex("similares")};
    for (size_t r = 0; r < data.rows; ++r) {
      // Each row goes into both tables through the same three bindings.
      for (sqlite3_stmt* s : {ins, insFts}) {
        for (int i = 0; i < 3; ++i) {
          const std::string& t = data.columns[static_cast<size_t>(cols[i])].text[r];
          // SQLITE_STATIC works because the text stays in the dataset, which lives until
          // db().reset() below, after both statements are finalized.
          sqlite3_bind_text(s, i + 1, t.data(), static_cast<int>(t.size()), SQLITE_STATIC);
        }
        sqlite3_step(s);
        sqlite3_reset(s);
      }
    }
    sqlite3_finalize(ins);
    sqlite3_finalize(insFts);
    exec("COMMIT");
    catalog::db().reset();
  }
  ~SqliteCopy() { sqlite3_close(db_); }
  // Runs the query to its end; the number of rows.
  int rows(const char* sql) {
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db_, sql, -1, &s, nullptr);
    int n = 0;
    while (sqlite3_step(s) == SQLITE_ROW) ++n;
    sqlite3_finalize(s);
    return n;
  }

 private:
  void exec(const char* sql) { sqlite3_exec(db_, sql, nullptr, nullptr, nullptr); }
  sqlite3* db_ = nullptr;
};

SqliteCopy& sqliteCopy() {
  // It is built on first use in the setup of like or fts5, before their timed loop, and kept until
  // program exit.
  static SqliteCopy copy;
  return copy;
}

void BM_Like(benchmark::State& state) {
  SqliteCopy& copy = sqliteCopy();
  int n = 0;
  for (auto _ : state) {
    // These are the same two words as the search benchmark, each allowed in either field, so the
    // match counts can be compared.
    n = copy.rows(
        "SELECT clave FROM p WHERE (descrip LIKE '%cafe%' OR similares LIKE '%cafe%')"
        " AND (descrip LIKE '%molido%' OR similares LIKE '%molido%')");
  }
  state.counters["matches"] = n;
}

void BM_Fts5(benchmark::State& state) {
  SqliteCopy& copy = sqliteCopy();
  int n = 0;
  // Prefix terms with an implicit AND: rows with a word starting with cafe and one starting with
  // molido.
  for (auto _ : state) n = copy.rows("SELECT clave FROM f WHERE f MATCH 'cafe* molido*'");
  state.counters["matches"] = n;
}

}  // namespace
}  // namespace quarvel::bench

int main(int argc, char** argv) {
  using namespace quarvel::bench;
  // With no folder in QUARVEL_SAT_DIR holding prodserv.csv, nothing is measured and the exit is 0;
  // a folder present but not accepted by CatalogFolder exits with 1.
  if (satDir().empty()) {
    std::printf("The SAT catalogs were not found: no search figures measured.\n");
    return 0;
  }
  if (!CatalogFolder::get().ok()) return 1;
  // Aggregates only; FigureReporter keeps the median under the plain name, which ms() reads.
  auto registerSearch = [](const char* name, const char* text) {
    benchmark::RegisterBenchmark(name, [text](benchmark::State& s) { BM_Search(s, text); })
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(5)
        ->ReportAggregatesOnly(true);
  };
  registerSearch("search", "cafe molido");
  registerSearch("search_one_letter", "a");
  // One loop registers two benchmarks: true as search_first, false as search_unprepared.
  for (bool prepared : {true, false})
    benchmark::RegisterBenchmark(prepared ? "search_first" : "search_unprepared",
                                 [prepared](benchmark::State& s) { BM_SearchFirst(s, prepared); })
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(1)
        ->Repetitions(5)
        ->ReportAggregatesOnly(true);
  benchmark::RegisterBenchmark("search_index", BM_SearchIndex)
      ->Unit(benchmark::kMillisecond)
      ->Repetitions(5)
      ->ReportAggregatesOnly(true);
  benchmark::RegisterBenchmark("like", BM_Like)
      ->Unit(benchmark::kMillisecond)
      ->Repetitions(5)
      ->ReportAggregatesOnly(true);
  benchmark::RegisterBenchmark("fts5", BM_Fts5)
      ->Unit(benchmark::kMillisecond)
      ->Repetitions(5)
      ->ReportAggregatesOnly(true);
  figure("search_ms", "ms", [](const FigureReporter& r) { return ms(r, "search"); });
  figure("search_first_ms", "ms", [](const FigureReporter& r) { return ms(r, "search_first"); });
  figure("search_unprepared_ms", "ms",
         [](const FigureReporter& r) { return ms(r, "search_unprepared"); });
  figure("search_one_letter_ms", "ms",
         [](const FigureReporter& r) { return ms(r, "search_one_letter"); });
  figure("search_index_ms", "ms", [](const FigureReporter& r) { return ms(r, "search_index"); });
  figure("like_ms", "ms", [](const FigureReporter& r) { return ms(r, "like"); });
  // Above 1 when search is faster: like at 120 ms over search at 4 ms gives 30.
  figure("search_vs_like_ratio", "x",
         [](const FigureReporter& r) { return ms(r, "like") / ms(r, "search"); });
  figure("fts5_ms", "ms", [](const FigureReporter& r) { return ms(r, "fts5"); });
  // Here search is divided by fts5: search at 4 ms against fts5 at 2 ms gives 2, so above 1 means
  // FTS5 is faster.
  figure("fts5_vs_search_ratio", "x",
         [](const FigureReporter& r) { return ms(r, "search") / ms(r, "fts5"); });
  return runFigures(argc, argv);
}
