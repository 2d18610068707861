// Cost of the voice framing and sub-band blocks as a share of real time on one
// core: analysis + synthesis of one N = 512 frame (160 new samples, 10 ms at
// 16 kHz) and a 48 kHz split + merge of one 20 ms frame with the residual
// band; the time-domain echo canceller (2 microphones, 1 reference, 1500
// taps, adapting) and the frequency-domain filter on 257 bins, each per 20 ms
// frame at 16 kHz; the noise estimation stages on 257 bins per 20 ms frame.
// The counter "real_time_share" is processing time over audio time. The
// canceller at 640 taps with one microphone also runs beside SpeexDSP's echo
// canceller (same frame, filter length and frames) where the build has it,
// and the ratio of the two shares is printed after the run, also with the two
// run in turn (the figure a loaded machine keeps). The correlation
// tracker with the steered high-pass filter (3 microphones, per 20 ms frame
// at 48 kHz, on the 160-sample lowest band that both blocks take) is printed
// as its ratio to the analysis + synthesis of the same run, and so is the
// pitch and noise analysis (pitch tracker, harmonic and tonal marking,
// spectral change and roll-off on 257 bins per 20 ms frame), and so is the
// direction estimator (matrix scoring of two pairs of a 4-microphone array,
// the azimuth map and the sector decision, 31 candidates, 16 kHz, per 20 ms
// frame), and so are the direction-window gains, the two-direction steered
// separation and the suppression chain (noise tracking, noise power
// composition, gain update, time and band smoothing), 4 microphones, 16 kHz,
// 257 bins per 20 ms frame. The EF speech and direction features (beam scan
// over 7 beams, per-bin directions on 257 bins, sector shares and the speech
// decision, direction gains of both settings sets) run per 10 ms frame at
// 16 kHz with two microphones, and print their ratio too.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#if defined(VEK_HAVE_SPEEXDSP)
#include <speex/speex_echo.h>
#endif

#include "counter_reporter.h"
#include "efnn_speech.h"
#include "efnn_tonal.h"
#include "mm_doa.h"
#include "mm_mic.h"
#include "mm_pitch.h"
#include "mm_spec.h"
#include "mm_steer.h"
#include "vek_bench/drives.h"
#include "vpb_blocks.h"
#include "vpb_echo.h"
#include "vpb_noise.h"
#include "vx_fixed.h"

// Each benchmark prepares parameters, state and synthetic input before its timed loop, then calls
// the blocks in the order in which one feeds the next. State carries over from one iteration to
// the next, so trackers and adaptive filters are measured while running on, not from a cold start.
// Apart from the in-turn comparison, which keeps its own ratio, each ends by turning its time into
// a share of the audio time one iteration stands for. The main function collects those shares by
// benchmark name and prints their ratios, leaving out those whose partner did not run.
VEK_BENCH_DRIVES(
    "the voice framing, sub-band, canceller, noise, direction and suppression blocks called "
    "directly, as the libraries' frames call them",
    "real time, SpeexDSP's echo canceller on the same frames, and the analysis and synthesis of "
    "the same run");

namespace {

// A 440 Hz tone with noise from a fixed seed, so repeated calls give the same samples. The noise
// keeps the top 11 bits, -1024 to 1023, so the sum stays within about 9024 and fits 16 bits.
std::vector<int16_t> Signal(int32_t n, double rate) {
  std::vector<int16_t> x(n);
  uint32_t s = 1;
  for (int32_t i = 0; i < n; ++i) {
    s = s * 1664525u + 1013904223u;
    x[i] = (int16_t)(8000 * std::sin(2 * M_PI * 440 * i / rate) + ((int32_t)s >> 21));
  }
  return x;
}

void BM_AnalysisSynthesis512(benchmark::State& state) {
  const std::vector<int16_t> x = Signal(160, 16000);
  // hist and ola carry the overlap from frame to frame, so they live outside the loop, although
  // the same 160 new samples go in each time.
  std::vector<int16_t> hist(160, 0), y(160);
  // A 512-point real transform has 257 bins. spec holds them as 514 interleaved real and imaginary
  // words, packed as one word per bin.
  std::vector<int32_t> ola(160, 0), spec(514), packed(257);
  std::vector<int32_t> sa(VPB_ANALYSIS_SCRATCH_WORDS), ss(VPB_SYNTHESIS_SCRATCH_WORDS);
  for (auto _ : state) {
    // The analysis writes the spectrum's exponent here and the synthesis needs the same value to
    // undo the scaling.
    int16_t e = 0;
    vpb_frame_analysis(hist.data(), x.data(), 160, spec.data(), &e, 512, 1, sa.data());
    for (int32_t b = 0; b < 257; ++b) packed[b] = vx_pack_q15x2(spec[2 * b], spec[2 * b + 1]);
    vpb_frame_synthesis(ola.data(), packed.data(), e, y.data(), 160, 512, 1, ss.data());
    benchmark::DoNotOptimize(y.data());
  }
  // 160 samples at 16 kHz are 10 ms. An iteration that takes 20 us would give a share of 0.002.
  RealTimeShare(state, 0.010);
}
BENCHMARK(BM_AnalysisSynthesis512);

void BM_Split6Merge6(benchmark::State& state) {
  const int32_t n = 160;
  // 6 * 160 = 960 samples at 48 kHz, which is the 20 ms given to RealTimeShare.
  const std::vector<int16_t> x = Signal(6 * n, 48000);
  std::vector<int16_t> frame(6 * n), residual(6 * n);
  // Sized for the split's and the merge's needs together; both calls start at its beginning, one
  // after the other.
  std::vector<int16_t> work(VPB_FIR_SPLIT6_WORK(n) + VPB_FIR_MERGE6_WORK(n));
  vpb_fir_split6_state_t split{};
  vpb_fir_merge6_state_t merge{};
  ef_frame_desc_t f{};
  f.block_len = (int16_t)n;
  f.ch[0] = frame.data();
  for (auto _ : state) {
    // The descriptor is both input and output of the two calls, so the frame is overwritten and
    // must be restored each time. The assignment has the same length and reuses the storage, which
    // keeps f.ch[0] valid. The copy is part of the measured time.
    frame = x;
    vpb_fir_split6(&split, 0, &f, &f, residual.data(), work.data());
    vpb_fir_merge6(&merge, 0, &f, &f, residual.data(), 0, 0, work.data());
    benchmark::DoNotOptimize(frame.data());
  }
  RealTimeShare(state, 0.020);
}
BENCHMARK(BM_Split6Merge6);

}  // namespace

