// Samples per second from a sensor's ingest (ProcessSampleEvent) through its
// FIFO (which hands each sample over at once: the client is its only
// consumer and takes samples without latency), a continuous reporter and a
// local channel without a worker to a firmware client's callback. The
// reference it is judged by (PlainSteps) does the steps the road must do for
// a sample in straight code: the FIFO's entry taken and freed under the
// pool's lock, a heap batch buffer per sample for the channel. The naive
// reference, printed beside it, is a heap copy per sample in a std::deque
// and a std::function, which skips those steps. BM_SamplesInTurn (and
// BM_SamplesInTurnNaive) run a batch of each in turn, so both see the same
// load on a shared machine, and after the run the ratios of their quickest
// and of their median batches are printed (above 1: the road is the
// faster), with the ratio of the separate runs against the naive one. "heap_allocations" counts
// every allocation made on the framework's path, from the framework's heap and from the C++ heap
// (it must stay 0); the C++ heap is counted only while the road's own run is timed, so the
// reference's allocations cost what they cost without the count.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "pw_log/host_sink.h"
#include "vek_bench/drives.h"
#include "vek_bench/in_turn.h"
#include "vud/testing/vud_sensor_test_util.h"
#include "vud/vud_local_sensor_client.h"
#include "vud/vud_mem.h"
#include "vud/vud_sensor.h"
#include "vud/vud_sensor_mgr.h"

VEK_BENCH_DRIVES(
    "samples from a sensor's ingest (ProcessSampleEvent) through its FIFO, a continuous reporter "
    "and a local channel to a firmware client's callback",
    "the same steps done plainly (the FIFO work under a lock, a batch buffer per sample), and a "
    "naive hand-over through a heap copy in a std::deque and a std::function");

namespace {

std::atomic<uint64_t> g_cxx_allocations{0};
std::atomic<bool> g_counting{false};

}  // namespace

// Counting replacements of the global allocation functions; they pair
// malloc with free by construction.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(size_t size) {
  if (g_counting.load(std::memory_order_relaxed)) {
    g_cxx_allocations.fetch_add(1, std::memory_order_relaxed);
  }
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
  using SensorFixture::sensor_worker_;
  using SensorFixture::Settle;
};

struct Counter {
  std::atomic<uint64_t> samples{0};
  // Called on the feeding thread only (the client has no worker): a plain
  // add, as the reference's callback does.
  static void OnSamples(void* ctx, const vud::VudSensorSampleReport* report) {
    auto& n = static_cast<Counter*>(ctx)->samples;
    n.store(n.load(std::memory_order_relaxed) + report->GetSampleCount(),
            std::memory_order_relaxed);
  }
};

// A sensor fed by hand with a continuous subscription of a firmware client
// that counts what it is handed; RunBatch() feeds kBatch samples.
class Road {
 public:
  Road() : env_(new Env()), sensor_(refcount::AdoptRef(new BenchAccel())) {
    static const auto quiet = pw::log_host::SetSink([](const pw::log_host::Entry&) {});
    (void)quiet;
    sensor_->set_worker(env_->sensor_worker_);
    if (sensor_->Init(nullptr) != vud::kErrNone ||
        vud::VudSensorMgr::AddSensor(sensor_.get()) != vud::kErrNone) {
      return;
    }
    added_ = true;
    // No worker: the client is called on the producing thread.
    client_.reset(vud::LocalSensorClient::Create(false, 0x80001, {&counter_, &Counter::OnSamples}));
    sub_ = client_->AddSubscription(sensor_->handle(), vud::kVudReportingModeContinuous);
    sub_->period_ns = static_cast<int64_t>(kPeriodNs);
    vud::VudErr err = vud::kErrUnknown;
    env_->RunOnThread([&] { err = sub_->Start(); });
    if (err != vud::kErrNone) return;
    started_ = true;
    t_ = vud::VudGetCurrentTimeNs();
    // One warm-up sample: the first pass of each pool may touch the heap.
    (void)sensor_->ProcessSampleEvent(v_, 3, t_ += kPeriodNs, vud::kVudSampleAccuracyHigh);
    delivered_before_ = counter_.samples.load();
  }
  ~Road() {
    if (started_) env_->RunOnThread([&] { (void)sub_->Stop(); });
    if (sub_) client_->RemoveSubscription(sub_.get());
    client_.reset();
    env_->Settle();
    if (added_) vud::VudSensorMgr::RemoveSensor(sensor_.get());
    sensor_->SampleFifoDeinit();
    sensor_ = nullptr;
    delete env_;
  }

  bool started() const { return started_; }

  void RunBatch() {
    for (int i = 0; i < kBatch; ++i) {
      v_[0] += 0.001f;
      (void)sensor_->ProcessSampleEvent(v_, 3, t_ += kPeriodNs, vud::kVudSampleAccuracyHigh);
    }
    fed_ += kBatch;
  }

