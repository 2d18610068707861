// Samples per second from a sensor's ingest (ProcessSampleEvent) through its
// FIFO, a continuous reporter and a local channel to a firmware client's
// callback. The reference is the same hand-over through a heap copy per
// sample in a std::deque and a std::function, measured in the same run; the
// ratio of the two is printed after the run. "heap_allocations" counts every
// allocation made on the framework's path, from the framework's heap and
// from the C++ heap (it must stay 0).

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "pw_log/host_sink.h"
#include "vud/testing/vud_sensor_test_util.h"
#include "vud/vud_local_sensor_client.h"
#include "vud/vud_mem.h"
#include "vud/vud_sensor.h"
#include "vud/vud_sensor_mgr.h"

namespace {

std::atomic<uint64_t> g_cxx_allocations{0};

}  // namespace

// Counting replacements of the global allocation functions; they pair
// malloc with free by construction.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(size_t size) {
  g_cxx_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

constexpr int kBatch = 100;
constexpr uint64_t kPeriodNs = 10000000;

std::map<std::string, double> gSamplesPerSecond;

uint64_t Allocations() {
  return g_cxx_allocations.load() + vud::g_mem_stat_list[vud::kVudHeapMain].alloc_count.load();
}

// A sensor the benchmark feeds by hand.
class BenchAccel : public vud::VudSensor {
 public:
  BenchAccel() : vud::VudSensor(uint32_t{0}) {
    type = vud::kVudSensorTypeAccelerometer;
    min_delay_ns = 5000000;
    set_name("bench_accel");
  }
  uint32_t GetDataVectorSize() override { return 3; }
  vud::VudErr StartSampling() override { return vud::kErrNone; }
  vud::VudErr StopSampling() override { return vud::kErrNone; }
};

class Env : public vud::testing::SensorFixture {
 public:
  Env() { SetUp(); }
  ~Env() override { TearDown(); }
  void TestBody() override {}
  using SensorFixture::RunOnThread;
  using SensorFixture::Settle;
  using SensorFixture::sensor_worker_;
};

struct Counter {
  std::atomic<uint64_t> samples{0};
  static void OnSamples(void* ctx, const vud::VudSensorSampleReport* report) {
    static_cast<Counter*>(ctx)->samples.fetch_add(report->GetSampleCount(),
                                                  std::memory_order_relaxed);
  }
};

void BM_SampleRoadToLocalClient(benchmark::State& state) {
  static const auto quiet = pw::log_host::SetSink([](const pw::log_host::Entry&) {});
  (void)quiet;
  auto* env = new Env();
  auto sensor = refcount::AdoptRef(new BenchAccel());
  sensor->set_worker(env->sensor_worker_);
  if (sensor->Init(nullptr) != vud::kErrNone ||
      vud::VudSensorMgr::AddSensor(sensor.get()) != vud::kErrNone) {
    state.SkipWithError("sensor set-up failed");
    delete env;
    return;
  }
  Counter counter;
  // No worker: the client is called on the producing thread.
  std::unique_ptr<vud::LocalSensorClient> client(
      vud::LocalSensorClient::Create(false, 0x80001, {&counter, &Counter::OnSamples}));
  auto sub = client->AddSubscription(sensor->handle(), vud::kVudReportingModeContinuous);
  sub->period_ns = static_cast<int64_t>(kPeriodNs);
  vud::VudErr err = vud::kErrUnknown;
  env->RunOnThread([&] { err = sub->Start(); });
  if (err != vud::kErrNone) {
    state.SkipWithError("subscription failed");
  } else {
    uint64_t t = vud::VudGetCurrentTimeNs();
    float v[3] = {0.1f, -0.2f, 9.81f};
    // One warm-up sample: the first pass of each pool may touch the heap.
    (void)sensor->ProcessSampleEvent(v, 3, t += kPeriodNs, vud::kVudSampleAccuracyHigh);
    const uint64_t delivered_before = counter.samples.load();
    const uint64_t allocations_before = Allocations();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
      for (int i = 0; i < kBatch; ++i) {
        v[0] += 0.001f;
        (void)sensor->ProcessSampleEvent(v, 3, t += kPeriodNs, vud::kVudSampleAccuracyHigh);
      }
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.counters["heap_allocations"] = static_cast<double>(Allocations() - allocations_before);
    const uint64_t expected = static_cast<uint64_t>(state.iterations()) * kBatch;
    if (counter.samples.load() - delivered_before != expected) {
      state.SkipWithError("samples were lost");
    }
    state.SetItemsProcessed(static_cast<int64_t>(expected));
    if (seconds > 0) gSamplesPerSecond["vud"] = static_cast<double>(expected) / seconds;
    env->RunOnThread([&] { (void)sub->Stop(); });
  }
  client->RemoveSubscription(sub.get());
  client.reset();
  env->Settle();
  vud::VudSensorMgr::RemoveSensor(sensor.get());
  sensor->SampleFifoDeinit();
  sensor = nullptr;
  delete env;
}
BENCHMARK(BM_SampleRoadToLocalClient)->UseRealTime();

// The reference: a heap copy of each sample queued and handed to a
// std::function.
void BM_ReferenceHeapCopyPerSample(benchmark::State& state) {
  std::deque<std::unique_ptr<std::vector<float>>> queue;
  uint64_t delivered = 0;
  std::function<void(const std::vector<float>&)> callback = [&](const std::vector<float>& s) {
    delivered += s.size() / 4;
  };
  float v[3] = {0.1f, -0.2f, 9.81f};
  uint64_t t = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) {
      v[0] += 0.001f;
      t += kPeriodNs;
      auto sample = std::make_unique<std::vector<float>>(v, v + 3);
      sample->push_back(static_cast<float>(t));
      queue.push_back(std::move(sample));
      callback(*queue.front());
      queue.pop_front();
    }
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  benchmark::DoNotOptimize(delivered);
  const uint64_t n = static_cast<uint64_t>(state.iterations()) * kBatch;
  state.SetItemsProcessed(static_cast<int64_t>(n));
  if (seconds > 0) gSamplesPerSecond["reference"] = static_cast<double>(n) / seconds;
}
BENCHMARK(BM_ReferenceHeapCopyPerSample)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (gSamplesPerSecond.count("vud") != 0 && gSamplesPerSecond.count("reference") != 0 &&
      gSamplesPerSecond["reference"] > 0) {
    std::printf("sample road / reference samples per second: %.3f\n",
                gSamplesPerSecond["vud"] / gSamplesPerSecond["reference"]);
  }
  return 0;
}
