// Start-up figures: the whole program from process start to its main window shown on the
// complete catalogs, with the index files present and with them missing. The program closes
// itself right after showing the window (QUARVEL_EXIT_AFTER_SHOW).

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
bool runProgram(const std::string& dir) {
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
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
  figure("startup_ms", "ms", [](const FigureReporter& r) { return ms(r, "startup"); });
  figure("startup_no_index_ms", "ms",
         [](const FigureReporter& r) { return ms(r, "startup_no_index"); });
  return runFigures(argc, argv);
}