// Runs the time-domain canceller with `mics` microphones (each the far end at
// a quarter level) and one reference, two 160-sample frames (20 ms) an
// iteration.
void RunLec(benchmark::State& state, int32_t taps, int32_t mics) {
  vpb_lec_cfg_t cfg;
  vpb_lec_default_cfg(&cfg, taps);
  // With a null state the call only returns the size in bytes. The second call, with the same
  // arguments, sets up the memory.
  const int32_t size = vpb_lec_init(&cfg, nullptr, mics, 1, 0, 1, 0, 2, 160, 0);
  // Words of 64 bits give the state 8-byte alignment, and the + 1 covers the remainder: 20 bytes
  // give 20 / 8 + 1 = 3 words.
  std::vector<uint64_t> mem((size_t)size / 8 + 1);
  vpb_lec_state_t* st = (vpb_lec_state_t*)mem.data();
  vpb_lec_init(&cfg, st, mics, 1, 0, 1, 0, 2, 160, 0);
  const std::vector<int16_t> far = Signal(16000, 16000);
  std::vector<int16_t> m0(160), m1(160), scratch(161);
  int32_t at = 0;
  for (auto _ : state) {
    for (int32_t half = 0; half < 2; ++half) {  // two 160-sample frames: 20 ms
      // The buffers are filled again before each call, because the canceller gets them as
      // writable. Both are filled even with one microphone; the count in the frame says how many
      // are in use, and there is room for at most two.
      for (int32_t i = 0; i < 160; ++i) m0[i] = m1[i] = (int16_t)(far[at + i] / 4);
      vpb_lec_frame_t mf = {(int16_t)mics, 1, 160, {m0.data(), m1.data()}};
      vpb_lec_frame_t rf = {0, 1, 160, {const_cast<int16_t*>(far.data() + at)}};
      vpb_lec_process(&cfg, st, &mf, &rf, 0, 0, scratch.data());
      // The modulus 15840 is 99 * 160, so the position runs from 0 to 15680 and then starts over.
      // The last frame ends at 15840, inside the 16000 samples.
      at = (at + 160) % (16000 - 160);
    }
    benchmark::DoNotOptimize(m0.data());
  }
  RealTimeShare(state, 0.020);
}

// 1500 taps cover 93.75 ms of echo at 16 kHz.
void BM_LecTwoMics1500(benchmark::State& state) { RunLec(state, 1500, 2); }
BENCHMARK(BM_LecTwoMics1500);

// 640 taps cover 40 ms, the same length the SpeexDSP benchmark uses; the report after the run
// depends on this benchmark's name.
void BM_LecOneMic640(benchmark::State& state) { RunLec(state, 640, 1); }
BENCHMARK(BM_LecOneMic640);

#if defined(VEK_HAVE_SPEEXDSP)
// SpeexDSP's echo canceller on the same frames: 160-sample frames, a filter
// of 640 taps, 16 kHz.
void BM_SpeexEcho640(benchmark::State& state) {
  SpeexEchoState* echo = speex_echo_state_init(160, 640);
  int rate = 16000;
  // SpeexDSP assumes 8000 Hz until told otherwise, so the rate must be set before the first frame.
  speex_echo_ctl(echo, SPEEX_ECHO_SET_SAMPLING_RATE, &rate);
  const std::vector<int16_t> far = Signal(16000, 16000);
  std::vector<int16_t> mic(160), out(160);
  int32_t at = 0;
  for (auto _ : state) {
    for (int32_t half = 0; half < 2; ++half) {
      for (int32_t i = 0; i < 160; ++i) mic[i] = (int16_t)(far[at + i] / 4);
      // The arguments are the microphone, the far end and the output, in that order. The output
      // has its own buffer, unlike the time-domain canceller, which is handed only the microphone
      // buffers.
      speex_echo_cancellation(echo, mic.data(), far.data() + at, out.data());
      at = (at + 160) % (16000 - 160);
    }
    benchmark::DoNotOptimize(out.data());
  }
  RealTimeShare(state, 0.020);
  speex_echo_state_destroy(echo);
}
BENCHMARK(BM_SpeexEcho640);

// Both cancellers in turn, 20 ms of each an iteration, so both see the same
// load on a shared machine; "ratio" is the quickest time-domain canceller
// iteration over the quickest SpeexDSP one (preempted ones drop out).
void BM_LecInTurnWithSpeex640(benchmark::State& state) {
  vpb_lec_cfg_t cfg;
  vpb_lec_default_cfg(&cfg, 640);
  const int32_t size = vpb_lec_init(&cfg, nullptr, 1, 1, 0, 1, 0, 2, 160, 0);
  std::vector<uint64_t> mem((size_t)size / 8 + 1);
  vpb_lec_state_t* st = (vpb_lec_state_t*)mem.data();
  vpb_lec_init(&cfg, st, 1, 1, 0, 1, 0, 2, 160, 0);
  SpeexEchoState* echo = speex_echo_state_init(160, 640);
  int rate = 16000;
  speex_echo_ctl(echo, SPEEX_ECHO_SET_SAMPLING_RATE, &rate);
  const std::vector<int16_t> far = Signal(16000, 16000);
  std::vector<int16_t> m0(160), m1(160), scratch(161), mic(160), out(160);
  int32_t at = 0;
  // Starting from the largest value lets the first iteration replace both.
  uint64_t best_lec = UINT64_MAX, best_speex = UINT64_MAX;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int32_t half = 0; half < 2; ++half) {
      // The position moves on only after both cancellers have run, so the half is added here and
      // both see the same 320 samples.
      for (int32_t i = 0; i < 160; ++i) m0[i] = m1[i] = (int16_t)(far[at + 160 * half + i] / 4);
      vpb_lec_frame_t mf = {1, 1, 160, {m0.data(), m1.data()}};
      vpb_lec_frame_t rf = {0, 1, 160, {const_cast<int16_t*>(far.data() + at + 160 * half)}};
      vpb_lec_process(&cfg, st, &mf, &rf, 0, 0, scratch.data());
    }
    benchmark::DoNotOptimize(m0.data());
    const auto t1 = std::chrono::steady_clock::now();
    for (int32_t half = 0; half < 2; ++half) {
      for (int32_t i = 0; i < 160; ++i) mic[i] = (int16_t)(far[at + 160 * half + i] / 4);
      speex_echo_cancellation(echo, mic.data(), far.data() + at + 160 * half, out.data());
    }
    benchmark::DoNotOptimize(out.data());
    const auto t2 = std::chrono::steady_clock::now();
    // 15680 is 49 * 320, so the last start is 15360 and its two frames end at 15680, within the
    // signal.
    at = (at + 320) % (16000 - 320);
    // Both are raw ticks of the same clock, so the unit drops out of the ratio. t1 ends the first
    // canceller's interval and starts the second's.
    const uint64_t lec = (uint64_t)(t1 - t0).count(), speex = (uint64_t)(t2 - t1).count();
    if (lec < best_lec) best_lec = lec;
    if (speex < best_speex) best_speex = speex;
  }
  // Quickest times of 300 and 150 ticks would give 2.0. This counter has no frame length in it and
  // is not a share of real time, so main reads it by its own name.
  state.counters["ratio"] = (double)best_lec / (double)best_speex;
  speex_echo_state_destroy(echo);
}
BENCHMARK(BM_LecInTurnWithSpeex640);
#endif

