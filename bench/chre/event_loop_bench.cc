// Events through the runtime's post and delivery: a thread posts batches of
// events to a nanoapp on the CHRE task, which receives each and frees it; a
// batch ends when the nanoapp has received all of it (both sides end a batch
// the same way, see WaitForBatch). The reference is the same hand-over
// through a mutex-guarded std::deque with a heap record per event to a
// consumer thread. BM_EventsInTurn runs a batch of each in turn, so both see
// the same load on a shared machine, and prints the ratios of their quickest
// and of their median batches (above 1: the runtime is the faster) in two
// measures:
// - CPU time (the figure the run is judged by): the larger of the poster's
//   thread CPU time from the batch's start to its last post and the
//   consumer's thread CPU time from its first event to its last, the stage
//   that sets the hand-over's rate. A thread that sleeps, waits for a core
//   or is woken costs nothing here but the work it does (a wake-up's system
//   call counts to the thread that makes it), so the figure holds on a
//   loaded host; a consumer that looks for the next event while the poster
//   is still at it spends that time too, and it is the poster's pace.
// - wall time of the whole batch, wake-ups and waits included (shown only:
//   on a loaded host it follows the scheduler more than either path).
// "heap_allocations" counts the main-heap allocations made on the runtime's
// path (it must stay 0).
//
// BM_EventsInTurn runs kRepetitions times, each with a runtime and a
// reference of its own (so threads of their own, which the host places
// anew), and the figures printed at the end are the medians of the
// repetitions' ratios, with their lowest and highest beside: where the host
// puts the threads on cores near or far from each other, or other work
// preempts them, one repetition can land far from the next, for either side.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <time.h>

#include "chre/core/event_loop_manager.h"
#include "chre/util/cpu_relax.h"
#include "chre_test/firmware_doubles.h"
#include "chre_test/runtime.h"
#include "chre_test/test_nanoapp.h"
#include "pw_log/host_sink.h"
#include "vek_bench/drives.h"
#include "vek_bench/in_turn.h"

VEK_BENCH_DRIVES(
    "events posted by a thread through the runtime's post and delivery to a nanoapp on the CHRE "
    "task, which frees each",
    "the same hand-over through a mutex-guarded std::deque with a heap record per event to a "
    "consumer thread");

namespace {

constexpr int kBatch = 200;  // below the queue's 240
constexpr uint16_t kEvent = 0x8100;

using Clock = std::chrono::steady_clock;

std::map<std::string, double> gEventsPerSecond;
// Each repetition's ratios, by name.
std::map<std::string, std::vector<double>> gInTurn;
constexpr int kRepetitions = 5;

// The calling thread's CPU time.
uint64_t ThreadCpuNs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<uint64_t>(t.tv_sec) * 1000000000u + static_cast<uint64_t>(t.tv_nsec);
}

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void Record(benchmark::State& state, const char* name, double seconds) {
  const double events = static_cast<double>(state.iterations()) * kBatch;
  state.SetItemsProcessed(static_cast<int64_t>(events));
  if (seconds > 0) gEventsPerSecond[name] = events / seconds;
}

// Both sides end a batch alike: the consumer counts the batch when it has
// taken its last element, and the poster looks for that for a while before
// it sleeps, so neither pays a wake-up of its own for the end of a batch.
void WaitForBatch(const std::atomic<uint32_t>& batches, uint32_t batch) {
  for (int i = 0; i < 100000; ++i) {
    if (batches.load(std::memory_order_acquire) == batch) return;
    chre::cpuRelax();
  }
  for (uint32_t done = batches.load(std::memory_order_acquire); done != batch;
       done = batches.load(std::memory_order_acquire)) {
    batches.wait(done, std::memory_order_acquire);
  }
}

// The runtime with one receiving nanoapp; RunBatch() posts a batch from the
// calling thread and returns once the nanoapp has received all of it.
class RuntimeSide {
 public:
  RuntimeSide()
      : receiver_("receiver", 0xBE, {}, [this](uint32_t, uint16_t type, const void*) {
          if (type != kEvent) return;
          // Only the CHRE task writes the count; the poster waits on the
          // batch number, which moves once a batch.
          const int64_t received = received_.load(std::memory_order_relaxed) + 1;
          received_.store(received, std::memory_order_release);
          const int64_t awaited = awaited_.load(std::memory_order_acquire);
          if (received == awaited - kBatch + 1) consumer_start_ns_ = ThreadCpuNs();
          if (received == awaited) {
            // Published with the batch number.
            consumer_cpu_ns_ = ThreadCpuNs() - consumer_start_ns_;
            batches_.fetch_add(1, std::memory_order_release);
            batches_.notify_one();
          }
        }) {
    static const auto quiet = pw::log_host::SetSink([](const pw::log_host::Entry&) {});
    (void)quiet;
    runtime_.Start();
    target_ = runtime_.StartNanoapp(receiver_);
  }

