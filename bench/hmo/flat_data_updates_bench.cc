// A heart-rate batch: 900 values one second apart encoded with delta-coded
// timestamps by the library's encoder (into a buffer with room for all 900
// beside the statistics reserve, which a 9926-byte batch keeps free), and
// the same FlatDataUpdates message (built once) serialised by Debian's
// protobuf. The ratio of the two is printed after the run.

#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <vector>

#include "hmo/batching_parameters.h"
#include "hmo/data_updates_batch.h"
#include "hmo_msg.pb.h"
#include "vek_bench/drives.h"
#include "vek_bench/time_reporter.h"

// Compares two ways of producing a heart-rate batch: the library's encoder, fed value by value,
// and protobuf serialising a message that is already built. Bpm and the shared time constants keep
// the content alike on both sides. Each benchmark reports its output size as "bytes", and main
// prints the ratio of the times.
VEK_BENCH_DRIVES("a 900-value heart-rate batch encoded by the library's encoder",
                 "the same FlatDataUpdates message serialised by Debian's protobuf");

namespace {

constexpr int kUpdates = 900;
constexpr uint64_t kStartNs = 5'000'000'000;
constexpr uint64_t kSecondNs = 1'000'000'000;

float Bpm(int i) { return 60.0f + static_cast<float>(i % 50) * 0.5f; }

void BM_FlatDataUpdatesEncoder(benchmark::State& state) {
  std::array<std::byte, hmo::HeartRateBatchingParameters::kBufferSize + 256> buffer;
  hmo::FlatDataUpdatesEncoder encoder(buffer);
  size_t size = 0;
  for (auto _ : state) {
    // Starts an empty batch; without it the values of successive iterations would accumulate in
    // the same fixed buffer until it was full.
    encoder.Reset();
    for (int i = 0; i < kUpdates; ++i) {
      // The encoder gets absolute nanosecond times and works out the deltas itself, inside the
      // timed loop: value 2 is passed as 5 s + 2 * 1 s = 7 s.
      const pw::Status status = encoder.EncodeMetricData(
          hmo::MetricData<float>{hmo::CanonicalType::CANONICAL_TYPE_HEART_RATE,
                                 hmo::DataTypeDerivation::DATA_TYPE_DERIVATION_INSTANTANEOUS,
                                 {},
                                 hmo::kNoAccuracy,
                                 kStartNs + i * kSecondNs,
                                 Bpm(i)});
      if (!status.ok()) state.SkipWithError("the batch is full");
    }
    size = encoder.size();
    benchmark::DoNotOptimize(buffer.data());
  }
  state.counters["bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_FlatDataUpdatesEncoder);

void BM_LibprotobufSerialize(benchmark::State& state) {
  hmo::msg::FlatDataUpdates message;
  message.set_canonical_type(hmo::msg::CANONICAL_TYPE_HEART_RATE);
  // The message holds microseconds: 5'000'000'000 ns / 1000 = 5'000'000 us.
  message.set_elapsed_time_since_boot_base_us(kStartNs / 1000);
  for (int i = 0; i < kUpdates; ++i) {
    hmo::msg::FlatDataUpdate* update = message.add_data_updates();
    // Here the deltas are worked out by hand and outside the timed loop: 0 for the first update,
    // then 1'000'000 us.
    update->set_elapsed_time_since_boot_delta_us(i == 0 ? 0 : kSecondNs / 1000);
    update->set_volatile_base_value_float(Bpm(i));
  }
  // Sized to exactly the serialised length, which stays valid because the message does not change
  // afterwards.
  std::vector<uint8_t> buffer(message.ByteSizeLong());
  for (auto _ : state) {
    message.SerializeToArray(buffer.data(), static_cast<int>(buffer.size()));
    benchmark::DoNotOptimize(buffer.data());
  }
  state.counters["bytes"] = static_cast<double>(buffer.size());
}
BENCHMARK(BM_LibprotobufSerialize);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  vek::bench::TimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  const auto& ns = reporter.ns();
  const auto encoder = ns.find("BM_FlatDataUpdatesEncoder");
  const auto reference = ns.find("BM_LibprotobufSerialize");
  // The lookups fail when a filter skipped a benchmark, and a zero reference time would make the
  // division meaningless.
  if (encoder != ns.end() && reference != ns.end() && reference->second > 0) {
    std::printf("900 heart-rate updates: library encoder / libprotobuf serialisation: %.2f\n",
                encoder->second / reference->second);
  }
  return 0;
}
