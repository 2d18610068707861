// A FlatDataUpdates message of 900 heart-rate updates one second apart, as
// the health-metrics-offload client receives it (one final chunk) and turns
// it into events for its listener, against protobuf's parsing of the same
// bytes alone. The ratio of the two is printed after the run.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <memory>
#include <string>

#include "health_service/hmo_client.h"
#include "pathroot/pathroot.h"
#include "vek_bench/drives.h"
#include "vek_bench/time_reporter.h"

// Times HmoClient turning one serialised batch into listener events, next to a bare protobuf parse
// of identical bytes. HeartRateBatch supplies the bytes to both benchmarks, and CountingCallback
// tallies what the client delivers. The reporter collects times by benchmark name, and main
// divides the two.
VEK_BENCH_DRIVES(
    "a FlatDataUpdates message of 900 heart-rate updates through the health-metrics-offload client "
    "into its listener's events",
    "protobuf's parsing of the same bytes alone");

namespace impl = ::vendor::norvale_hathwick::healthservices::implementation;

namespace {

constexpr int kUpdates = 900;
constexpr uint64_t kAppId = 0x4E6F72766C000001u;

class CountingCallback : public impl::SensorClientCallback {
 public:
  void OnSensorEvent(impl::SensorEventType, const std::vector<impl::SensorEvent>& e) override {
    events += e.size();
  }
  void OnFlushCompleted(const std::vector<impl::SensorDataType>&) override {}
  void OnAvailabilityUpdate(const std::vector<impl::Availability>&) override {}
  void OnLargeDataUpdate(
      std::vector<::aidl::vendor::norvale_hathwick::healthservices::LargeDataUpdate>&&) override {}
  size_t events = 0;
};

std::string HeartRateBatch() {
  hmo::msg::FlatDataUpdates message;
  message.set_canonical_type(hmo::msg::CANONICAL_TYPE_HEART_RATE);
  message.set_elapsed_time_since_boot_base_us(5000000);
  for (int i = 0; i < kUpdates; ++i) {
    hmo::msg::FlatDataUpdate* update = message.add_data_updates();
    // Deltas count from the preceding update and the first from the base, so update 0 is at 5 s,
    // update 1 at 6 s and update 899 at 904 s.
    update->set_elapsed_time_since_boot_delta_us(i == 0 ? 0 : 1000000);
    // The values climb from 60.0 to 84.5 in steps of 0.5 and start over after 50 updates.
    update->set_volatile_base_value_float(60.0f + static_cast<float>(i % 50) * 0.5f);
    update->set_accuracy(3);
  }
  return message.SerializeAsString();
}

void BM_HmoClientDecode(benchmark::State& state) {
  vek::pathroot::TempRoot root("health_hmo_bench_");
  // The lock and the callback are declared ahead of the client, so they are destroyed after it and
  // outlive its use of them.
  impl::GlobalLock lock;
  CountingCallback callback;
  impl::HmoClient client("HEART_RATE", hmo::msg::CANONICAL_TYPE_HEART_RATE,
                         {hmo::msg::DATA_TYPE_DERIVATION_INSTANTANEOUS}, &callback, kAppId, lock);
  const std::string bytes = HeartRateBatch();
  ::chre::fbs::NanoappMessageT message;
  message.app_id = kAppId;
  message.message_type = 16;
  message.message.assign(bytes.begin(), bytes.end());
  for (auto _ : state) client.OnSensorData(&message);
  // Events per iteration: 9000 events over 10 iterations give 900, one for each update in the
  // batch. A lower figure means that the client dropped updates and the timing covers less work.
  state.counters["events"] =
      static_cast<double>(callback.events) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_HmoClientDecode);

void BM_ProtobufParse(benchmark::State& state) {
  const std::string bytes = HeartRateBatch();
  hmo::msg::FlatDataUpdates message;
  for (auto _ : state) {
    // Parsing clears the message first, so updates do not pile up across iterations, while memory
    // it has already allocated can be reused.
    message.ParseFromString(bytes);
    benchmark::DoNotOptimize(message);
  }
}
BENCHMARK(BM_ProtobufParse);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  vek::bench::TimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  const auto& ns = reporter.ns();
  const auto decode = ns.find("BM_HmoClientDecode");
  const auto reference = ns.find("BM_ProtobufParse");
  // Both entries are needed for a ratio; a benchmark filter may have left one out.
  if (decode != ns.end() && reference != ns.end() && reference->second > 0) {
    std::printf("900 heart-rate updates: client decoding into events / protobuf parsing: %.2f\n",
                decode->second / reference->second);
  }
  return 0;
}
