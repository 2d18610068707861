// Two sides' batches timed in turn, a batch of each per iteration, and the
// ratios of the second's times over the first's.
#pragma once

#include <algorithm>
#include <chrono>
#include <vector>

#include <benchmark/benchmark.h>

namespace vek::bench {

inline double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Nanoseconds of each batch, by side.
struct InTurnTimes {
  std::vector<double> first_ns;
  std::vector<double> second_ns;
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
  }
  return times;
}

// The second's quickest batch over the first's; the same of the medians.
struct InTurnRatios {
  double quickest;
  double median;
};

inline InTurnRatios Ratios(const InTurnTimes& t) {
  return {*std::min_element(t.second_ns.begin(), t.second_ns.end()) /
              *std::min_element(t.first_ns.begin(), t.first_ns.end()),
          Median(t.second_ns) / Median(t.first_ns)};
}

}  // namespace vek::bench
