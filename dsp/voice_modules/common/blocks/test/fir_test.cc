// FIR sub-band split and merge, and the designs they use.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <numeric>
#include <vector>

#include "voice/vx_signal_kit.h"
#include "vpb_blocks.h"

namespace {

namespace vpb_test = vx::kit;

using vpb_test::ToneDb;

// Pins the fixed filter tables by their sums, central taps and sign relations, then checks the
// sub-band split and merge built on them. The decimator is compared with a direct convolution, and
// the splits are checked for band separation and for zeroed upper blocks when an optional argument
// is null. Whole signals then go through split and merge in place, frame by frame, with the filter
// states living across frames, and are compared with the input at a fixed delay. This helper takes
// the table by reference, so its length comes from the type.
template <size_t N>
int32_t Sum(const int16_t (&h)[N]) {
  return std::accumulate(h, h + N, 0);
}

// The sums pin the gain at zero frequency. In Q15, 32768 is 1.0, so 32536 is about 0.993. L288 has
// exactly twice the sum of R288, 65424 against 32712.
TEST(VpbFirDesigns, LengthsSumsCentresAndRelations) {
  EXPECT_EQ(Sum(vpb_fir_D64L), 32536);
  EXPECT_EQ(Sum(vpb_fir_D128L), 32671);
  EXPECT_EQ(Sum(vpb_fir_D96L), 32620);
  EXPECT_EQ(Sum(vpb_fir_I32L0), 32937);
  EXPECT_EQ(Sum(vpb_fir_I32L1), 33043);
  EXPECT_EQ(Sum(vpb_fir_I48L0), 32890);
  EXPECT_EQ(Sum(vpb_fir_I48L1), 32980);
  EXPECT_EQ(Sum(vpb_fir_I64L0), 32875);
  EXPECT_EQ(Sum(vpb_fir_I64L1), 32952);
  EXPECT_EQ(Sum(vpb_fir_R288), 32712);
  EXPECT_EQ(Sum(vpb_fir_L288), 65424);
  // This table holds three sets of 96 taps one after another, and each set has to reach a gain
  // near 1.0 by itself.
  EXPECT_EQ(std::accumulate(vpb_fir_U288, vpb_fir_U288 + 96, 0), 32864);
  EXPECT_EQ(std::accumulate(vpb_fir_U288 + 96, vpb_fir_U288 + 192, 0), 32906);
  EXPECT_EQ(std::accumulate(vpb_fir_U288 + 192, vpb_fir_U288 + 288, 0), 32918);
  struct Taps {
    const int16_t* h;
    // Index of the first tap compared; the wanted values follow from there. For D64L, 29 puts the
    // largest tap, 16456, at index 32.
    int32_t first;
    std::vector<int16_t> want;
  } const taps[] = {
      {vpb_fir_D64L, 29, {-3477, -72, 10430, 16456, 10430, -72, -3473}},
      {vpb_fir_D128L, 61, {-3477, -36, 10430, 16420, 10430, -36, -3477}},
      {vpb_fir_D96L, 45, {-3477, -49, 10430, 16433, 10430, -49, -3477}},
      {vpb_fir_I32L0, 12, {741, -780, 822, 31903, 819, -777, 737}},
      {vpb_fir_I32L1, 13, {3971, -6809, 20791, 20795, -6809, 3971, -2736}},
      {vpb_fir_I48L0, 23, {32191}},
      {vpb_fir_I48L1, 22, {20827, 20827}},
      {vpb_fir_I64L0, 31, {32335}},
      {vpb_fir_I64L1, 30, {20840, 20840}},
      {vpb_fir_R288, 140, {-26, 4502, 9044, 10948, 9047, 4502, -26}},
      {vpb_fir_L288, 140, {-52, 9004, 18088, 21896, 18094, 9004, -52}},
      {vpb_fir_U288 + 96, 46, {-6599, 26932, 13694}},
      {vpb_fir_U288 + 192, 47, {13694, 26932, -6599}},
  };
  for (const Taps& t : taps) {
    for (size_t k = 0; k < t.want.size(); ++k) EXPECT_EQ(t.h[t.first + k], t.want[k]) << t.first;
  }
  EXPECT_EQ(vpb_fir_U288[47], 32447);
  // High-band filters from the low ones by alternating signs, exactly.
  for (int i = 0; i < 64; ++i) EXPECT_EQ(vpb_fir_D64H[i], (i % 2 ? 1 : -1) * vpb_fir_D64L[i]);
  // Alternating signs move a low-pass response up by half the sampling rate, which makes the
  // high-pass partner. Even taps are negated and odd ones kept, so the centre tap 16420 at index
  // 64 becomes -16420.
  for (int i = 0; i < 128; ++i) EXPECT_EQ(vpb_fir_D128H[i], (i % 2 ? 1 : -1) * vpb_fir_D128L[i]);
  for (int i = 0; i < 96; ++i) EXPECT_EQ(vpb_fir_D96H[i], (i % 2 ? 1 : -1) * vpb_fir_D96L[i]);
  // The interpolator's taps are stored as two phases, so the alternating sign turns into one
  // negated phase and one unchanged phase.
  for (int i = 0; i < 32; ++i) {
    EXPECT_EQ(vpb_fir_I32H0[i], -vpb_fir_I32L0[i]);
    EXPECT_EQ(vpb_fir_I32H1[i], vpb_fir_I32L1[i]);
  }
}

TEST(VpbFir, DecimatorJoinsCallsAndMatchesItsFormula) {
  const std::vector<int16_t> x = vpb_test::Noise(160, 20000, 4);
  // The history holds one sample less than the 64 taps, and the work area has room for the history
  // plus the 160 new samples.
  std::vector<int16_t> h1(63, 0), h2(63, 0), y1(80), y2(80), work(63 + 160);
  vpb_fir_decim2(vpb_fir_D64L, h1.data(), x.data(), y1.data(), 64, 80, work.data());
  vpb_fir_decim2(vpb_fir_D64L, h2.data(), x.data(), y2.data(), 64, 38, work.data());
  // The first call made 38 outputs from 76 inputs, so this one starts at sample 76 and makes the
  // other 42 from the remaining 84. The result equals the single call only if h2 carries the last
  // 63 samples across.
  vpb_fir_decim2(vpb_fir_D64L, h2.data(), x.data() + 76, y2.data() + 38, 64, 42, work.data());
  EXPECT_EQ(y1, y2);
  for (int32_t j = 0; j < 80; ++j) {
    // Direct convolution: output j has x[2j] as its newest sample, and samples before the start
    // count as zero, like the cleared history. Output 0 therefore depends on x[0] alone.
    int64_t acc = 0;
    for (int32_t k = 0; k < 64; ++k)
      acc += 2 * j - k >= 0 ? (int64_t)vpb_fir_D64L[k] * x[2 * j - k] : 0;
    // The sum is doubled to Q31 and limited once at the end, then rounded to 16 bits with a second
    // limit. A constant input of 1000 gives 2 x 32536000 = 65072000, and after adding 32768 and
    // shifting by 16 the result is 993.
    const int32_t v = (int32_t)std::min<int64_t>(std::max<int64_t>(2 * acc, INT32_MIN), INT32_MAX);
    ASSERT_EQ(y1[j], (int16_t)(std::min<int64_t>((int64_t)v + 0x8000, INT32_MAX) >> 16)) << j;
  }
}

// Sets only the block length and the first channel's pointer; the other fields stay zero. The
// descriptor does not own the samples, so the buffer must outlive it.
ef_frame_desc_t Frame(int16_t* s, int32_t len) {
  ef_frame_desc_t f{};
  f.block_len = (int16_t)len;
  f.ch[0] = s;
  return f;
}

TEST(VpbFir, SixteenKiloHertzTonesLandInTheirBlock) {
  struct Case {
    double freq;
    int32_t block;
  } const cases[] = {{1000, 0}, {6000, 1}, {2500, 0}, {5500, 1}};
  for (const Case& c : cases) {
    // The state is new for each tone but kept over its frames, because the filters run on across
    // the frame borders.
    vpb_fir_split2_state_t st{};
    const int32_t n = 160;
    const std::vector<int16_t> x = vpb_test::Tone(16000, c.freq, 16000, 16000);
    std::vector<int16_t> frame(2 * n), work(VPB_FIR_SPLIT2_WORK(n)), b0, b1;
    for (int32_t at = 0; at + 2 * n <= 16000; at += 2 * n) {
      std::copy(x.begin() + at, x.begin() + at + 2 * n, frame.begin());
      ef_frame_desc_t f = Frame(frame.data(), n);
      vpb_fir_split2(&st, 0, &f, &f, work.data());
      // The split works in place: afterwards the first n samples are the lower band and the next n
      // the upper band, each at 8 kHz.
      b0.insert(b0.end(), frame.begin(), frame.begin() + n);
      b1.insert(b1.end(), frame.begin() + n, frame.end());
    }
    const double f8 = c.block == 0 ? c.freq : 8000 - c.freq;  // the upper band comes mirrored
    // A tone at 6000 Hz is looked for at 8000 - 6000 = 2000 Hz in both blocks. The first 1000
    // samples are skipped to leave out the filters' start.
    const double in0 = ToneDb(b0, f8, 8000, 1000, 8000), in1 = ToneDb(b1, f8, 8000, 1000, 8000);
    EXPECT_GE(c.block == 0 ? in0 - in1 : in1 - in0, 40.0) << c.freq;
    // The measuring range in the input is twice that in the block, 2000 to 16000 against 1000 to
    // 8000, so both cover the same time.
    EXPECT_NEAR(c.block == 0 ? in0 : in1, ToneDb(x, c.freq, 16000, 2000, 16000), 0.5) << c.freq;
  }
}

TEST(VpbFir, FortyEightKiloHertzWithoutResidualZeroesBlocksTwoToFive) {
  const int32_t n = 160;
  std::vector<int16_t> frame = vpb_test::Noise(6 * n, 9000, 7), work(VPB_FIR_SPLIT6_WORK(n));
  vpb_fir_split6_state_t st{};
  ef_frame_desc_t f = Frame(frame.data(), n);
  vpb_fir_split6(&st, 0, &f, &f, nullptr, work.data());
  for (int32_t k = 2 * n; k < 6 * n; ++k) ASSERT_EQ(frame[k], 0);
  // Without this check a split that cleared the whole frame would pass too.
  bool any = false;
  for (int32_t k = 0; k < 2 * n; ++k) any |= frame[k] != 0;
  EXPECT_TRUE(any);
}

// With a null second state the upper two of the four blocks must come out as zeros, although the
// noise input fills the whole band.
TEST(VpbFir, ThirtyTwoKiloHertzWithoutASecondStateZeroesTheUpperBlocks) {
  const int32_t n = 80;
  std::vector<int16_t> frame = vpb_test::Noise(4 * n, 9000, 6), work(VPB_FIR_SPLIT4_WORK(n));
  vpb_fir_split4_state_t st{};
  ef_frame_desc_t f = Frame(frame.data(), n);
  vpb_fir_split4(&st, nullptr, 0, &f, &f, work.data());
  for (int32_t k = 2 * n; k < 4 * n; ++k) ASSERT_EQ(frame[k], 0);
}

// Split then merge, frame by frame, in place.
std::vector<int16_t> SplitMerge(int32_t rate, const std::vector<int16_t>& x) {
  // A frame has 320, 640 or 960 samples at 16, 32 or 48 kHz, which is 2, 4 or 6 blocks of 160.
  const int32_t len = rate / 50;  // 20 ms: blocks of 160 samples
  const int32_t n = 160;
  std::vector<int16_t> frame(len), y;
  std::vector<int16_t> work(VPB_FIR_MERGE4_WORK(n) + VPB_FIR_SPLIT4_WORK(n));
  // All states are created once outside the loop; making them anew per frame would break the
  // signal at each frame border.
  vpb_fir_split2_state_t s2{};
  vpb_fir_merge2_state_t m2{};
  vpb_fir_split4_state_t s4[2] = {};
  vpb_fir_merge4_state_t m4[2] = {};
  vpb_fir_split6_state_t s6{};
  vpb_fir_merge6_state_t m6{};
  // At 48 kHz the split also writes a residual that the merge of the same frame reads, so the two
  // calls must stay paired and in this order.
  std::vector<int16_t> residual(6 * n), w6(VPB_FIR_SPLIT6_WORK(n) + VPB_FIR_MERGE6_WORK(n));
  // Only whole frames are processed, so the result can be shorter than the input by less than one
  // frame.
  for (size_t at = 0; at + len <= x.size(); at += len) {
    std::copy(x.begin() + at, x.begin() + at + len, frame.begin());
    ef_frame_desc_t f = Frame(frame.data(), n);
    if (rate == 16000) {
      vpb_fir_split2(&s2, 0, &f, &f, work.data());
      vpb_fir_merge2(&m2, 0, &f, &f, 0, 0, work.data());
    } else if (rate == 48000) {
      vpb_fir_split6(&s6, 0, &f, &f, residual.data(), w6.data());
      vpb_fir_merge6(&m6, 0, &f, &f, residual.data(), 0, 0, w6.data());
    } else {
      vpb_fir_split4(&s4[0], &s4[1], 0, &f, &f, work.data());
      vpb_fir_merge4(&m4[0], &m4[1], 0, &f, &f, 0, 0, work.data());
    }
    y.insert(y.end(), frame.begin(), frame.end());
  }
  return y;
}

TEST(VpbFir, SplitThenMergeReturnsTheSignalAfterTheFilterDelay) {
  struct Case {
    int32_t rate, delay;
    double voiced_db;
  } const cases[] = {{16000, 64, 35.0}, {32000, 323, 35.0}, {48000, 579, 35.0}};
  for (const Case& c : cases) {
    const std::vector<int16_t> x = vpb_test::Voiced(c.rate * 4, c.rate, 8);
    const std::vector<int16_t> y = SplitMerge(c.rate, x);
    // The search reaches 700 samples, beyond the longest expected delay of 579, and the first
    // tenth of a second is left out of the comparison.
    const auto best = vpb_test::BestDelay(x, y, 700, c.rate / 10, (int32_t)y.size());
    std::printf("FIR split + merge at %d Hz: %.1f dB on a voiced signal at delay %d\n", c.rate,
                best.second, best.first);
    EXPECT_EQ(best.first, c.delay) << c.rate;
    EXPECT_GE(best.second, c.voiced_db) << c.rate;
  }
}

}  // namespace

