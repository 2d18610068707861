// Microphone gain calibrator frame process: argument checks, hold, and the
// gains both modes find on test-kit noise (16 kHz).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "mmb_calib.h"
#include "voice/vx_signal_kit.h"

namespace {

namespace kit = vx::kit;

// Drives mmb_process in both modes and checks the gains that bring each microphone to the level of
// microphone 0. Histogram mode takes 160 samples per microphone and call, noise-floor mode 257
// band powers per microphone plus an exponent each. Hist and Floor build the configurations,
// Calibrator owns the memory and the state inside it, and RunHist and RunFloor feed the frames.
// The tests then read the result through Gain or look into the work record, which must be the one
// for the configured mode. Gains are in units where 8192 is 1.0.
mmb_cfg_t Hist(int16_t mics) {
  mmb_cfg_t c;
  std::memset(&c, 0, sizeof(c));
  c.mics = mics;
  c.mode = 1;
  c.check = 16;
  mmb_hist_prm_t& t = c.tail.hist;
  t.power_thr = 268435;  // 0.001 in Q28
  t.floor_thr = 50;
  t.factor_a = 1536;
  t.factor_b = 2048;
  t.gap_factor = 4096;
  t.agree_limit = 512;
  t.thr_max = 100;
  t.thr_min = 20;
  t.valid_count = 200;
  t.valid_interval = 4;
  t.decay_interval = 0;
  t.decay_amount = 0;
  t.amp_l = t.amp_b = 10;
  t.pow_l = t.pow_b = 5;
  t.out_factor = 32000;
  t.out_limit1 = 4096;
  t.out_limit2 = 16384;
  return c;
}

// Both band limits are inclusive, so the two bands join without overlap and cover 97 + 156 = 253
// bins.
mmb_cfg_t Floor(int16_t mics, int16_t shift) {
  mmb_cfg_t c;
  std::memset(&c, 0, sizeof(c));
  c.mics = mics;
  c.mode = 0;
  c.check = 32;
  c.tail.floor.count = 2;
  c.tail.floor.shift = shift;
  c.tail.floor.bands[0][0] = 4;
  c.tail.floor.bands[0][1] = 100;
  c.tail.floor.bands[1][0] = 101;
  c.tail.floor.bands[1][1] = 256;
  return c;
}

// st points into mem, so a copy of this object would still work on the original's memory. The
// checks are EXPECT because ASSERT cannot be used in a constructor.
struct Calibrator {
  explicit Calibrator(const mmb_cfg_t& c) : cfg(c) {
    mmb_mem_size_t size;
    EXPECT_EQ(mmb_get_mem_size(&cfg, &size), 0);
    // 64-bit words give the block 8-byte alignment; the extra word covers a size that is not a
    // multiple of 8.
    mem.assign(size.size / 8 + 1, 0);
    EXPECT_EQ(mmb_init(&st, &cfg, mem.data(), size.size), 0);
  }
  // The cast is unchecked: use w1 only with mode 1 and w0 only with mode 0.
  mmb_work1_t* w1() { return static_cast<mmb_work1_t*>(st->work); }
  mmb_work0_t* w0() { return static_cast<mmb_work0_t*>(st->work); }
  // Histogram mode over whole signals, 160 samples a call.
  void RunHist(const std::vector<std::vector<int16_t>>& mics, int32_t hold = 0) {
    const int16_t count = 160;
    // The first signal sets the length, so the others must be at least as long; a partial last
    // frame is not sent.
    for (size_t at = 0; at + 160 <= mics[0].size(); at += 160) {
      const void* sig[MMB_MAX_MICS];
      for (size_t m = 0; m < mics.size(); ++m) sig[m] = mics[m].data() + at;
      // A failed ASSERT leaves only this helper; the calling test goes on.
      ASSERT_EQ(mmb_process(st, sig, &count, hold), 0);
    }
  }
  // k is the microphone number, from 1: entry 0 of the answer is the microphone count. Pair arrays
  // such as gout are one lower, so gout[0] belongs to microphone 1.
  int16_t Gain(int k) {
    int16_t out[MMB_MAX_MICS];
    int32_t len = 0;
    EXPECT_EQ(mmb_get_info(st, 1, out, (int32_t)sizeof(out), &len), 0);
    return out[k];
  }
  mmb_cfg_t cfg;
  std::vector<uint64_t> mem;
  mmb_state_t* st = nullptr;
};

std::vector<int16_t> Scaled(const std::vector<int16_t>& x, double g) {
  std::vector<int16_t> y(x.size());
  for (size_t i = 0; i < x.size(); ++i) y[i] = kit::Clip(x[i] * g);
  return y;
}

TEST(CalibProcess, ChecksAndHold) {
  Calibrator h(Hist(2));
  std::vector<int16_t> x(160, 100);
  const void* sig[2] = {x.data(), x.data()};
  // 159 is one short of a frame. 200 is accepted although the buffers hold 160 samples, so the
  // call may read no more than one frame.
  int16_t short_count = 159, count = 200;
  EXPECT_EQ(mmb_process(h.st, sig, &short_count, 0), 2);
  EXPECT_EQ(mmb_process(h.st, sig, nullptr, 0), 2);
  EXPECT_EQ(mmb_process(nullptr, sig, &count, 0), 2);
  EXPECT_EQ(mmb_process(h.st, nullptr, &count, 0), 2);
  const void* missing[2] = {x.data(), nullptr};
  EXPECT_EQ(mmb_process(h.st, missing, &count, 0), 2);
  // Still 0: the refused calls returned before any frame was counted.
  EXPECT_EQ(h.w1()->gate_count[0], 0);
  // Hold flag with the hold option 0: processed (the first call fills the windows).
  EXPECT_EQ(mmb_process(h.st, sig, &count, 1), 0);
  EXPECT_EQ(h.w1()->gate_count[0], 1);
  EXPECT_EQ(h.w1()->ref_window.count, 1);
  // With the option 1: nothing changes.
  mmb_cfg_t held = Hist(2);
  held.hold = 1;
  Calibrator k(held);
  // The whole memory is compared, so a held call may not touch even a counter.
  const std::vector<uint64_t> before = k.mem;
  EXPECT_EQ(mmb_process(k.st, sig, &count, 1), 0);
  EXPECT_EQ(k.mem, before);
  // Mode 0 checks.
  Calibrator z(Floor(2, 3));
  std::vector<int32_t> pw(257, 1000);
  const void* bands[2] = {pw.data(), nullptr};
  const int16_t exps[2] = {0, 0};
  EXPECT_EQ(mmb_process(z.st, bands, exps, 0), 2);
  // Changed after mmb_init and still noticed, so the process call reads this cfg object; it has to
  // live as long as the state. A bad configuration gives 1, bad arguments give 2.
  z.cfg.tail.floor.count = 0;
  bands[1] = pw.data();
  EXPECT_EQ(mmb_process(z.st, bands, exps, 0), 1);
}

TEST(CalibProcess, SilentMicrophonesKeepUnity) {
  Calibrator h(Hist(2));
  const std::vector<int16_t> silent(160 * 300, 0);
  h.RunHist({silent, silent});
  EXPECT_EQ(h.w1()->gout[0], 8192);
  EXPECT_EQ(h.w1()->thr[0], 100);  // at its maximum
  EXPECT_EQ(h.w1()->pk31[0], MMB_NO_PEAK);
  EXPECT_EQ(h.Gain(1), 8192);
}

TEST(CalibProcess, HistogramModeFindsTheGain) {
  const std::vector<int16_t> noise = kit::WhiteNoise16(16000 * 6, 3000, 11);
  {
    // Equal microphones put the peak in the middle bin, 15 of 0 to 30, which stands for a gain of
    // 1.0.
    Calibrator h(Hist(2));
    h.RunHist({noise, noise});
    EXPECT_EQ(h.w1()->pk31[0], 15);
    EXPECT_EQ(h.w1()->gout[0], 8192);
  }
  {
    Calibrator h(Hist(3));
    h.RunHist({noise, Scaled(noise, 0.5), noise});
    EXPECT_EQ(h.w1()->pk31[0], 30);  // gain 1022
    // In the histogram's gain scale 512 is 1.0, so bin 30 gives 1022 * 8192 / 512 = 16352,
    // slightly under an exact 2.0 (16384).
    EXPECT_NEAR(h.w1()->gout[0], 16352, 16352 * 0.02);
    EXPECT_EQ(h.w1()->pk31[1], 15);
    EXPECT_EQ(h.w1()->gout[1], 8192);
    EXPECT_LT(h.w1()->thr[0], 100);  // loud floors lower the peak threshold
    int32_t wide = 0;
    for (int i = 0; i < 61; ++i) wide += h.w1()->wide[i];
    EXPECT_LE(wide, 1000);  // the last 1000 estimates
  }
}

TEST(CalibProcess, NarrowHistogramHalvesAtItsLimit) {
  const std::vector<int16_t> noise = kit::WhiteNoise16(16000 * 3, 3000, 12);
  Calibrator h(Hist(3));
  h.RunHist({noise, noise, noise});
  ASSERT_EQ(h.w1()->pk31[0], 15);
  // Each pair owns 31 consecutive bins, so this is bin 15 of the second pair.
  const int32_t other = h.w1()->narrow[31 + 15];
  // Bin 15 starts just below the halving limit, so the next estimates push it over. The 6 in the
  // other bins shows whether the whole histogram is halved, and how often: one halving leaves 3.
  for (int i = 0; i < 31; ++i) h.w1()->narrow[i] = i == 15 ? 0x3FFFFFFE : 6;
  h.w1()->valid_count[0] = 0;
  h.RunHist({std::vector<int16_t>(noise.begin(), noise.begin() + 1600),
             std::vector<int16_t>(noise.begin(), noise.begin() + 1600),
             std::vector<int16_t>(noise.begin(), noise.begin() + 1600)});
  EXPECT_LT(h.w1()->narrow[15], 0x20000000 + 100);
  EXPECT_EQ(h.w1()->narrow[0], 3);
  EXPECT_GE(h.w1()->narrow[31 + 15], other);  // the other pair is not halved
}

// Counts loaded from a calibration block are outside input: a bin at or past
// the halving limit (up to 0x7FFFFFFF) halves on the next estimate instead of
// overflowing, and negative counts halve to 0.
TEST(CalibProcess, LoadedCountsPastTheLimitHalve) {
  const std::vector<int16_t> noise = kit::WhiteNoise16(16000 * 3, 3000, 12);
  Calibrator h(Hist(2));
  h.RunHist({noise, noise});
  ASSERT_EQ(h.w1()->pk31[0], 15);
  std::vector<uint8_t> block(128);
  ASSERT_EQ(mmb_get_calibration(h.st, block.data(), 128), 128);
  // In a two-microphone block the counts follow two bytes of mode and two of gain, each as four
  // bytes with the lowest first.
  const auto put = [&](int bin, uint32_t v) {
    for (int i = 0; i < 4; ++i) block[4 + 4 * bin + i] = (uint8_t)(v >> (8 * i));
  };
  put(15, 0x7FFFFFFF);
  put(0, (uint32_t)-7);
  ASSERT_EQ(mmb_set_calibration(block.data(), h.st, 128), 0);
  // Loading keeps the count as it is; it is brought down only when new estimates arrive.
  EXPECT_EQ(h.w1()->narrow[15], 0x7FFFFFFF);
  const std::vector<int16_t> more(noise.begin(), noise.begin() + 3200);
  h.RunHist({more, more});
  EXPECT_GT(h.w1()->narrow[15], 0);
  // One halving of 0x7FFFFFFF gives exactly 0x3FFFFFFF, so the strict bound needs at least a
  // second one.
  EXPECT_LT(h.w1()->narrow[15], 0x3FFFFFFF);
  EXPECT_EQ(h.w1()->narrow[0], 0);
  EXPECT_EQ(h.w1()->pk31[0], 15);
  EXPECT_EQ(h.w1()->gout[0], 8192);
}

// Noise-floor mode: band powers of one noise frame per call.
void RunFloor(Calibrator& h, const std::vector<double>& gains, int32_t calls, uint32_t seed) {
  const int32_t n = (int32_t)gains.size();
  std::vector<std::vector<int32_t>> pw(n, std::vector<int32_t>(257));
  std::vector<int16_t> exps(n, 0);
  for (int32_t c = 0; c < calls; ++c) {
    // A new seed for each call, but one noise frame for all microphones, so their powers differ
    // only by the factor in gains and by rounding.
    const std::vector<int16_t> x = kit::WhiteNoise16(257, 3000, seed + c);
    const void* sig[MMB_MAX_MICS];
    for (int32_t m = 0; m < n; ++m) {
      // A squared 16-bit sample is at most 2^30, so the power fits an int32_t for factors up to 1.
      for (int i = 0; i < 257; ++i) pw[m][i] = (int32_t)std::lround(x[i] * (double)x[i] * gains[m]);
      sig[m] = pw[m].data();
    }
    ASSERT_EQ(mmb_process(h.st, sig, exps.data(), 0), 0);
  }
}

TEST(CalibProcess, NoiseFloorModeFindsTheGain) {
  {
    Calibrator h(Floor(2, 3));
    RunFloor(h, {1.0, 1.0}, 2000, 1);
    EXPECT_NEAR(h.w0()->ratio[1], 1 << 27, 2);
    EXPECT_EQ(h.Gain(1), 8192);
  }
  {
    Calibrator h(Floor(3, 5));
    // The first block lasts 50 calls, so 49 calls must leave the gain at its start value.
    RunFloor(h, {1.0, 0.25, 1.0 / 16}, 49, 1);
    EXPECT_EQ(h.w0()->gain[1], 8192);  // no block has ended
    // Seed 50 continues the seeds 1 to 49 used above, so no noise frame repeats.
    RunFloor(h, {1.0, 0.25, 1.0 / 16}, 3000, 50);
    // The factors apply to power: 0.25 is half the amplitude and needs a gain of 2.0. One
    // sixteenth would need 4.0 and stops at the limit of 2.0.
    EXPECT_NEAR(h.Gain(1), 16384, 16384 * 0.01);
    EXPECT_EQ(h.Gain(2), 16384);  // clamped
    EXPECT_EQ(h.w0()->block_len[1], 200);
    EXPECT_EQ(h.w0()->ratio_factor[1], 22938);
  }
  {
    mmb_cfg_t c = Floor(2, 3);
    c.trim = 4096;
    Calibrator h(c);
    RunFloor(h, {1.0, 0.25}, 3000, 1);
    EXPECT_NEAR(h.Gain(1), 8192, 8192 * 0.01);  // halved after the clamp
  }
  {
    // A trim of 8192 (1.0) leaves every gain as the untrimmed run gives it.
    mmb_cfg_t c = Floor(2, 3);
    c.trim = 8192;
    Calibrator h(c), plain(Floor(2, 3));
    RunFloor(h, {1.0, 0.25}, 600, 1);
    RunFloor(plain, {1.0, 0.25}, 600, 1);
    EXPECT_EQ(h.Gain(1), plain.Gain(1));
    // Makes sure the gain has moved; otherwise two untouched start values would pass as equal.
    EXPECT_GT(h.Gain(1), 8192);
  }
  {
    // The same level difference is followed with a shift of 5 above. Here the countdown and the
    // block minimum keep their start values through all 300 calls.
    Calibrator h(Floor(2, 2));  // levels a factor 16 apart: frozen
    RunFloor(h, {1.0, 1.0 / 16}, 300, 1);
    EXPECT_EQ(h.w0()->countdown[1], 50);
    EXPECT_EQ(h.w0()->block_min[1], 0x7FFFFFFF);
    EXPECT_EQ(h.w0()->ratio[1], 1 << 27);
    EXPECT_EQ(h.Gain(1), 8192);
  }
}

TEST(CalibProcess, NoiseFloorBandsOutsideTheSpectrumAddNothing) {
  mmb_cfg_t c = Floor(2, 3);
  c.tail.floor.count = 4;
  c.tail.floor.bands[0][0] = 20;
  c.tail.floor.bands[0][1] = 10;  // first above last
  c.tail.floor.bands[1][0] = -1;
  c.tail.floor.bands[1][1] = 5;  // negative first
  c.tail.floor.bands[2][0] = 200;
  c.tail.floor.bands[2][1] = 257;  // past bin 256
  c.tail.floor.bands[3][0] = 0;
  c.tail.floor.bands[3][1] = 0;
  Calibrator h(c);
  // Three of the four bands are left out and the last holds a single bin, so the mean divides by
  // 1.
  EXPECT_EQ(h.w0()->inv_bins, vx_div_q32(1, 1, 0));
  // Only bin 0 is read; the buffers end at bin 256.
  std::vector<int32_t> a(257, 0x7FFFFFFF), b(257, 0x7FFFFFFF);
  a[0] = 1 << 20;
  b[0] = 1 << 20;
  const void* sig[2] = {a.data(), b.data()};
  const int16_t exps[2] = {0, 0};
  ASSERT_EQ(mmb_process(h.st, sig, exps, 0), 0);
  // The first call moves the smoothed power halfway from 0 to the input: 2^20 / 2 = 2^19.
  EXPECT_NEAR(h.w0()->smoothed[0], 1 << 19, 2);
}

}  // namespace
