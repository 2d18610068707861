// Cost of the PRO VR library's frame through its process operation (20 ms,
// the default feature word: pre-filter, time-domain echo canceller,
// spectral path), with 3 microphones and 1 far channel at 16 kHz and with 4
// microphones and 2 far channels at 48 kHz, also without the canceller, beside
// SpeexDSP's canceller and WebRTC's audio processing (canceller and noise
// suppression) run once per microphone on the same frames. The ratios per
// microphone are printed after the run; the gate is the frame without its
// canceller at most twice WebRTC's cost per microphone.
#include <benchmark/benchmark.h>
#include <speex/speex_echo.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "counter_reporter.h"
#include "echo_bench_scene.h"
#include "provr_lib_impl.h"
#include "vek_bench/drives.h"
#include "vek_bench/time_reporter.h"
#include "voice/provr_lib.h"
#include "voice_peers.h"
#include "webrtc/modules/audio_processing/include/audio_processing.h"

// Measures one library frame and its two peers on the same synthetic signal, then compares the
// times. Each benchmark cuts frames from one tone buffer, feeds it as the far end and a quarter of
// it as the microphone, and advances a wrapping offset. The peers take two 10 ms halves per
// iteration, so an iteration is 20 ms of sound everywhere. The reporter keeps the nanoseconds by
// benchmark name, and main reads them only after the run has finished.
VEK_BENCH_DRIVES("the PRO VR library's 20 ms frame through its process operation",
                 "real time, and SpeexDSP's canceller and WebRTC's audio processing of the same "
                 "frames, once per microphone");

namespace {

// The library driven as the adapter drives it.
struct Library {
  // Held as 64-bit words so that the memory is 8-byte aligned; the extra word covers a size that
  // is not a multiple of 8.
  std::vector<uint64_t> instance = std::vector<uint64_t>(PROVR_LIB_MEM_SIZE / 8 + 1);
  // The library is given this buffer's address, so it must not be resized or freed while `h` is in
  // use.
  std::vector<uint64_t> data;
  void* h = nullptr;
  // The order matters: the data size is read only after the I/O configuration and feature word are
  // set, so the buffer fits what the library reports for this setup. A nonzero status at any step
  // ends the build with false.
  bool Build(uint32_t rate, uint32_t near, uint32_t far, bool lec) {
    if (provr_lib_init(&h, instance.data(), PROVR_LIB_MEM_SIZE, nullptr) != 0) return false;
    sonvyre_io_cfg_t io = {20, 16, rate, near, far, 3, 2};
    if (provr_lib_set_param(h, SONVYRE_PID_IO_CFG, &io, sizeof(io)) != 0) return false;
    // The two feature words differ only in bit 3, the echo canceller: 0x32C - 0x324 = 8.
    uint32_t p2[7] = {lec ? 0x32Cu : 0x324u, 0, 0, 0, 0, 0, 0};
    if (provr_lib_set_param(h, 2, p2, sizeof(p2)) != 0) return false;
    uint32_t size = 0, got = 0;
    if (provr_lib_get_param(h, SONVYRE_PID_DATA_SIZE, &size, 4, &got) != 0) return false;
    data.assign(size / 8 + 1, 0);
    uint32_t rec[2] = {static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data.data())), size};
    return provr_lib_set_param(h, SONVYRE_PID_DATA_MEM, rec, sizeof(rec)) == 0;
  }
};

