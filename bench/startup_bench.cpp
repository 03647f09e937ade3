// Start-up figures: the whole program from process start to its main window shown on the
// complete catalogs, with the index files present and with them missing, and the first start
// of an installed program for a new user (started where there are no catalogs: the user's
// catalog folder created, filled from the installed catalogs, index files built). The program
// closes itself right after showing the window (QUARVEL_EXIT_AFTER_SHOW).

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "bench/bench_catalogs.h"
#include "bench/figures.h"
#include "catalog/catalogs.h"

namespace quarvel::bench {
namespace {

namespace fs = std::filesystem;

// Runs the program in `dir` and waits for it; false when it did not end with code 0.
// `dataHome`, when given, is the user's XDG_DATA_HOME.
bool runProgram(const std::string& dir, const std::string& dataHome = {}) {
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    if (!dataHome.empty()) setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
    setenv("QUARVEL_EXIT_AFTER_SHOW", "1", 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    execl(QUARVEL_PROGRAM, QUARVEL_PROGRAM, static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void removeIndexes(const std::string& dir) {
  for (const auto* def : catalog::allCatalogs()) fs::remove(fs::path(dir) / def->indexFile);
}

void BM_Startup(benchmark::State& state) {
  const std::string& dir = CatalogFolder::get().path();
  runProgram(dir);  // makes sure the index files exist
  for (auto _ : state)
    if (!runProgram(dir)) state.SkipWithError("the program failed");
}

void BM_StartupNoIndex(benchmark::State& state) {
  const std::string& dir = CatalogFolder::get().path();
  for (auto _ : state) {
    state.PauseTiming();
    removeIndexes(dir);
    state.ResumeTiming();
    if (!runProgram(dir)) state.SkipWithError("the program failed");
  }
}

// The build folder has an installation's layout: app/quarvel finds the complete catalogs in
// share/quarvel beside it, as bin/quarvel does in an installation.
void BM_FirstStart(benchmark::State& state) {
  std::string tmpl = (fs::temp_directory_path() / "quarvel-first-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const fs::path root = tmpl;
  const fs::path home = root / "home";
  const fs::path dataHome = root / "data";
  fs::create_directories(home);
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(dataHome);
    state.ResumeTiming();
    if (!runProgram(home.string(), dataHome.string())) state.SkipWithError("the program failed");
  }
  const bool filled = fs::exists(dataHome / "quarvel" / "CatProdS.adi");
  fs::remove_all(root);
  if (!filled) state.SkipWithError("the user's catalog folder was not filled");
}

}  // namespace
}  // namespace quarvel::bench

int main(int argc, char** argv) {
  using namespace quarvel::bench;
  if (!CatalogFolder::get().ok()) {
    std::printf("The SAT catalogs were not found: no start-up figures measured.\n");
    return 0;
  }
  benchmark::RegisterBenchmark("startup", BM_Startup)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(1)
      ->Repetitions(7);
  benchmark::RegisterBenchmark("startup_no_index", BM_StartupNoIndex)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(1)
      ->Repetitions(5);
  benchmark::RegisterBenchmark("first_start", BM_FirstStart)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(1)
      ->Repetitions(5);
  figure("startup_ms", "ms", [](const FigureReporter& r) { return ms(r, "startup"); });
  figure("startup_no_index_ms", "ms",
         [](const FigureReporter& r) { return ms(r, "startup_no_index"); });
  figure("first_start_ms", "ms", [](const FigureReporter& r) { return ms(r, "first_start"); });
  return runFigures(argc, argv);
}