  // Whether every sample fed reached the client.
  bool AllDelivered() const { return counter_.samples.load() - delivered_before_ == fed_; }

 private:
  Env* env_;
  refcount::reffed_ptr<BenchAccel> sensor_;
  Counter counter_;
  std::unique_ptr<vud::LocalSensorClient> client_;
  refcount::reffed_ptr<vud::LocalSensorClient::Subscription> sub_;
  bool added_ = false;
  bool started_ = false;
  uint64_t t_ = 0;
  float v_[3] = {0.1f, -0.2f, 9.81f};
  uint64_t delivered_before_ = 0;
  uint64_t fed_ = 0;
};

// The reference: a heap copy of each sample (its values, its 64-bit time
// and its accuracy, what the road carries) queued and handed to a
// std::function.
class Reference {
 public:
  struct Sample {
    std::vector<float> values;
    uint64_t timestamp_ns;
    uint8_t accuracy;
  };

  Reference() : callback_([this](const Sample& s) { delivered_ += s.values.empty() ? 0 : 1; }) {}
  ~Reference() { benchmark::DoNotOptimize(delivered_); }

  void RunBatch() {
    for (int i = 0; i < kBatch; ++i) {
      v_[0] += 0.001f;
      t_ += kPeriodNs;
      queue_.push_back(std::make_unique<Sample>(
          Sample{std::vector<float>(v_, v_ + 3), t_, vud::kVudSampleAccuracyHigh}));
      callback_(*queue_.front());
      queue_.pop_front();
    }
  }

 private:
  std::deque<std::unique_ptr<Sample>> queue_;
  uint64_t delivered_ = 0;
  std::function<void(const Sample&)> callback_;
  float v_[3] = {0.1f, -0.2f, 9.81f};
  uint64_t t_ = 0;
};

// The reference the road is judged by: the steps the road must take for a
// sample, written plainly. The FIFO: a pool of entries on a free list under
// the pool's mutex, the sample written into an entry (the low 48 bits of
// its time, its accuracy, its values) and linked at the tail, the one
// reader popping it (the time completed with the epoch) and the entry
// freed under the mutex once the reader has passed it. The channel: a
// one-sample batch copied into a heap buffer of 24 + 4 x values bytes a
// sample plus 20, counted as outstanding, handed to the callback, freed
// and the count lowered. What the road does beyond that (the reporter's
// checks, the batch timer, flow control) this reference leaves out.
class PlainSteps {
 public:
  PlainSteps() {
    for (size_t i = 0; i + 1 < kEntries; ++i) entries_[i].next = &entries_[i + 1];
    free_ = &entries_[0];
  }
  ~PlainSteps() { benchmark::DoNotOptimize(delivered_); }

  void RunBatch() {
    for (int i = 0; i < kBatch; ++i) {
      v_[0] += 0.001f;
      t_ += kPeriodNs;
      Add(v_, t_, vud::kVudSampleAccuracyHigh);
      Consume();
    }
  }

 private:
  static constexpr size_t kEntries = 3000, kValues = 3;
  struct Entry {
    uint32_t time_low;
    uint16_t time_high;
    uint8_t flags;
    Entry* next;
    float values[kValues];
  };
  struct Event {
    uint64_t timestamp_ns;
    uint8_t accuracy;
    float values[kValues];
  };

  void Add(const float* values, uint64_t timestamp, uint8_t accuracy) {
    Entry* e;
    {
      std::lock_guard<std::mutex> lock(pool_lock_);
      e = free_;
      if (e == nullptr) return;
      free_ = e->next;
    }
    epoch_ = timestamp >> 48;
    e->time_low = static_cast<uint32_t>(timestamp);
    e->time_high = static_cast<uint16_t>(timestamp >> 32);
    e->flags = static_cast<uint8_t>((e->flags & ~7u) | (accuracy & 7u));
    e->next = nullptr;
    std::memcpy(e->values, values, sizeof(e->values));
    if (tail_ != nullptr) {
      tail_->next = e;
    } else {
      head_ = e;
    }
    tail_ = e;
    if (current_ == nullptr) current_ = e;
  }

  void Consume() {
    while (current_ != nullptr) {
      const Entry* e = current_;
      Event event{(epoch_ << 48) | (uint64_t{e->time_high} << 32) | e->time_low,
                  static_cast<uint8_t>(e->flags & 7u),
                  {}};
      std::memcpy(event.values, e->values, sizeof(event.values));
      current_ = e->next;
      {
        // The reader has passed the head: it goes back to the pool.
        std::lock_guard<std::mutex> lock(pool_lock_);
        Entry* done = head_;
        head_ = done->next;
        if (head_ == nullptr) tail_ = nullptr;
        done->next = free_;
        free_ = done;
      }
      Deliver(event);
    }
  }

