// LoopbackThroughput(1000, 1021): 1000 ACL packets of 1021 payload bytes
// sent through the arbiter and the UART driver to the simulated
// controller's local loopback and read back, checked one by one. The
// reference is a memcpy of the same payload bytes; at the end of the run
// the ratio of the two times is printed.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bt_bench_timing.h"
#include "chre/bt/testing/offload_bench.h"
#include "freertos_test_port.h"
#include "vek_bench/drives.h"

VEK_BENCH_DRIVES(
    "ACL packets through the arbiter and the UART driver to the simulated controller's local "
    "loopback and back, checked",
    "a memcpy of the same payload bytes");

namespace {

constexpr uint32_t kPackets = 1000;
constexpr uint32_t kPayload = 1021;

using bt_bench::Record;

void BM_LoopbackThroughput(benchmark::State& state) {
  vek::freertos::test::ResetPort();
  chre::bt_test::StartSteadyClock();
  chre::bt_test::OffloadBench bench;
  // The worker runs between the test's pumps here rather than beside the
  // reader: give it room for the records a flood of packets leaves.
  bench.worker.setCapacity(1 << 16);
  bench.PowerOn();
  double seconds = 0;
  for (auto _ : state) {
    pw::Status status;
    const auto start = std::chrono::steady_clock::now();
    bench.RunWhile(
        [&] { status = bench.testClient.LoopbackThroughput(kPackets, kPayload).status(); });
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!status.ok()) {
      state.SkipWithError(status.str());
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kPackets * kPayload);
  Record(state, "loopback", seconds);
  bench.PowerOff();
}
BENCHMARK(BM_LoopbackThroughput)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReferenceMemcpy(benchmark::State& state) {
  bt_bench::ReferenceMemcpy(state, kPackets, kPayload);
}
BENCHMARK(BM_ReferenceMemcpy)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return bt_bench::RunAndPrintRatio(argc, argv, "loopback", kPackets, kPayload);
}
