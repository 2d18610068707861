// Noise estimation: minimum-statistics tracker layout and edge cases, the
// energy voice-activity detector, and tracking quality on test-kit noise.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "voice/vx_signal_kit.h"
#include "vpb_noise.h"
#include "vx_fixed.h"
#include "vx_fixed_ops.h"

namespace {

namespace kit = vx::kit;

// Describes a tracker over bins first to last inclusive, with u sub-windows of v frames. The
// smoothing factors are Q15, for example 31457 / 32768 = 0.96. The last three words stay fixed
// whatever u and v are, so tests with other windows still use the constants for 8 x 12 = 96
// frames.
vpb_minstat_cfg_t Cfg(int16_t first, int16_t last, int16_t u, int16_t v) {
  // alpha_max 0.96, alpha_fix 0.85, M(D) and M(V) for D = 96, V = 12.
  return {first, last, 0, 31457, 27853, u, v, 28672, 20644, 17367};
}

// Owns a configuration and the memory its tracker lives in. Initialisation runs twice: with a null
// pointer it returns the bytes needed, then it lays the state out in mem and returns 0. The state
// points into mem, so mem must not be resized afterwards, and 64-bit words give it 8-byte
// alignment.
struct Tracker {
  explicit Tracker(const vpb_minstat_cfg_t& c) : cfg(c) {
    mem.assign((vpb_minstat_init(&cfg, nullptr) + 7) / 8, 0);
    EXPECT_EQ(vpb_minstat_init(&cfg, mem.data()), 0u);
  }
  vpb_minstat_state_t* st() { return reinterpret_cast<vpb_minstat_state_t*>(mem.data()); }
  // The bins share one exponent, and a value is mantissa / 2^exponent: a mantissa of 4000 at
  // exponent 2 means 1000. Mantissas from different frames compare only after this conversion,
  // since the exponent may have moved.
  double Noise(int k) { return st()->noise[k] / std::ldexp(1.0, st()->e_noise); }
  vpb_minstat_cfg_t cfg;
  std::vector<uint64_t> mem;
};

// Expected size with 32-bit pointers, each part rounded to its alignment. For nb = 1 and u = 0 the
// parts are 64, 80, 0 and 8, together 152 bytes.
uint32_t Formula(uint32_t nb, uint32_t u) {
  return ((32 * nb + 56) & ~63u) + ((2 * nb + 79) & ~7u) + ((2 * u + 7) & ~7u) +
         nb * ((4 * u + 15) & ~7u);
}

TEST(MinStat, SizeQueryFollowsTheFormula) {
  struct Case {
    int16_t last, u;
  } cases[] = {{0, 0}, {0, 1}, {32, 0}, {64, 8}, {256, 8}, {256, 0}, {512, 5}, {128, 3}};
  for (const Case& c : cases) {
    const vpb_minstat_cfg_t cfg = Cfg(0, c.last, c.u, 12);
    const uint32_t nb = (uint32_t)c.last + 1;
    // The formula counts 4-byte pointers. With wider ones the state can only grow, so there it
    // serves as a lower bound.
    if (sizeof(void*) == 4) {
      EXPECT_EQ(vpb_minstat_init(&cfg, nullptr), Formula(nb, (uint32_t)c.u)) << c.last;
    } else {
      EXPECT_GE(vpb_minstat_init(&cfg, nullptr), Formula(nb, (uint32_t)c.u)) << c.last;
    }
    if (c.u == 0 && sizeof(void*) == 4) {
      EXPECT_EQ(vpb_minstat_init(&cfg, nullptr),
                ((32 * nb + 56) & ~63u) + ((2 * nb + 79) & ~7u) + 8 * nb);
    }
    // The layout ends inside the reported size.
    Tracker t(cfg);
    const auto* base = reinterpret_cast<const uint8_t*>(t.mem.data());
    const auto* end = reinterpret_cast<const uint8_t*>(t.st()->min_u_exp + nb);
    EXPECT_LE(end - base, (ptrdiff_t)vpb_minstat_init(&cfg, nullptr));
  }
}

// With first = 5 above last = 3 there is no bin to work on. The memory is filled with a pattern
// beforehand, so a write behind the header shows up as a changed word.
TEST(MinStat, EmptyRangeSetsOnlyTheHeader) {
  const vpb_minstat_cfg_t cfg = Cfg(5, 3, 4, 6);
  std::vector<uint64_t> mem((vpb_minstat_init(&cfg, nullptr) + 7) / 8, 0xABABABABABABABABull);
  auto* st = reinterpret_cast<vpb_minstat_state_t*>(mem.data());
  vpb_minstat_init(&cfg, mem.data());
  const size_t hdr = (sizeof(vpb_minstat_state_t) + 7) / 8;
  for (int k = 5; k >= 0; --k) EXPECT_EQ(st->smooth[k], (int32_t)0xABABABAB);
  EXPECT_EQ(st->e_smooth, 31);
  // The snapshot starts behind the header, because the calls below may change header fields such
  // as the working exponent. The arrays must come out identical after smoothing and after both
  // processing modes.
  std::vector<uint64_t> before(mem.begin() + hdr, mem.end());
  std::vector<int32_t> x(8, 1000);
  int16_t bf[8], bs[8];
  // A finer input changes nothing; a coarser one stores only the working exponent.
  vpb_minstat_smooth(&cfg, st, x.data(), 40, bf, bs);
  EXPECT_EQ(st->e_smooth, 31);
  vpb_minstat_smooth(&cfg, st, x.data(), 4, bf, bs);
  // With no bins the largest smoothed value is 0, so the new exponent is the input's 4 plus the
  // normalisation shift of zero.
  EXPECT_EQ(st->e_smooth, 4 + vxf_norm32(0));
  vpb_minstat_process(&cfg, st, x.data(), 0, 0, 1, 0);
  vpb_minstat_process(&cfg, st, x.data(), 0, 1, 0, 0);
  std::vector<uint64_t> after(mem.begin() + hdr, mem.end());
  EXPECT_EQ(before, after);
}

TEST(MinStat, SmoothingWithEqualExponentsConvergesWithoutRenormalising) {
  Tracker t(Cfg(0, 3, 2, 4));
  std::vector<int32_t> x = {1000, 2000, 3000, 4000};
  vpb_minstat_process(&t.cfg, t.st(), x.data(), 3, 1, 1, 0);
  std::vector<int32_t> y = {5000, 5000, 5000, 5000};
  // With a factor of 0.85 the start value's share after 200 frames is 0.85^200, below 10^-13. The
  // tolerance of 8 is therefore left for fixed-point rounding alone.
  for (int i = 0; i < 200; ++i) vpb_minstat_process(&t.cfg, t.st(), y.data(), 3, 1, 0, 0);
  EXPECT_EQ(t.st()->e_smooth, 3);
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(t.st()->smooth[k], 5000, 8);
}

// With v = 1 a frame closes a sub-window, so the estimate is the minimum over the last u frames.
// With u = 1 the step to 4000 shows at once; with u = 3 the old 1000 is still among the stored
// columns and wins.
TEST(MinStat, OneSubWindowTakesTheNewestColumn) {
  // alpha_fix 0 in smoothing-only mode: the estimate is the input itself.
  for (int16_t u : {1, 3}) {
    vpb_minstat_cfg_t cfg = Cfg(0, 1, u, 1);
    cfg.alpha_fix = 0;
    Tracker t(cfg);
    std::vector<int32_t> lo = {1000, 1000}, hi = {4000, 4000};
    vpb_minstat_process(&cfg, t.st(), lo.data(), 0, 1, 1, 0);
    EXPECT_NEAR(t.Noise(0), 1000, 1);
    vpb_minstat_process(&cfg, t.st(), hi.data(), 0, 1, 0, 0);
    EXPECT_NEAR(t.Noise(1), u == 1 ? 4000 : 1000, 1) << u;
    // After u further loud frames the column holding 1000 has been overwritten, and the estimate
    // must have reached 4000 for both window counts.
    for (int i = 0; i < u; ++i) vpb_minstat_process(&cfg, t.st(), hi.data(), 0, 1, 0, 0);
    EXPECT_NEAR(t.Noise(1), 4000, 1) << u;
  }
}

TEST(MinStat, ZeroCandidatesGiveExponent31AndZeroEstimates) {
  Tracker t(Cfg(0, 16, 4, 3));
  std::vector<int32_t> z(17, 0);
  for (int i = 0; i < 5; ++i) {
    // Odd and even frames use different processing modes and only frame 0 is a reset, so the zero
    // case is covered on both paths and with history present.
    vpb_minstat_process(&t.cfg, t.st(), z.data(), 0, i % 2, i == 0, 8);
    EXPECT_EQ(t.st()->e_noise, 31);
    for (int k = 0; k < 17; ++k) EXPECT_EQ(t.st()->noise[k], 0);
  }
}

// The second frame is smoothed directly through the tracking step, again marked as a reset. The
// expected value presumes that the first reset frame left the smoothed power at its input, 2^20.
TEST(MinStat, ResetFrameSmoothsEveryBinWithTheFixedFactor) {
  Tracker t(Cfg(0, 20, 4, 3));
  std::vector<int32_t> x1(21, 1 << 20), x2(21, 1 << 18);
  vpb_minstat_process(&t.cfg, t.st(), x1.data(), 0, 0, 1, 4);
  const int16_t c0 = t.st()->alpha_c;
  int16_t bf[21], bs[21];
  vpb_minstat_track(&t.cfg, t.st(), x2.data(), 0, bf, bs, 1, 4);
  const double a = t.cfg.alpha_fix / 32768.0;
  // Old power 2^20 = 1048576 and new power 2^18 = 262144 with a factor of 0.85 give 262144 + 0.85
  // x 786432, about 930600.
  const double want = (1 << 18) + a * ((1 << 20) - (1 << 18));
  for (int k = 0; k < 21; ++k) {
    EXPECT_NEAR(t.st()->smooth[k] / std::ldexp(1.0, t.st()->e_smooth), want, want * 1e-3) << k;
  }
  EXPECT_NE(t.st()->alpha_c, c0);  // the correction is still updated
}

// ---- Energy voice-activity detector --------------------------------------
struct Vad {
  // The detector keeps its single-bin tracker in mem, sized from the tracker part of the
  // configuration. The tracker stays reachable through st.tracker, so mem has to live as long as
  // st and keep its size.
  explicit Vad(vpb_vad_cfg_t c) : cfg(c) {
    mem.assign((vpb_minstat_init(&cfg.tracker_cfg, nullptr) + 7) / 8, 0);
    vpb_vad_init(&cfg, &st, mem.data());
  }
  vpb_vad_cfg_t cfg;
  vpb_vad_state_t st{};
  std::vector<uint64_t> mem;
};

// The threshold is in Q8, so 3 * 256 stands for an energy three times the noise floor. The tracker
// covers bin 0 alone because the detector feeds it one energy per frame.
vpb_vad_cfg_t VadCfg(int16_t thr, int16_t hang) { return {8192, thr, hang, Cfg(0, 0, 8, 12)}; }

// The first 60 equal frames settle the floor near 10000. After that the decision is compared with
// the ratio the detector itself reports, so the test checks the rule and not the smoothing of the
// energy.
TEST(EnergyVad, ZeroHangOverFollowsTheThresholdFrameByFrame) {
  Vad v(VadCfg(3 * 256, 0));
  for (int i = 0; i < 60; ++i) vpb_vad_update(&v.cfg, &v.st, 10000, 1);
  EXPECT_EQ(v.st.active, 0);
  const int32_t seq[] = {200000, 10000, 10000, 400000, 10000, 10000, 10000};
  for (int32_t e : seq) {
    vpb_vad_update(&v.cfg, &v.st, e, 1);
    EXPECT_EQ(v.st.active, v.st.ratio > v.cfg.ratio_thr ? 1 : 0) << e;
    EXPECT_EQ(v.st.hang, 0);
  }
}

// The very first ratio must lie under 256, which is 1.0 in Q8, so that a start in steady noise is
// not reported as activity.
TEST(EnergyVad, HangOverHoldsAndFirstFrameIsBelowUnity) {
  Vad v(VadCfg(3 * 256, 4));
  vpb_vad_update(&v.cfg, &v.st, 10000, 1);
  EXPECT_EQ(v.st.first_frame, 0);
  EXPECT_LT(v.st.ratio, 256);
  EXPECT_EQ(v.st.active, 0);
  for (int i = 0; i < 60; ++i) vpb_vad_update(&v.cfg, &v.st, 10000, 1);
  vpb_vad_update(&v.cfg, &v.st, 1000000, 1);
  EXPECT_EQ(v.st.active, 1);
  EXPECT_EQ(v.st.hang, 4);
  int held = 0;
  // The loop stops at the first inactive frame. At least four held frames are required and not
  // exactly four, since the smoothed energy may stay over the threshold for a while before the
  // hang-over starts to count down.
  for (int i = 0; i < 10 && v.st.active; ++i) {
    vpb_vad_update(&v.cfg, &v.st, 10, 1);
    held += v.st.active;
  }
  EXPECT_GE(held, 4);
  EXPECT_EQ(v.st.active, 0);
}

// A floor of zero would make the ratio a division by zero. The test writes zeros into the stored
// minima and candidates by hand, then expects the detector to declare activity, reload the
// hang-over of 7 and leave the previous ratio untouched.
TEST(EnergyVad, ZeroFloorForcesActivityWithFullHangOver) {
  Vad v(VadCfg(3 * 256, 7));
  vpb_vad_update(&v.cfg, &v.st, 10000, 1);
  vpb_minstat_state_t* tr = v.st.tracker;
  for (int j = 0; j < v.cfg.tracker_cfg.n_sub; ++j) tr->store[0][j] = 0;
  tr->min_u[0] = 0;
  tr->floor_cand[0] = 0;
  tr->frame_in_sub = 1;  // inside a sub-window: the floor can only fall
  const int32_t r = v.st.ratio;
  vpb_vad_update(&v.cfg, &v.st, 10000, 1);
  EXPECT_EQ(tr->noise[0], 0);
  EXPECT_EQ(v.st.active, 1);
  EXPECT_EQ(v.st.hang, 7);
  EXPECT_EQ(v.st.ratio, r);
}

// ---- Quality on test-kit noise at 16 kHz, 512-point analysis -------------
constexpr int kN = 512, kHop = 256, kBins = 257;

// Hann-windowed periodogram of each frame, as 32-bit mantissas at exponent 0.
std::vector<std::vector<int32_t>> Spectra(const std::vector<double>& x) {
  // The transform is computed directly from its definition, using tables of one cosine and sine
  // period, so the reference spectra do not depend on the library's own transform.
  std::vector<double> w(kN), c(kN), s(kN);
  for (int i = 0; i < kN; ++i) {
    w[i] = 0.5 - 0.5 * std::cos(2 * M_PI * i / kN);
    c[i] = std::cos(2 * M_PI * i / kN);
    s[i] = std::sin(2 * M_PI * i / kN);
  }
  std::vector<std::vector<int32_t>> out;
  // Only complete frames are taken and a shorter tail is dropped. Eight seconds, 128000 samples,
  // give (128000 - 512) / 256 + 1 = 499 frames.
  for (size_t at = 0; at + kN <= x.size(); at += kHop) {
    std::vector<int32_t> p(kBins);
    for (int k = 0; k < kBins; ++k) {
      double re = 0, im = 0;
      for (int i = 0; i < kN; ++i) {
        // The phase repeats every kN steps, so the product is reduced to a table index: k = 3 and
        // i = 200 give 600 % 512 = 88.
        const int j = (k * i) % kN;
        re += x[at + i] * w[i] * c[j];
        im -= x[at + i] * w[i] * s[j];
      }
      // The scaling keeps usual powers inside 32 bits: noise of variance 10^6 has a mean of 192 x
      // 10^6 / 4096 = 46875, where 192 is the sum of the squared window. The clamp comes before
      // the cast because converting a larger double to int32_t is undefined.
      p[k] = (int32_t)std::min((re * re + im * im) / 4096.0, 2147483647.0);
    }
    out.push_back(p);
  }
  return out;
}

// Average over 500 Hz bands (16 bins) of estimate / truth, in dB, worst band.
double WorstBandDb(Tracker& t, const std::vector<double>& truth) {
  // Bin 0 is left out, and the bands 1..16 to 241..256 cover the rest. Powers are summed before
  // the logarithm, which evens out the scatter of single bins, and the absolute value punishes an
  // estimate that is too low as much as one too high.
  double worst = 0;
  for (int b0 = 1; b0 + 16 <= kBins; b0 += 16) {
    double e = 0, r = 0;
    for (int k = b0; k < b0 + 16; ++k) {
      e += t.Noise(k);
      r += truth[k];
    }
    worst = std::max(worst, std::fabs(10 * std::log10(e / r)));
  }
  return worst;
}

TEST(MinStatQuality, StationaryNoiseWithinThreeDecibels) {
  for (int pink = 0; pink < 2; ++pink) {
    const int32_t n = 16000 * 8;
    std::vector<double> x = pink ? kit::PinkNoise(n, 7) : kit::WhiteNoise(n, 7);
    for (double& v : x) v *= 1000.0;
    const auto spec = Spectra(x);
    std::vector<double> truth(kBins, 0.0);
    for (const auto& p : spec)
      for (int k = 0; k < kBins; ++k) truth[k] += p[k] / (double)spec.size();
    Tracker t(vpb_minstat_defaults(0, kBins - 1));
    for (size_t i = 0; i < spec.size(); ++i) {
      vpb_minstat_process(&t.cfg, t.st(), spec[i].data(), 0, 0, i == 0, 16);
      // Judging starts once a full minimum window of 8 x 24 = 192 frames has passed, plus 20
      // frames of margin. That leaves frames 213 to 498 of each noise type.
      if (i > 8 * 24 + 20) {
        EXPECT_LE(WorstBandDb(t, truth), 3.0) << pink << " frame " << i;
      }
    }
  }
}

TEST(MinStatQuality, FollowsATenDecibelStepWithinTheWindowAndHalfASecond) {
  for (int pink = 0; pink < 2; ++pink) {
    SCOPED_TRACE(pink);
    const int32_t n = 16000 * 4, n2 = 16000 * 5;
    std::vector<double> x = pink ? kit::PinkNoise(n + n2, 11) : kit::WhiteNoise(n + n2, 11);
    // An amplitude factor of sqrt(10) raises the power by a factor of 10, which is 10 dB.
    for (int32_t i = 0; i < n + n2; ++i) x[i] *= i < n ? 300.0 : 300.0 * std::sqrt(10.0);
    const auto spec = Spectra(x);
    std::vector<double> truth(kBins, 0.0);
    const size_t step = (size_t)(n / kHop);
    // The truth is averaged over frames after the step only. Frame step - 1 still straddles both
    // levels, and starting at step + 2 keeps clear of it.
    for (size_t i = step + 2; i < spec.size(); ++i)
      for (int k = 0; k < kBins; ++k) truth[k] += spec[i][k] / (double)(spec.size() - step - 2);
    Tracker t(vpb_minstat_defaults(0, kBins - 1));
    // The step is at frame 250, so settle = 250 + 192 + 31 + 2 = 475. The window has to pass
    // completely, because until then it can still contain minima from before the step.
    const size_t settle = step + 8 * 24 + (size_t)(0.5 * 16000 / kHop) + 2;
    int within = 0, frames = 0;
    for (size_t i = 0; i < spec.size(); ++i) {
      vpb_minstat_process(&t.cfg, t.st(), spec[i].data(), 0, 0, i == 0, 16);
      if (i >= settle) {
        const double worst = WorstBandDb(t, truth);
        EXPECT_LE(worst, 3.5) << "frame " << i;
        within += worst <= 3.0;
        ++frames;
      }
    }
    // Integer division makes this a small allowance: with 86 judged frames, 86 * 99 / 100 = 85, so
    // a single frame may lie between 3.0 and 3.5 dB.
    EXPECT_GE(within, frames * 99 / 100);
  }
}

// ---- Noise-suppression state and control record --------------------------
void PutTracker(int16_t* f, int idx, const vpb_minstat_cfg_t& c) {
  // The tracker configuration sits in place among the 16-bit words of the larger record, starting
  // at idx. The size queries in these tests read it back from the same position, so both indices
  // must agree.
  std::memcpy(f + idx, &c, sizeof c);
}

std::vector<uint64_t> Mem(uint32_t bytes) { return std::vector<uint64_t>((bytes + 7) / 8, 0); }

TEST(NsState, SizeQueryAndBinCounts) {
  static vpb_ns_cfg_t cfg{};
  PutTracker(cfg.f, 6, Cfg(0, 256, 8, 12));
  // A tracker's size is rounded up to 8 bytes before it is added, because the blocks that follow
  // one another in the buffer keep 8-byte alignment.
  const uint32_t t =
      (vpb_minstat_init(reinterpret_cast<const vpb_minstat_cfg_t*>(cfg.f + 6), nullptr) + 7) & ~7u;
  const uint32_t fixed = sizeof(void*) == 4 ? 82720u : ((uint32_t)sizeof(vpb_ns_state_t) + 7) & ~7u;
  EXPECT_EQ(vpb_ns_init(&cfg, nullptr, nullptr, 0, 512, 0), fixed + t);
  cfg.f[0] = 0x14;  // auxiliary gain record
  EXPECT_EQ(vpb_ns_init(&cfg, nullptr, nullptr, 0, 512, 0), fixed + 1088 + t);
  cfg.f[0] = 0x20;  // first tracker: its size twice
  EXPECT_EQ(vpb_ns_init(&cfg, nullptr, nullptr, 0, 512, 0), fixed + 2 * t);
  EXPECT_EQ(vpb_ns_init(&cfg, nullptr, nullptr, 1, 512, 6), fixed + 2 * t + 159632);
  EXPECT_EQ(vpb_ns_init(&cfg, nullptr, nullptr, 0, 512, 3), fixed + 2 * t + 80272);
  // n_bins equals the full count when dbl is set and the half count otherwise. Length 1000 gets
  // the half and full counts of length 256, 129 and 257, so a length outside the table falls back
  // to that size.
  struct Case {
    int32_t len, dbl;
    int16_t n, half, full;
  } cases[] = {{64, 0, 33, 33, 65},
               {128, 1, 129, 65, 129},
               {512, 0, 257, 257, 513},
               {256, 0, 129, 129, 257},
               {1000, 1, 257, 129, 257}};
  for (const Case& c : cases) {
    auto mem = Mem(vpb_ns_init(&cfg, nullptr, nullptr, c.dbl, c.len, 6));
    ASSERT_EQ(vpb_ns_init(&cfg, mem.data(), nullptr, c.dbl, c.len, 6), 0u);
    auto* st = reinterpret_cast<vpb_ns_state_t*>(mem.data());
    EXPECT_EQ(st->n_bins, c.n) << c.len;
    EXPECT_EQ(st->n_bins_half, c.half);
    EXPECT_EQ(st->n_bins_full, c.full);
    EXPECT_EQ(st->trk1_on, 1);
    EXPECT_EQ(st->trk2, nullptr);
    // A new tracker starts with its frame counter at the sub-window length, 12 here, and not at
    // zero.
    EXPECT_EQ(st->trk1->frame_in_sub, 12);
    // The last work array ends inside the reported size.
    const auto* end = static_cast<const uint8_t*>(st->work[57]) + 8 * (c.dbl ? 513 : 257);
    EXPECT_LE(end - reinterpret_cast<const uint8_t*>(mem.data()), (ptrdiff_t)(mem.size() * 8));
  }
}

TEST(NsState, SecondaryGainStartsAtTheSmallestFloor) {
  static vpb_ns_cfg_t cfg{};
  PutTracker(cfg.f, 6, Cfg(0, 256, 8, 12));
  cfg.f[52] = 3000, cfg.f[168] = 2000, cfg.f[121] = 2500, cfg.f[25] = 77;
  // Bit 12 of the first word chooses the start value: the smallest of 3000, 2000 and 2500, or
  // unity, which is 16384 in Q14. Bin 512 is checked too, so the whole array is filled although a
  // 512-point frame uses 257 bins.
  for (int bit12 = 0; bit12 < 2; ++bit12) {
    cfg.f[0] = (int16_t)(bit12 << 12);
    auto mem = Mem(vpb_ns_init(&cfg, nullptr, nullptr, 0, 512, 0));
    vpb_ns_init(&cfg, mem.data(), nullptr, 0, 512, 0);
    auto* st = reinterpret_cast<vpb_ns_state_t*>(mem.data());
    for (int k : {0, 100, 512}) {
      EXPECT_EQ(st->gain2_raw[k], bit12 ? 2000 : 16384);
      EXPECT_EQ(st->gain2[k], st->gain2_raw[k]);
      EXPECT_EQ(st->gain_out[k], 16384);
      EXPECT_EQ(st->ps_s1[k], 77);
    }
    EXPECT_EQ(st->e_ns_mag, 15);
    EXPECT_EQ(st->mask[256], 8192);
    EXPECT_EQ(st->adopt_level, 16000);
  }
}

TEST(NsState, MixLinesPassThroughBothEnds) {
  static vpb_ns_cfg_t cfg{};
  cfg.f[734] = 100, cfg.f[735] = 900;
  cfg.f[738] = 4000, cfg.f[739] = 12000, cfg.f[740] = 8000, cfg.f[741] = 2000;
  cfg.f[742] = 16000, cfg.f[743] = 0;
  auto mem = Mem(vpb_ns_init(&cfg, nullptr, nullptr, 0, 512, 0));
  vpb_ns_init(&cfg, mem.data(), nullptr, 0, 512, 0);
  auto* st = reinterpret_cast<vpb_ns_state_t*>(mem.data());
  // The first two weights are 4000 and 8000 at the low level, and the remaining share of unity is
  // 16384 - 12000 = 4384.
  EXPECT_EQ(st->mix[0], 16384 - 4000 - 8000);
  EXPECT_EQ(st->mix[3], 16384);
  for (int w = 0; w < 3; ++w) {
    for (int end = 0; end < 2; ++end) {
      const int32_t L = end ? 900 : 100;
      // A line is stored as a slope in 1/1024 and an offset in steps of 32. From 4000 at level 100
      // to 12000 at 900 the slope is 10, stored as 10240, and the offset 3000 is no multiple of
      // 32. The tolerance of 40 covers that coarse step.
      const double got = st->mix[6 + 2 * w] * 32.0 + L * st->mix[5 + 2 * w] / 1024.0;
      EXPECT_NEAR(got, cfg.f[738 + 2 * w + end], 40) << w << end;
    }
  }
}

TEST(NsCtl, SizeQueryPlacementAndTheModedDetector) {
  static vpb_nsctl_cfg_t cfg{};
  PutTracker(cfg.f, 49, Cfg(0, 0, 8, 12));
  PutTracker(cfg.f, 157, Cfg(0, 0, 4, 6));
  const uint32_t t49 =
      (vpb_minstat_init(reinterpret_cast<const vpb_minstat_cfg_t*>(cfg.f + 49), nullptr) + 7) & ~7u;
  const uint32_t t157 =
      (vpb_minstat_init(reinterpret_cast<const vpb_minstat_cfg_t*>(cfg.f + 157), nullptr) + 7) &
      ~7u;
  const uint32_t fixed =
      sizeof(void*) == 4 ? 2864u : ((uint32_t)sizeof(vpb_nsctl_state_t) + 7) & ~7u;
  // The seven filters count in every configuration, each with 256 bytes and a tracker of its own.
  // The detector's trackers are added only when the first word asks for them, as the second half
  // of the test shows.
  EXPECT_EQ(vpb_nsctl_init(&cfg, nullptr, 0, 512), fixed + 7 * (256 + t49));
  cfg.f[274] = 10, cfg.f[216] = 321, cfg.f[42] = 500;
  cfg.f[320] = 3, cfg.f[289] = -7;
  {
    auto mem = Mem(vpb_nsctl_init(&cfg, nullptr, 0, 512));
    vpb_nsctl_init(&cfg, mem.data(), 0, 512);
    auto* st = reinterpret_cast<vpb_nsctl_state_t*>(mem.data());
    EXPECT_EQ(st->vad_tracker, nullptr);
    EXPECT_EQ(st->n_bins, 257);
    // The ramp step is the Q15 range divided by the configured 10 frames, 32768 / 10 = 3276.8,
    // rounded to 3277. The table entries below are the configured 3 and -7 doubled.
    EXPECT_EQ(st->ramp_step, 3277);
    EXPECT_EQ(st->ctl_level, 321);
    EXPECT_EQ(st->energy_floored, 500);
    EXPECT_EQ(st->filt_tab[0][0][0], 6);
    EXPECT_EQ(st->filt_tab[0][0][31], -14);
    vpb_vad_update_moded(&cfg, st, 1000, 1);  // no tracker: nothing runs
    EXPECT_EQ(st->vad_first_frame, 1);
    // The tracker of the last filter must end exactly at the reported size, so this checks for a
    // gap as well as for an overrun.
    const auto* end = reinterpret_cast<const uint8_t*>(st->filt_trk[6]) + t49;
    EXPECT_EQ(end - reinterpret_cast<const uint8_t*>(mem.data()),
              (ptrdiff_t)(fixed + 7 * (256 + t49)));
  }
  cfg.f[0] = 1;
  cfg.f[44] = 8192, cfg.f[45] = 10 * 256, cfg.f[46] = 2 * 256, cfg.f[47] = 0, cfg.f[48] = 0;
  EXPECT_EQ(vpb_nsctl_init(&cfg, nullptr, 0, 512), fixed + t49 + 2 * t157 + 7 * (256 + t49));
  auto mem = Mem(vpb_nsctl_init(&cfg, nullptr, 0, 512));
  vpb_nsctl_init(&cfg, mem.data(), 0, 512);
  auto* st = reinterpret_cast<vpb_nsctl_state_t*>(mem.data());
  ASSERT_NE(st->vad_tracker, nullptr);
  EXPECT_EQ(st->vad1.first_frame, 1);
  // Forty quiet frames settle the floor before the step. The stricter mode is tried first, and
  // then the same energy in the other mode must switch the detector on.
  for (int i = 0; i < 40; ++i) vpb_vad_update_moded(&cfg, st, 10000, 0);
  // A step of 5x passes the threshold of mode 0 (2.0), not that of mode 1 (10.0).
  vpb_vad_update_moded(&cfg, st, 50000, 1);
  EXPECT_EQ(st->vad_active, 0);
  vpb_vad_update_moded(&cfg, st, 50000, 0);
  EXPECT_EQ(st->vad_active, 1);
  // The floored detector stores its floored energy.
  vpb_vad_update_floored(&cfg, st, 100, 1);
  // The energy 100 lies under the floor of 500. That floor was written to the shared configuration
  // before the inner block and is still in force here.
  EXPECT_EQ(st->energy_floored, 500);
  EXPECT_EQ(st->vad1.first_frame, 0);
}

// ---- Minima-controlled noise update ---------------------------------------

vpb_ns_cfg_t* McraCfg() {
  static vpb_ns_cfg_t cfg{};
  // The defaults are written into one shared static record on each call. A test that wants other
  // values therefore changes a copy and leaves the record alone.
  vpb_mcra_defaults(&cfg);
  return &cfg;
}

struct Mcra {
  // The memory is zeroed, so ready = 0 marks the next update as the first one. The band ratios and
  // the skip counter are read at byte offsets, hence the memcpy and the extra 1400 words behind
  // the structure.
  Mcra() : mem(sizeof(vpb_mcra_state_t) / 8 + 1400, 0) {}
  vpb_mcra_state_t* rec() { return reinterpret_cast<vpb_mcra_state_t*>(mem.data()); }
  int32_t Ratio(int b) {
    int32_t r;
    std::memcpy(&r, reinterpret_cast<uint8_t*>(mem.data()) + VPB_MCRA_BAND_RATIO_AT + 4 * b, 4);
    return r;
  }
  double Noise(int k) { return rec()->noise_psd[k] / std::ldexp(1.0, rec()->e_noise_psd); }
  std::vector<uint64_t> mem;
};

TEST(Mcra, FirstCallRatiosAreOneAndAZeroMinimumCountsAsSpeech) {
  Mcra m;
  std::vector<int32_t> x(kBins, 40000);
  x[5] = 0;
  // A null configuration is refused with 1. The call after it still behaves as a first call, so
  // the refusal must leave the record unused.
  EXPECT_EQ(vpb_mcra_update(nullptr, m.rec(), x.data(), 0, 0, kBins, 0, 0), 1);
  ASSERT_EQ(vpb_mcra_update(McraCfg(), m.rec(), x.data(), 0, 0, kBins, 0, 0), 0);
  EXPECT_EQ(m.rec()->ready, 1);
  // Band means of the ratio (Q24, through Q29 reciprocals of the band lengths).
  EXPECT_NEAR(m.Ratio(1), 1 << 24, 64);
  EXPECT_NEAR(m.Ratio(2), 1 << 24, 64);
  // Only the silent bin counts as speech: p = 0.8 x 0 + 0.2 x 1 ... in Q15.
  for (int k = 0; k < kBins; ++k) EXPECT_EQ(m.rec()->presence[k], k == 5 ? 26213 : 0) << k;
}

TEST(Mcra, HoldOnTheFirstCallOnlyInitialisesAndLoudFramesAreSkipped) {
  Mcra m;
  std::vector<int32_t> x(kBins, 40000);
  // The last argument holds the update: the window counters and exponents are set, but no spectrum
  // is taken in and ready stays 0.
  ASSERT_EQ(vpb_mcra_update(McraCfg(), m.rec(), x.data(), 0, 0, kBins, 0, 1), 0);
  EXPECT_EQ(m.rec()->ready, 0);
  EXPECT_EQ(m.rec()->win_left, 10);
  EXPECT_EQ(m.rec()->win_len, 20);
  EXPECT_EQ(m.rec()->e_psd, 31);
  EXPECT_EQ(m.rec()->psd[3], 0);
  vpb_ns_cfg_t cfg = *McraCfg();
  cfg.f[149] = 100;
  // The level 101 exceeds the limit of 100 by one. The frame is counted as skipped and the record
  // still waits for its first spectrum.
  vpb_mcra_update(&cfg, m.rec(), x.data(), 0, 0, kBins, 101, 0);
  int16_t skipped;
  std::memcpy(&skipped, reinterpret_cast<uint8_t*>(m.mem.data()) + VPB_MCRA_SKIPPED_AT, 2);
  EXPECT_EQ(skipped, 1);
  EXPECT_EQ(m.rec()->ready, 0);
}

// The tracker's scenes through the minima-controlled update: stationary
// white and pink noise, the +10 dB step (judged once the minimum window has
// grown to its 125 frames and passed twice after the step, plus 0.5 s) and
// read speech in white noise at 5 dB SNR, judged in the frames where the
// clean speech lies 10 dB or more under the noise. Worst 500 Hz band within
// 3 dB of the true noise spectrum in every judged frame; in the speech scene
// the band below 500 Hz, where voiced speech stays far over the noise for
// longer than the minimum window, within 6 dB (as for the tracker).
TEST(McraQuality, NoiseSpectrumWithinThreeDecibelsOfTruthInNoiseOnlyFrames) {
  const std::vector<int16_t> speech = kit::RenderedSpeech("male", 16000);
  ASSERT_FALSE(speech.empty());
  enum Kind { kWhite, kPink, kStep, kSpeech };
  for (Kind kind : {kWhite, kPink, kStep, kSpeech}) {
    SCOPED_TRACE(kind);
    std::vector<double> noise, input;
    std::vector<double> clean;
    size_t step = 0, first = 100;
    if (kind == kSpeech) {
      const kit::Mix mix = kit::MixAtSnr(speech, kit::WhiteNoise((int32_t)speech.size(), 21), 5.0);
      input.assign(mix.mix.begin(), mix.mix.end());
      noise = mix.noise;
      clean = mix.speech;
    } else {
      const int32_t n = 16000 * (kind == kStep ? 16 : 8);
      noise = kind == kPink ? kit::PinkNoise(n, 3) : kit::WhiteNoise(n, 3);
      for (size_t i = 0; i < noise.size(); ++i) {
        noise[i] *= kind == kStep && i >= noise.size() / 2 ? 1000.0 * std::sqrt(10.0) : 1000.0;
      }
      input = noise;
      if (kind == kStep) {
        step = noise.size() / 2 / kHop;
        // The step falls at frame 128000 / 256 = 500, so judging starts at 500 + 250 + 31 = 781 of
        // 999 frames. The other scenes are judged from frame 100.
        first = step + 2 * 125 + (size_t)(0.5 * 16000 / kHop);
      }
    }
    const auto spec = Spectra(input), alone = Spectra(noise);
    // The true noise spectrum: the noise alone averaged over each stationary part.
    std::vector<std::vector<double>> truth(2, std::vector<double>(kBins, 0.0));
    for (int part = 0; part < 2; ++part) {
      // With a step, part 0 ends where part 1 begins. Without one both parts span the whole
      // signal, and only part 0 is looked up later.
      const size_t a = part ? step : 0, b = part || step == 0 ? alone.size() : step;
      for (size_t i = a; i < b; ++i)
        for (int k = 0; k < kBins; ++k) truth[part][k] += alone[i][k] / (double)(b - a);
    }
    double noise_frame = 0;
    for (double v : noise) noise_frame += v * v;
    // This is the mean noise energy in one frame of kN samples, in the same unit as the
    // clean-speech sum it is compared with. Frames rejected by that comparison have already
    // updated the estimator; they are only left out of the judgement.
    noise_frame *= (double)kN / (double)noise.size();
    Mcra m;
    int judged = 0;
    for (size_t i = 0; i < spec.size(); ++i) {
      vpb_mcra_update(McraCfg(), m.rec(), spec[i].data(), 0, 0, kBins, 0, 0);
      if (i < first) continue;
      if (!clean.empty()) {
        double e = 0;
        for (int j = 0; j < kN; ++j) e += clean[i * kHop + j] * clean[i * kHop + j];
        if (e * 10 > noise_frame) continue;
      }
      const std::vector<double>& t = truth[step != 0 && i >= step ? 1 : 0];
      // In the speech scene the first band goes to low and the others to worst. In the other
      // scenes all bands go to worst and low stays 0, so its limit is met trivially.
      double worst = 0, low = 0;
      for (int b0 = 1; b0 + 16 <= kBins; b0 += 16) {
        double e = 0, r = 0;
        for (int k = b0; k < b0 + 16; ++k) e += m.Noise(k), r += t[k];
        (b0 == 1 && kind == kSpeech ? low : worst) =
            std::max(b0 == 1 && kind == kSpeech ? low : worst, std::fabs(10 * std::log10(e / r)));
      }
      EXPECT_LE(worst, 3.0) << "frame " << i;
      EXPECT_LE(low, 6.0) << "frame " << i;
      ++judged;
    }
    // Without this count a scene in which every frame was skipped would pass with nothing checked.
    EXPECT_GT(judged, 50);
  }
}

// ---- Secondary gain ---------------------------------------------------------
TEST(Gain2, StaysBetweenItsRegionFloorAndUnity) {
  static vpb_ns_cfg_t cfg{};
  cfg.f[37] = 40, cfg.f[38] = 80, cfg.f[39] = 160;
  cfg.f[40] = 100, cfg.f[41] = 3000, cfg.f[42] = 50, cfg.f[43] = 2;
  cfg.f[44] = 100, cfg.f[45] = 3000, cfg.f[46] = 40, cfg.f[47] = 100, cfg.f[48] = 60;
  cfg.f[49] = 16384, cfg.f[50] = 0, cfg.f[51] = 16384, cfg.f[52] = 3000, cfg.f[168] = 5000;
  cfg.f[118] = 1000, cfg.f[119] = 2000, cfg.f[120] = 3000, cfg.f[121] = 4000;
  auto mem = Mem(vpb_ns_init(&cfg, nullptr, nullptr, 0, 512, 0));
  vpb_ns_init(&cfg, mem.data(), nullptr, 0, 512, 0);
  auto* st = reinterpret_cast<vpb_ns_state_t*>(mem.data());
  uint32_t seed = 1;
  // A small generator with a fixed seed repeats the same inputs in every run. Unsigned overflow
  // wraps by definition, and the shift by 17 leaves 15 bits, 0 to 32767.
  auto rnd = [&]() { return (seed = seed * 1664525u + 1013904223u) >> 17; };
  for (int opt = 0; opt < 2; ++opt) {
    cfg.f[2] = (int16_t)(opt ? 0x8000 : 0);
    for (int frame = 0; frame < 60; ++frame) {
      const int mode = frame % 3 == 0 ? 0 : 1;
      for (int k = 0; k < 257; ++k) {
        st->ps_in[k] = (int16_t)(rnd() % 32768);
        // The noise magnitude runs from 1 to 32767 and is never zero, in line with the floor that
        // the noise update keeps.
        st->ns_mag[k] = (int16_t)(1 + rnd() % 32767);
      }
      st->e_ps_in = (int16_t)(rnd() % 8 + 10);
      st->e_ns_mag = (int16_t)(rnd() % 8 + 10);
      vpb_gain2_update(&cfg, st, (int16_t)(rnd() % 2000), mode);
      // In mode 0 the floor is 4000 for all bins checked. In mode 1 it is 3000, and the option bit
      // raises it to 5000 for bins 1 to 40 only. Bin 40 is the first region edge, set in
      // cfg.f[37].
      const int lo = mode ? (opt ? 5000 : 3000) : 4000, hi = mode ? 3000 : 4000;
      for (int k = 1; k < 257; ++k) {
        EXPECT_LE(st->gain2_raw[k], 16384) << k;
        EXPECT_GE(st->gain2_raw[k], k > 40 ? hi : lo) << k;
      }
      EXPECT_EQ(st->gain2_raw[0], 1);
    }
  }
  // Noise above the input: G = x / (r x + 1) with the fixed shift.
  for (int k = 0; k < 257; ++k) st->ps_in[k] = 8000, st->ns_mag[k] = 30000, st->gain2_raw[k] = 0;
  st->e_ps_in = st->e_ns_mag = 15;
  cfg.f[49] = 0;
  vpb_gain2_update(&cfg, st, 0, 0);
  // r_low = 1000: 8000 / (8000 x 1000 x 2 + 1) in the Q14 gain after the fixed shift.
  int16_t e = 0;
  const int32_t q = vx_div_bfp32(8000, 8000 * 1000 * 2 + 1, &e);
  const int32_t g = std::min<int32_t>(16384, vxf_round16(vxf_shl32(q, 12 + e)));
  // With the weight at 16384 the two scalings amount to doubling g: g x 2^15 x 4 / 2^16 = 2g. The
  // steps are written out with saturation and rounding so that the comparison can be exact.
  const int32_t add = vxf_round16(vxf_sat32((int64_t)vxf_sat32((int64_t)g * 16384 * 2) * 4));
  EXPECT_EQ(st->gain2_raw[10], std::max<int32_t>(4000, std::min<int32_t>(16384, add)));
}

// ---- Read speech in noise ---------------------------------------------------
TEST(MinStatQuality, SpeechAtFiveDecibelsRaisesTheEstimateByAtMostThreeDecibels) {
  const std::vector<int16_t> speech = kit::RenderedSpeech("male", 16000);
  ASSERT_FALSE(speech.empty());
  const std::vector<double> noise = kit::WhiteNoise((int32_t)speech.size(), 21);
  const kit::Mix mix = kit::MixAtSnr(speech, noise, 5.0);
  std::vector<double> noisy(mix.mix.begin(), mix.mix.end());
  const auto with = Spectra(noisy), alone = Spectra(mix.noise);
  const vpb_minstat_cfg_t sc = vpb_minstat_defaults(0, kBins - 1);
  // Two trackers with equal settings see the mix and the noise inside that mix. Comparing them
  // with each other, and not with a true spectrum, cancels the tracker's own bias and leaves what
  // the speech adds.
  Tracker a(sc), b(sc);
  std::vector<double> ea(kBins, 0.0), eb(kBins, 0.0);
  for (size_t i = 0; i < with.size(); ++i) {
    vpb_minstat_process(&a.cfg, a.st(), with[i].data(), 0, 0, i == 0, 16);
    vpb_minstat_process(&b.cfg, b.st(), alone[i].data(), 0, 0, i == 0, 16);
    if (i < (size_t)(8 * sc.sub_len + 20)) continue;
    for (int k = 0; k < kBins; ++k) ea[k] += a.Noise(k), eb[k] += b.Noise(k);
  }
  // The ratio is signed because only a raise is limited, so the search starts at -100 dB to let
  // negative values count.
  double worst = -100, low = 0;
  for (int b0 = 1; b0 + 16 <= kBins; b0 += 16) {
    if (b0 == 1) {
      double sa = 0, sb = 0;
      for (int k = b0; k < b0 + 16; ++k) sa += ea[k], sb += eb[k];
      low = 10 * std::log10(sa / sb);
      continue;
    }
    double sa = 0, sb = 0;
    for (int k = b0; k < b0 + 16; ++k) sa += ea[k], sb += eb[k];
    worst = std::max(worst, 10 * std::log10(sa / sb));
  }
  std::printf("tracker raise by speech at 5 dB SNR: %.2f dB above 500 Hz, %.2f dB below\n", worst,
              low);
  EXPECT_LE(worst, 3.0);
  // Below 500 Hz voiced read speech stays 25-30 dB over white noise for
  // longer than the 3 s window; the raise there is bounded, not within 3 dB.
  EXPECT_LE(low, 6.0);
}

TEST(EnergyVadQuality, SpeechInWhiteNoiseAtTenDecibelsAgreesWithCleanLabels) {
  for (const char* voice : {"male", "female"}) {
    const std::vector<int16_t> speech = kit::RenderedSpeech(voice, 16000);
    ASSERT_FALSE(speech.empty());
    const std::vector<double> noise = kit::WhiteNoise((int32_t)speech.size(), 5);
    const kit::Mix mix = kit::MixAtSnr(speech, noise, 10.0);
    constexpr int kFrame = 320;  // 20 ms
    double noise_e = 0;
    for (double v : mix.noise) noise_e += v * v;
    // The total energy is divided by the number of 320-sample frames, giving the mean noise energy
    // per frame that the clean label uses as its threshold.
    noise_e /= (double)mix.noise.size() / kFrame;
    Vad v(vpb_vad_defaults());
    int agree = 0, frames = 0;
    for (size_t at = 0; at + kFrame <= mix.mix.size(); at += kFrame) {
      int64_t e = 0;
      double clean = 0;
      for (int i = 0; i < kFrame; ++i) {
        e += (int32_t)mix.mix[at + i] * mix.mix[at + i];
        clean += mix.speech[at + i] * mix.speech[at + i];
      }
      // The shift brings the sum into 32 bits: 320 full-scale 16-bit samples give 320 x 2^30 /
      // 256, about 1.34 x 10^9, below 2^31.
      vpb_vad_update(&v.cfg, &v.st, vxf_sat32(e >> 8), 1);
      const int label = clean >= noise_e ? 1 : 0;  // local SNR of 0 dB or more
      // The first second is processed but not scored, which gives the detector's noise floor time
      // to settle.
      if (at >= 16000) {
        agree += v.st.active == label;
        ++frames;
      }
    }
    std::printf("energy VAD, %s speech at 10 dB SNR: %.1f %% of frames agree\n", voice,
                100.0 * agree / frames);
    EXPECT_GE(agree, frames * 9 / 10) << voice;
  }
}

// ---- Noise reference and noise magnitude -----------------------------------
struct NsPair {
  // Both records are laid out from their configurations here. Words changed later reach values
  // derived during initialisation only if the test calls vpb_ns_init again, as the level-line test
  // does.
  NsPair() {
    cfg.f[746] = 29491;  // ns_mag_w 0.9
    mem = Mem(vpb_ns_init(&cfg, nullptr, nullptr, 0, 512, 0));
    vpb_ns_init(&cfg, mem.data(), nullptr, 0, 512, 0);
    cmem = Mem(vpb_nsctl_init(&ccfg, nullptr, 0, 512));
    vpb_nsctl_init(&ccfg, cmem.data(), 0, 512);
  }
  vpb_ns_state_t* st() { return reinterpret_cast<vpb_ns_state_t*>(mem.data()); }
  vpb_nsctl_state_t* ctl() { return reinterpret_cast<vpb_nsctl_state_t*>(cmem.data()); }
  void Run() {
    // The state's own input spectrum and exponent are passed in, and the first argument, the
    // module's flag record, is null, so no bin is shifted.
    vpb_noise_ref_update(nullptr, &cfg, st(), ccfg.f, ctl(), st()->ps_in, st()->e_ps_in, 32767, 15,
                         0);
  }
  double Mag(int k) { return st()->ns_mag[k] / std::ldexp(1.0, st()->e_ns_mag); }
  vpb_ns_cfg_t cfg{};
  vpb_nsctl_cfg_t ccfg{};
  std::vector<uint64_t> mem, cmem;
};

TEST(NoiseRef, SubstitutionAloneShrinksTheMagnitudeToItsFloor) {
  auto* n = new NsPair();
  // The flag word spans two 16-bit entries, so bit 14 of the second one is bit 30. With the
  // reference forced to 0 the magnitude shrinks by 0.9 per frame. From 20000 / 2^15 down to 1 /
  // 2^31 takes about 200 frames, well within the 500 run here.
  n->cfg.f[1] = 0x4000;  // feature bit 30 alone
  for (int k = 0; k < 257; ++k) n->st()->ns_mag[k] = 20000, n->st()->ps_in[k] = 30000;
  n->st()->e_ns_mag = 15;
  double prev = n->Mag(7);
  for (int frame = 0; frame < 500; ++frame) {
    n->Run();
    EXPECT_EQ(n->st()->ns_ref[7], 0);
    const double now = n->Mag(7);
    // Checked while the 16-bit mantissa resolves the factor (its exponent
    // stops at 31, after which the mantissa itself shrinks to 1).
    if (n->st()->ns_mag[7] >= 1000) {
      EXPECT_NEAR(now / prev, 29491.0 / 32768.0, 2e-3) << frame;
    }
    for (int k = 1; k < 257; ++k) ASSERT_GE(n->st()->ns_mag[k], 1);
    prev = now;
  }
  // It stays on the floor at the finest exponent (no cycling back up).
  for (int frame = 0; frame < 20; ++frame) {
    n->Run();
    EXPECT_EQ(n->st()->ns_mag[7], 1);
    EXPECT_EQ(n->st()->e_ns_mag, 31);
  }
  delete n;
}

TEST(NoiseRef, MixFollowsTheLevelLineAndTheMagnitudeNeverFallsBelowOne) {
  auto* n = new NsPair();
  n->cfg.f[734] = 100, n->cfg.f[735] = 900;
  n->cfg.f[742] = 16384, n->cfg.f[743] = 0;  // wc: all ns_src_b at low level, all ps_s1 at high
  n->cfg.f[746] = 0;                         // ns_mag takes the reference at once
  // The line coefficients are computed during initialisation, so it has to run again after the
  // level and weight words have been set.
  vpb_ns_init(&n->cfg, n->mem.data(), nullptr, 0, 512, 0);
  n->cfg.f[746] = 0;
  auto* st = n->st();
  for (int k = 0; k < 257; ++k) st->ns_src_b[k] = 8000, st->ps_s1[k] = 2000, st->ps_in[k] = 32767;
  st->e_ns_src_b = st->e_ps_s1 = 15;
  n->ctl()->ctl_mode = 1;
  struct Case {
    int16_t level;
    double want;  // in units of 1/32768
  } cases[] = {{0, 8000}, {100, 8000}, {500, 5000}, {900, 2000}, {2000, 2000}};
  for (const Case& c : cases) {
    n->ctl()->stage_e[1] = c.level;
    n->Run();
    EXPECT_NEAR(n->Mag(20) * 32768.0, c.want, 40) << c.level;
  }
  for (int k = 0; k < 257; ++k) st->ns_src_b[k] = 0, st->ps_s1[k] = 0;
  n->Run();
  // Both sources are zero now, yet bins from 1 upwards must hold 1, which keeps later divisions by
  // the magnitude defined.
  for (int k = 1; k < 257; ++k) EXPECT_EQ(st->ns_mag[k], 1) << k;
  delete n;
}

// ---- Mean and deviation tracking ---------------------------------------------
TEST(NoiseTrack, DeviationHoldsOnOutliersAndFlaggedFramesOnlyLowerTheCeiling) {
  auto* n = new NsPair();
  int16_t* f = n->cfg.f;
  f[31] = 3, f[32] = 29491, f[33] = 31130, f[34] = 16384, f[35] = 8192, f[36] = 32767;
  auto* st = n->st();
  for (int k = 0; k < 257; ++k) st->ps_in[k] = (int16_t)(4000 + 10 * (k % 7)), st->ps_s2[k] = 0;
  for (int frame = 0; frame < 40; ++frame) {
    // The input cycles through 4000 to 4800 in steps of 200, so its mean is 4400 and every bin
    // also has a deviation to track. The frame counter stops at the configured 3 although 40
    // frames are run.
    for (int k = 1; k < 257; ++k) st->ps_in[k] = (int16_t)(4000 + ((frame + k) % 5) * 200);
    vpb_noise_track_update(&n->cfg, st, n->ctl());
  }
  EXPECT_EQ(st->nf_frames, 3);
  const double mean = st->nf_mean[9] / std::ldexp(1.0, st->e_nf_mean);
  EXPECT_NEAR(mean * 32768.0, 4400, 250);
  // A bin more than twice its mean keeps its deviation.
  const double dev = st->nf_dev[9] / std::ldexp(1.0, st->e_nf_mean);
  // 30000 is far above twice the mean of about 4400, so the bin counts as an outlier and must not
  // widen its deviation.
  st->ps_in[9] = 30000;
  vpb_noise_track_update(&n->cfg, st, n->ctl());
  EXPECT_NEAR(st->nf_dev[9] / std::ldexp(1.0, st->e_nf_mean), dev, dev * 0.01 + 1e-6);
  // nf_decay 32767: flagged frames change nothing.
  n->ctl()->frame_flag = 1;
  std::vector<int16_t> mean0(st->nf_mean, st->nf_mean + 257),
      lvl0(st->nf_level, st->nf_level + 257);
  vpb_noise_track_update(&n->cfg, st, n->ctl());
  EXPECT_EQ(std::vector<int16_t>(st->nf_mean, st->nf_mean + 257), mean0);
  // With a decay of one half, flagged frames may lower the level but not raise it. Each pass is
  // compared with the one before, so a single rise in the three frames fails the test.
  f[36] = 16384;
  for (int i = 0; i < 3; ++i) {
    vpb_noise_track_update(&n->cfg, st, n->ctl());
    for (int k = 1; k < 257; ++k) EXPECT_LE(st->nf_level[k], lvl0[k]) << k;
    lvl0.assign(st->nf_level, st->nf_level + 257);
  }
  EXPECT_LT(st->nf_mean[20], mean0[20]);  // ps_s2 below the mean: the mean decays
  delete n;
}

// ---- Dual-rate smoothing ------------------------------------------------------
TEST(PsdSmooth, StartUpWeightsZeroCopiesAndTheEnvelopeNeverRaises) {
  // With 0 start-up frames the steady weights apply at once; with 5 the first frame still uses the
  // start-up pair. The same input therefore shows which pair was taken.
  for (int startup : {0, 5}) {
    auto* n = new NsPair();
    int16_t* f = n->cfg.f;
    f[16] = (int16_t)startup, f[26] = 32767;
    f[21] = f[22] = 0;         // start-up pair (mode clear): follow the input at once
    f[23] = 32767, f[24] = 0;  // steady pair: the first copy holds, the second follows
    auto* st = n->st();
    for (int k = 0; k < 257; ++k) st->ps_in[k] = 10000, st->ps_s1[k] = st->ps_s2[k] = 0;
    st->e_ps_in = 15;
    vpb_psd_smooth_update(&n->cfg, st, 0, 0);
    const double s1 = st->ps_s1[3] / std::ldexp(1.0, st->e_ps_s1) * 32768.0;
    if (startup == 0) {
      // A weight of 32767 lets through 1 / 32768 of the input, and 10000 / 32768 is about 0.3,
      // hence the limit of 1.
      EXPECT_LT(s1, 1.0);  // the steady first copy barely moves from 0
      EXPECT_EQ(st->ps_frames, 0);
      // A copy whose largest value is 0 takes its working exponent - 16.
      for (int k = 0; k < 257; ++k) st->ps_in[k] = 0, st->ps_s2[k] = 0;
      st->e_ps_s2 = 15;
      vpb_psd_smooth_update(&n->cfg, st, 0, 0);
      EXPECT_EQ(st->e_ps_s2, 15 + 14 - 16);
    } else {
      EXPECT_NEAR(s1, 10000, 2);
      EXPECT_EQ(st->ps_frames, 1);
    }
    if (startup != 0) {
      EXPECT_NEAR(st->ps_s2[3] / std::ldexp(1.0, st->e_ps_s2) * 32768.0, 10000, 2);
    }
    delete n;
  }
  // Envelope: a copy above the envelope moves a quarter of the way to it, one
  // below is only realigned.
  auto* n = new NsPair();
  int16_t* f = n->cfg.f;
  // The top bit of the feature word switches the envelope on, and weights of 32767 all but freeze
  // both copies, so a visible change comes from the envelope. Odd bins start high at 30000 and
  // even bins low at 1000.
  f[1] = (int16_t)0x8000, f[26] = 32767, f[23] = f[24] = 32767;
  auto* st = n->st();
  for (int k = 0; k < 257; ++k) {
    st->ps_in[k] = 8000;
    st->ps_s1[k] = (int16_t)(k % 2 ? 30000 : 1000);
    st->ps_s2[k] = 2000;
  }
  st->e_ps_in = st->e_ps_s1 = st->e_ps_s2 = 15;
  std::vector<double> before(257);
  // Values are kept as real numbers because the update may choose another exponent, which changes
  // the mantissas even where the level stays the same.
  for (int k = 0; k < 257; ++k) before[k] = st->ps_s1[k] / std::ldexp(1.0, st->e_ps_s1);
  vpb_psd_smooth_update(&n->cfg, st, 0, 0);
  EXPECT_EQ(st->ps_env_state, 1);
  for (int k = 1; k < 257; ++k) {
    const double now = st->ps_s1[k] / std::ldexp(1.0, st->e_ps_s1);
    EXPECT_LE(now, before[k] * 1.001 + 1e-4) << k;
  }
  vpb_psd_smooth_update(&n->cfg, st, 0, 0);
  EXPECT_EQ(st->ps_env_state, 2);
  delete n;
}

}  // namespace

