// Cost of one 20 ms NN library frame at 48 kHz with two microphones, one far
// channel and three outputs, with the stages its frame chain runs (band split,
// high-pass, echo canceller, frame detectors, level difference, then the
// spectral path or the network path with its own suppression and a unity
// mask model, either with its echo post-filter and comfort noise, level
// control, upper band, merges), as a share of real time on one core, driven
// through the library's operations after the memory protocol. SpeexDSP's echo
// canceller and preprocessor run on the same frames in the same run and the
// ratio of the two shares is printed after the run.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#if defined(VEK_HAVE_SPEEXDSP)
#include <speex/speex_echo.h>
#include <speex/speex_preprocess.h>
#endif

#include "counter_reporter.h"
#include "echo_bench_scene.h"
#include "nn_test_util.h"
#include "trfw/npx_util.h"
#include "vek_bench/drives.h"
#include "voice/nn_library.h"
#include "voice/sonvyre_lib_api.h"

VEK_BENCH_DRIVES(
    "one 20 ms NN library frame at 48 kHz through the library's operations after the memory "
    "protocol",
    "real time, and SpeexDSP's echo canceller and preprocessor on the same frames");

namespace {

constexpr int32_t kRate = 48000;
constexpr int32_t kFrame = kRate / 50;

void Put16(uint8_t* r, uint32_t at, int16_t v) { std::memcpy(r + at, &v, 2); }
void Put32(uint8_t* r, uint32_t at, uint32_t v) { std::memcpy(r + at, &v, 4); }

// The network path's model, accelerator and suppression records (those of
// the library's quality test).
void SetNetwork(void* h) {
  static npx_util_handle_t* accel = npx_util_create(nullptr, 0);
  // One kind-2 mask sub-model whose accelerator blob gives a unity mask.
  static std::vector<uint8_t> model = nn_test::MaskContainer(2, 16384, 2);
  uint32_t handle = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(accel));
  nn_set_param(h, 17, &handle, 4);
  nn_set_param(h, 39, model.data(), static_cast<uint32_t>(model.size()));
  uint8_t r11[NN_REC11_SIZE] = {};
  Put32(r11, 0, 1u << 14);
  Put32(r11, 52, 2000);
  Put32(r11, 56, 5000);
  const int16_t est[6] = {22938, 16, 96, 26214, 29491, 6144};
  for (int i = 0; i < 6; ++i) Put16(r11, 60 + 2 * i, est[i]);
  for (int i = 0; i < 3; ++i) Put32(r11, 40 + 4 * i, 160);
  nn_set_param(h, 11, r11, sizeof(r11));
  uint8_t r13[NN_REC13_SIZE] = {};
  Put32(r13, 0, 1u << 12);
  Put32(r13, 4, 500);
  Put32(r13, 8, 1000);
  Put32(r13, 12, 4000);
  for (int i = 0; i < 3; ++i) Put16(r13, 16 + 2 * i, 29491);
  Put16(r13, 22, 16384);
  const int16_t gain[7] = {4, 1000, 32767, 9830, 9011, 16384, 14336};
  for (int i = 0; i < 7; ++i) Put16(r13, 36 + 2 * i, gain[i]);
  nn_set_param(h, 13, r13, sizeof(r13));
}

// The spectral path's suppressor as the quality test tunes it (records 11
// and 13).
void SetSpectral(void* h) {
  uint8_t r11[NN_REC11_SIZE] = {};
  Put16(r11, 70, 4096);
  nn_set_param(h, 11, r11, sizeof(r11));
  uint8_t r13[NN_REC13_SIZE] = {};
  Put32(r13, 4, 500);
  Put32(r13, 8, 1000);
  Put32(r13, 12, 4000);
  for (int i = 0; i < 3; ++i) Put16(r13, 16 + 2 * i, 32767);
  Put16(r13, 38, 1638);
  Put16(r13, 44, 4096);
  Put16(r13, 46, 16384);
  Put16(r13, 48, 8192);
  nn_set_param(h, 13, r13, sizeof(r13));
}

