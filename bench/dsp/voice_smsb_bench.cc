// Cost of the SM SB library's frame at 48 kHz (20 ms, one microphone, one
// loudspeaker, every stage the default flags switch on) through its process
// operation, as a share of real time on one core, and beside SpeexDSP's echo
// canceller on the same frames (10 ms frames of 480 samples, 250 ms filter),
// alone and followed by its preprocessor's noise and residual-echo
// suppression, in the same run: the ratios are printed after the run.
#include <benchmark/benchmark.h>
#include <speex/speex_echo.h>
#include <speex/speex_preprocess.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "counter_reporter.h"
#include "echo_bench_scene.h"
#include "vek_bench/drives.h"
#include "vek_bench/time_reporter.h"
#include "voice/smsb.h"
#include "voice_peers.h"

VEK_BENCH_DRIVES("the SM SB library's 20 ms frame at 48 kHz through its process operation",
                 "real time, and SpeexDSP's echo canceller (alone and with its preprocessor) on "
                 "the same frames");

namespace {

constexpr int32_t kRate = 48000;
constexpr int32_t kFrame = 960;  // 20 ms

// The library driven as the adapter drives it: I/O configuration, data
// memory, scratch, then frames.
struct Library {
  std::vector<uint64_t> instance = std::vector<uint64_t>(SMSB_INSTANCE_SIZE / 8 + 1);
  std::vector<uint64_t> data, scratch = std::vector<uint64_t>(SMSB_SCRATCH_SIZE / 8 + 1);
  void* h = nullptr;
  bool Build() {
    if (smsb_init(&h, 0, 0, 0, instance.data(), SMSB_INSTANCE_SIZE) != 0) return false;
    uint8_t io[28] = {};
    const int32_t rate = kRate;
    std::memcpy(io, &rate, 4);
    io[4] = 1;
    io[6] = 1;
    io[8] = 1;
    io[10] = 16;
    io[12] = 20;
    if (smsb_set_param(h, 0x2019, io, sizeof(io)) != 0) return false;
    uint32_t q[2] = {}, got = 0;
    if (smsb_get_param(h, 0x201D, q, sizeof(q), &got) != 0) return false;
    data.assign(q[0] / 8 + 1, 0);
    SmsbMemRecord m{data.data(), q[0]};
    if (smsb_set_param(h, 0x201E, &m, sizeof(m)) != 0) return false;
    SmsbMemRecord s{scratch.data(), SMSB_SCRATCH_SIZE};
    return smsb_set_param(h, 0x201C, &s, sizeof(s)) == 0;
  }
};

void BM_SmsbFrame48k(benchmark::State& state) {
  Library lib;
  if (!lib.Build()) {
    state.SkipWithError("the library did not build its data memory");
    return;
  }
  const std::vector<int16_t> far = ToneWithNoise(kRate, kRate, 1);
  std::vector<int16_t> mic(kFrame), out(kFrame);
  int32_t at = 0;
  for (auto _ : state) {
    for (int32_t i = 0; i < kFrame; ++i)
      mic[static_cast<size_t>(i)] = static_cast<int16_t>(far[static_cast<size_t>(at + i)] / 4);
    std::vector<int16_t> farFrame(far.begin() + at, far.begin() + at + kFrame);
    SmsbInputFrame in{kFrame, kFrame, 0, {mic.data(), farFrame.data(), nullptr}};
    SmsbOutputFrame of{0, 0, {out.data(), nullptr, nullptr}};
    smsb_process(lib.h, &of, &in, sizeof(of), sizeof(in), 0, 0);
    benchmark::DoNotOptimize(out.data());
    at = (at + kFrame) % (kRate - kFrame);
  }
  RealTimeShare(state, 0.020);
}
BENCHMARK(BM_SmsbFrame48k);

void SpeexFrames(benchmark::State& state, bool preprocess) {
  SpeexQuarterEcho(state, kRate, preprocess);
}

void BM_SpeexEcho48k(benchmark::State& state) { SpeexFrames(state, false); }
BENCHMARK(BM_SpeexEcho48k);

void BM_SpeexEchoAndPreprocess48k(benchmark::State& state) { SpeexFrames(state, true); }
BENCHMARK(BM_SpeexEchoAndPreprocess48k);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  vek::bench::TimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const auto& ns = reporter.ns();
  const auto ours = ns.find("BM_SmsbFrame48k"), peer = ns.find("BM_SpeexEcho48k");
  if (ours != ns.end()) {
    std::printf("\nSM SB, 20 ms at 48 kHz: %.2f %% of real time on one core\n",
                ours->second / 20e6 * 100);
  }
  if (ours != ns.end() && peer != ns.end() && peer->second > 0) {
    std::printf("SM SB / SpeexDSP canceller on the same frames: %.2f\n",
                ours->second / peer->second);
  }
  const auto both = ns.find("BM_SpeexEchoAndPreprocess48k");
  if (ours != ns.end() && both != ns.end() && both->second > 0) {
    std::printf("SM SB / SpeexDSP canceller and preprocessor on the same frames: %.2f\n",
                ours->second / both->second);
  }
  benchmark::Shutdown();
  return 0;
}
