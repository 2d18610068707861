// Cost of one 20 ms EF frame as a share of real time on one core, driven
// through the library's table operations after the memory protocol: two
// microphones and one far channel at 16 kHz, three microphones and two far
// channels at 48 kHz, each with the default tuning (time-domain echo
// canceller, the noise-suppression path with its microphone stage,
// calibration, noise estimate and suppression gains) and with the
// noise-suppression path off.
// SpeexDSP's echo canceller and preprocessor (noise suppression) run on the
// same frames in the same run, once per microphone, and the ratios are
// printed after the run; so is the time-domain canceller alone.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "counter_reporter.h"
#include "echo_bench_scene.h"
#include "ef_lib_impl.h"
#include "vek_bench/drives.h"
#include "voice/ef_lib.h"
#include "voice/sonvyre_lib_api.h"
#include "voice_peers.h"

VEK_BENCH_DRIVES(
    "one 20 ms EF frame through the library's table operations after the memory protocol",
    "real time, and SpeexDSP's echo canceller and preprocessor on the same frames, once per "
    "microphone");

namespace {

constexpr sonvyre_lib_api_t kLib = SONVYRE_LIB_API_TABLE(ef_lib);
constexpr uint32_t kLec = 1u << 3;
constexpr uint32_t kNsPath = (1u << 5) | (1u << 23) | (1u << 24);

struct alignas(16) Instance {
  uint8_t bytes[EF_LIB_MEM_SIZE];
};

struct Ef {
  Instance mem{};
  void* h = nullptr;
  std::vector<uint8_t> data;
  // The default tuning with the feature bits `off` of its first flag word
  // cleared: the flag record's defaults (PID 3) set back as PID 2.
  bool Open(uint32_t rate, uint32_t mics, uint32_t far, uint32_t off) {
    if (kLib.init(&h, &mem, EF_LIB_MEM_SIZE, nullptr) != 0) return false;
    sonvyre_io_cfg_t io = {20, 16, rate, mics, far, 3, 2};
    if (kLib.set_param(h, SONVYRE_PID_IO_CFG, &io, sizeof(io)) != 0) return false;
    uint32_t size = 0, actual = 0;
    if (off != 0) {
      uint32_t head[6] = {};
      if (kLib.get_param(h, 3, head, sizeof(head), &actual) != 0 || actual != sizeof(head)) {
        return false;
      }
      head[0] &= ~off;
      if (kLib.set_param(h, 2, head, sizeof(head)) != 0) return false;
    }
    if (kLib.get_param(h, SONVYRE_PID_DATA_SIZE, &size, 4, &actual) != 0) return false;
    data.assign(size, 0);
    uint32_t rec[2] = {static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data.data())), size};
    return kLib.set_param(h, SONVYRE_PID_DATA_MEM, rec, sizeof(rec)) == 0;
  }
};

// One frame per iteration through the library's process operation, the
// microphones and far channels copied in from the scene first (the frame
// runs in place).
void RunFrames(benchmark::State& state, uint32_t rate, uint32_t mics, uint32_t far, uint32_t off) {
  static Ef ef;
  ef = Ef{};
  if (!ef.Open(rate, mics, far, off)) {
    state.SkipWithError("set-up refused");
    return;
  }
  const int32_t n = static_cast<int32_t>(rate / 50);
  const EchoBenchScene scene(static_cast<int32_t>(rate));
  std::vector<int16_t> near[3], ref[2], out[3];
  for (auto& v : near) v.resize(n);
  for (auto& v : ref) v.resize(n);
  for (auto& v : out) v.resize(n);
  int32_t at = 0;
  for (auto _ : state) {
    state.PauseTiming();
    for (uint32_t m = 0; m < mics; ++m) {
      std::memcpy(near[m].data(), (m == 0 ? scene.mic : scene.mic2).data() + at, 2 * n);
    }
    for (uint32_t r = 0; r < far; ++r) std::memcpy(ref[r].data(), scene.far.data() + at, 2 * n);
    state.ResumeTiming();
    sonvyre_in_desc_t in{};
    in.samples = static_cast<uint32_t>(n);
    in.bytes_per_sample = 2;
    for (uint32_t m = 0; m < mics; ++m) in.ptrs[m] = near[m].data();
    for (uint32_t r = 0; r < far; ++r) in.ptrs[SONVYRE_MAX_NEAR_PTRS + r] = ref[r].data();
    sonvyre_out_desc_t o{static_cast<uint32_t>(n), 2, out[0].data(), out[1].data(), out[2].data()};
    if (kLib.process(ef.h, &o, 20, &in, 32) != 0) {
      state.SkipWithError("frame refused");
      break;
    }
    benchmark::DoNotOptimize(out[0].data());
    at = (at + n) % (static_cast<int32_t>(rate) - n);
  }
  RealTimeShare(state, 0.020);
}