void BM_Fdaf257(benchmark::State& state) {
  vpb_fdaf_cfg_t cfg;
  vpb_fdaf_default_cfg(&cfg);
  // The size query and the set-up get the same channel and bin counts; with others in the second
  // call the memory would not match the state.
  const int32_t size = vpb_fdaf_init(&cfg, nullptr, 1, 1, 257, 257);
  std::vector<uint64_t> mem((size_t)size / 8 + 1, 0);
  vpb_fdaf_state_t* st = (vpb_fdaf_state_t*)mem.data();
  vpb_fdaf_init(&cfg, st, 1, 1, 257, 257);
  std::vector<int32_t> far(257), far_pow(257), mic(257), mic_pow(257), est(257);
  std::vector<uint8_t> work(20 * 257);
  uint32_t s = 3;
  for (int32_t k = 0; k < 257; ++k) {
    s = s * 1664525u + 1013904223u;
    // Each part is a signed 12-bit value, -2048 to 2047, taken from different bits of the same
    // random word. Twice the sum of the squares is then at most 2^24 and fits 32 bits.
    const int16_t re = (int16_t)((int32_t)s >> 20), im = (int16_t)((int32_t)(s << 8) >> 20);
    far[k] = vx_pack_q15x2(re, im);
    far_pow[k] = 2 * (re * re + im * im);
    mic[k] = vx_pack_q15x2(re / 2, im / 3);
    mic_pow[k] = far_pow[k] / 6;
  }
  const std::vector<int32_t> mic0 = mic;
  for (auto _ : state) {
    for (int32_t half = 0; half < 2; ++half) {  // two 10 ms frames: 20 ms
      // The filter gets the microphone spectrum as a writable array, so it is restored before each
      // of the two calls. Otherwise the second would work on what the first left behind.
      mic = mic0;
      // Both exponents are passed by address, so they are set anew for each call too.
      int16_t e = 20, ee = 0;
      int32_t* spec[1] = {mic.data()};
      const int32_t* pw[1] = {mic_pow.data()};
      int32_t* es[1] = {est.data()};
      vpb_fdaf_process(&cfg, st, work.data(), (int32_t)work.size(), far.data(), far_pow.data(), 20,
                       spec, pw, &e, es, &ee, 1, 0);
    }
    benchmark::DoNotOptimize(mic.data());
  }
  RealTimeShare(state, 0.020);
}
BENCHMARK(BM_Fdaf257);

// Noise estimation on 257 bins per 20 ms frame: the minimum-statistics tracker
// (full update), the minima-controlled update, the noise reference with
// the noise magnitude and the per-bin logarithmic SNR (full path).
void BM_NoiseEstimation257(benchmark::State& state) {
  const vpb_minstat_cfg_t tcfg = vpb_minstat_defaults(0, 256);
  // Adding 7 before dividing rounds up to whole 64-bit words: 20 bytes give 3 words and 24 bytes
  // also give 3.
  std::vector<uint64_t> tmem((vpb_minstat_init(&tcfg, nullptr) + 7) / 8);
  vpb_minstat_init(&tcfg, tmem.data());
  auto* tr = reinterpret_cast<vpb_minstat_state_t*>(tmem.data());
  // Static, so the configuration outlives one call of this function, which the library may make
  // several times while it looks for an iteration count. The defaults and the overrides are
  // written again on each call.
  static vpb_ns_cfg_t cfg{};
  vpb_mcra_defaults(&cfg);
  // Must come after the defaults, which would otherwise overwrite these entries.
  cfg.f[742] = 8192, cfg.f[743] = 8192, cfg.f[746] = 29491;
  std::vector<uint64_t> nmem((vpb_ns_init(&cfg, nullptr, nullptr, 0, 512, 0) + 7) / 8);
  vpb_ns_init(&cfg, nmem.data(), nullptr, 0, 512, 0);
  auto* ns = reinterpret_cast<vpb_ns_state_t*>(nmem.data());
  static vpb_nsctl_cfg_t ccfg{};
  std::vector<uint64_t> cmem((vpb_nsctl_init(&ccfg, nullptr, 0, 512) + 7) / 8);
  vpb_nsctl_init(&ccfg, cmem.data(), 0, 512);
  auto* ctl = reinterpret_cast<vpb_nsctl_state_t*>(cmem.data());
  // The minima-controlled state lies within the noise state, so this pointer is there only after
  // vpb_ns_init and lasts as long as nmem.
  auto* mcra = reinterpret_cast<vpb_mcra_state_t*>(ns->mcra);
  const std::vector<int16_t> x = Signal(257 * 64, 16000.0);
  std::vector<int32_t> power(257);
  int32_t frame = 0;
  for (auto _ : state) {
    // The signal holds 64 stretches of 257 samples, used in rotation as spectra. Frame 64 reads
    // the first again.
    const int16_t* f = &x[(frame % 64) * 257];
    for (int k = 0; k < 257; ++k) {
      // The + 1 keeps the power above zero where a sample is 0. The largest square, about 9024^2,
      // is far below 2^31.
      power[k] = (int32_t)f[k] * f[k] + 1;
      ns->ps_in[k] = (int16_t)(f[k] < 0 ? -f[k] : f[k]);
      ns->ns_src_b[k] = ns->ps_s1[k] = ns->ps_in[k];
    }
    // Tracker and minima-controlled update come first, then the noise reference, and last the SNR,
    // which works on the noise state the reference update has been given. The frame == 0 argument
    // is true only in the first iteration of a run.
    vpb_minstat_process(&tcfg, tr, power.data(), 0, 0, frame == 0, 16);
    vpb_mcra_update(&cfg, mcra, power.data(), 0, 0, 257, 0, 0);
    vpb_noise_ref_update(nullptr, &cfg, ns, ccfg.f, ctl, ns->ps_in, ns->e_ps_in, 32767, 15, 0);
    ctl->frame_flag = 1;
    vpb_snr_log_update(&cfg, ns, ctl);
    benchmark::DoNotOptimize(ns->ns_mag[100]);
    benchmark::DoNotOptimize(ns->snr_log[100]);
    ++frame;
  }
  RealTimeShare(state, 0.020);
}
BENCHMARK(BM_NoiseEstimation257);