  bool started() const { return target_ != 0; }

  void RunBatch() {
    const uint64_t start = ThreadCpuNs();
    const int64_t until = posted_ + kBatch;
    awaited_.store(until, std::memory_order_release);
    chre::EventLoopManager& manager = runtime_.manager();
    for (int i = 0; i < kBatch; ++i) {
      manager.postEvent(kEvent, nullptr, nullptr, false, chre::kSystemInstanceId, target_, 0);
    }
    const uint64_t poster_ns = ThreadCpuNs() - start;
    posted_ = until;
    WaitForBatch(batches_, ++batch_);
    cpu_ns_ = static_cast<double>(std::max(poster_ns, consumer_cpu_ns_));
    poster_cpu_total_ns_ += poster_ns;
    consumer_cpu_total_ns_ += consumer_cpu_ns_;
  }

  // Each stage's CPU time over every batch so far.
  uint64_t poster_cpu_total_ns() const { return poster_cpu_total_ns_; }
  uint64_t consumer_cpu_total_ns() const { return consumer_cpu_total_ns_; }

  // The CPU time of the last batch's busier thread.
  double cpu_ns() const { return cpu_ns_; }

  // False when an event went missing.
  bool Finish() {
    chre_test::Runtime::Settle();
    return received_.load() == posted_;
  }

 private:
  chre_test::Runtime runtime_;
  alignas(64) std::atomic<int64_t> received_{0};
  alignas(64) std::atomic<int64_t> awaited_{0};
  std::atomic<uint32_t> batches_{0};
  // Written by the CHRE task, read after the batch number moved.
  uint64_t consumer_start_ns_ = 0;
  uint64_t consumer_cpu_ns_ = 0;
  int64_t posted_ = 0;
  uint32_t batch_ = 0;
  double cpu_ns_ = 0;
  uint64_t poster_cpu_total_ns_ = 0;
  uint64_t consumer_cpu_total_ns_ = 0;
  chre_test::TestNanoapp receiver_;
  uint16_t target_ = 0;
};

// The reference: a heap record per event through a mutex-guarded deque to a
// consumer thread; RunBatch() returns once the consumer has taken the batch.
class ReferenceSide {
 public:
  ReferenceSide() : consumer_([this] { Consume(); }) {}
  ~ReferenceSide() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    ready_.notify_one();
    consumer_.join();
  }

  void RunBatch() {
    const uint64_t start = ThreadCpuNs();
    {
      std::lock_guard lock(mutex_);
      awaited_ += kBatch;
    }
    for (int i = 0; i < kBatch; ++i) {
      auto record = std::make_unique<uint64_t>(i);
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(record));
      ready_.notify_one();
    }
    const uint64_t poster_ns = ThreadCpuNs() - start;
    WaitForBatch(batches_, ++batch_);
    cpu_ns_ = static_cast<double>(std::max(poster_ns, consumer_cpu_ns_));
    poster_cpu_total_ns_ += poster_ns;
    consumer_cpu_total_ns_ += consumer_cpu_ns_;
  }

  // Each stage's CPU time over every batch so far.
  uint64_t poster_cpu_total_ns() const { return poster_cpu_total_ns_; }
  uint64_t consumer_cpu_total_ns() const { return consumer_cpu_total_ns_; }

  double cpu_ns() const { return cpu_ns_; }

 private:
  void Consume() {
    std::unique_lock lock(mutex_);
    for (;;) {
      ready_.wait(lock, [&] { return stop_ || !queue_.empty(); });
      if (queue_.empty() && stop_) return;
      while (!queue_.empty()) {
        std::unique_ptr<uint64_t> record = std::move(queue_.front());
        queue_.pop_front();
        benchmark::DoNotOptimize(*record);
        if (++consumed_ == awaited_ - kBatch + 1) consumer_start_ns_ = ThreadCpuNs();
        if (consumed_ == awaited_) {
          consumer_cpu_ns_ = ThreadCpuNs() - consumer_start_ns_;
          batches_.fetch_add(1, std::memory_order_release);
          batches_.notify_one();
        }
      }
    }
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::unique_ptr<uint64_t>> queue_;
  int64_t consumed_ = 0;
  int64_t awaited_ = 0;
  alignas(64) std::atomic<uint32_t> batches_{0};
  uint32_t batch_ = 0;
  // Written by the consumer, read after the batch number moved.
  uint64_t consumer_start_ns_ = 0;
  uint64_t consumer_cpu_ns_ = 0;
  double cpu_ns_ = 0;
  uint64_t poster_cpu_total_ns_ = 0;
  uint64_t consumer_cpu_total_ns_ = 0;
  bool stop_ = false;
  std::thread consumer_;
};

