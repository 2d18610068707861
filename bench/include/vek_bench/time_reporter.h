// Console output plus each benchmark's real time per iteration in
// nanoseconds, whatever unit the benchmark reports in, so that a program can
// print ratios between benchmarks it ran. Runs that failed are left out;
// with repetitions, a benchmark's time is its quickest repetition's (the
// aggregates the library adds are not times of a run).
#pragma once

#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

namespace vek::bench {

class TimeReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
      const double ns =
          run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e9;
      auto [at, added] = ns_.emplace(run.benchmark_name(), ns);
      if (!added && ns < at->second) at->second = ns;
    }
  }
  // Nanoseconds per iteration by benchmark name.
  const std::map<std::string, double>& ns() const { return ns_; }

 private:
  std::map<std::string, double> ns_;
};

// Runs the benchmarks the command line names, keeping their times in `ns`;
// false when the command line has arguments the library does not know.
inline bool RunTimed(int* argc, char** argv, std::map<std::string, double>* ns) {
  benchmark::Initialize(argc, argv);
  if (benchmark::ReportUnrecognizedArguments(*argc, argv)) return false;
  TimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  *ns = reporter.ns();
  return true;
}

}  // namespace vek::bench