namespace {

// Read speech (both voices) through split and merge, at the filters' delay.
TEST(VpbFir, SplitThenMergeReturnsReadSpeechAfterTheFilterDelay) {
  // Floors below the 35 dB the voiced signal reaches: each two-band stage
  // returns the odd samples through its decimator's and interpolator's odd
  // phases, which both vanish at the crossover (their central taps are
  // symmetric), so a band of some 100 Hz around 4 kHz (and 8 kHz at 32 kHz)
  // comes back at half its power or less. Read speech carries more power
  // there than the voiced signal; even filters of these lengths fitted to
  // this speech alone, with odd phases that vanish at the crossover, would
  // stop near 33 dB (male voice) and 37 dB (female) at 16 kHz.
  struct Case {
    int32_t rate, delay;
    double floor_db;
  } const cases[] = {{16000, 64, 28.0}, {32000, 323, 29.0}, {48000, 579, 30.0}};
  for (const char* voice : {"male", "female"}) {
    for (const Case& c : cases) {
      // The helper can return an empty signal, so that is checked before the signal is used.
      const std::vector<int16_t> x = vpb_test::RenderedSpeech(voice, c.rate);
      ASSERT_FALSE(x.empty()) << voice << " " << c.rate;
      const std::vector<int16_t> y = SplitMerge(c.rate, x);
      // The delay is given and not searched for, so a shift in the filters' delay shows here as a
      // low ratio.
      const double snr = vpb_test::SnrDb(x, y, c.delay, c.rate / 10, (int32_t)y.size());
      std::printf("FIR split + merge at %d Hz: %.1f dB on %s speech\n", c.rate, snr, voice);
      EXPECT_GE(snr, c.floor_db) << voice << " " << c.rate;
    }
  }
}

}  // namespace
