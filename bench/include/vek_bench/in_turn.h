// Two sides' batches timed in turn, a batch of each per iteration, and the
// ratios of the second's times over the first's.
#pragma once

#include <algorithm>
#include <chrono>
#include <concepts>
#include <vector>

#include <benchmark/benchmark.h>

namespace vek::bench {

inline double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Nanoseconds of each batch, by side: wall time, and the CPU time a side
// reports for its last batch (cpu_ns()) when it has that measure.
struct InTurnTimes {
  std::vector<double> first_ns;
  std::vector<double> second_ns;
  std::vector<double> first_cpu_ns;
  std::vector<double> second_cpu_ns;
};

template <typename Side>
concept ReportsCpuTime = requires(const Side& side) {
  { side.cpu_ns() } -> std::convertible_to<double>;
};

// Each iteration runs first.RunBatch() then second.RunBatch().
template <typename First, typename Second>
InTurnTimes RunInTurn(benchmark::State& state, First& first, Second& second) {
  using Clock = std::chrono::steady_clock;
  InTurnTimes times;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    first.RunBatch();
    const auto t1 = Clock::now();
    second.RunBatch();
    const auto t2 = Clock::now();
    times.first_ns.push_back(std::chrono::duration<double, std::nano>(t1 - t0).count());
    times.second_ns.push_back(std::chrono::duration<double, std::nano>(t2 - t1).count());
    if constexpr (ReportsCpuTime<First> && ReportsCpuTime<Second>) {
      times.first_cpu_ns.push_back(first.cpu_ns());
      times.second_cpu_ns.push_back(second.cpu_ns());
    }
  }
  return times;
}

// The second's quickest batch over the first's; the same of the medians.
struct InTurnRatios {
  double quickest;
  double median;
};

inline InTurnRatios Ratios(const std::vector<double>& first, const std::vector<double>& second) {
  return {*std::min_element(second.begin(), second.end()) /
              *std::min_element(first.begin(), first.end()),
          Median(second) / Median(first)};
}

inline InTurnRatios Ratios(const InTurnTimes& t) { return Ratios(t.first_ns, t.second_ns); }

// The same of the CPU times (both sides must report them).
inline InTurnRatios CpuRatios(const InTurnTimes& t) {
  return Ratios(t.first_cpu_ns, t.second_cpu_ns);
}

}  // namespace vek::bench