// Correlation tracker + steered high-pass filter, 3 channels, one 20 ms frame
// at 48 kHz: both run once per frame on the 160-sample lowest band.
void BM_MicCorrSteeredHpf3(benchmark::State& state) {
  mm_mic_corr_params_t p{};
  p.prefilter.count = 1;
  p.prefilter.first[0] = p.prefilter.second[0] = 2;
  int32_t c[5];
  // One call yields all five coefficients of the biquad: c[0] to c[2] go to the numerator, c[3]
  // and c[4] to the denominator.
  vpb_biquad_coef_interp(300, c);
  for (int i = 0; i < 3; ++i) p.prefilter.num[0][i] = c[i];
  p.prefilter.den[0][0] = c[3];
  p.prefilter.den[0][1] = c[4];
  p.alpha_power = 29491;
  p.bias = 16;
  p.power_shift = 6;
  p.alpha_rise = 26214;
  p.alpha_fall = 29491;
  p.map_high = 0x40000000;
  p.gain_other = 1024;
  p.gain_self = 32767;
  std::vector<uint64_t> mem((mm_mic_corr_init(&p, nullptr, 160, 3) + 7) / 8);
  auto* corr = reinterpret_cast<mm_mic_corr_t*>(mem.data());
  mm_mic_corr_init(&p, corr, 160, 3);
  mm_steered_hpf_t hpf;
  mm_steered_hpf_init(nullptr, &hpf, 3);
  const mm_steered_hpf_params_t hp{4096, 100};
  // Each of the 64 frames takes 480 samples, and its three channels are consecutive stretches of
  // 160, so they carry the same tone at different phases.
  const std::vector<int16_t> x = Signal(3 * 160 * 64, 48000);
  std::vector<int16_t> band(3 * 160);
  ef_frame_desc_t f{};
  f.channel_count = 3;
  f.block_count = 1;
  f.block_len = 160;
  // The descriptor points into band, which is only written over and never resized, so the pointers
  // set here hold for the whole run.
  for (int k = 0; k < 3; ++k) f.ch[k] = band.data() + 160 * k;
  int32_t frame = 0;
  for (auto _ : state) {
    // Both blocks work through the descriptor on this buffer, so each frame starts from a new
    // copy, which is part of the measured time.
    std::copy(x.begin() + (frame % 64) * 480, x.begin() + (frame % 64) * 480 + 480, band.begin());
    mm_mic_corr_process(&p, corr, &f);
    // The filter is steered by the level the tracker has just smoothed, so the tracker must run
    // first.
    mm_steered_hpf_process(&hp, &hpf, &f, corr->level_smooth[0]);
    benchmark::DoNotOptimize(band.data());
    ++frame;
  }
  // The call stands for 20 ms although it handles 160 samples: the lowest of six bands of a 48 kHz
  // frame runs at 8 kHz.
  RealTimeShare(state, 0.020);
}
BENCHMARK(BM_MicCorrSteeredHpf3);

// Pitch tracker (analyse, track, confidence) + harmonic and tonal marking +
// spectral change + roll-off capture, one 20 ms frame of 257 bins.
void BM_PitchNoiseAnalysis257(benchmark::State& state) {
  mm_pitch_params_t p{};
  p.lag_limit = 42;
  p.history_len = 400;
  p.level_offset = -(1 << 28);
  p.level_top = -118000000;
  p.tracker_cfg = vpb_minstat_defaults(0, 0);
  p.voiced_min = 805306368;
  p.unvoiced_max = 1 << 28;
  p.pair_count_max = 6;
  p.pair_distance = 2;
  p.peak_shift = -3;
  p.pair_shift = 1;
  mm_tonal_params_t tp{};
  tp.hb_split = 1 << 20;
  tp.curve_a[0] = tp.curve_a[2] = tp.curve_b[0] = tp.curve_b[2] = 1000;
  // Two pitch states, set up with index 0 and 1; each is sized by a call with a null state and
  // then initialised in its own memory.
  std::vector<uint64_t> m0(mm_pitch_init(&p, nullptr, 0, 512) / 8 + 1),
      m1(mm_pitch_init(&p, nullptr, 1, 512) / 8 + 1);
  auto* r0 = reinterpret_cast<mm_pitch_t*>(m0.data());
  auto* r1 = reinterpret_cast<mm_pitch_t*>(m1.data());
  mm_pitch_init(&p, r0, 0, 512);
  mm_pitch_init(&p, r1, 1, 512);
  vpb_minstat_cfg_t fc[2] = {vpb_minstat_defaults(0, 0), vpb_minstat_defaults(0, 0)};
  std::vector<uint64_t> fm(mm_flux_init(fc, nullptr, 0) / 8 + 1);
  auto* flux = reinterpret_cast<mm_flux_state_t*>(fm.data());
  mm_flux_init(fc, flux, 0);
  const mm_flux_params_t fp{1 << 29, 10, 100};
  std::vector<uint64_t> rm(MM_ROLLOFF_BYTES / 8);
  auto* roll = reinterpret_cast<mm_rolloff_state_t*>(rm.data());
  mm_rolloff_init(roll, 0, 512);
  mm_rolloff_params_t rp{};
  rp.per_margin = 1 << 26;
  rp.per_ceiling = 1 << 30;
  rp.hold_periodic_len = 10;
  rp.drop_level = 60;
  rp.hold_drop_len = 10;
  rp.low_roll = 40;
  rp.mid_roll = 80;
  rp.roll_tol = 10;
  // Spectra of a 150 Hz harmonic series with a little noise, 16 frames.
  const std::vector<int16_t> noise = Signal(16 * 257, 16000);
  // pair and powers hold two channels spaced 513 apart, the bin count of a larger transform, of
  // which only the first 257 are filled. The second channel of pair stays zero.
  std::vector<int16_t> mags(16 * 257), pair(2 * 513, 0);
  std::vector<int32_t> powers(2 * 513, 0);
  for (int32_t f = 0; f < 16; ++f) {
    for (int32_t k = 0; k < 257; ++k) {
      // A bin is 16000 / 512 = 31.25 Hz wide, so harmonics of 150 Hz lie 4.8 bins apart and h is
      // the position in harmonics.
      const double h = k / 4.8;
      // Close to 1 on a harmonic and almost nothing between two. Bin 24 has h = 5 and a peak of 1,
      // so its magnitude is 4000 / 1.6 = 2500 plus noise of 0 to 255; bin 12 has h = 2.5 and about
      // 0.00005.
      const double peak = std::exp(-40 * (h - std::round(h)) * (h - std::round(h)));
      mags[257 * f + k] = (int16_t)(4000 * peak / (1 + k / 40.0) + (noise[257 * f + k] & 255));
    }
  }
  const int16_t exps[2] = {0, 0};
  int32_t frame = 0;
  for (auto _ : state) {
    const int16_t* m = mags.data() + 257 * (frame % 16);
    // Both states analyse and track the same magnitudes before anything reads them, since the
    // harmonic marking below takes the two together.
    for (mm_pitch_t* r : {r0, r1}) {
      mm_pitch_analyse(&p, r, m, m, 0);
      mm_pitch_track(&p, r);
    }
    mm_pitch_confidence(&p, r0, r0->histo);
    mm_harmonic_mark(&p, r0, r1, m);
    // The per-bin SNR would come from a noise stage that does not run here, so scaled magnitudes
    // take its place. They must be in r1 before the tonal marking reads that state.
    for (int32_t k = 0; k < 257; ++k) r1->snr_bins[k] = m[k] << 4;
    mm_tonal_mark(&tp, r1, nullptr, 0, m, 512);
    mm_flux_update(&fp, r0, fc, flux, 0, m);
    // The same power goes to both channels; a magnitude is at most 4255, so its square fits 32
    // bits.
    for (int32_t k = 0; k < 257; ++k) powers[k] = powers[513 + k] = m[k] * m[k];
    std::copy(m, m + 257, pair.begin());
    mm_rolloff_capture(&rp, r0, roll, powers.data(), pair.data(), exps);
    benchmark::DoNotOptimize(roll->captured);
    ++frame;
  }
  RealTimeShare(state, 0.020);
}
BENCHMARK(BM_PitchNoiseAnalysis257);