// ---- Per-bin logarithmic SNR ------------------------------------------------
namespace {

struct SnrLog {
  // The state is not initialised through its own function: the zeroed record gets just a bin count
  // of 9. The weights are 0, so one update shows the new value unsmoothed, and the minimum is
  // taken over bins 1 to 8. A set frame flag selects the full update path.
  SnrLog() : mem((sizeof(vpb_ns_state_t) + 7) / 8, 0) {
    st()->n_bins = 9;
    cfg.f[77] = 0;       // snr_log_w: the new value at once
    cfg.f[78] = 0;       // snr_w
    cfg.f[79] = -16384;  // snr_log_floor, Q13 (-2.0)
    cfg.f[80] = 1;
    cfg.f[81] = 8;
    cfg.f[93] = 0;  // snr_lim_w
    ctl.frame_flag = 1;
  }
  vpb_ns_state_t* st() { return reinterpret_cast<vpb_ns_state_t*>(mem.data()); }
  vpb_ns_cfg_t cfg{};
  vpb_nsctl_state_t ctl{};
  std::vector<uint64_t> mem;
};

}  // namespace

// log10(signal / noise - 1) in Q13 for inputs at different exponents; a
// ratio at or below one lands on the floor; the band minimum only falls.
TEST(SnrLog, RatioMinusOneInDecibelsOfTenWithItsFloorAndBandMinimum) {
  // The exponents take part in the ratio: 10000 / 2^14 over 1000 / 2^15 is 20, and 12000 / 2^15
  // over 16000 / 2^16 is 1.5.
  struct Case {
    int16_t ps, e_ps, mag, e_mag;
    double ratio;  // signal over noise
  } cases[] = {{10000, 15, 1000, 15, 10.0},
               {10000, 14, 1000, 15, 20.0},
               {12000, 15, 16000, 16, 1.5},
               {3000, 15, 6000, 16, 1.0},
               {2000, 15, 8000, 15, 1.0}};  // the limited input is min(mag, ps)
  for (const Case& c : cases) {
    SnrLog s;
    for (int k = 0; k < 9; ++k) s.st()->ps_in[k] = c.ps, s.st()->ns_mag[k] = c.mag;
    s.st()->e_ps_in = c.e_ps;
    s.st()->e_ns_mag = c.e_mag;
    vpb_snr_log_update(&s.cfg, s.st(), &s.ctl);
    // A ratio of 10 gives log10(9) x 8192, about 7817. At a ratio of 1 the logarithm has no finite
    // value, so the floor of -2.0, stored as -16384, is expected.
    const double want = c.ratio > 1.0 ? std::log10(c.ratio - 1.0) * 8192 : -16384;
    for (int k = 1; k < 9; ++k) EXPECT_NEAR(s.st()->snr_log[k], want, 4) << c.ratio << " bin " << k;
    EXPECT_EQ(s.st()->snr_log[0], 0);  // bin 0 is left alone
    EXPECT_EQ(s.st()->snr_log_min, std::min<int>(0, s.st()->snr_log[1])) << c.ratio;
  }
}

