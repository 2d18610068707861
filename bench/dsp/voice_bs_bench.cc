// Cost of the BS library's 20 ms frame at 16 and 48 kHz (two microphones, one
// loudspeaker, the default tuning: pre-filter, time-domain echo canceller,
// suppression chain) through its process operation, as a share of real
// time on one core; the same frame with echo cancellation switched off (no
// canceller, no suppression chain), and the difference as the canceller's
// share; the time-domain canceller alone (no other feature: the transform
// and synthesis that processing always runs, no pre-filter, no suppression
// chain); beside SpeexDSP's canceller with its preprocessor and WebRTC's
// audio processing (echo canceller and noise suppressor), each run once per
// microphone on the same frames (10 ms frames), in the same run: the ratios
// are printed after the run.
#include <benchmark/benchmark.h>
#include <speex/speex_echo.h>
#include <speex/speex_preprocess.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#if defined(VEK_HAVE_WEBRTC_APM)
#include "webrtc/modules/audio_processing/include/audio_processing.h"
#endif

#include "counter_reporter.h"
#include "echo_bench_scene.h"
#include "vek_bench/drives.h"
#include "vek_bench/time_reporter.h"
#include "voice/bs_lib.h"
#include "voice_peers.h"

VEK_BENCH_DRIVES(
    "the BS library's 20 ms frame through its process operation at 16 and 48 kHz, with and without "
    "echo cancellation",
    "real time, and SpeexDSP's canceller with its preprocessor and WebRTC's audio processing on "
    "the same frames, once per microphone");

namespace {

constexpr uint32_t kDefaultFlags = 812;
constexpr uint32_t kEchoCancellation = 1u << 3;

constexpr sonvyre_lib_api_t kLib = SONVYRE_LIB_API_TABLE(bs_lib);

// The library driven as the adapter drives it: I/O block, the feature word
// of block 2 and the data memory, then frames.
struct Library {
  std::vector<uint64_t> instance = std::vector<uint64_t>(BS_LIB_MEM_SIZE / 8 + 1);
  std::vector<uint64_t> data;
  void* h = nullptr;
  bool Build(int32_t rate, uint32_t flags) {
    if (kLib.init(&h, instance.data(), BS_LIB_MEM_SIZE, nullptr) != 0) return false;
    sonvyre_io_cfg_t io = {20, 16, static_cast<uint32_t>(rate), 2, 1, 3, 2};
    if (kLib.set_param(h, SONVYRE_PID_IO_CFG, &io, sizeof(io)) != 0) return false;
    uint32_t p2[5] = {flags, 0, 0, 0, 0};
    if (kLib.set_param(h, 2, p2, sizeof(p2)) != 0) return false;
    uint32_t size = 0, got = 0;
    if (kLib.get_param(h, SONVYRE_PID_DATA_SIZE, &size, 4, &got) != 0) return false;
    data.assign(size / 8 + 1, 0);
    uint32_t mem[2] = {static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data.data())), size};
    return kLib.set_param(h, SONVYRE_PID_DATA_MEM, mem, sizeof(mem)) == 0;
  }
};

void BsFrames(benchmark::State& state, uint32_t flags) {
  const int32_t kRate = static_cast<int32_t>(state.range(0)), kFrame = kRate / 50;
  Library lib;
  if (!lib.Build(kRate, flags)) {
    state.SkipWithError("the library did not build its data memory");
    return;
  }
  const std::vector<int16_t> far = ToneWithNoise(kRate, kRate, 1);
  std::vector<int16_t> mic0(kFrame), mic1(kFrame), out[3];
  for (auto& o : out) o.assign(kFrame, 0);
  int32_t at = 0;
  for (auto _ : state) {
    for (int32_t i = 0; i < kFrame; ++i) {
      mic0[static_cast<size_t>(i)] = static_cast<int16_t>(far[static_cast<size_t>(at + i)] / 4);
      mic1[static_cast<size_t>(i)] = static_cast<int16_t>(far[static_cast<size_t>(at + i)] / 5);
    }
    std::vector<int16_t> farFrame(far.begin() + at, far.begin() + at + kFrame);
    const uint32_t len = static_cast<uint32_t>(kFrame);
    sonvyre_in_desc_t in{len, 2, {mic0.data(), mic1.data(), farFrame.data(), nullptr}};
    sonvyre_out_desc_t od{len, 2, out[0].data(), out[1].data(), out[2].data()};
    if (kLib.process(lib.h, &od, 20, &in, 24) != 0) {
      state.SkipWithError("the frame was refused");
      return;
    }
    benchmark::DoNotOptimize(out[0].data());
    at = (at + kFrame) % (kRate - kFrame);
  }
  RealTimeShare(state, 0.020);
}