void BM_DirectionEstimator4(benchmark::State& state) {
  mm_doa_tuning_t t{};
  t.grid_step = 6;
  // 31 candidates at a step of 6 have 30 steps between them and span 180.
  t.n_dirs = 31;
  t.bin_lo_a = t.bin_lo_b = 8;
  t.bin_hi_a = t.bin_hi_b = 180;
  for (int c = 0; c < 2; ++c) {
    t.spacing[c][0] = t.spacing[c][1] = 983;  // 3 cm square, 16 kHz, N = 512
    t.steer_gain[c] = 32000;
    // Only the first microphone of each pair is written. The other entries stay 0 from the
    // initialiser, so the pairs are 1 with 0 and 3 with 0.
    t.pair_mics[c][0][0] = 1;
    t.pair_mics[c][1][0] = 3;
  }
  t.n_pairs = 2;
  // The bounds are 90 apart, and 255 + 90 = 345 is -15 again after a full turn, so the four
  // sectors close the circle without a gap.
  const int16_t bounds[4] = {-15, 75, 165, 255};
  for (int s = 0; s < 4; ++s) {
    t.sector_bounds[s] = bounds[s];
    t.sector_enable_init[s] = 1;
  }
  t.kernel_eps = 60000;
  t.bg_alpha = 31130;
  t.bg_thr = 1;
  t.level_max = 0x7FFFFFFF;
  // The five weights add up to 32768, which is 1.0 with 15 fractional bits, so the smoothing keeps
  // the overall level.
  const int16_t smooth[5] = {2048, 8192, 12288, 8192, 2048};
  for (int i = 0; i < 5; ++i) t.smooth5[i] = smooth[i];
  t.byte_shift = -15;
  t.present_gain = t.switch_gain = t.second_gain = 16384;
  t.present_shift = t.switch_shift = t.second_shift = 3;
  t.sector_gain = 26214;
  mm_doa_sizes_t sz{};
  // This first call has no memory yet and only fills in sz. State and work area are separate
  // blocks, allocated from it and set up by the second call.
  mm_doa_init(&t, nullptr, nullptr, &sz, 512);
  std::vector<uint64_t> a(sz.state_bytes / 8 + 1), w(sz.work_bytes / 8 + 1);
  auto* st = reinterpret_cast<mm_doa_state_t*>(a.data());
  auto* wk = reinterpret_cast<mm_doa_work_t*>(w.data());
  mm_doa_init(&t, st, wk, &sz, 512);
  // Four microphones carrying one noise spectrum with growing phase offsets.
  std::vector<std::vector<int32_t>> spec(4, std::vector<int32_t>(257));
  uint32_t s = 5;
  for (int32_t k = 0; k < 257; ++k) {
    s = s * 1664525u + 1013904223u;
    const double mag = 2000 + (s >> 20), ph = (s >> 8) * 1e-6;
    for (int m = 0; m < 4; ++m) {
      // The extra phase grows in proportion to the bin, which is what a fixed delay looks like in
      // a spectrum. Microphone 0 has none, and microphone 3 reaches 7.68 radians at bin 256.
      const double p = ph + 0.01 * m * k;
      spec[m][k] =
          vx_pack_q15x2((int32_t)(mag * std::cos(p)) << 16, (int32_t)(mag * std::sin(p)) << 16);
    }
  }
  const int32_t* mics[4] = {spec[0].data(), spec[1].data(), spec[2].data(), spec[3].data()};
  int32_t frame = 0;
  for (auto _ : state) {
    // Changes between 0 and 1 every 25 frames, half a second of audio, so the share averages over
    // active and inactive frames.
    const int32_t active = (frame++ / 25) & 1;
    // The search takes the same state and work area as the scoring, so the scores must be made
    // first in each frame.
    mm_doa_score_matrix(&t, st, wk, active, mics);
    mm_doa_search(&t, st, wk, active, 0, 0);
    benchmark::DoNotOptimize(st->primary);
  }
  RealTimeShare(state, 0.020);
}
BENCHMARK(BM_DirectionEstimator4);

