// Cost of one 20 ms PRO VC frame as a share of real time on one core, driven
// through the library's table operations after the memory protocol: three
// microphones at 16 kHz, and four with two far channels at 48 kHz. Each runs
// with its default tuning, without its echo canceller (feature bit 3 clear)
// and with the canceller alone (no other feature). SpeexDSP's echo canceller
// with its preprocessor and WebRTC's audio processing (echo canceller and
// noise suppression) run on the same frames, one microphone each, so that
// their shares times the microphone count stand beside the library's. The
// ratios are printed after the run, with the gate: the frame without its
// canceller at most twice WebRTC's cost per microphone.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "counter_reporter.h"
#include "echo_bench_scene.h"
#include "provc_lib_impl.h"
#include "vek_bench/drives.h"
#include "voice/sonvyre_lib_api.h"
#include "voice_peers.h"

VEK_BENCH_DRIVES(
    "one 20 ms PRO VC frame through the library's table operations after the memory protocol",
    "real time, and SpeexDSP's and WebRTC's processing of the same frames, once per microphone");

namespace {

enum Mode { kDefault = 0, kNoCanceller = 1, kCancellerAlone = 2 };

// One second of the echo scene on `near` microphones (the second scene
// microphone's signal on every microphone after the first).
struct Scene {
  EchoBenchScene echo;
  std::vector<int16_t> far2;
  explicit Scene(int32_t rate) : echo(rate), far2(echo.far.size()) {
    for (size_t i = 0; i < far2.size(); ++i) far2[i] = static_cast<int16_t>(echo.far[i] / 2);
  }
};

void RunFrames(benchmark::State& state, int32_t rate, uint32_t near, uint32_t far, Mode mode) {
  alignas(16) static uint8_t instance[PROVC_LIB_MEM_SIZE];
  std::memset(instance, 0, sizeof(instance));
  void* h = nullptr;
  uint32_t size = 0, got = 0;
  provc_lib_init(&h, instance, sizeof(instance), nullptr);
  if (mode != kDefault) {
    uint8_t p2[28];
    provc_lib_get_param(h, 3, p2, sizeof(p2), &got);
    uint32_t f0 = 0;
    std::memcpy(&f0, p2, 4);
    f0 = mode == kNoCanceller ? f0 & ~PROVC_F_LEC : PROVC_F_LEC;
    std::memcpy(p2, &f0, 4);
    provc_lib_set_param(h, 2, p2, sizeof(p2));
  }
  provc_io_config_t io{20, 16, static_cast<uint32_t>(rate), near, far, 3, 2};
  provc_lib_set_param(h, SONVYRE_PID_IO_CFG, &io, sizeof(io));
  provc_lib_get_param(h, SONVYRE_PID_DATA_SIZE, &size, 4, &got);
  std::vector<uint64_t> data(size / 8 + 1);
  uint32_t rec[2] = {static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data.data())), size};
  provc_lib_set_param(h, SONVYRE_PID_DATA_MEM, rec, sizeof(rec));
  uint32_t scratch_size = 0;
  provc_lib_get_param(h, 0x200C, &scratch_size, 4, &got);
  std::vector<uint64_t> scratch(scratch_size / 8 + 1);
  provc_lib_set_param(h, 0x200D, scratch.data(), scratch_size);

  const Scene scene(rate);
  const int32_t n = rate / 50;
  std::vector<std::vector<int16_t>> work(6, std::vector<int16_t>(n));
  std::vector<int16_t> out0(n), out1(n), out2(n);
  sonvyre_out_desc_t out{static_cast<uint32_t>(n), 2, out0.data(), out1.data(), out2.data()};
  int32_t at = 0;
  for (auto _ : state) {
    // The library works in place: every frame starts from the scene.
    for (uint32_t c = 0; c < near; ++c) {
      const auto& src = c == 0 ? scene.echo.mic : scene.echo.mic2;
      std::memcpy(work[c].data(), src.data() + at, 2u * n);
    }
    std::memcpy(work[4].data(), scene.echo.far.data() + at, 2u * n);
    std::memcpy(work[5].data(), scene.far2.data() + at, 2u * n);
    sonvyre_in_desc_t in{};
    in.samples = static_cast<uint32_t>(n);
    in.bytes_per_sample = 2;
    for (uint32_t c = 0; c < near; ++c) in.ptrs[c] = work[c].data();
    in.ptrs[SONVYRE_MAX_NEAR_PTRS] = work[4].data();
    in.ptrs[SONVYRE_MAX_NEAR_PTRS + 1] = far > 1 ? work[5].data() : nullptr;
    if (provc_lib_process(h, &out, 20, &in, 32) != 0) {
      state.SkipWithError("frame refused");
      break;
    }
    benchmark::DoNotOptimize(out0.data());
    at = (at + n) % (rate - n);
  }
  RealTimeShare(state, 0.020);
}

