// Start-up figures: the whole program from process start to its main window shown on the
// complete catalogs, with the index files present and with them missing, and the first start
// of an installed program for a new user (started where there are no catalogs: the user's
// catalog folder created, filled from the installed catalogs, index files built). The program
// closes itself right after showing the window (QUARVEL_EXIT_AFTER_SHOW).

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QMainWindow>
#include <QTimer>
#include <cstring>
#include <filesystem>

#include "bench/bench_catalogs.h"
#include "bench/figures.h"
#include "catalog/catalogs.h"

namespace quarvel::bench {
namespace {

namespace fs = std::filesystem;

// Runs `program` in `dir` and waits for it; false when it did not end with code 0. `dataHome`,
// when given, is the user's XDG_DATA_HOME. The child's processor time (user + system) is added
// to `cpuMs`: on a busy machine it says more than the wall-clock time.
bool runProcess(const char* program, const char* argument, const std::string& dir,
                const std::string& dataHome, double& cpuMs, const char* exitAfterShow = "1") {
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    if (!dataHome.empty()) setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
    setenv("QUARVEL_EXIT_AFTER_SHOW", exitAfterShow, 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    execl(program, program, argument, static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  cpuMs += (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool runProgram(const std::string& dir, const std::string& dataHome, double& cpuMs) {
  return runProcess(QUARVEL_PROGRAM, nullptr, dir, dataHome, cpuMs);
}

// The child's processor time per run, as a counter of the benchmark.
void reportCpu(benchmark::State& state, double cpuMs) {
  state.counters["cpu_ms"] = cpuMs / static_cast<double>(state.iterations());
}

const char* selfPath = nullptr;
constexpr const char* kEmptyWindow = "--empty-window";

// The baseline: a Qt program that shows an empty main window and closes it, the same way.
int showEmptyWindow(int argc, char** argv) {
  QApplication qt(argc, argv);
  QMainWindow window;
  window.resize(800, 600);
  window.show();
  QTimer::singleShot(0, &window, &QWidget::close);
  return qt.exec();
}

void BM_EmptyWindow(benchmark::State& state) {
  double cpu = 0;
  for (auto _ : state)
    if (!runProcess(selfPath, kEmptyWindow, ".", {}, cpu))
      state.SkipWithError("the empty window failed");
  reportCpu(state, cpu);
}

void removeIndexes(const std::string& dir) {
  for (const auto* def : catalog::allCatalogs()) fs::remove(fs::path(dir) / def->indexFile);
}

void BM_Startup(benchmark::State& state) {
  const std::string& dir = CatalogFolder::get().path();
  double cpu = 0;
  runProgram(dir, {}, cpu);  // makes sure the index files exist
  cpu = 0;
  for (auto _ : state)
    if (!runProgram(dir, {}, cpu)) state.SkipWithError("the program failed");
  reportCpu(state, cpu);
}

// Until the window is shown and the search indexes are built: ready for the first search.
void BM_StartupReady(benchmark::State& state) {
  const std::string& dir = CatalogFolder::get().path();
  double cpu = 0;
  for (auto _ : state)
    if (!runProcess(QUARVEL_PROGRAM, nullptr, dir, {}, cpu, "ready"))
      state.SkipWithError("the program failed");
  reportCpu(state, cpu);
}

void BM_StartupNoIndex(benchmark::State& state) {
  const std::string& dir = CatalogFolder::get().path();
  double cpu = 0;
  for (auto _ : state) {
    state.PauseTiming();
    removeIndexes(dir);
    state.ResumeTiming();
    if (!runProgram(dir, {}, cpu)) state.SkipWithError("the program failed");
  }
  reportCpu(state, cpu);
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
  double cpu = 0;
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(dataHome);
    state.ResumeTiming();
    if (!runProgram(home.string(), dataHome.string(), cpu))
      state.SkipWithError("the program failed");
  }
  reportCpu(state, cpu);
  const bool filled = fs::exists(dataHome / "quarvel" / "CatProdS.adi");
  fs::remove_all(root);
  if (!filled) state.SkipWithError("the user's catalog folder was not filled");
}

}  // namespace
}  // namespace quarvel::bench

int main(int argc, char** argv) {
  using namespace quarvel::bench;
  if (argc > 1 && std::strcmp(argv[1], kEmptyWindow) == 0) return showEmptyWindow(argc, argv);
  selfPath = argv[0];
  if (!CatalogFolder::get().ok()) {
    std::printf("The SAT catalogs were not found: no start-up figures measured.\n");
    return 0;
  }
  benchmark::RegisterBenchmark("empty_window", BM_EmptyWindow)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(1)
      ->Repetitions(7);
  benchmark::RegisterBenchmark("startup", BM_Startup)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(1)
      ->Repetitions(7);
  benchmark::RegisterBenchmark("startup_ready", BM_StartupReady)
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
  figure("startup_ready_ms", "ms", [](const FigureReporter& r) { return ms(r, "startup_ready"); });
  figure("startup_no_index_ms", "ms",
         [](const FigureReporter& r) { return ms(r, "startup_no_index"); });
  figure("first_start_ms", "ms", [](const FigureReporter& r) { return ms(r, "first_start"); });
  figure("empty_window_ms", "ms", [](const FigureReporter& r) { return ms(r, "empty_window"); });
  figure("startup_vs_empty_window", "x",
         [](const FigureReporter& r) { return ms(r, "startup") / ms(r, "empty_window"); });
  for (const char* name :
       {"empty_window", "startup", "startup_ready", "startup_no_index", "first_start"})
    figure(std::string(name) + "_cpu_ms", "ms", [name](const FigureReporter& r) {
      auto it = r.counters.find(std::string(name) + "/cpu_ms");
      return it == r.counters.end() ? -1 : it->second;
    });
  return runFigures(argc, argv);
}