// Setup stays outside the timed loop, but filling the input frames is inside it, so that cost is
// part of the figure, as it is for the peers.
void ProvrFrames(benchmark::State& state, uint32_t rate, uint32_t near, uint32_t far_count,
                 bool lec) {
  Library lib;
  if (!lib.Build(rate, near, far_count, lec)) {
    state.SkipWithError("the library did not build its data memory");
    return;
  }
  const int32_t n = static_cast<int32_t>(rate) / 50;
  const std::vector<int16_t> far =
      ToneWithNoise(static_cast<int32_t>(rate), static_cast<int32_t>(rate), 1);
  // Microphones come first, then the far channels; with 3 and 1, index 3 is the far channel.
  std::vector<std::vector<int16_t>> in(near + far_count, std::vector<int16_t>(n));
  std::vector<std::vector<int16_t>> out(3, std::vector<int16_t>(n));
  int32_t at = 0;
  for (auto _ : state) {
    sonvyre_in_desc_t d{};
    d.samples = static_cast<uint32_t>(n);
    d.bytes_per_sample = 2;
    for (uint32_t c = 0; c < near + far_count; ++c) {
      for (int32_t i = 0; i < n; ++i)
        in[c][i] = static_cast<int16_t>(far[at + i] / (c < near ? 4 : 1));
      // Far channels start at a fixed slot however many microphones there are: with 4 microphones,
      // c = 5 lands in SONVYRE_MAX_NEAR_PTRS + 1. Slots not filled stay null from the `{}` above.
      d.ptrs[c < near ? c : SONVYRE_MAX_NEAR_PTRS + c - near] = in[c].data();
    }
    sonvyre_out_desc_t o{static_cast<uint32_t>(n), 2, out[0].data(), out[1].data(), out[2].data()};
    provr_lib_process(lib.h, &o, 20, &d, 32);
    benchmark::DoNotOptimize(out[0].data());
    // Keeps at + n below the rate. At 16 kHz, n is 320 and the offset wraps at 15680, after 49
    // frames.
    at = (at + n) % (static_cast<int32_t>(rate) - n);
  }
  RealTimeShare(state, 0.020);
}

void BM_Provr16k3(benchmark::State& state) { ProvrFrames(state, 16000, 3, 1, true); }
void BM_Provr16k3NoLec(benchmark::State& state) { ProvrFrames(state, 16000, 3, 1, false); }
void BM_Provr48k4(benchmark::State& state) { ProvrFrames(state, 48000, 4, 2, true); }
void BM_Provr48k4NoLec(benchmark::State& state) { ProvrFrames(state, 48000, 4, 2, false); }
BENCHMARK(BM_Provr16k3);
BENCHMARK(BM_Provr16k3NoLec);
BENCHMARK(BM_Provr48k4);
BENCHMARK(BM_Provr48k4NoLec);

// One microphone's 20 ms through SpeexDSP's canceller (10 ms frames, a tail
// of 3/16 s as in the quality test).
void SpeexFrames(benchmark::State& state, int32_t rate) {
  const int32_t n = rate / 100;
  SpeexEchoState* echo = speex_echo_state_init(n, rate * 3 / 16);
  // The state starts out assuming 8 kHz, so the real rate has to be set before the first frame.
  speex_echo_ctl(echo, SPEEX_ECHO_SET_SAMPLING_RATE, &rate);
  const std::vector<int16_t> far = ToneWithNoise(rate, rate, 1);
  std::vector<int16_t> mic(n), out(n);
  int32_t at = 0;
  for (auto _ : state) {
    for (int32_t half = 0; half < 2; ++half) {
      for (int32_t i = 0; i < n; ++i) mic[i] = static_cast<int16_t>(far[at + i] / 4);
      speex_echo_cancellation(echo, mic.data(), far.data() + at, out.data());
      // Here n is 10 ms, so 2 * n makes the offset wrap where the library's does: 98 halves of 160
      // samples at 16 kHz are its 49 frames.
      at = (at + n) % (rate - 2 * n);
    }
    benchmark::DoNotOptimize(out.data());
  }
  RealTimeShare(state, 0.020);
  speex_echo_state_destroy(echo);
}
void BM_Speex16k(benchmark::State& state) { SpeexFrames(state, 16000); }
void BM_Speex48k(benchmark::State& state) { SpeexFrames(state, 48000); }
BENCHMARK(BM_Speex16k);
BENCHMARK(BM_Speex48k);