TEST(SnrLog, SmoothingBandLimitsAndTheLimitedPath) {
  SnrLog s;
  for (int k = 0; k < 9; ++k) s.st()->ps_in[k] = 12000, s.st()->ns_mag[k] = 8000;
  s.st()->e_ps_in = s.st()->e_ns_mag = 15;
  s.cfg.f[77] = 16384;  // half the old value
  s.cfg.f[80] = 9;      // lo above hi: the band minimum stays
  vpb_snr_log_update(&s.cfg, s.st(), &s.ctl);
  const int16_t first = s.st()->snr_log[1];
  // The ratio 12000 / 8000 less one is 0.5, whose logarithm in Q13 is about -2466. Half of the old
  // value, 0, is kept, which leaves about -1233.
  EXPECT_NEAR(first, std::log10(0.5) * 8192 / 2, 4);
  EXPECT_EQ(s.st()->snr_log_min, 0);
  // The limited copy is min(mag, ps) renormalised; its sum over bins 1..n-1.
  int32_t sum = 0;
  for (int k = 1; k < 9; ++k) sum += s.st()->snr_lim[k];
  EXPECT_EQ(s.st()->snr_lim_sum, sum);
  EXPECT_NEAR(std::ldexp((double)s.st()->snr_lim[1], -s.st()->e_snr_lim), 8000.0 / 32768, 1e-4);

  // Limited path: only the limited copy moves.
  s.ctl.frame_flag = 0;
  // A halved noise magnitude would change the logarithm if it were recomputed. The log and the
  // smoothed signal must stay as they were while the limited copy follows to 4000.
  for (int k = 0; k < 9; ++k) s.st()->ns_mag[k] = 4000;
  const int16_t sig = s.st()->snr_sig[1], e_sig = s.st()->e_snr_sig;
  vpb_snr_log_update(&s.cfg, s.st(), &s.ctl);
  EXPECT_EQ(s.st()->snr_log[1], first);
  EXPECT_EQ(s.st()->snr_sig[1], sig);
  EXPECT_EQ(s.st()->e_snr_sig, e_sig);
  EXPECT_NEAR(std::ldexp((double)s.st()->snr_lim[1], -s.st()->e_snr_lim), 4000.0 / 32768, 1e-4);
  vpb_snr_log_update(nullptr, s.st(), &s.ctl);  // null arguments: nothing happens
}

