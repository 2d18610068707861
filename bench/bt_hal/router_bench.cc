// Command round trips through the HAL's router: the stack's command goes
// through the router thread to the test transport, whose scripted
// controller answers at once, and the answer comes back through the router
// thread to the caller. The reference is a bare Worker post and reply; the
// ratio of the two times per round trip is printed.
#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>

#include "bluetooth_hal/config/hal_config_loader.h"
#include "bluetooth_hal/hci/hci_router.h"
#include "bluetooth_hal/util/worker.h"
#include "router_test_support.h"
#include "vek_bench/drives.h"

// Compares a command's trip through the router with the cheapest thread handoff of the same shape.
// Each benchmark starts one operation, blocks on a Reply until the callback signals it, and only
// then starts the next, so latency is measured rather than pipelined throughput. Each leaves its
// time per iteration in a global, and main prints the ratio once both have run, so their order
// does not matter.
VEK_BENCH_DRIVES(
    "command round trips through the HAL's router thread to the test transport, whose scripted "
    "controller answers at once",
    "a bare Worker post and reply");

namespace {

using namespace bluetooth_hal;
using namespace bluetooth_hal::hci;

constexpr int kRoundTrips = 1000;

// Wakes the benchmark thread when the answer it waits for has come.
class Reply {
 public:
  // Sets the flag under the lock, so an answer that arrives before Wait is called is not lost.
  void Done() {
    std::lock_guard lock(mutex_);
    done_ = true;
    ready_.notify_one();
  }
  // Clears the flag on the way out, which readies the object for the next round trip. It holds one
  // answer, not a count, so only one operation may be outstanding.
  void Wait() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [this] { return done_; });
    done_ = false;
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  bool done_ = false;
};

double g_router_seconds = 0;
double g_worker_seconds = 0;

void BM_RouterRoundTrip(benchmark::State& state) {
  // Static because the wrapper keeps a pointer to it after this function returns, and the library
  // may call the function several times while it settles on an iteration count.
  static testing::NoWakeLocks no_wake_locks;
  util::SystemCallWrapper::SetWrapperForTesting(&no_wake_locks);
  // The configuration, transport and provisioner are all set before Initialize starts the router.
  config::HalConfigLoader::GetLoader().LoadConfigFromString(
      R"({"transport_type_priority": [150]})");
  testing::RegisterTestTransport();
  HciRouter::RegisterChipProvisioner(
      [] { return std::make_unique<testing::ScriptedChipProvisioner>(); });
  auto stack = std::make_shared<testing::RecordingStack>();
  HciRouter::GetRouter().Initialize(stack);
  while (HciRouter::GetRouter().GetHalState() != HalState::kRunning) testing::DrainRouter();

  Reply reply;
  const HalPacket command = testing::Command(0x1001);
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kRoundTrips; ++i) {
      // The callback borrows reply by reference; waiting for it each time means no command is
      // still pending when the loop ends.
      HciRouter::GetRouter().SendCommand(command, [&reply](const HalPacket&) { reply.Done(); });
      reply.Wait();
    }
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  // Time for one iteration, that is 1000 round trips. Repeated calls overwrite it, so the last run
  // counts.
  if (state.iterations() > 0) g_router_seconds = seconds / static_cast<double>(state.iterations());
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRoundTrips);
  HciRouter::GetRouter().Cleanup();
}
BENCHMARK(BM_RouterRoundTrip)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WorkerPostAndReply(benchmark::State& state) {
  Reply reply;
  // Declared after reply, so the worker is destroyed first and its handler cannot outlive the
  // object it signals.
  util::Worker<int> worker([&reply](int) { reply.Done(); }, 10);
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kRoundTrips; ++i) {
      worker.Post(i);
      reply.Wait();
    }
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  if (state.iterations() > 0) g_worker_seconds = seconds / static_cast<double>(state.iterations());
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRoundTrips);
}
BENCHMARK(BM_WorkerPostAndReply)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // With 0.05 s for the router and 0.01 s for the worker this prints 20000 per second and a ratio
  // of 5.0.
  if (g_router_seconds > 0 && g_worker_seconds > 0) {
    std::printf(
        "%d command round trips: router %.6f s (%.0f per second), worker %.6f s, ratio %.1f\n",
        kRoundTrips, g_router_seconds, kRoundTrips / g_router_seconds, g_worker_seconds,
        g_router_seconds / g_worker_seconds);
  }
  return 0;
}