// The echo post-filter and its comfort noise from their defaults (PIDs
// 0x1017 and 45) with the quality test's band-gain settings (records 0x1016
// and 44).
void SetEchoPostFilter(void* h) {
  uint8_t r1016[NN_REC1016_SIZE] = {};
  uint32_t got = 0;
  nn_get_param(h, 0x1017, r1016, sizeof(r1016), &got);
  for (uint32_t i = 0; i < 32; ++i) Put16(r1016, 36 + 2 * i, 1000);
  Put16(r1016, 100, 32767);
  Put16(r1016, 102, 8192);
  Put16(r1016, 104, 16384);
  Put16(r1016, 200, -7);
  Put16(r1016, 188, 16384);
  nn_set_param(h, 0x1016, r1016, sizeof(r1016));
  uint8_t r44[NN_REC44_SIZE] = {};
  nn_get_param(h, 45, r44, sizeof(r44), &got);
  Put16(r44, 66, 32767);
  Put16(r44, 68, 32767);
  Put16(r44, 70, 2);
  Put16(r44, 72, 4096);
  nn_set_param(h, 44, r44, sizeof(r44));
}

// `network`: the network path with its own suppression and a unity mask model
// in place of the spectral path.
void NnFrames(benchmark::State& state, bool network) {
  alignas(16) static uint8_t instance[NN_INSTANCE_SIZE];
  std::memset(instance, 0, sizeof(instance));
  void* h = nullptr;
  uint32_t zero = 0;
  nn_init(&h, instance, sizeof(instance), &zero);
  uint8_t r3[12] = {};
  // Every stage that runs on this path: microphone high-pass, canceller,
  // frame detectors, suppression frame state, the level-difference detector
  // (record 46) and the output level control (record 0x1020).
  // Either path also runs the echo post-filter with comfort noise.
  const uint32_t flags = NN_FEAT_MIC_HPF | NN_FEAT_LEC | NN_FEAT_NS_CHAIN | NN_FEAT_FRAME_DET |
                         NN_FEAT_POSTFILTER | NN_FEAT_COMFORT |
                         (network ? NN_FEAT_NETWORK : NN_FEAT_SPECTRAL);
  std::memcpy(r3, &flags, 4);
  nn_set_param(h, 3, r3, sizeof(r3));
  if (network) {
    SetNetwork(h);
  } else {
    SetSpectral(h);
  }
  SetEchoPostFilter(h);
  uint8_t r46[52] = {};
  const uint32_t ild_on = 1;
  std::memcpy(r46, &ild_on, 4);
  nn_set_param(h, 46, r46, sizeof(r46));
  uint8_t r1020[NN_REC1020_SIZE] = {};
  const uint32_t level_on = 1, target = 550, weight = 3277;
  std::memcpy(r1020, &level_on, 4);
  std::memcpy(r1020 + 4, &target, 4);
  for (uint32_t at : {12u, 16u, 24u, 28u}) std::memcpy(r1020 + at, &weight, 4);
  nn_set_param(h, 0x1020, r1020, sizeof(r1020));
  NnIoParams io{20, 16, kRate, 2, 1, 3, 2};
  nn_set_param(h, 0x200A, &io, sizeof(io));
  uint32_t size = 0, got = 0;
  if (nn_get_param(h, 0x200E, &size, 4, &got) != 0) {
    state.SkipWithError("no data size");
    return;
  }
  std::vector<uint64_t> data(size / 8 + 1);
  const uint32_t mem[2] = {static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data.data())), size};
  if (nn_set_param(h, 0x200F, const_cast<uint32_t*>(mem), 8) != 0) {
    state.SkipWithError("layout refused");
    return;
  }
  uint32_t scratch_size = 0;
  nn_get_param(h, 0x200C, &scratch_size, 4, &got);
  std::vector<uint8_t> scratch(scratch_size);
  nn_set_param(h, 0x200D, scratch.data(), scratch_size);
  const EchoBenchScene scene(kRate);
  std::vector<int16_t> m0(kFrame), m1(kFrame), f0(kFrame), o0(kFrame), o1(kFrame), o2(kFrame);
  sonvyre_out_desc_t out{kFrame, 2, o0.data(), o1.data(), o2.data()};
  int32_t at = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::memcpy(m0.data(), scene.mic.data() + at, 2 * kFrame);
    std::memcpy(m1.data(), scene.mic2.data() + at, 2 * kFrame);
    std::memcpy(f0.data(), scene.far.data() + at, 2 * kFrame);
    state.ResumeTiming();
    sonvyre_in_desc_t in{};
    in.samples = kFrame;
    in.bytes_per_sample = 2;
    in.ptrs[0] = m0.data();
    in.ptrs[1] = m1.data();
    in.ptrs[2] = f0.data();
    if (nn_process(h, &out, sizeof(out), &in, 8 + 4 * sizeof(int16_t*)) != 0) {
      state.SkipWithError("frame refused");
      break;
    }
    benchmark::DoNotOptimize(o0.data());
    at = (at + kFrame) % (kRate - kFrame);
  }
  RealTimeShare(state, 0.020);
}