// The module record's flags shift the reference of the lowest bins only.
TEST(NoiseRef, ModuleRecordShiftsFlaggedLowBinsAndKeepsThemAboveZero) {
  auto* n = new NsPair();
  n->cfg.f[1] = 0x4000;  // substitution: the reference starts at 0 ...
  n->cfg.f[0] = 0x40;    // ... and feature bit 6 raises it to ps_s1
  auto* st = n->st();
  ASSERT_EQ(st->n_bins_half, 257);
  // Bin 100 (flagged, but above the flagged range) holds the largest value,
  // so a left shift of the others fits in 16 bits.
  for (int k = 0; k < 257; ++k) {
    // Bin 5 holds 1, the smallest non-zero value, so a right shift by 2 would turn it into 0
    // without a lower limit.
    st->ps_s1[k] = (int16_t)(k == 5 ? 1 : (k == 100 ? 32000 : 16000));
    st->ps_in[k] = 32767;
  }
  st->e_ps_s1 = 15;
  uint8_t flags[VPB_NS_MODULE_FLAGS_WIDE + 8] = {};
  for (int k : {3, 5, 60, 95, 96, 100}) flags[k] = 1;
  struct Case {
    // A positive shift lowers the bin and a negative one raises it: 16000 >> 2 = 4000 and 16000 <<
    // 1 = 32000. Zero must leave it as it is.
    int16_t shift;
    int16_t want;  // the flagged 16000 after the shift
  } cases[] = {{2, 4000}, {-1, 32000}, {0, 16000}};
  for (const Case& c : cases) {
    n->cfg.f[162] = c.shift;
    vpb_noise_ref_update(flags, &n->cfg, st, n->ccfg.f, n->ctl(), st->ps_in, st->e_ps_in, 32767, 15,
                         0);
    // The reference may come back at another exponent, so its mantissas are converted to the
    // 1/32768 unit of the inputs before comparing. Bin 95 is the last one shifted; bin 96 is
    // flagged too but keeps 16000, and so does the unflagged bin 2.
    const double unit = std::ldexp(1.0, -st->e_ns_ref) * 32768.0;
    for (int k : {3, 60, 95}) EXPECT_NEAR(st->ns_ref[k] * unit, c.want, 2) << c.shift << " " << k;
    for (int k : {2, 96}) EXPECT_NEAR(st->ns_ref[k] * unit, 16000, 2) << c.shift << " " << k;
    EXPECT_NEAR(st->ns_ref[100] * unit, 32000, 2) << c.shift;
    EXPECT_GE(st->ns_ref[5], 1) << c.shift;  // 1 >> 2 stays 1
  }
  delete n;
}
