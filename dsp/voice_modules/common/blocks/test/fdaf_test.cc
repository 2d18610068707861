// Frequency-domain adaptive filter: layout, checks and frame-process edges.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "voice/vx_signal_kit.h"
#include "vpb_blocks.h"
#include "vpb_echo.h"
#include "vx_fixed.h"

namespace {

// Drives the frequency-domain adaptive filter first through its set-up (error codes, derived
// shifts, memory layout), then through single frames with hand-made spectra, and last through
// whole signals. This helper asks for the size with a null state, gets memory, clears it and sets
// the filter up there, so the configuration has to be filled in before Init is called. The words
// past the queried size keep a 0x5A pattern, which lets a test see writes beyond the layout. The
// scene tests wrap the filter in frame analysis and synthesis and send the unfiltered spectrum
// through a second synthesis, so both outputs share the same framing delay and can be compared
// directly.
struct Fdaf {
  vpb_fdaf_cfg_t cfg;
  std::vector<uint64_t> mem;
  vpb_fdaf_state_t* st = nullptr;
  int32_t size = 0;
  int32_t Init(int32_t channels, int32_t refs, int32_t b1, int32_t b2) {
    size = vpb_fdaf_init(&cfg, nullptr, channels, refs, b1, b2);
    if (size <= 0) return size;
    mem.assign((size_t)size / 8 + 4, 0x5A5A5A5A5A5A5A5Aull);
    std::memset(mem.data(), 0, (size_t)size);  // the caller hands in cleared memory
    st = (vpb_fdaf_state_t*)mem.data();
    return vpb_fdaf_init(&cfg, st, channels, refs, b1, b2);
  }
};

// Rounds a byte count up to a multiple of 8: 129 two-byte entries take 258 bytes and occupy 264.
inline int32_t Round8(int32_t n) { return (n + 7) & ~7; }

// A null configuration answers -1, and channel counts of 0 and 5 answer -4. The shifts follow the
// second bin count, since the first stays at 257 here: each doubling of the resolution lowers both
// by one. A count such as 100 is not refused; set-up succeeds and both shifts are 0.
TEST(VpbFdafInit, ChecksAndOffsets) {
  Fdaf f;
  vpb_fdaf_default_cfg(&f.cfg);
  EXPECT_EQ(vpb_fdaf_init(nullptr, nullptr, 1, 1, 129, 129), -1);
  EXPECT_EQ(vpb_fdaf_init(&f.cfg, nullptr, 0, 1, 129, 129), -4);
  EXPECT_EQ(vpb_fdaf_init(&f.cfg, nullptr, 5, 1, 129, 129), -4);
  struct Case {
    int32_t b2, s1, s2;
  } cases[] = {{65, 9, 10}, {129, 8, 9}, {257, 7, 8}, {100, 0, 0}};
  for (const Case& c : cases) {
    Fdaf g;
    vpb_fdaf_default_cfg(&g.cfg);
    ASSERT_EQ(g.Init(1, 1, 257, c.b2), 0);
    EXPECT_EQ(g.st->s1, c.s1);
    EXPECT_EQ(g.st->s2, c.s2);
  }
}

// Flag value 4 switches the cut-off on; without it the cut-off stays 0. With 129 bins, 4000 lands
// on the last bin, 128, and 2000 on half of that, 64. With 65 bins, 8000 gives 64, again the last
// bin.
TEST(VpbFdafInit, CutOffBin) {
  struct Case {
    int16_t flags, word16, b2, want;
  } cases[] = {{4, 4000, 129, 128}, {4, 2000, 129, 64}, {0, 2000, 129, 0}, {4, 8000, 65, 64}};
  for (const Case& c : cases) {
    Fdaf f;
    vpb_fdaf_default_cfg(&f.cfg);
    f.cfg.w[0] = c.flags;
    f.cfg.w[16] = c.word16;
    ASSERT_EQ(f.Init(1, 1, 257, c.b2), 0);
    EXPECT_EQ(f.st->cutoff, c.want) << c.word16 << " " << c.b2;
  }
}

// Rebuilds the layout independently and compares it with the size query. The cases mix channels
// with and without references, unequal bin counts, and flag 1, which gives the full set of arrays
// to channels beyond the reference count too.
TEST(VpbFdafInit, SizeQueryMatchesLayout) {
  struct Case {
    int32_t channels, refs, b1, b2;
    int16_t flags;
  } cases[] = {{1, 1, 129, 129, 0},
               {2, 1, 257, 129, 0},
               {3, 0, 129, 65, 0},
               {4, 2, 257, 257, 1},
               {3, 0, 129, 129, 1}};
  for (const Case& c : cases) {
    Fdaf f;
    vpb_fdaf_default_cfg(&f.cfg);
    f.cfg.w[0] = c.flags;
    ASSERT_EQ(f.Init(c.channels, c.refs, c.b1, c.b2), 0);
    const uint8_t* base = (const uint8_t*)f.st;
    // Init fills at least 25 bytes past the queried size with the pattern, so a set-up that runs
    // over its own size shows up here.
    for (size_t i = (size_t)f.size; i < f.mem.size() * 8; ++i) ASSERT_EQ(base[i], 0x5A);
    for (int32_t ch = 0; ch < c.channels; ++ch) {
      const bool ref = ch < c.refs || (c.flags & 1) != 0;
      EXPECT_EQ(f.st->mic_m[ch] != nullptr, ref) << ch;
      EXPECT_EQ(f.st->cross[ch] != nullptr, ref) << ch;
      // Channels with a reference use the second bin count and the others the first. In the case
      // of two channels, one reference, 257 and 129 bins, channel 0 has 129 bins and channel 1 has
      // 257.
      const int32_t b = ch < c.refs ? c.b2 : c.b1;
      if (ref) {
        // Checking the last entry proves that the initial value was filled in over the channel's
        // own bin count, not over a shorter one.
        EXPECT_EQ(f.st->mic_e[ch][b - 1], 31);
        EXPECT_EQ(f.st->mic_floor[ch][b - 1], 20480);
      }
    }
    EXPECT_EQ(f.st->far_e[c.b1 - 1], 31);
    EXPECT_EQ(f.st->far_floor[0], 20480);
    // The size formula of the layout.
    int32_t want = 288 + 2 * Round8(2 * c.b1) + 2 * Round8(4 * c.b1);
    for (int32_t ch = 0; ch < c.channels; ++ch) {
      const int32_t b = ch < c.refs ? c.b2 : c.b1;
      // Worked through for one channel, one reference and 129 bins on both sides: the shared part
      // is 288 + 2 x 264 + 2 x 520 = 1856, this line adds 1032 + 1040 = 2072, and the next adds
      // 520 + 1032 + 792 = 2344, together 6272 bytes.
      want += 8 * b + 2 * Round8(4 * b);
      if (ch < c.refs || (c.flags & 1) != 0) want += Round8(4 * b) + 8 * b + 3 * Round8(2 * b);
    }
#if UINTPTR_MAX == 0xFFFFFFFFu
    EXPECT_EQ(f.size, want);
#else
    // Wider pointers enlarge the state record only, so the record is taken off both sides, 288
    // bytes being its size with 32-bit pointers, and the arrays are compared alone.
    EXPECT_EQ(f.size - Round8((int32_t)sizeof(vpb_fdaf_state_t)), want - 288);
#endif
  }
}

// One frame's inputs: far and microphone spectra of B bins.
struct Frame {
  // One packed word or one power per bin. All buffers start at zero, so a test that sets only the
  // microphone side has a silent far end.
  std::vector<int32_t> far, far_pow, mic, mic_pow, est;
  std::vector<uint8_t> work;
  int16_t far_exp = 20, exp = 20, est_exp = 0;
  // The filter wants 20 bytes of work area per bin, which is 2580 bytes for 129 bins.
  explicit Frame(int32_t b) : far(b), far_pow(b), mic(b), mic_pow(b), est(b), work(20 * b) {}
  // The pointer arrays hold a single entry, so channels may be 0 or 1 here. The microphone
  // spectrum is filtered in place: after the call mic holds the output, while mic_pow still
  // describes the input.
  int32_t Run(Fdaf& f, int32_t work_size, int32_t channels = 1) {
    int32_t* spec[1] = {mic.data()};
    const int32_t* pw[1] = {mic_pow.data()};
    int32_t* es[1] = {est.data()};
    return vpb_fdaf_process(&f.cfg, f.st, work.data(), work_size, far.data(), far_pow.data(),
                            far_exp, spec, pw, &exp, es, &est_exp, channels, 0);
  }
};

// One byte less than 20 per bin is refused with -17, and so is a null work area, however large its
// stated size. Exactly 2580 bytes pass.
TEST(VpbFdafProcess, WorkAreaCheckLeavesStateUntouched) {
  Fdaf f;
  vpb_fdaf_default_cfg(&f.cfg);
  ASSERT_EQ(f.Init(1, 0, 129, 129), 0);
  Frame fr(129);
  // The copy covers the state, its arrays and the guard words, so the comparison after the refused
  // call catches a change in any of them.
  const std::vector<uint64_t> before = f.mem;
  EXPECT_EQ(fr.Run(f, 20 * 129 - 1), -17);
  EXPECT_EQ(f.mem, before);
  int32_t* spec[1] = {fr.mic.data()};
  const int32_t* pw[1] = {fr.mic_pow.data()};
  int32_t* es[1] = {fr.est.data()};
  EXPECT_EQ(vpb_fdaf_process(&f.cfg, f.st, nullptr, 1 << 20, fr.far.data(), fr.far_pow.data(), 10,
                             spec, pw, &fr.exp, es, &fr.est_exp, 1, 0),
            -17);
  EXPECT_EQ(fr.Run(f, 20 * 129), 0);
  // The count is 1 after three calls, so the two refused ones did not count as frames.
  EXPECT_EQ(f.st->frames, 1);
}

// With zero channels the call still succeeds, counts the frame and updates the far-end bands from
// the far power.
TEST(VpbFdafProcess, NoChannelsStillAdvancesTheFarSide) {
  Fdaf f;
  vpb_fdaf_default_cfg(&f.cfg);
  ASSERT_EQ(f.Init(1, 0, 129, 129), 0);
  Frame fr(129);
  for (int32_t k = 0; k < 129; ++k) fr.far_pow[k] = 1 << 24;
  EXPECT_EQ(fr.Run(f, 20 * 129, 0), 0);
  EXPECT_EQ(f.st->frames, 1);
  EXPECT_EQ(f.st->start1, 1);
  EXPECT_NE(f.st->far_m[5], 0);  // the far bands moved
}

// The microphone carries a steady signal while the far end is zero, so there is nothing to
// correlate with: coherence, adaptation count and weights all have to stay at zero over 20 frames.
TEST(VpbFdafProcess, SilentFarEndAdaptsNothing) {
  Fdaf f;
  vpb_fdaf_default_cfg(&f.cfg);
  ASSERT_EQ(f.Init(1, 1, 129, 129), 0);
  Frame fr(129);
  for (int32_t k = 0; k < 129; ++k) {
    fr.mic[k] = vxf_pack16((int16_t)(1000 + k), (int16_t)(-500 - k));
    fr.mic_pow[k] = 1 << 22;
  }
  for (int i = 0; i < 20; ++i) {
    // The call overwrites the spectrum, so it is saved and put back to give each frame the same
    // input.
    std::vector<int32_t> mic = fr.mic;
    ASSERT_EQ(fr.Run(f, 20 * 129), 0);
    fr.mic = mic;
  }
  EXPECT_EQ(f.st->coh[0], 0);
  EXPECT_EQ(f.st->adapted[0], 0);
  // The weights take two words per bin, hence twice 129 entries.
  for (int32_t k = 0; k < 2 * 129; ++k) ASSERT_EQ(f.st->w[0][k], 0);
}

TEST(VpbFdafProcess, CoherentEchoIsLearnedAndSubtracted) {
  // Microphone bins = far bins x a fixed complex gain: the estimate converges
  // toward it and the residual falls.
  Fdaf f;
  vpb_fdaf_default_cfg(&f.cfg);
  f.cfg.w[0] = 8;  // start-up coherence mode, no clamp
  ASSERT_EQ(f.Init(1, 1, 65, 65), 0);
  Frame fr(65);
  uint32_t seed = 7;
  int64_t first = 0, last = 0;
  for (int frame = 0; frame < 150; ++frame) {  // inside the start-up phase
    for (int32_t k = 0; k < 65; ++k) {
      // A linear congruential generator with unsigned wrap-around makes the run repeatable. The
      // upper 16 bits are reduced to the range -4000 to 3999.
      seed = seed * 1664525u + 1013904223u;
      const int16_t re = (int16_t)((int32_t)(seed >> 16) % 8000 - 4000);
      seed = seed * 1664525u + 1013904223u;
      const int16_t im = (int16_t)((int32_t)(seed >> 16) % 8000 - 4000);
      fr.far[k] = vxf_pack16(re, im);
      fr.far_pow[k] = vxf_sat32(2 * ((int64_t)re * re + (int64_t)im * im));
      // The complex gain is (3 + j) / 8: the real part is (3 re - im) / 8 and the imaginary part
      // (re + 3 im) / 8. It is the same in each bin and frame, so one weight per bin can describe
      // it.
      const int16_t mre = (int16_t)((re * 3 - im) / 8), mim = (int16_t)((re + im * 3) / 8);
      fr.mic[k] = vxf_pack16(mre, mim);
      fr.mic_pow[k] = vxf_sat32(2 * ((int64_t)mre * mre + (int64_t)mim * mim));
    }
    int64_t in = 0;
    for (int32_t k = 1; k < 64; ++k) in += (int64_t)fr.mic_pow[k];
    ASSERT_EQ(fr.Run(f, 20 * 65), 0);
    int64_t out = 0;
    // The output power has to be computed from the filtered bins, because mic_pow still holds the
    // input. The factor 2 matches the scale used there. Both sums leave out the first and the last
    // bin.
    for (int32_t k = 1; k < 64; ++k) {
      const int64_t re = vxf_re16(fr.mic[k]), im = vxf_im16(fr.mic[k]);
      out += 2 * (re * re + im * im);
    }
    // The residual is kept as a percentage of the input, and the added 1 prevents a division by
    // zero.
    if (frame == 0) first = out * 100 / (in + 1);
    if (frame == 149) last = out * 100 / (in + 1);
  }
  std::printf("residual share: first frame %lld %%, last frame %lld %%\n", (long long)first,
              (long long)last);
  EXPECT_GT(f.st->adapted[0], 0);
  // The share has to fall more than tenfold: from 100 % in the first frame, the last may reach at
  // most 9 %.
  EXPECT_LT(last * 10, first);
}

// ---- Scenes through the framing at 16 kHz (N = 512, 160 new samples) --------

namespace fdaf_scene {

namespace kit = vx::kit;
constexpr int32_t kRate = 16000;
// A transform of 512 real samples has 512 / 2 + 1 = 257 distinct bins.
constexpr int32_t kBins = 257;

// The history carries earlier samples into the next 512-point frame, so each signal needs its own
// object and its blocks must arrive in order.
struct Analysis {
  std::vector<int16_t> hist = std::vector<int16_t>(512, 0);
  std::vector<int32_t> spec = std::vector<int32_t>(2 * kBins);
  std::vector<int32_t> scratch = std::vector<int32_t>(VPB_ANALYSIS_SCRATCH_WORDS);
  // Packed 16-bit bins and their exponent.
  int16_t Run(const int16_t* x, std::vector<int32_t>* packed) {
    int16_t e = 0;
    vpb_frame_analysis(hist.data(), x, 160, spec.data(), &e, 512, 1, scratch.data());
    // The analysis writes real and imaginary parts as neighbouring 32-bit words; the filter takes
    // them packed into one word, with the exponent kept apart.
    for (int32_t b = 0; b < kBins; ++b) (*packed)[b] = vx_pack_q15x2(spec[2 * b], spec[2 * b + 1]);
    return e;
  }
};

// The overlap buffer carries the tail of one frame into the next, so the filtered and the
// unfiltered path must not share an object.
struct Synthesis {
  std::vector<int32_t> ola = std::vector<int32_t>(512, 0);
  std::vector<int32_t> scratch = std::vector<int32_t>(VPB_SYNTHESIS_SCRATCH_WORDS);
  void Run(const std::vector<int32_t>& packed, int16_t e, int16_t* y) {
    vpb_frame_synthesis(ola.data(), packed.data(), e, y, 160, 512, 1, scratch.data());
  }
};

struct Result {
  std::vector<int16_t> bypass, out;
  std::vector<double> in_bin, out_bin;  // power per bin from second 2 on
};

// far and mic through analysis; the filter on the microphone spectrum; both
// the filtered and the unfiltered spectrum through synthesis.
Result RunScene(const std::vector<int16_t>& far, const std::vector<int16_t>& mic) {
  Fdaf f;
  vpb_fdaf_default_cfg(&f.cfg);
  EXPECT_EQ(f.Init(1, 1, kBins, kBins), 0);
  Analysis af, am;
  Synthesis so, sb;
  std::vector<int32_t> fx(kBins), fp(kBins), mx(kBins), mp(kBins), est(kBins);
  std::vector<uint8_t> work(20 * kBins);
  Result r;
  r.bypass.assign(mic.size(), 0);
  r.out.assign(mic.size(), 0);
  r.in_bin.assign(kBins, 0.0);
  r.out_bin.assign(kBins, 0.0);
  // The loop runs over the microphone length, so the far signal must be at least as long. A last
  // part shorter than 160 samples is left at zero in both outputs.
  for (size_t at = 0; at + 160 <= mic.size(); at += 160) {
    const int16_t ef = af.Run(far.data() + at, &fx);
    int16_t em = am.Run(mic.data() + at, &mx);
    vx_cpow16_q31(fx.data(), fp.data(), kBins);
    vx_cpow16_q31(mx.data(), mp.data(), kBins);
    // This has to come before the filter call, which works in place on the spectrum and gets its
    // exponent by address.
    sb.Run(mx, em, r.bypass.data() + at);
    const std::vector<int32_t> before = mx;
    int32_t* spec[1] = {mx.data()};
    const int32_t* pw[1] = {mp.data()};
    int32_t* es[1] = {est.data()};
    int16_t ee = 0;
    EXPECT_EQ(vpb_fdaf_process(&f.cfg, f.st, work.data(), (int32_t)work.size(), fx.data(),
                               fp.data(), ef, spec, pw, &em, es, &ee, 1, 0),
              0);
    so.Run(mx, em, r.out.data() + at);
    // The first two seconds, 200 frames, are left out of the bin powers so that they show the
    // filter after its initial convergence.
    if (at >= (size_t)(2 * kRate)) {
      for (int32_t k = 0; k < kBins; ++k) {
        const double a = vxf_re16(before[k]), b = vxf_im16(before[k]);
        const double c = vxf_re16(mx[k]), d = vxf_im16(mx[k]);
        r.in_bin[k] += a * a + b * b;
        r.out_bin[k] += c * c + d * d;
      }
    }
  }
  return r;
}

std::vector<int16_t> NoiseFar(int32_t n, uint32_t seed) { return kit::WhiteNoise16(n, 3000, seed); }

std::vector<int16_t> WithNoise(const std::vector<int16_t>& echo, double db, uint32_t seed) {
  return kit::AddNoiseBelow(echo, db, seed);
}

// The 48 taps last 3 ms, well inside the 512-sample frame, so nearly one complex factor per bin
// describes the path. Noise 30 dB below the echo bounds what can be removed.
TEST(VpbFdafQuality, ShortEchoPathPerBin) {
  // An echo path short against the frame: the per-bin estimate removes it.
  const int32_t n = 6 * kRate;
  const std::vector<int16_t> far = NoiseFar(n, 3);
  std::vector<double> h(48);
  for (int k = 0; k < 48; ++k) h[k] = 0.4 * std::exp(-k / 8.0) * (k % 3 == 1 ? -1.0 : 1.0);
  const std::vector<int16_t> mic = WithNoise(kit::Convolve(far, h), 30, 9);
  const Result r = RunScene(far, mic);
  // The reference is the bypass output and not the microphone, since only the bypass has the same
  // framing delay as the filtered signal.
  const double erle = kit::ErleDb(r.bypass, r.out, 2 * kRate, 6 * kRate);
  std::printf("frequency-domain filter alone: ERLE 2-6 s %.1f dB\n", erle);
  EXPECT_GE(erle, 15.0);
}

TEST(VpbFdafQuality, NoBinBelowTheCutOffLeavesLouder) {
  const int32_t n = 6 * kRate;
  const std::vector<int16_t> far = NoiseFar(n, 5);
  std::vector<double> h(300);
  kit::Rng rng{11};
  for (int k = 0; k < 300; ++k) h[k] = 0.3 * std::exp(-k / 60.0) * rng.Uniform();
  const std::vector<int16_t> mic = WithNoise(kit::Convolve(far, h), 30, 9);
  const Result r = RunScene(far, mic);
  // RunScene keeps its filter to itself, so a second one with the same defaults and bin counts is
  // set up just to read the cut-off.
  Fdaf f;
  vpb_fdaf_default_cfg(&f.cfg);
  ASSERT_EQ(f.Init(1, 1, kBins, kBins), 0);
  // With a cut-off of 1 or less the loop below would check nothing and the test would pass empty.
  ASSERT_GT(f.st->cutoff, 1);
  for (int32_t k = 1; k < f.st->cutoff; ++k) {
    EXPECT_LE(r.out_bin[k], r.in_bin[k] * 1.01) << "bin " << k;
  }
}

TEST(VpbFdafQuality, AfterTheTimeDomainCanceller) {
  const int32_t n = 10 * kRate;
  const std::vector<int16_t> far = NoiseFar(n, 3);
  const std::vector<double> h = kit::DecayingResponse(512, 7, 0.3);
  const std::vector<int16_t> echo = kit::Convolve(far, h);
  const std::vector<int16_t> mic = WithNoise(echo, 30, 9);
  vpb_lec_cfg_t cfg;
  vpb_lec_default_cfg(&cfg, 640);
  const int32_t size = vpb_lec_init(&cfg, nullptr, 1, 1, 0, 1, 0, 2, 160, 0);
  std::vector<uint64_t> mem((size_t)size / 8 + 1);
  vpb_lec_state_t* st = (vpb_lec_state_t*)mem.data();
  ASSERT_EQ(vpb_lec_init(&cfg, st, 1, 1, 0, 1, 0, 2, 160, 0), 0);
  // The canceller works in place: td starts as the microphone signal and is replaced block by
  // block with the output.
  std::vector<int16_t> td = mic, scratch(161);
  for (int32_t at = 0; at + 160 <= n; at += 160) {
    vpb_lec_frame_t mf = {1, 1, 160, {td.data() + at}};
    vpb_lec_frame_t rf = {0, 1, 160, {const_cast<int16_t*>(far.data() + at)}};
    vpb_lec_process(&cfg, st, &mf, &rf, 0, 0, scratch.data());
  }
  const Result r = RunScene(far, td);
  // The time-domain output is echo + noise - estimate, so its residual echo
  // is td - noise exactly; the framing gives its input back delayed, so the
  // residual after the frequency-domain filter is out - delayed noise.
  const int32_t d = kit::DelayByXcorr(td, r.bypass, 400);
  double p_td = 0, p_fd = 0, p_byp = 0;
  // The end is moved forward by the delay so that the index i + d stays inside the outputs.
  for (int32_t i = 5 * kRate; i < 10 * kRate - d; ++i) {
    const double noise = (double)mic[i] - echo[i];
    p_td += ((double)td[i] - noise) * ((double)td[i] - noise);
    const double e2 = (double)r.out[i + d] - noise;
    p_fd += e2 * e2;
    const double e3 = (double)r.bypass[i + d] - noise;
    p_byp += e3 * e3;
  }
  const double td_erle = kit::ErleDb(mic, td, 5 * kRate, 10 * kRate);
  // Positive values mean less residual echo than before the filter. The accepted limit of -0.5 dB
  // lets the residual power grow by about 12 %.
  const double further = 10 * std::log10(p_td / p_fd);
  std::printf(
      "time domain ERLE %.1f dB; residual echo after the frequency-domain filter %.1f dB "
      "lower (framing alone %.1f dB, delay %d)\n",
      td_erle, further, 10 * std::log10(p_td / p_byp), d);
  // With the defaults the residual echo left by 640 taps sits under the near
  // noise, where the coherence gate keeps the per-bin estimate still: the
  // filter must not add to the residual (a further reduction is not reached).
  EXPECT_GE(further, -0.5);
}

// Near noise that the far end does not explain passes (the coherence gate
// keeps the estimate from fitting it frame by frame).
TEST(VpbFdafQuality, UncorrelatedNearPasses) {
  const int32_t n = 6 * kRate;
  const std::vector<int16_t> far = NoiseFar(n, 3);
  const std::vector<int16_t> near = kit::WhiteNoise16(n, 300, 17);
  const Result r = RunScene(far, near);
  const double erle = kit::ErleDb(r.bypass, r.out, 2 * kRate, 6 * kRate);
  std::printf("uncorrelated near: loss %.2f dB\n", erle);
  // The bound holds in both directions: the near signal may be neither attenuated nor raised by
  // half a decibel.
  EXPECT_LT(std::fabs(erle), 0.5);
}

}  // namespace fdaf_scene

}  // namespace
