// Console output of a benchmark run plus one counter of every benchmark, kept
// by benchmark name (the median where it ran repeatedly), so a bench can
// print ratios measured in the same run;
// and the counter the voice benchmarks keep.
#ifndef BENCH_DSP_COUNTER_REPORTER_H
#define BENCH_DSP_COUNTER_REPORTER_H

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

// The share of real time one core spends on a frame of `frame_seconds`.
inline void RealTimeShare(benchmark::State& state, double frame_seconds) {
  state.counters["real_time_share"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * frame_seconds,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

class CounterReporter : public benchmark::ConsoleReporter {
 public:
  explicit CounterReporter(std::string counter) : counter_(std::move(counter)) {}
  // Kept by the benchmark's own name: a run's value, or with repetitions
  // the median of its repetitions (the other aggregates are left out).
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      const std::string name = run.run_name.str();
      const bool median = run.run_type == Run::RT_Aggregate;
      if (median && run.aggregate_name != "median") continue;
      if (!median && medians_[name]) continue;
      if (median) medians_[name] = true;
      for (const auto& [counter, value] : run.counters) values_[counter][name] = value.value;
    }
  }
  const std::map<std::string, double>& values() const { return values(counter_); }
  // Another counter's values, by benchmark name.
  const std::map<std::string, double>& values(const std::string& counter) const {
    static const std::map<std::string, double> kNone;
    const auto it = values_.find(counter);
    return it == values_.end() ? kNone : it->second;
  }

 private:
  std::string counter_;
  std::map<std::string, std::map<std::string, double>> values_;
  std::map<std::string, bool> medians_;
};

// Runs the benchmarks the command line names, keeping `counter` of each in
// `values`; false when the command line has arguments the library does not
// know.
inline bool RunKeepingCounter(int* argc, char** argv, const std::string& counter,
                              std::map<std::string, double>* values) {
  benchmark::Initialize(argc, argv);
  if (benchmark::ReportUnrecognizedArguments(*argc, argv)) return false;
  CounterReporter reporter(counter);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  *values = reporter.values();
  return true;
}

// A benchmark's value, 0 where it did not run.
inline double ValueOrZero(const std::map<std::string, double>& values, const std::string& name) {
  const auto it = values.find(name);
  return it == values.end() ? 0 : it->second;
}

#endif  // BENCH_DSP_COUNTER_REPORTER_H