void BM_DirGainSeparationChain4(benchmark::State& state) {
  // Direction-window gain, one beam, bins 1..200, windows widened by level 5.
  static mm_dirgain_state_t dir;
  int16_t dt[32] = {};
  dt[0] = (1 << 6) | (1 << 4) | 0x3;
  dt[1] = 8192;
  dt[2] = 16384;
  dt[7] = 20;
  dt[8] = 50;
  dt[13] = 1;
  dt[14] = 200;
  dt[15] = 1;
  dt[16] = 250;
  dt[17] = 2000;
  dt[20] = 20;
  dt[21] = 60;
  int16_t edges[19] = {0, 0, 1, 4, 8, 12, 16, 20, 24, 32, 40, 48, 64, 80, 96, 128, 160, 192, 224};
  mm_dirgain_init(dt, &dir, edges, 512);
  // The widening applies to a state that has been initialised, so it has to stand between the init
  // and the first process call.
  mm_dirgain_set_level(dt, &dir, 5);
  // 37 and 360 have no common factor, so the 255 bins get 255 different directions. Neighbours lie
  // 37 apart, which scatters bins inside and outside the window.
  for (int32_t b = 0; b < 255; ++b) dir.bin_direction[b] = (int16_t)((b * 37) % 360);
  const int16_t look[4] = {1, 0, 0, 90};
  const mm_dirgain_caller_t dcaller{look, 2};

  // Steered separation, two channel groups of two pairs, bins 1..224.
  int16_t st_t[32] = {};
  // Even entries get 4096 and odd ones 8192.
  for (int32_t i = 2; i < 10; ++i) st_t[i] = (int16_t)(4096 * (1 + (i & 1)));
  st_t[17] = st_t[19] = 1;
  st_t[18] = st_t[20] = 224;
  std::vector<uint64_t> sep_mem((size_t)mm_steer_sep_init(st_t, nullptr, 256, 2) / 8 + 1);
  auto* sep = reinterpret_cast<mm_steer_sep_state_t*>(sep_mem.data());
  mm_steer_sep_init(st_t, sep, 256, 2);
  int16_t frame[64] = {};
  frame[0] = 1;
  frame[12] = 7;
  frame[26] = 2000;
  frame[61] = 2;
  const int16_t table[2][4] = {{0, 1, 2, 3}, {0, 1, 2, 3}};
  const int32_t phases[2] = {(1 << 23) / 6, -(1 << 23) / 6};
  std::vector<int32_t> out32(2 * 514), out16(514);
  // The caller record holds bare pointers to the tables and output buffers above, so these must
  // stay in place until the loop ends.
  mm_steer_caller_t scaller{};
  scaller.look[0][1] = scaller.look[1][1] = 1;
  scaller.mics = table;
  scaller.phases = phases;
  scaller.out32 = out32.data();
  scaller.out16 = out16.data();
  std::vector<std::vector<int32_t>> mic(4, std::vector<int32_t>(514));
  uint32_t s = 3;
  for (auto& m : mic) {
    for (auto& v : m) {
      s = s * 1664525u + 1013904223u;
      // The mask clears the top four bits of each 16-bit half, so both parts of a bin lie between
      // 0 and 4095 and leave headroom for the sums over channels.
      v = (int32_t)(s & 0x0FFF0FFF);
    }
  }
  const int32_t* mics[4] = {mic[0].data(), mic[1].data(), mic[2].data(), mic[3].data()};
  const int16_t exps[4] = {0, 0, 0, 0};

  // The suppression chain on 257 bins.
  mm_spec_tuning_t t{};
  // The tracker settings must be in t before the size query below, which takes them as input. Both
  // trackers get the same ones.
  t.tracker_cfg_a = vpb_minstat_defaults(0, 256);
  t.tracker_cfg_b = t.tracker_cfg_a;
  t.noise_init = 100;
  t.range_lo = 10;
  t.range_hi = 200;
  std::vector<uint64_t> spec_mem((size_t)mm_spec_init(&t, nullptr, 0, 512) / 8 + 1);
  auto* st = reinterpret_cast<mm_spec_state_t*>(spec_mem.data());
  mm_spec_init(&t, st, 0, 512);
  int16_t w[200] = {};
  w[0] = 1 << 6;
  // The value is the sign bit of a 16-bit word, hence the cast.
  w[1] = (int16_t)0x8000;  // the level stage on
  w[16] = 10;
  w[21] = w[22] = 16384;
  w[23] = 29491;
  w[24] = 31457;
  w[26] = 8192;
  w[27] = 16384;
  w[37] = 10;
  w[38] = 100;
  w[39] = 200;
  w[49] = 22938;
  w[51] = 2458;
  w[56] = w[57] = 16384;
  for (int32_t k = 0; k < 19; ++k) w[58 + k] = 16384;
  w[91] = 257;
  w[121] = w[168] = 2048;
  w[122] = 4;
  w[172] = 8192;
  int16_t params[120] = {};
  params[111] = params[112] = params[113] = 16384;
  const int16_t mode_record[16] = {};
  const int16_t nframe[120] = {};
  const uint8_t flags[2] = {0x08, 0};
  mm_spec_caller_t caller{};
  caller.mode = 1;
  const mm_noise_sources_t sources{};
  std::vector<int16_t> ceiling(513, 32767);
  int16_t band_edges[20];
  int16_t band_w[19];
  // The 20 edges 1, 14, 27 up to 248 bound 19 bands of 13 bins each.
  for (int32_t k = 0; k < 20; ++k) band_edges[k] = (int16_t)(k * 13 + 1);
  // 13 * 5041 = 65533, just under 2^16, so weighting a band's sum this way gives its mean with 16
  // fractional bits.
  for (int32_t k = 0; k < 19; ++k) band_w[k] = 5041;
  const mm_band_table_t bands{band_edges, band_w};
  std::vector<int16_t> mag(257);
  for (auto& m : mag) {
    s = s * 1664525u + 1013904223u;
    // Magnitudes of 500 to 1523, never zero; the random sequence goes on from the microphone
    // spectra.
    m = (int16_t)(500 + (s >> 22));
  }

  int32_t n = 0;
  for (auto _ : state) {
    // Runs first because the time smoothing further down takes this state and its direction gains.
    mm_dirgain_process(dt, &dir, &dcaller, 0, 257);
    mm_steer_sep_process(st_t, frame, sep, &scaller, mics, exps, 0);
    st->mag_exp = 15;
    // The spectrum moves by one bin each frame and repeats after 257 frames, so the noise tracker
    // does not see a constant input.
    for (int32_t k = 0; k < 257; ++k) st->mag[k] = mag[(k + n) % 257];
    // The activity flag changes every 10 frames. The counter moves on here, so the magnitudes
    // above must be filled in before this call.
    mm_noise_track(w, mode_record, st, (n++ / 10) & 1, nframe, &caller, 0);
    // From here on the stages hand their results on through st: noise from tracking and composing,
    // a gain from that noise, then the gain smoothed over time and over bands. In another order a
    // stage would use the previous frame's values.
    mm_noise_compose(&sources, w, st, flags, &caller, nullptr, ceiling.data(), 0, 1);
    mm_gain_update(w, st, params, &caller, 0);
    mm_gain_time_smooth(w, st, flags, &dir);
    mm_gain_band_smooth(w, st, nullptr, &bands, flags, &caller);
    benchmark::DoNotOptimize(st->gain_target);
    benchmark::DoNotOptimize(sep->second_out);
  }
  RealTimeShare(state, 0.020);
}
BENCHMARK(BM_DirGainSeparationChain4);

// The EF tonal stage on 257 bins of a voiced frame (150 Hz) in mode 4, one
// call per 20 ms frame, as the EF frame processing makes it.
void BM_TonalStageMode4(benchmark::State& state) {
  std::vector<int32_t> voiced(2 * 257);
  for (int32_t k = 0; k < 257; ++k) {
    double re = 0, im = 0;
    for (int32_t t = 0; t < 320; ++t) {
      double x = 0;
      // Runs to h = 25, at 3750 Hz; the next harmonic lies at 3900 Hz and fails the test.
      for (int32_t h = 1; h * 150.0 < 3900.0; ++h) {
        x += 3000.0 / (1.0 + (h * 150.0 / 800.0) * (h * 150.0 / 800.0)) *
             std::cos(2 * M_PI * h * 150.0 * t / 16000.0 + 0.9 * h);
      }
      // A sine window over the 320 samples. The half-sample offset makes it symmetric, and the
      // rest of the 512-point transform counts as zeros.
      x *= std::sin(M_PI * (t + 0.5) / 320);
      // A direct transform, slow but outside the timed loop; the minus sign on the next line makes
      // it a forward one.
      re += x * std::cos(2 * M_PI * k * t / 512);
      im -= x * std::sin(2 * M_PI * k * t / 512);
    }
    voiced[2 * k] = (int32_t)std::lround(re);
    voiced[2 * k + 1] = (int32_t)std::lround(im);
  }
  efnn_tonal_cfg_t cfg;
  efnn_tonal_cfg_defaults(&cfg);
  std::vector<uint64_t> mem((size_t)efnn_tonal_init(&cfg, nullptr, 0) / 8 + 1);
  std::vector<uint64_t> scratch(EFNN_TONAL_SCRATCH_BYTES / 8);
  // This init also takes the capacity in bytes, so the word count is multiplied by 8; the size
  // query above passes 0.
  efnn_tonal_init(&cfg, mem.data(), (int32_t)mem.size() * 8);
  auto* st = reinterpret_cast<efnn_tonal_state_t*>(mem.data());
  std::vector<int32_t> spec(voiced.size());
  for (int i = 0; i < 4; ++i) {  // the voicing counter reaches its cap: mode 4
    // The stage gets spec as both input and output, so the voiced frame is copied in again before
    // each call, here and in the timed loop.
    spec = voiced;
    efnn_tonal_process(&cfg, st, spec.data(), nullptr, spec.data(), 257, nullptr, nullptr,
                       scratch.data());
  }
  const auto* frames = static_cast<const efnn_tonal_frame_t*>(st->frames);
  // prev is the index of the frame just processed. If the warm-up did not reach mode 4, the figure
  // would describe a different path, so the run is reported as an error.
  if (frames[st->prev].mode != 4) state.SkipWithError("the voiced frame did not reach mode 4");
  for (auto _ : state) {
    spec = voiced;
    efnn_tonal_process(&cfg, st, spec.data(), nullptr, spec.data(), 257, nullptr, nullptr,
                       scratch.data());
    benchmark::DoNotOptimize(spec.data());
  }
  RealTimeShare(state, 0.020);
}
BENCHMARK(BM_TonalStageMode4);

