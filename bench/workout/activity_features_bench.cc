// Cost of the activity-recognition features: 128 accelerometer samples at
// 100 Hz (1.28 s) averaged into 40 ms bins and clipped into one 32-row
// window that goes to the model. Printed as the share of real time one
// window's features take.

#include <cmath>
#include <cstdio>
#include <vector>

#include "chre/extensions/chrex.h"
#include "vek_bench/drives.h"
#include "vek_bench/time_reporter.h"
#include "workout_algos/activity_recognition.h"

VEK_BENCH_DRIVES(
    "128 accelerometer samples binned and clipped into one window of activity-recognition features",
    "real time");

// The bench's engine takes each window; nothing reaches the extension.
extern "C" bool chrexTflmRequestInference(const struct chrexTflmInferenceRequest*) { return false; }

namespace {

namespace sa = tarvix::research::sensor_algorithms;

constexpr int kSamplesPerWindow = 128;
constexpr double kWindowSeconds = 1.28;

class CountingEngine : public tarvix::inference::AsynchronousInference {
 public:
  CountingEngine() : AsynchronousInference(1) {}
  bool RequestInference(std::span<const uint8_t>, const void*) override {
    ++windows;
    return true;
  }
  size_t windows = 0;
};

void BM_ActivityFeaturesPerWindow(benchmark::State& state) {
  CountingEngine engine;
  sa::ActivityRecognitionAlgorithm algorithm(engine);
  uint64_t t = 1'000'000'000;
  size_t i = 0;
  for (auto _ : state) {
    for (int k = 0; k < kSamplesPerWindow; ++k, ++i, t += 10'000'000) {
      const double s = static_cast<double>(i) / 100.0;
      algorithm.AddAccelerometerSample(static_cast<int64_t>(t),
                                       static_cast<float>(4.0 * std::sin(2 * M_PI * 1.8 * s)), 0.5f,
                                       static_cast<float>(9.81 + 3.0 * std::sin(7.0 * s)));
    }
  }
  state.counters["windows"] = static_cast<double>(engine.windows);
}
BENCHMARK(BM_ActivityFeaturesPerWindow)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  vek::bench::TimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  const auto& ns = reporter.ns();
  const auto window = ns.find("BM_ActivityFeaturesPerWindow/real_time");
  if (window != ns.end()) {
    std::printf("activity features per 1.28 s window, share of real time: %.8f\n",
                window->second / (kWindowSeconds * 1e9));
  }
  return 0;
}
