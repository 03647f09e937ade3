#pragma once
// Benchmark support: runs the registered Google Benchmarks (their table goes to stderr) and
// prints the figures, one "name: value unit" line each, on stdout.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <string>
#include <vector>

namespace quarvel::bench {

// Results by benchmark name; with repetitions, the median aggregate is stored under the
// plain name.
class FigureReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      std::string name = r.run_name.function_name;
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name != "median") continue;
      double ns = r.GetAdjustedRealTime() * unitToNs(r.time_unit);
      times[name] = ns;
      for (const auto& [k, c] : r.counters) counters[name + "/" + k] = c.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  static double unitToNs(benchmark::TimeUnit u) {
    switch (u) {
      case benchmark::kSecond:
        return 1e9;
      case benchmark::kMillisecond:
        return 1e6;
      case benchmark::kMicrosecond:
        return 1e3;
      default:
        return 1;
    }
  }
  std::map<std::string, double> times;     // nanoseconds per iteration
  std::map<std::string, double> counters;  // "bench/counter"
};

struct Figure {
  std::string name;
  std::string unit;
  std::function<double(const FigureReporter&)> value;
};

inline std::vector<Figure>& figures() {
  static std::vector<Figure> all;
  return all;
}

inline void figure(std::string name, std::string unit,
                   std::function<double(const FigureReporter&)> value) {
  figures().push_back({std::move(name), std::move(unit), std::move(value)});
}

// The folder with the SAT catalogs as CSV, or "" when it is absent.
inline std::string satDir() {
  const char* env = std::getenv("QUARVEL_SAT_DIR");
  std::string dir = env ? env : "";
  if (dir.empty() || !std::filesystem::exists(std::filesystem::path(dir) / "prodserv.csv"))
    return "";
  return dir;
}

inline int runFigures(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  FigureReporter reporter;
  reporter.SetOutputStream(&std::cerr);
  reporter.SetErrorStream(&std::cerr);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  for (const Figure& f : figures())
    std::printf("%s: %.3f %s\n", f.name.c_str(), f.value(reporter), f.unit.c_str());
  return 0;
}

inline double ms(const FigureReporter& r, const std::string& bench) {
  auto it = r.times.find(bench);
  return it == r.times.end() ? -1 : it->second / 1e6;
}
inline double ns(const FigureReporter& r, const std::string& bench) {
  auto it = r.times.find(bench);
  return it == r.times.end() ? -1 : it->second;
}

// Resident memory of this process in megabytes.
inline double residentMb() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * 4096.0 / (1024.0 * 1024.0);
}

}  // namespace quarvel::bench