void BM_EfSpeechDirection16k(benchmark::State& state) {
  constexpr int32_t kN = 160;
  // Beam scan: 7 beams of 4 x 32 taps, one-bin floor trackers.
  static efnn_beam_params_t bp{};
  static efnn_beam_t beam{};
  // A filter of EFNN_BEAM_TAPS taps needs that many samples less one from the block before.
  static int16_t hist[EFNN_BEAMS][EFNN_BEAM_FILTERS][EFNN_BEAM_TAPS - 1];
  static uint64_t trk[EFNN_BEAMS][512];
  static uint64_t scratch[EFNN_BEAM_SCRATCH_BYTES(kN) / 8 + 1];
  bp.energy_gate = 0;
  bp.tracker_cfg_beam = vpb_vad_defaults().tracker_cfg;
  bp.beam_count = EFNN_BEAMS;
  bp.score_min = 300;
  bp.score_shift = 6;
  for (int b = 0; b < EFNN_BEAMS; ++b) {
    for (int f = 0; f < EFNN_BEAM_FILTERS; ++f) {
      beam.fir_hist[b][f] = hist[b][f];
      for (int j = 0; j < EFNN_BEAM_TAPS; ++j) {
        // One tap of 16384 dominates and the others stay below 200, so each filter is close to a
        // plain delay. Its place runs from 16 to 19: beam 2, filter 3 has it at 16 + 5 % 4 = 17.
        beam.fir_coefs[b][f][j] = (int16_t)(j == 16 + (b + f) % 4 ? 16384 : (j * 37 + b) % 200);
      }
    }
    vpb_minstat_init(&bp.tracker_cfg_beam, trk[b]);
    beam.beam_tracker[b] = reinterpret_cast<vpb_minstat_state_t*>(trk[b]);
    const int32_t seed = 256;
    vpb_minstat_reset(&bp.tracker_cfg_beam, beam.beam_tracker[b], &seed, 0);
  }
  beam.scan_ref_level = 1 << 20;
  const std::vector<int16_t> m0 = Signal(kN, 16000), m1 = Signal(kN + 3, 16000);
  // Both signals are the same sequence, so starting the second at sample 3 puts it 3 samples,
  // 187.5 us, ahead of the first. The 3 extra samples keep its last read inside the buffer.
  const int16_t* mics[2] = {m0.data(), m1.data() + 3};
  // The feature set on 512-point spectra and two spectra with a phase slope.
  efnn_feature_params_t fp{};
  fp.bin_hz_scale = 59;
  fp.delay_gain = 32380;
  fp.dir_first = fp.mask_first = 3;
  fp.dir_last = fp.mask_last = 250;
  std::vector<uint64_t> fmem(efnn_feature_set_init(&fp, nullptr, 0, 512) / 8 + 1);
  auto* fs = reinterpret_cast<efnn_feature_set_t*>(fmem.data());
  efnn_feature_set_init(&fp, fs, 0, 512);
  efnn_dir_params_t dp{};
  dp.dir_first = dp.mask_first = 3;
  dp.dir_last = dp.mask_last = 250;
  // The two bands meet at 40 and 41 and together cover bins 3 to 250, the same range that both
  // parameter sets give for directions and mask.
  dp.band1_first = 3;
  dp.band1_last = 40;
  dp.band2_first = 41;
  dp.band2_last = 250;
  std::vector<int32_t> x1(257), x2(257);
  std::vector<int16_t> mag(1026);
  uint32_t r = 3;
  for (int32_t k = 0; k < 257; ++k) {
    r = r * 1664525u + 1013904223u;
    const double a = 1000 + (r >> 22), ph = (r >> 8) * 1e-6;
    x1[k] = vx_pack_q15x2((int32_t)(a * std::cos(ph)) << 16, (int32_t)(a * std::sin(ph)) << 16);
    // The slope of 0.003 radians per bin equals a delay of about 0.24 samples at 512 points, so
    // all bins point to one direction.
    x2[k] = vx_pack_q15x2((int32_t)(a * std::cos(ph - 0.003 * k)) << 16,
                          (int32_t)(a * std::sin(ph - 0.003 * k)) << 16);
    // Both microphones have the same magnitude; the second channel starts at 513, whatever the
    // number of bins in use.
    mag[k] = mag[513 + k] = (int16_t)a;
  }
  const int32_t* spectra[2] = {x1.data(), x2.data()};
  const int16_t exps[2] = {0, 0};
  // Speech tuning: one sector, simple mode.
  static efnn_speech_params_t sp{};
  static efnn_speech_state_t ss{};
  // Pairs of a byte offset into the speech parameters and the 16-bit value stored there.
  const int16_t words[][2] = {{350, -1},    {360, 1},    {362, 8192}, {364, 8192},
                              {366, 16384}, {368, 25},   {376, 75},   {386, 33},
                              {390, 8},     {398, 4915}, {400, 6554}};
  // The parameters are a plain byte block, so the two bytes are copied in rather than written
  // through a cast pointer. The offsets must match the layout the speech code reads.
  for (const auto& w : words) std::memcpy(sp.bytes + w[0], &w[1], 2);
  const int32_t never = 0x7FFFFFFF;
  // The largest 32-bit value fills bytes 300 to 303, below the first 16-bit entry at 350.
  std::memcpy(sp.bytes + 300, &never, 4);
  ss.feature_on = ss.direction_on = 1;
  // Direction gains, both sets, with band fill and smoothing.
  efnn_spatial_params_t gp{};
  gp.flags = 0x3F;
  gp.rise_a = gp.fall_a = gp.rise_b = gp.fall_b = 8192;
  gp.lo_start_a = gp.lo_start_b = 120;
  gp.lo_full_a = gp.lo_full_b = 160;
  gp.hi_start_a = gp.hi_start_b = 60;
  gp.hi_full_a = gp.hi_full_b = 20;
  gp.ref_first = 10;
  gp.ref_last = 40;
  gp.fill_low_first = 0;
  gp.fill_high_last = 256;
  gp.default_gain_a = gp.default_gain_b = 16384;
  int16_t table[19] = {};
  // Entries 2 to 18 become 1, 16, 31 up to 241, and the first two stay 0.
  for (int w = 0; w < 17; ++w) table[2 + w] = (int16_t)(1 + w * 15);
  static uint64_t gmem[1088 / 8];
  // The parameter record is read as an array of 16-bit words, so the order and width of its fields
  // matter to this call.
  vpb_auxgain_init(reinterpret_cast<const int16_t*>(&gp), gmem, table);
  auto* gs = reinterpret_cast<efnn_spatial_t*>(gmem);
  const int32_t set_b = 1;
  for (auto _ : state) {
    // The per-bin directions fill fs, from which the sector shares are counted. The speech
    // decision then uses both, and the gains come last as they read the same directions.
    efnn_beam_scan(&bp, &beam, scratch, sizeof(scratch), mics, kN);
    efnn_bin_direction(&dp, fs, spectra, mag.data(), exps);
    efnn_sector_fractions(&sp, &ss, &dp, fs);
    efnn_speech_decision(&sp, &ss, fs->in_dir_count, fs);
    efnn_spatial_gain(&gp, gs, &dp, fs, nullptr);
    // The optional last argument picks the settings set: null above for the first, a pointer to 1
    // here for the second.
    efnn_spatial_gain(&gp, gs, &dp, fs, &set_b);
    benchmark::DoNotOptimize(gs->gain_b[100]);
  }
  // One iteration is 160 samples at 16 kHz, 10 ms, the same as the analysis and synthesis it is
  // compared with.
  RealTimeShare(state, 0.010);
}
BENCHMARK(BM_EfSpeechDirection16k);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  CounterReporter reporter("real_time_share");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  const auto& s = reporter.values();
  const auto mic = s.find("BM_MicCorrSteeredHpf3");
  const auto ana = s.find("BM_AnalysisSynthesis512");
  // A ratio needs both benchmarks, so a filter that leaves one out drops the line. Shares of
  // 0.0004 and 0.002 print as 0.0400 % and 0.200 x. Both are already relative to audio time, so
  // frames of 10 and 20 ms compare directly.
  if (mic != s.end() && ana != s.end() && ana->second > 0) {
    std::printf(
        "\nCorrelation tracker + steered high-pass, 3 microphones, 48 kHz (%s build): %.4f %% of "
        "real time; ratio to BM_AnalysisSynthesis512 %.3f x\n",
        sizeof(void*) == 4 ? "32-bit" : "64-bit", 100 * mic->second, mic->second / ana->second);
  }
  const auto pitch = s.find("BM_PitchNoiseAnalysis257");
  if (pitch != s.end() && ana != s.end() && ana->second > 0) {
    std::printf(
        "Pitch and noise analysis, 257 bins per 20 ms frame (%s build): %.4f %% of real time; "
        "ratio to BM_AnalysisSynthesis512 %.3f x\n",
        sizeof(void*) == 4 ? "32-bit" : "64-bit", 100 * pitch->second, pitch->second / ana->second);
  }
  const auto doa = s.find("BM_DirectionEstimator4");
  if (doa != s.end() && ana != s.end() && ana->second > 0) {
    std::printf(
        "Direction estimator (scoring + azimuth map + sector decision), 4 microphones, 16 kHz "
        "(%s build): %.4f %% of real time; ratio to BM_AnalysisSynthesis512 %.3f x\n",
        sizeof(void*) == 4 ? "32-bit" : "64-bit", 100 * doa->second, doa->second / ana->second);
  }
  const auto chain = s.find("BM_DirGainSeparationChain4");
  if (chain != s.end() && ana != s.end() && ana->second > 0) {
    std::printf(
        "Direction gains + steered separation + suppression chain, 4 microphones, 16 kHz (%s "
        "build): %.4f %% of real time; ratio to BM_AnalysisSynthesis512 %.3f x\n",
        sizeof(void*) == 4 ? "32-bit" : "64-bit", 100 * chain->second, chain->second / ana->second);
  }
  const auto tonal = s.find("BM_TonalStageMode4");
  if (tonal != s.end() && ana != s.end() && ana->second > 0) {
    std::printf(
        "EF tonal stage, 257 bins in mode 4 per 20 ms frame (%s build): %.4f %% of real time; "
        "ratio to BM_AnalysisSynthesis512 %.3f x\n",
        sizeof(void*) == 4 ? "32-bit" : "64-bit", 100 * tonal->second, tonal->second / ana->second);
  }
  const auto ef = s.find("BM_EfSpeechDirection16k");
  if (ef != s.end() && ana != s.end() && ana->second > 0) {
    std::printf(
        "EF beam scan + per-bin directions + speech decision + direction gains, 2 microphones, "
        "16 kHz, per 10 ms (%s build): %.4f %% of real time; ratio to BM_AnalysisSynthesis512 "
        "%.3f x\n",
        sizeof(void*) == 4 ? "32-bit" : "64-bit", 100 * ef->second, ef->second / ana->second);
  }
  const auto lec = s.find("BM_LecOneMic640");
  // The rest of the report hangs on this benchmark: without it the SpeexDSP lines are not printed
  // either, including the in-turn ratio.
  if (lec == s.end()) return 0;
  std::printf(
      "\nTime-domain canceller, 640 taps, one microphone (%s build): %.3f %% of real time\n",
      sizeof(void*) == 4 ? "32-bit" : "64-bit", 100 * lec->second);
  const auto ref = s.find("BM_SpeexEcho640");
  if (ref != s.end() && ref->second > 0) {
    std::printf(
        "  SpeexDSP on the same frames: %.3f %% of real time; ratio %.2f x (goal: at most 3 x)\n",
        100 * ref->second, lec->second / ref->second);
  } else {
    std::printf(
        "  (no SpeexDSP in this build: libspeexdsp-dev for this target is not installed)\n");
  }
  // The reporter keeps all counters of a run, not only the one it was made for. The name is not
  // found when the benchmark was filtered out or built without SpeexDSP, and then nothing is
  // printed.
  const auto& in_turn = reporter.values("ratio");
  const auto both = in_turn.find("BM_LecInTurnWithSpeex640");
  if (both != in_turn.end()) {
    std::printf("  run in turn with SpeexDSP (quickest 20 ms of each): ratio %.2f x\n",
                both->second);
  }
  return 0;
}