void BM_Provc16k3(benchmark::State& s) { RunFrames(s, 16000, 3, 1, kDefault); }
void BM_Provc16k3NoCanceller(benchmark::State& s) { RunFrames(s, 16000, 3, 1, kNoCanceller); }
void BM_Provc16k3CancellerAlone(benchmark::State& s) { RunFrames(s, 16000, 3, 1, kCancellerAlone); }
void BM_Provc48k4(benchmark::State& s) { RunFrames(s, 48000, 4, 2, kDefault); }
void BM_Provc48k4NoCanceller(benchmark::State& s) { RunFrames(s, 48000, 4, 2, kNoCanceller); }
void BM_Provc48k4CancellerAlone(benchmark::State& s) { RunFrames(s, 48000, 4, 2, kCancellerAlone); }
BENCHMARK(BM_Provc16k3);
BENCHMARK(BM_Provc16k3NoCanceller);
BENCHMARK(BM_Provc16k3CancellerAlone);
BENCHMARK(BM_Provc48k4);
BENCHMARK(BM_Provc48k4NoCanceller);
BENCHMARK(BM_Provc48k4CancellerAlone);

#if defined(VEK_HAVE_SPEEXDSP)
// One microphone: two 10 ms frames of echo cancellation and preprocessing.
void Speex(benchmark::State& state, int32_t rate) {
  SpeexEchoDenoisePerMic(state, rate, rate / 100, rate * 3 / 16, 2, 0.020);
}
void BM_Speex16k(benchmark::State& s) { Speex(s, 16000); }
void BM_Speex48k(benchmark::State& s) { Speex(s, 48000); }
BENCHMARK(BM_Speex16k);
BENCHMARK(BM_Speex48k);
#endif

#if defined(VEK_HAVE_WEBRTC_APM)
// One microphone: two 10 ms frames through the echo canceller and noise
// suppression.
void Webrtc(benchmark::State& state, int32_t rate) { WebrtcEchoDenoisePerMic(state, rate); }
void BM_Webrtc16k(benchmark::State& s) { Webrtc(s, 16000); }
void BM_Webrtc48k(benchmark::State& s) { Webrtc(s, 48000); }
BENCHMARK(BM_Webrtc16k);
BENCHMARK(BM_Webrtc48k);
#endif

// The lines of one configuration; false when its gate fails.
bool Report(const std::map<std::string, double>& s, const char* label, const std::string& ours,
            const std::string& rate, int32_t mics) {
  const double all = ValueOrZero(s, ours), bare = ValueOrZero(s, ours + "NoCanceller");
  const double lec = ValueOrZero(s, ours + "CancellerAlone");
  const double speex = mics * ValueOrZero(s, "BM_Speex" + rate),
               webrtc = mics * ValueOrZero(s, "BM_Webrtc" + rate);
  std::printf("\nPRO VC, 20 ms frame, %s (%s build): %.3f %% of real time\n", label,
              sizeof(void*) == 4 ? "32-bit" : "64-bit", 100 * all);
  std::printf("  without its echo canceller: %.3f %%; the canceller alone: %.3f %%\n", 100 * bare,
              100 * lec);
  if (speex > 0) {
    std::printf("  SpeexDSP canceller + preprocessor, %d microphones: %.3f %%; ratio %.2f x\n",
                mics, 100 * speex, all / speex);
  }
  if (webrtc <= 0) {
    std::printf("  (no WebRTC in this build: no gate)\n");
    return true;
  }
  const bool pass = bare <= 2 * webrtc;
  std::printf("  WebRTC canceller + suppression, %d microphones: %.3f %%; ratio %.2f x\n", mics,
              100 * webrtc, all / webrtc);
  std::printf("  gate, without the canceller at most 2 x WebRTC: %.2f x, %s\n", bare / webrtc,
              pass ? "pass" : "FAIL");
  return pass;
}

}  // namespace

int main(int argc, char** argv) {
  std::map<std::string, double> s;
  if (!RunKeepingCounter(&argc, argv, "real_time_share", &s)) return 1;
  if (s.find("BM_Provc16k3") == s.end() || s.find("BM_Provc48k4") == s.end()) return 0;
  bool pass = Report(s, "3 microphones at 16 kHz", "BM_Provc16k3", "16k", 3);
  pass = Report(s, "4 microphones, 2 far channels at 48 kHz", "BM_Provc48k4", "48k", 4) && pass;
  return pass ? 0 : 1;
}