void BM_BsFrame(benchmark::State& state) { BsFrames(state, kDefaultFlags); }
BENCHMARK(BM_BsFrame)->Arg(16000)->Arg(48000);

void BM_BsFrameNoCanceller(benchmark::State& state) {
  BsFrames(state, kDefaultFlags & ~kEchoCancellation);
}
BENCHMARK(BM_BsFrameNoCanceller)->Arg(16000)->Arg(48000);

void BM_BsFrameCancellerAlone(benchmark::State& state) { BsFrames(state, kEchoCancellation); }
BENCHMARK(BM_BsFrameCancellerAlone)->Arg(16000)->Arg(48000);

// SpeexDSP's canceller and preprocessor once per microphone.
void BM_SpeexPerMicrophone(benchmark::State& state) {
  SpeexQuarterEcho(state, static_cast<int32_t>(state.range(0)), true);
}
BENCHMARK(BM_SpeexPerMicrophone)->Arg(16000)->Arg(48000);

#if defined(VEK_HAVE_WEBRTC_APM)
// WebRTC's echo canceller and noise suppressor once per microphone.
void BM_WebrtcPerMicrophone(benchmark::State& state) {
  const int32_t kRate = static_cast<int32_t>(state.range(0)), kFrame = kRate / 50;
  std::unique_ptr<webrtc::AudioProcessing> apm = WebrtcEchoDenoiser();
  const webrtc::StreamConfig cfg(kRate, 1, false);
  const std::vector<int16_t> far = ToneWithNoise(kRate, kRate, 1);
  std::vector<float> f(kFrame / 2), m(kFrame / 2);
  int32_t at = 0;
  for (auto _ : state) {
    for (int32_t half = 0; half < 2; ++half) {
      for (int32_t i = 0; i < kFrame / 2; ++i) {
        f[static_cast<size_t>(i)] = far[static_cast<size_t>(at + i)] / 32768.0f;
        m[static_cast<size_t>(i)] = far[static_cast<size_t>(at + i)] / 4 / 32768.0f;
      }
      float* fp[1] = {f.data()};
      apm->ProcessReverseStream(fp, cfg, cfg, fp);
      apm->set_stream_delay_ms(0);
      float* mp[1] = {m.data()};
      apm->ProcessStream(mp, cfg, cfg, mp);
      at = (at + kFrame / 2) % (kRate - kFrame);
    }
    benchmark::DoNotOptimize(m.data());
  }
  RealTimeShare(state, 0.020);
}
BENCHMARK(BM_WebrtcPerMicrophone)->Arg(16000)->Arg(48000);
#endif

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  vek::bench::TimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const auto& ns = reporter.ns();
  auto get = [&](const char* name) { return ValueOrZero(ns, name); };
  for (const char* rate : {"16000", "48000"}) {
    const std::string at = std::string("/") + rate;
    const double ours = get(("BM_BsFrame" + at).c_str());
    const double bare = get(("BM_BsFrameNoCanceller" + at).c_str());
    const double alone = get(("BM_BsFrameCancellerAlone" + at).c_str());
    const double speex = get(("BM_SpeexPerMicrophone" + at).c_str());
    const double webrtc = get(("BM_WebrtcPerMicrophone" + at).c_str());
    if (ours > 0) {
      std::printf("\nBS, 20 ms at %s Hz, two microphones: %.2f %% of real time on one core\n", rate,
                  ours / 20e6 * 100);
    }
    if (ours > 0 && bare > 0) {
      std::printf("BS echo canceller and suppression chain: %.2f %% of the frame\n",
                  (ours - bare) / ours * 100);
    }
    if (alone > 0) {
      std::printf("BS frame with the time-domain canceller alone: %.2f %% of real time\n",
                  alone / 20e6 * 100);
    }
    if (ours > 0 && speex > 0) {
      std::printf("BS / SpeexDSP canceller and preprocessor per microphone (x2): %.2f\n",
                  ours / (2 * speex));
    }
    if (bare > 0 && webrtc > 0) {
      std::printf("BS without the canceller / WebRTC per microphone (x2): %.2f (gate 2)\n",
                  bare / (2 * webrtc));
    }
  }
  benchmark::Shutdown();
  return 0;
}
