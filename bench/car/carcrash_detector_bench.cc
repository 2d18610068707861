// The car crash detector on its sample path: batches of 400 Hz
// accelerometer samples of a drive (road vibration around 1 g) handed to a
// started detector inside a nanoapp on the runtime, as the sensor manager
// does. The reference is real time: the ratio printed after the run is how
// many times faster than the samples arrive the detector takes them (at
// least 100 is wanted). Heap allocations (operator new and the context
// hub heap) made on the path are counted and printed; none are expected.

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <vector>

#include "carcrash/config.h"
#include "carcrash/detector.h"
#include "chre/util/singleton.h"
#include "chre_test/test_nanoapp.h"
#include "fitness_testing/fitness_testing.h"
#include "nanoapp_test/harness.h"
#include "pw_log/host_sink.h"
#include "vek_bench/drives.h"

VEK_BENCH_DRIVES(
    "400 Hz accelerometer batches handed to a started car crash detector inside a nanoapp on the "
    "runtime, as the sensor manager hands them",
    "real time: the samples' own rate");

namespace {

std::atomic<bool> gCounting{false};
std::atomic<size_t> gAllocations{0};

constexpr size_t kBatch = 100;  // 250 ms at 400 Hz
constexpr double kSamplePeriodS = 0.0025;

std::vector<uint8_t> Batch(uint64_t base_ns, uint64_t first) {
  std::vector<uint8_t> bytes(sizeof(chreSensorDataHeader) +
                             kBatch *
                                 sizeof(chreSensorThreeAxisData::chreSensorThreeAxisSampleData));
  auto* data = reinterpret_cast<chreSensorThreeAxisData*>(bytes.data());
  data->header = {base_ns, 1, static_cast<uint16_t>(kBatch), 3, 0};
  for (size_t i = 0; i < kBatch; ++i) {
    const double t = static_cast<double>(first + i) * kSamplePeriodS;
    data->readings[i].timestampDelta = 2'500'000;
    data->readings[i].values[0] = static_cast<float>(0.4 * std::sin(2 * M_PI * 13 * t));
    data->readings[i].values[1] = static_cast<float>(0.3 * std::sin(2 * M_PI * 7 * t + 1));
    data->readings[i].values[2] = static_cast<float>(9.81 + 0.5 * std::sin(2 * M_PI * 17 * t));
  }
  return bytes;
}

double gSampleSeconds = 0;
size_t gPathAllocations = 0;
size_t gPathHeapBlocks = 0;

void BM_CarCrashDetectorSamples(benchmark::State& state) {
  static pw::log_host::ScopedCapture quiet;
  nanoapp_test::Harness harness;
  fitness::testing::SensorPlatform platform(harness);
  chre_test::TestNanoapp app("bench", 0x4E6F72766C00FFFF);
  const uint16_t instance = harness.Start(app);
  chre::Singleton<carcrash::ConfigManager>::init();
  carcrash::GpsTracker gps;
  carcrash::SleepStateTracker sleep;
  carcrash::audio::AudioManagerNoOp audio;
  carcrash::SensorManager sensors(nullptr);
  std::optional<carcrash::CarCrashDetector> detector;
  harness.RunIn(instance, [&] {
    detector.emplace(sensors, gps, audio, sleep);
    detector->Start();
  });
  // A minute of samples, prepared outside the measurement.
  std::vector<std::vector<uint8_t>> batches;
  for (uint64_t b = 0; b < 240; ++b) {
    batches.push_back(Batch(1'000'000'000 + b * kBatch * 2'500'000, b * kBatch));
  }
  size_t samples = 0;
  double elapsed = 0;
  harness.RunIn(instance, [&] {
    const size_t live = nanoapp_test::Harness::LiveHeapBlocks();
    gAllocations = 0;
    gCounting = true;
    size_t next = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
      const auto* data = reinterpret_cast<const chreSensorThreeAxisData*>(batches[next].data());
      detector->OnAccelerometerSamples(*data);
      samples += kBatch;
      // The minute repeats (one backwards step of the clock per lap).
      next = (next + 1) % batches.size();
    }
    elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    gCounting = false;
    gPathAllocations = gAllocations.load();
    gPathHeapBlocks = nanoapp_test::Harness::LiveHeapBlocks() - live;
    detector->Stop();
    detector.reset();
  });
  if (samples > 0) gSampleSeconds = elapsed / static_cast<double>(samples);
  state.counters["samples_per_s"] =
      benchmark::Counter(static_cast<double>(samples), benchmark::Counter::kIsRate);
  chre::Singleton<carcrash::ConfigManager>::deinit();
}
BENCHMARK(BM_CarCrashDetectorSamples)->Unit(benchmark::kMicrosecond);

}  // namespace

// Counts allocations while the sample path runs (replacement of the global
// operator new and delete, over malloc and free).
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(size_t size) {
  if (gCounting) ++gAllocations;
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (gSampleSeconds > 0) {
    std::printf(
        "Car crash detector: %.3g s per sample of a %.3g s sample period, ratio %.1f "
        "(times real time); heap allocations on the sample path: %zu (new), %zu (CHRE "
        "heap)\n",
        gSampleSeconds, kSamplePeriodS, kSamplePeriodS / gSampleSeconds, gPathAllocations,
        gPathHeapBlocks);
  }
  return 0;
}
