// Cost of one 10 ms RORIRA V2 frame at 48 kHz with every stage of its default
// tuning (band split, sub-band echo canceller with 1500-tap filters on the two
// low bands, detectors, spectral framing, merge), as a share of real time on
// one core, driven through the library's table operations after the memory
// protocol. SpeexDSP's echo canceller and preprocessor (noise suppression) run
// on the same frames in the same run, with the same echo tail (187.5 ms), and
// the ratio of the two shares is printed after the run; so is the frame with
// the spectral echo suppressor in the canceller's place.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "counter_reporter.h"
#include "echo_bench_scene.h"
#include "vek_bench/drives.h"
#include "voice/rorira_v2.h"
#include "voice_peers.h"

VEK_BENCH_DRIVES(
    "one 10 ms RORIRA V2 frame at 48 kHz through the library's table operations after the memory "
    "protocol",
    "real time, and SpeexDSP's echo canceller and preprocessor on the same frames");

namespace {

constexpr int32_t kRate = 48000;
constexpr int32_t kFrame = kRate / 100;

struct InRecord {
  uint32_t samples;
  uint32_t stride;
  const int16_t* near;
  const int16_t* far[2];
};

// With `spectral_echo` the spectral echo suppressor takes the adaptive
// canceller's place (record 11 with feature bit 0).
void RunFrames(benchmark::State& state, bool spectral_echo) {
  alignas(16) static uint8_t instance[RORIRA_V2_INSTANCE_SIZE];
  void* h = nullptr;
  uint32_t mode = 1;
  rorira_v2_init(&h, instance, sizeof(instance), &mode);
  if (spectral_echo) {
    uint8_t features[16] = {};
    uint32_t n = 0;
    rorira_v2_get_param(h, 12, features, sizeof(features), &n);
    features[0] |= 1u;
    rorira_v2_set_param(h, 11, features, sizeof(features));
  }
  rorira_v2_io_cfg_t io{10, 16, kRate, 1, 1, 3, 2};
  rorira_v2_set_param(h, 0x200A, &io, sizeof(io));
  uint32_t size = 0, got = 0;
  rorira_v2_get_param(h, 0x200E, &size, 4, &got);
  std::vector<uint64_t> data(size / 8 + 1);
  rorira_v2_mem_t m{data.data(), size};
  rorira_v2_set_param(h, 0x200F, &m, sizeof(m));
  uint32_t scratch_size = 0;
  rorira_v2_get_param(h, 0x200C, &scratch_size, 4, &got);
  std::vector<uint8_t> scratch(scratch_size);
  rorira_v2_set_param(h, 0x200D, scratch.data(), scratch_size);
  const EchoBenchScene scene(kRate);
  std::vector<int16_t> out0(kFrame), out1(kFrame), out2(kFrame);
  sonvyre_out_desc_t out{kFrame, 2, out0.data(), out1.data(), out2.data()};
  int32_t at = 0;
  for (auto _ : state) {
    InRecord in{kFrame, 2, scene.mic.data() + at, {scene.far.data() + at, nullptr}};
    if (rorira_v2_process(h, &out, sizeof(out), &in, sizeof(in)) != 0) {
      state.SkipWithError("frame refused");
      break;
    }
    benchmark::DoNotOptimize(out0.data());
    at = (at + kFrame) % (kRate - kFrame);
  }
  RealTimeShare(state, 0.010);
}

void BM_RoriraFrame48k(benchmark::State& state) { RunFrames(state, false); }
BENCHMARK(BM_RoriraFrame48k);

void BM_RoriraSpectralEcho48k(benchmark::State& state) { RunFrames(state, true); }
BENCHMARK(BM_RoriraSpectralEcho48k);

#if defined(VEK_HAVE_SPEEXDSP)
void BM_SpeexEchoDenoise48k(benchmark::State& state) {
  SpeexEchoDenoisePerMic(state, kRate, kFrame, kRate * 3 / 16, 1, 0.010);
}
BENCHMARK(BM_SpeexEchoDenoise48k);
#endif

}  // namespace

int main(int argc, char** argv) {
  std::map<std::string, double> s;
  if (!RunKeepingCounter(&argc, argv, "real_time_share", &s)) return 1;
  const auto ours = s.find("BM_RoriraFrame48k");
  if (ours == s.end()) return 0;
  std::printf("\nRORIRA V2, 10 ms frame at 48 kHz, all stages (%s build): %.3f %% of real time\n",
              sizeof(void*) == 4 ? "32-bit" : "64-bit", 100 * ours->second);
  const auto ref = s.find("BM_SpeexEchoDenoise48k");
  PrintSpeexEchoDenoiseShare(ours->second, ref != s.end() ? ref->second : 0);
  const auto ses = s.find("BM_RoriraSpectralEcho48k");
  if (ses != s.end()) {
    std::printf(
        "  with the spectral echo suppressor in the canceller's place: %.3f %% of real time",
        100 * ses->second);
    if (ref != s.end() && ref->second > 0) std::printf("; ratio %.2f x", ses->second / ref->second);
    std::printf("\n");
  }
  return 0;
}