// One microphone's 20 ms through WebRTC's audio processing (canceller and
// noise suppression, 10 ms frames).
void WebrtcFrames(benchmark::State& state, int32_t rate) {
  std::unique_ptr<webrtc::AudioProcessing> apm = WebrtcEchoDenoiser();
  const int32_t n = rate / 100;
  const webrtc::StreamConfig cfg(rate, 1, false);
  const std::vector<int16_t> far = ToneWithNoise(rate, rate, 1);
  std::vector<float> f(n), m(n);
  int32_t at = 0;
  for (auto _ : state) {
    for (int32_t half = 0; half < 2; ++half) {
      for (int32_t i = 0; i < n; ++i) {
        f[i] = far[at + i] / 32768.0f;
        // 131072 is 4 * 32768, so the microphone is the far signal at a quarter level: a sample of
        // 16384 gives 0.5 far and 0.125 here.
        m[i] = far[at + i] / 131072.0f;
      }
      float* fp[1] = {f.data()};
      // The far frame goes in before the microphone frame, so the canceller has its reference when
      // ProcessStream runs.
      apm->ProcessReverseStream(fp, cfg, cfg, fp);
      // With the echo canceller on, WebRTC expects the delay to be set before each ProcessStream
      // call; it is 0 because the echo is not delayed.
      apm->set_stream_delay_ms(0);
      float* mp[1] = {m.data()};
      apm->ProcessStream(mp, cfg, cfg, mp);
      at = (at + n) % (rate - 2 * n);
    }
    benchmark::DoNotOptimize(m.data());
  }
  RealTimeShare(state, 0.020);
}
void BM_Webrtc16k(benchmark::State& state) { WebrtcFrames(state, 16000); }
void BM_Webrtc48k(benchmark::State& state) { WebrtcFrames(state, 48000); }
BENCHMARK(BM_Webrtc16k);
BENCHMARK(BM_Webrtc48k);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  vek::bench::TimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const auto& ns = reporter.ns();
  auto get = [&](const char* name) { return ValueOrZero(ns, name); };
  struct Row {
    const char* label;
    const char *with, *without, *speex, *webrtc;
    double mics;
  };
  bool gate = true;
  // These strings must match the registered benchmark names, since the times are looked up by
  // them.
  for (const Row& r : {Row{"16 kHz, 3 microphones", "BM_Provr16k3", "BM_Provr16k3NoLec",
                           "BM_Speex16k", "BM_Webrtc16k", 3},
                       Row{"48 kHz, 4 microphones", "BM_Provr48k4", "BM_Provr48k4NoLec",
                           "BM_Speex48k", "BM_Webrtc48k", 4}}) {
    const double with = get(r.with), without = get(r.without);
    const double speex = get(r.speex), webrtc = get(r.webrtc);
    // A row needs all four times, for instance when a filter left some benchmarks out; a skipped
    // row prints nothing and leaves `gate` unchanged.
    if (with <= 0 || without <= 0 || speex <= 0 || webrtc <= 0) continue;
    // 20e6 is the frame's length in nanoseconds, so 1e6 ns prints as 5 %. The canceller's own
    // share is the difference between the two runs, not a separate measurement.
    std::printf(
        "\nPRO VR, %s: %.2f %% of real time; per microphone %.2f x SpeexDSP, %.2f x WebRTC; "
        "the canceller alone %.2f %% of real time; without it per microphone %.2f x WebRTC\n",
        r.label, with / 20e6 * 100, with / r.mics / speex, with / r.mics / webrtc,
        (with - without) / 20e6 * 100, without / r.mics / webrtc);
    // With 3 microphones, 900000 ns without the canceller is 300000 each, which passes against a
    // WebRTC time of 200000 (limit 400000).
    if (without / r.mics > 2 * webrtc) gate = false;
  }
  std::printf("gate (without the canceller at most 2 x WebRTC per microphone): %s\n",
              gate ? "met" : "NOT met");
  benchmark::Shutdown();
  return 0;
}
