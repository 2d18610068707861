// Samples per second through the context hub's platform sensors: a sample
// report of 50 three-axis samples from the sensor framework becomes one
// CHRE sensor event (header and readings), which the receiver frees. The
// reference is a memcpy of the same readings into a buffer, measured in the
// same run; after the run the ratio of the two is printed.
// "heap_allocations_per_sample" counts the main-heap allocations of the
// conversion per sample: one event buffer per report, never one per sample.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "chre/platform/memory.h"
#include "chre_test/firmware_doubles.h"
#include "pw_log/host_sink.h"
#include "vek_bench/drives.h"
#include "vud/chre/vud_helper.h"
#include "vud/vud_sample_event.h"

// Drives one prepared report through the helper again and again, with FreeingCallback standing at
// the receiving end, and compares the sample rate with that of a plain copy of the same readings.
// Both benchmarks build their input from Report and pass their elapsed seconds to Record, which
// stores samples per second by name. main divides the two rates once the run is over.
VEK_BENCH_DRIVES(
    "sample reports from the sensor framework through the context hub's platform sensors into CHRE "
    "sensor events, freed by the receiver",
    "a memcpy of the same readings into a buffer");

namespace {

constexpr uint32_t kSamples = 50;
constexpr uint32_t kValues = 3;
constexpr uint32_t kClientParam = 0x40000;

std::map<std::string, double> gSamplesPerSecond;

class FreeingCallback : public chre::VudHelperCallbackInterface {
 public:
  void onSensorDataEvent(uint8_t, uint32_t, void* event) override {
    benchmark::DoNotOptimize(event);
    // The receiver owns the event it is handed. Without this call the events would pile up on the
    // heap from one iteration to the next.
    chre::memoryFree(event);
  }
  bool getSensorType(uint32_t, uint8_t* type) override {
    *type = 1;  // accelerometer
    return true;
  }
  void onBiasUpdate(uint8_t, uint8_t, chreSensorThreeAxisData* bias) override {
    chre::memoryFree(bias);
  }
};

// batch points into buffer, so the two must live together; in a copied Report, batch would still
// point into the original's buffer.
struct Report {
  Report() : buffer(vud::VudSampleEventBatchNew::BufferSizeFor(kSamples, kValues)) {
    batch = vud::VudSampleEventBatchNew::CreateIn(buffer.data(), buffer.size(), kValues, -1);
    for (uint32_t i = 0; i < kSamples; ++i) {
      const float v[kValues] = {float(i), -float(i), 9.81f};
      // The timestamps rise by 10,000,000 per sample, from 1,000,000,000 for the first to
      // 1,490,000,000 for sample 49.
      batch->CopyEvent(i, v, kValues, 1'000'000'000ull + i * 10'000'000ull, 4);
    }
    batch->SetSampleEventCount(kSamples);
  }
  std::vector<uint8_t> buffer;
  vud::VudSampleEventBatchNew* batch;
};

void Record(benchmark::State& state, const char* name, double seconds) {
  const double samples = static_cast<double>(state.iterations()) * kSamples;
  state.SetItemsProcessed(static_cast<int64_t>(samples));
  // Stores a rate, not a time, so main's quotient falls below 1 when the conversion is slower than
  // the copy. 1000 iterations are 50,000 samples.
  if (seconds > 0) gSamplesPerSecond[name] = samples / seconds;
}

void BM_SampleReportToChreEvent(benchmark::State& state) {
  static const auto quiet = pw::log_host::SetSink([](const pw::log_host::Entry&) {});
  (void)quiet;
  Report report;
  // The second argument becomes 0x40007; the helper is given the 0x40000 part below, so both uses
  // of kClientParam must change together.
  const vud::VudSampleEventBatchReport view(report.batch, 7 | kClientParam, 1, 1);
  FreeingCallback callback;
  chre::VudHelper helper;
  helper.setCallback(&callback, kClientParam);
  // Read before the clock starts and again after it stops, so the difference covers the loop. One
  // allocation per report of 50 samples shows as 0.02 per sample.
  const size_t before = chre_test::MainHeapStats().allocations;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) helper.processSensorSampleReport(&view);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const size_t allocations = chre_test::MainHeapStats().allocations - before;
  state.counters["heap_allocations_per_sample"] =
      static_cast<double>(allocations) / (static_cast<double>(state.iterations()) * kSamples);
  Record(state, "chre", seconds);
}
BENCHMARK(BM_SampleReportToChreEvent);

void BM_MemcpyReadings(benchmark::State& state) {
  Report report;
  // 16 + 50 * 16 = 816 bytes. The copy for sample i starts at 16 + 16 * i + 4 and takes 12 bytes,
  // so the last one runs from 804 to exactly 816; a change to the offsets must keep to this size.
  std::vector<uint8_t> out(16 + kSamples * 16);
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    for (uint32_t i = 0; i < kSamples; ++i) {
      const vud::VudSampleEventNew* sample = report.batch->Get(i);
      std::memcpy(out.data() + 16 + i * 16 + 4, sample->values, kValues * sizeof(float));
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  Record(state, "memcpy", seconds);
}
BENCHMARK(BM_MemcpyReadings);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (gSamplesPerSecond.count("chre") && gSamplesPerSecond.count("memcpy")) {
    std::printf("sample reports to CHRE events / memcpy of the readings: %.3f\n",
                gSamplesPerSecond["chre"] / gSamplesPerSecond["memcpy"]);
  }
  return 0;
}