void BM_EfFrame16k2Mics(benchmark::State& s) { RunFrames(s, 16000, 2, 1, 0); }
BENCHMARK(BM_EfFrame16k2Mics);
void BM_EfFrame16k2MicsNoNs(benchmark::State& s) { RunFrames(s, 16000, 2, 1, kNsPath); }
BENCHMARK(BM_EfFrame16k2MicsNoNs);
void BM_EfFrame48k3Mics2Far(benchmark::State& s) { RunFrames(s, 48000, 3, 2, 0); }
BENCHMARK(BM_EfFrame48k3Mics2Far);
void BM_EfFrame48k3Mics2FarNoNs(benchmark::State& s) { RunFrames(s, 48000, 3, 2, kNsPath); }
BENCHMARK(BM_EfFrame48k3Mics2FarNoNs);
// The default frame without its time-domain canceller: the canceller's
// share is the difference.
void BM_EfFrame16k2MicsNoCanceller(benchmark::State& s) { RunFrames(s, 16000, 2, 1, kLec); }
BENCHMARK(BM_EfFrame16k2MicsNoCanceller);

#if defined(VEK_HAVE_SPEEXDSP)
// SpeexDSP's canceller (a 20 ms tail; the EF default's 576 taps span 36 ms
// at 16 kHz) and denoiser on one microphone's 20 ms frames.
void SpeexPerMic(benchmark::State& state, int32_t rate) {
  SpeexEchoDenoisePerMic(state, rate, rate / 50, rate / 50, 1, 0.020);
}
void BM_SpeexEchoDenoise16k(benchmark::State& s) { SpeexPerMic(s, 16000); }
BENCHMARK(BM_SpeexEchoDenoise16k);
void BM_SpeexEchoDenoise48k(benchmark::State& s) { SpeexPerMic(s, 48000); }
BENCHMARK(BM_SpeexEchoDenoise48k);
#endif

#if defined(VEK_HAVE_WEBRTC_APM)
// WebRTC's echo canceller and noise suppressor on one microphone, two of
// its 10 ms frames per iteration.
void WebrtcPerMic(benchmark::State& state, int32_t rate) { WebrtcEchoDenoisePerMic(state, rate); }
void BM_WebrtcEchoDenoise16k(benchmark::State& s) { WebrtcPerMic(s, 16000); }
BENCHMARK(BM_WebrtcEchoDenoise16k);
void BM_WebrtcEchoDenoise48k(benchmark::State& s) { WebrtcPerMic(s, 48000); }
BENCHMARK(BM_WebrtcEchoDenoise48k);
#endif

}  // namespace

int main(int argc, char** argv) {
  std::map<std::string, double> s;
  if (!RunKeepingCounter(&argc, argv, "real_time_share", &s)) return 1;
  auto share = [&s](const char* name) { return ValueOrZero(s, name); };
  struct Line {
    const char* name;
    const char* what;
    const char* ref;
    const char* webrtc;
    int mics;
  } const lines[] = {
      {"BM_EfFrame16k2Mics", "2 microphones, 16 kHz, default tuning", "BM_SpeexEchoDenoise16k",
       "BM_WebrtcEchoDenoise16k", 2},
      {"BM_EfFrame16k2MicsNoNs", "2 microphones, 16 kHz, no noise suppression",
       "BM_SpeexEchoDenoise16k", "BM_WebrtcEchoDenoise16k", 2},
      {"BM_EfFrame48k3Mics2Far", "3 microphones, 2 far, 48 kHz, default tuning",
       "BM_SpeexEchoDenoise48k", "BM_WebrtcEchoDenoise48k", 3},
      {"BM_EfFrame48k3Mics2FarNoNs", "3 microphones, 2 far, 48 kHz, no noise suppression",
       "BM_SpeexEchoDenoise48k", "BM_WebrtcEchoDenoise48k", 3},
  };
  std::printf("\nEF, 20 ms frame (%s build):\n", sizeof(void*) == 4 ? "32-bit" : "64-bit");
  for (const Line& l : lines) {
    const double ours = share(l.name), ref = share(l.ref);
    if (ours <= 0) continue;
    std::printf("  %s: %.3f %% of real time", l.what, 100 * ours);
    if (ref > 0) {
      std::printf(
          "; SpeexDSP canceller + denoise per microphone %.3f %%, ratio %.2f x per microphone",
          100 * ref, ours / (l.mics * ref));
    }
    const double web = share(l.webrtc);
    if (web > 0) {
      std::printf("; WebRTC canceller + suppressor per microphone %.3f %%, ratio %.2f x", 100 * web,
                  ours / (l.mics * web));
    }
    std::printf("\n");
  }
  const double full = share("BM_EfFrame16k2Mics"), bare = share("BM_EfFrame16k2MicsNoCanceller");
  if (full > 0 && bare > 0) {
    std::printf("  time-domain canceller at 16 kHz: %.3f %% of real time (%.0f %% of the frame)\n",
                100 * (full - bare), 100 * (full - bare) / full);
    const double web = share("BM_WebrtcEchoDenoise16k");
    if (web > 0) {
      std::printf(
          "  the frame without it: %.3f %% of real time, ratio %.2f x WebRTC per microphone\n",
          100 * bare, bare / (2 * web));
    }
  }
  return 0;
}
