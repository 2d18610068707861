// Events per second through the runtime's post and delivery: a thread posts
// batches of events to a nanoapp on the CHRE task, which receives each and
// frees it. The reference is the same hand-over through a mutex-guarded
// std::deque with a heap record per event, measured in the same run; after
// the run the ratio of the two is printed. "heap_allocations" counts the
// main-heap allocations made on the runtime's path (it must stay 0).

#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "chre/core/event_loop_manager.h"
#include "chre_test/firmware_doubles.h"
#include "chre_test/runtime.h"
#include "chre_test/test_nanoapp.h"
#include "pw_log/host_sink.h"

namespace {

constexpr int kBatch = 200;  // below the queue's 240
constexpr uint16_t kEvent = 0x8100;

std::map<std::string, double> gEventsPerSecond;

void Record(benchmark::State& state, const char* name, double seconds) {
  const double events = static_cast<double>(state.iterations()) * kBatch;
  state.SetItemsProcessed(static_cast<int64_t>(events));
  if (seconds > 0) gEventsPerSecond[name] = events / seconds;
}

void BM_ChrePostAndDeliver(benchmark::State& state) {
  static const auto quiet = pw::log_host::SetSink([](const pw::log_host::Entry&) {});
  (void)quiet;
  chre_test::Runtime runtime;
  std::atomic<int64_t> received{0};
  chre_test::TestNanoapp receiver("receiver", 0xBE, {}, [&](uint32_t, uint16_t type, const void*) {
    if (type == kEvent) received.fetch_add(1, std::memory_order_relaxed);
  });
  runtime.Start();
  const uint16_t target = runtime.StartNanoapp(receiver);
  chre::EventLoopManager& manager = runtime.manager();

  const size_t allocations_before = chre_test::MainHeapStats().allocations;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) {
      manager.postEvent(kEvent, nullptr, nullptr, false, chre::kSystemInstanceId, target, 0);
    }
    chre_test::Runtime::Settle();
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  state.counters["heap_allocations"] =
      static_cast<double>(chre_test::MainHeapStats().allocations - allocations_before);
  if (received.load() != static_cast<int64_t>(state.iterations()) * kBatch) {
    state.SkipWithError("events were lost");
  }
  Record(state, "chre", seconds);
}
BENCHMARK(BM_ChrePostAndDeliver)->UseRealTime();

// The reference: a heap record per event through a mutex-guarded deque to a
// consumer thread.
void BM_ReferenceMutexDeque(benchmark::State& state) {
  std::mutex mutex;
  std::condition_variable ready;
  std::condition_variable drained;
  std::deque<std::unique_ptr<uint64_t>> queue;
  int64_t consumed = 0;
  bool stop = false;
  std::thread consumer([&] {
    std::unique_lock lock(mutex);
    for (;;) {
      ready.wait(lock, [&] { return stop || !queue.empty(); });
      if (queue.empty() && stop) return;
      while (!queue.empty()) {
        std::unique_ptr<uint64_t> record = std::move(queue.front());
        queue.pop_front();
        benchmark::DoNotOptimize(*record);
        ++consumed;
      }
      drained.notify_one();
    }
  });
  int64_t produced = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) {
      auto record = std::make_unique<uint64_t>(i);
      std::lock_guard lock(mutex);
      queue.push_back(std::move(record));
      ready.notify_one();
    }
    produced += kBatch;
    std::unique_lock lock(mutex);
    drained.wait(lock, [&] { return consumed == produced; });
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  {
    std::lock_guard lock(mutex);
    stop = true;
  }
  ready.notify_one();
  consumer.join();
  Record(state, "reference", seconds);
}
BENCHMARK(BM_ReferenceMutexDeque)->UseRealTime();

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
  return 0;
}