  void Deliver(const Event& event) {
    const size_t size = 1 * (24 + 4 * kValues) + 20;
    auto* batch = static_cast<uint8_t*>(std::malloc(size));
    if (batch == nullptr) return;
    const uint32_t count = 1, values = kValues;
    std::memcpy(batch, &count, 4);
    std::memcpy(batch + 4, &values, 4);
    std::memcpy(batch + 20, &event.timestamp_ns, 8);
    batch[28] = event.accuracy;
    std::memcpy(batch + 32, event.values, sizeof(event.values));
    outstanding_.fetch_add(1, std::memory_order_relaxed);
    callback_(batch);
    std::free(batch);
    outstanding_.fetch_sub(1, std::memory_order_relaxed);
  }

  Entry entries_[kEntries];
  Entry* free_ = nullptr;
  Entry* head_ = nullptr;
  Entry* tail_ = nullptr;
  Entry* current_ = nullptr;
  uint64_t epoch_ = 0;
  std::mutex pool_lock_;
  std::atomic<uint32_t> outstanding_{0};
  uint64_t delivered_ = 0;
  std::function<void(const uint8_t*)> callback_{
      [this](const uint8_t* batch) { delivered_ += batch[0]; }};
  float v_[3] = {0.1f, -0.2f, 9.81f};
  uint64_t t_ = 0;
};

void RecordRate(benchmark::State& state, const char* name, double seconds) {
  const uint64_t n = static_cast<uint64_t>(state.iterations()) * kBatch;
  state.SetItemsProcessed(static_cast<int64_t>(n));
  if (seconds > 0) gSamplesPerSecond[name] = static_cast<double>(n) / seconds;
}

void BM_SampleRoadToLocalClient(benchmark::State& state) {
  Road road;
  if (!road.started()) {
    state.SkipWithError("sensor or subscription set-up failed");
    return;
  }
  g_counting.store(true);
  const uint64_t allocations_before = Allocations();
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) road.RunBatch();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  g_counting.store(false);
  state.counters["heap_allocations"] = static_cast<double>(Allocations() - allocations_before);
  if (!road.AllDelivered()) state.SkipWithError("samples were lost");
  RecordRate(state, "vud", seconds);
}
BENCHMARK(BM_SampleRoadToLocalClient)->UseRealTime();

void BM_ReferenceHeapCopyPerSample(benchmark::State& state) {
  Reference reference;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) reference.RunBatch();
  RecordRate(state, "reference",
             std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
}
BENCHMARK(BM_ReferenceHeapCopyPerSample)->UseRealTime();

std::map<std::string, vek::bench::InTurnRatios> gInTurn;

// A batch of each in turn; "quickest_ratio" is the reference's quickest
// batch over the road's, "median_ratio" the same of the median batches.
template <class Ref>
void SamplesInTurn(benchmark::State& state, const char* name) {
  Road road;
  if (!road.started()) {
    state.SkipWithError("sensor or subscription set-up failed");
    return;
  }
  Ref reference;
  const vek::bench::InTurnTimes times = vek::bench::RunInTurn(state, road, reference);
  if (!road.AllDelivered()) {
    state.SkipWithError("samples were lost");
    return;
  }
  if (times.first_ns.empty()) return;
  const vek::bench::InTurnRatios ratios = vek::bench::Ratios(times);
  state.counters["quickest_ratio"] = ratios.quickest;
  state.counters["median_ratio"] = ratios.median;
  state.counters["road_ns_per_sample"] = vek::bench::Median(times.first_ns) / kBatch;
  state.counters["reference_ns_per_sample"] = vek::bench::Median(times.second_ns) / kBatch;
  gInTurn[name] = ratios;
}
// Against the road's own steps done plainly: the figure the road is judged by.
void BM_SamplesInTurn(benchmark::State& state) { SamplesInTurn<PlainSteps>(state, "plain"); }
BENCHMARK(BM_SamplesInTurn)->UseRealTime();
// Against the naive hand-over, which skips the FIFO and the batch: shown.
void BM_SamplesInTurnNaive(benchmark::State& state) { SamplesInTurn<Reference>(state, "naive"); }
BENCHMARK(BM_SamplesInTurnNaive)->UseRealTime();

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
  for (const auto& [name, label] :
       {std::pair{"plain", "the same steps done plainly (the figure judged, at least 1.0)"},
        std::pair{"naive", "the naive hand-over (no FIFO, no batch; shown)"}}) {
    if (gInTurn.count(name) == 0) continue;
    std::printf("run in turn, road / %s, samples per second: quickest %.3f, median %.3f\n", label,
                gInTurn[name].quickest, gInTurn[name].median);
  }
  return 0;
}
