// Samples per second from the microphone's receive completion to the I2S
// chunk: each iteration posts one completion as the PDM interrupt does and
// runs the audio queue, which converts the block (the board hook), applies
// the pop suppression, and queues the 128-sample chunk on the sender. The
// reference copies the same 256 bytes. "heap_allocations" counts operator
// new calls on the streaming path (it must stay 0).
#include <benchmark/benchmark.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "audio_doubles.h"
#include "pw_log/host_sink.h"
#include "vek_bench/drives.h"

VEK_BENCH_DRIVES(
    "the microphone's receive completion to the I2S chunk through the audio queue (conversion, pop "
    "suppression, the chunk queued on the sender)",
    "a memcpy of the same 256 bytes");

namespace {

std::atomic<bool> g_counting{false};
std::atomic<size_t> g_allocations{0};

}  // namespace

// Replaces the global operator new and delete, over malloc and free.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(size_t size) {
  if (g_counting.load(std::memory_order_relaxed)) g_allocations.fetch_add(1);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace {

using vek::mf_services::audio::AudioServiceBase;
using vek::mf_services::audio::msg::kStart;

void BM_RxCompletionToI2sChunk(benchmark::State& state) {
  static const auto quiet = pw::log_host::SetSink([](const pw::log_host::Entry&) {});
  (void)quiet;
  vek::mf_services::audio::test::AudioHarness harness;
  harness.i2s_.keep_chunks = false;
  harness.Post(kStart, 0);
  harness.TxDone();
  for (int i = 0; i < 4; ++i) harness.RxDone();  // past the pre-fill and the pop
  const uint64_t chunks_before = harness.i2s_.chunk_count;
  g_allocations = 0;
  g_counting = true;
  for (auto _ : state) harness.RxDone();
  g_counting = false;
  const uint64_t chunks = harness.i2s_.chunk_count - chunks_before;
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) *
                          AudioServiceBase::kI2sBlockSamples);
  state.counters["heap_allocations"] = static_cast<double>(g_allocations.load());
  state.counters["chunks_per_completion"] =
      state.iterations() > 0 ? static_cast<double>(chunks) / state.iterations() : 0.0;
}
BENCHMARK(BM_RxCompletionToI2sChunk);

void BM_ReferenceCopyOfOneChunk(benchmark::State& state) {
  std::array<int16_t, AudioServiceBase::kI2sBlockSamples> in{};
  std::array<int16_t, AudioServiceBase::kI2sBlockSamples> out{};
  for (auto _ : state) {
    std::memcpy(out.data(), in.data(), sizeof(in));
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) *
                          AudioServiceBase::kI2sBlockSamples);
}
BENCHMARK(BM_ReferenceCopyOfOneChunk);

}  // namespace

BENCHMARK_MAIN();