void BM_NnFrame48k(benchmark::State& state) { NnFrames(state, false); }
BENCHMARK(BM_NnFrame48k);
void BM_NnNetworkFrame48k(benchmark::State& state) { NnFrames(state, true); }
BENCHMARK(BM_NnNetworkFrame48k);

#if defined(VEK_HAVE_SPEEXDSP)
// SpeexDSP on the same frames: its canceller (187.5 ms tail) and
// preprocessor on 10 ms halves, both microphones.
void BM_SpeexEchoDenoise48k(benchmark::State& state) {
  constexpr int32_t kHalf = kFrame / 2;
  SpeexEchoState* echo[2];
  SpeexPreprocessState* pre[2];
  for (int m = 0; m < 2; ++m) {
    echo[m] = speex_echo_state_init(kHalf, kRate * 3 / 16);
    int rate = kRate;
    speex_echo_ctl(echo[m], SPEEX_ECHO_SET_SAMPLING_RATE, &rate);
    pre[m] = speex_preprocess_state_init(kHalf, kRate);
    int on = 1;
    speex_preprocess_ctl(pre[m], SPEEX_PREPROCESS_SET_DENOISE, &on);
    speex_preprocess_ctl(pre[m], SPEEX_PREPROCESS_SET_ECHO_STATE, echo[m]);
  }
  const EchoBenchScene scene(kRate);
  std::vector<int16_t> out(kHalf);
  int32_t at = 0;
  for (auto _ : state) {
    for (int m = 0; m < 2; ++m) {
      const int16_t* mic = (m == 0 ? scene.mic : scene.mic2).data();
      for (int32_t h = 0; h < 2; ++h) {
        speex_echo_cancellation(echo[m], mic + at + h * kHalf, scene.far.data() + at + h * kHalf,
                                out.data());
        speex_preprocess_run(pre[m], out.data());
      }
    }
    benchmark::DoNotOptimize(out.data());
    at = (at + kFrame) % (kRate - kFrame);
  }
  RealTimeShare(state, 0.020);
  for (int m = 0; m < 2; ++m) {
    speex_preprocess_state_destroy(pre[m]);
    speex_echo_state_destroy(echo[m]);
  }
}
BENCHMARK(BM_SpeexEchoDenoise48k);
#endif

}  // namespace

int main(int argc, char** argv) {
  std::map<std::string, double> s;
  if (!RunKeepingCounter(&argc, argv, "real_time_share", &s)) return 1;
  const auto ref = s.find("BM_SpeexEchoDenoise48k");
  for (const auto& [name, what] :
       {std::pair<const char*, const char*>{"BM_NnFrame48k", "spectral path"},
        {"BM_NnNetworkFrame48k", "network path with its suppression"}}) {
    const auto ours = s.find(name);
    if (ours == s.end()) continue;
    std::printf(
        "\nNN library, 20 ms frame at 48 kHz, 2 microphones, %s (%s build): %.3f %% of real "
        "time\n",
        what, sizeof(void*) == 4 ? "32-bit" : "64-bit", 100 * ours->second);
    PrintSpeexEchoDenoiseShare(ours->second, ref != s.end() ? ref->second : 0);
  }
  return 0;
}