void BM_ChrePostAndDeliver(benchmark::State& state) {
  RuntimeSide side;
  if (!side.started()) {
    state.SkipWithError("the nanoapp did not start");
    return;
  }
  const size_t allocations_before = chre_test::MainHeapStats().allocations;
  const auto start = Clock::now();
  for (auto _ : state) side.RunBatch();
  const double seconds = SecondsSince(start);
  state.counters["heap_allocations"] =
      static_cast<double>(chre_test::MainHeapStats().allocations - allocations_before);
  if (!side.Finish()) state.SkipWithError("events were lost");
  Record(state, "chre", seconds);
}
BENCHMARK(BM_ChrePostAndDeliver)->UseRealTime();

void BM_ReferenceMutexDeque(benchmark::State& state) {
  ReferenceSide side;
  const auto start = Clock::now();
  for (auto _ : state) side.RunBatch();
  Record(state, "reference", SecondsSince(start));
}
BENCHMARK(BM_ReferenceMutexDeque)->UseRealTime();

// A batch of each in turn. "cpu_quickest_ratio" is the reference's quickest
// batch in CPU time over the runtime's, "cpu_median_ratio" the same of the
// median batches; "wall_..." the same in wall time.
void BM_EventsInTurn(benchmark::State& state) {
  RuntimeSide runtime;
  if (!runtime.started()) {
    state.SkipWithError("the nanoapp did not start");
    return;
  }
  ReferenceSide reference;
  const vek::bench::InTurnTimes times = vek::bench::RunInTurn(state, runtime, reference);
  if (!runtime.Finish()) {
    state.SkipWithError("events were lost");
    return;
  }
  if (times.first_ns.empty()) return;
  const vek::bench::InTurnRatios cpu = vek::bench::CpuRatios(times);
  const vek::bench::InTurnRatios wall = vek::bench::Ratios(times);
  state.counters["cpu_quickest_ratio"] = cpu.quickest;
  state.counters["cpu_median_ratio"] = cpu.median;
  state.counters["wall_quickest_ratio"] = wall.quickest;
  state.counters["wall_median_ratio"] = wall.median;
  state.counters["runtime_cpu_ns_per_event"] = vek::bench::Median(times.first_cpu_ns) / kBatch;
  state.counters["reference_cpu_ns_per_event"] = vek::bench::Median(times.second_cpu_ns) / kBatch;
  state.counters["runtime_wall_ns_per_event"] = vek::bench::Median(times.first_ns) / kBatch;
  state.counters["reference_wall_ns_per_event"] = vek::bench::Median(times.second_ns) / kBatch;
  const double events = static_cast<double>(times.first_ns.size()) * kBatch;
  state.counters["runtime_poster_cpu_ns"] = runtime.poster_cpu_total_ns() / events;
  state.counters["runtime_consumer_cpu_ns"] = runtime.consumer_cpu_total_ns() / events;
  state.counters["reference_poster_cpu_ns"] = reference.poster_cpu_total_ns() / events;
  state.counters["reference_consumer_cpu_ns"] = reference.consumer_cpu_total_ns() / events;
  gInTurn["cpu_quickest"].push_back(cpu.quickest);
  gInTurn["cpu_median"].push_back(cpu.median);
  gInTurn["wall_quickest"].push_back(wall.quickest);
  gInTurn["wall_median"].push_back(wall.median);
}
// A fixed count of batches (some hundreds of milliseconds of each side): no
// trial runs to size it, so each run is one repetition.
BENCHMARK(BM_EventsInTurn)->UseRealTime()->Iterations(3000)->Repetitions(kRepetitions);

// The median of the repetitions' values, and their range.
std::string AcrossRepetitions(const std::vector<double>& values) {
  char text[96];
  std::snprintf(text, sizeof text, "%.3f (%.3f-%.3f over %zu)", vek::bench::Median(values),
                *std::min_element(values.begin(), values.end()),
                *std::max_element(values.begin(), values.end()), values.size());
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (gEventsPerSecond.count("chre") && gEventsPerSecond.count("reference")) {
    std::printf("events per second: runtime %.0f, reference %.0f, ratio %.3f\n",
                gEventsPerSecond["chre"], gEventsPerSecond["reference"],
                gEventsPerSecond["chre"] / gEventsPerSecond["reference"]);
  }
  if (gInTurn.count("cpu_quickest")) {
    std::printf(
        "run in turn, runtime / reference events per CPU second, median of the repetitions: "
        "quickest %s, median %s\n",
        AcrossRepetitions(gInTurn["cpu_quickest"]).c_str(),
        AcrossRepetitions(gInTurn["cpu_median"]).c_str());
    std::printf(
        "run in turn, runtime / reference events per second (wall time, shown only): "
        "quickest %s, median %s\n",
        AcrossRepetitions(gInTurn["wall_quickest"]).c_str(),
        AcrossRepetitions(gInTurn["wall_median"]).c_str());
  }
  return 0;
}
