// Biquad bank and allpass QMF split / merge.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "voice/vx_signal_kit.h"
#include "vpb_blocks.h"

namespace {

namespace vpb_test = vx::kit;

using vpb_test::ToneDb;

// Checks the biquad bank (coefficient interpolation, filtering, block handling) and then the QMF
// split and merge, mostly by comparing tone levels or whole buffers. Frame wraps a caller's
// samples as one channel without copying them, so the buffer must outlive the descriptor, and a
// run writes straight into it. Filter states start zeroed and carry history from frame to frame,
// so each signal needs its own state and its frames in order.
ef_frame_desc_t Frame(int16_t* samples, int32_t blocks, int32_t len) {
  ef_frame_desc_t f{};
  f.channel_count = 1;
  f.block_count = (int16_t)blocks;
  f.block_len = (int16_t)len;
  f.ch[0] = samples;
  return f;
}

// Table rows lie 128 Hz apart from 50 Hz: 114 is halfway between rows 0 and 1, 1074 = 50 + 8 * 128
// hits row 8, and 2098 = 50 + 16 * 128 hits the last row. 5000 is past the table and must give
// that last row too.
TEST(VpbBiquadBank, CoefficientInterpolation) {
  // Expands the four stored values to five coefficients; the first serves twice because the
  // numerator is symmetric. Multiplying instead of shifting keeps negative entries well defined.
  auto row = [](int i) {
    const int16_t* r = vpb_biquad_hp_table[i];
    return std::vector<int32_t>{r[0] * 65536, r[1] * 65536, r[0] * 65536, r[2] * 65536,
                                r[3] * 65536};
  };
  std::vector<int32_t> mid(5);
  for (int c = 0; c < 5; ++c) mid[c] = (row(0)[c] + row(1)[c]) / 2;
  // Written out as numbers, so a changed last table row shows up here.
  const std::vector<int32_t> last = {2218 * 65536, -4435 * 65536, 2218 * 65536, 739 * 65536,
                                     1417 * 65536};
  struct Case {
    int32_t f;
    std::vector<int32_t> want;
  } const cases[] = {{50, row(0)}, {114, mid}, {2098, last}, {5000, last}, {1074, row(8)}};
  for (const Case& c : cases) {
    std::vector<int32_t> got(5);
    EXPECT_EQ(vpb_biquad_coef_interp(c.f, got.data()), c.want[3]) << c.f;
    EXPECT_EQ(got, c.want) << c.f;
  }
}

TEST(VpbBiquadBank, HighPassSectionFromTheTable) {
  int32_t coefs[5];
  vpb_biquad_coef_interp(562, coefs);
  vpb_biquad_bank_t bank;
  vpb_biquad_bank_init(&bank, coefs);
  EXPECT_EQ(bank.count, 1);
  EXPECT_EQ(bank.first[0], 2);
  EXPECT_EQ(bank.second[0], 2);
  EXPECT_EQ(sizeof(vpb_biquad_bank_t), 100u);
  // At 16 kHz it removes 50 Hz and passes 3 kHz.
  for (const auto& t : {std::pair<double, double>{50, -20}, {3000, 1}}) {
    std::vector<int16_t> x = vpb_test::Tone(3200, t.first, 16000, 8000), y(3200);
    ef_frame_desc_t in = Frame(x.data(), 1, 3200), out = Frame(y.data(), 1, 3200);
    // A new state for each tone, so the first tone's tail cannot leak into the second measurement.
    int32_t st[3] = {};
    vpb_biquad_bank_run(&bank, &in, &out, st, 0, 0, 1, 0);
    // Only the second half of the signal is measured, after the filter has settled; at 50 Hz those
    // 1600 samples are five whole periods.
    const double gain =
        ToneDb(y, t.first, 16000, 1600, 3200) - ToneDb(x, t.first, 16000, 1600, 3200);
    // A negative limit is an upper bound on the gain in dB, a positive one the allowed distance
    // from 0 dB.
    if (t.second < 0) {
      EXPECT_LT(gain, t.second) << t.first;
    } else {
      EXPECT_NEAR(gain, 0, t.second) << t.first;
    }
  }
}

TEST(VpbBiquadBank, BlocksAreFilteredAsOneSignal) {
  const std::vector<int16_t> x = vpb_test::Speech(320 * 4, 32000, 3);
  std::vector<int16_t> blocks(320), whole(320);
  // Both states live across all four frames; a difference in the carried history would show from
  // the second frame on.
  std::vector<int32_t> s4(12, 0), s1(12, 0);
  for (int frame = 0; frame < 4; ++frame) {
    std::vector<int16_t> in(x.begin() + 320 * frame, x.begin() + 320 * (frame + 1));
    ef_frame_desc_t fi = Frame(in.data(), 4, 80), fo = Frame(blocks.data(), 4, 80);
    vpb_biquad_bank_run4(&fi, &fo, s4.data(), 0, 0);
    ef_frame_desc_t wi = Frame(in.data(), 1, 320), wo = Frame(whole.data(), 1, 320);
    vpb_biquad_bank_run(&vpb_biquad_bank_fixed, &wi, &wo, s1.data(), 0, 0, 1, 0);
    ASSERT_EQ(blocks, whole) << frame;
  }
  // A count of 0 leaves the output alone.
  vpb_biquad_bank_t none{};
  // Input 5 and output 9 differ, so copying the input through would be noticed as well as clearing
  // the output.
  std::vector<int16_t> in(160, 5), out(160, 9);
  ef_frame_desc_t fi = Frame(in.data(), 2, 80), fo = Frame(out.data(), 2, 80);
  vpb_biquad_bank_run(&none, &fi, &fo, s1.data(), 0, 0, 2, 0);
  EXPECT_EQ(out, std::vector<int16_t>(160, 9));
}

// Two-band split of a 16 kHz signal, frame by frame.
void Split2(vpb_qmf_state_t* st, const std::vector<int16_t>& x, int32_t n,
            std::vector<int16_t>* low, std::vector<int16_t>* high) {
  std::vector<int16_t> frame(2 * n), work(2 * n);
  low->clear();
  high->clear();
  // Samples at the end that do not fill a whole frame of 2 * n are dropped.
  for (size_t at = 0; at + 2 * n <= x.size(); at += 2 * n) {
    std::copy(x.begin() + at, x.begin() + at + 2 * n, frame.begin());
    ef_frame_desc_t f = Frame(frame.data(), 2, n);
    vpb_qmf_split2(st, 0, &f, &f, work.data(), 0);  // in place
    low->insert(low->end(), frame.begin(), frame.begin() + n);
    high->insert(high->end(), frame.begin() + n, frame.end());
  }
}

TEST(VpbQmf, StateSizeAndZeroInput) {
  EXPECT_EQ(sizeof(vpb_qmf_state_t), 44u);
  vpb_qmf_state_t st{};
  std::vector<int16_t> low, high;
  Split2(&st, std::vector<int16_t>(640, 0), 160, &low, &high);
  for (int16_t v : low) ASSERT_EQ(v, 0);
  for (int16_t v : high) ASSERT_EQ(v, 0);
  // Zero input must leave the state all zero too, so rounding may not build up an offset in the
  // filter memory.
  vpb_qmf_state_t zero{};
  EXPECT_EQ(std::memcmp(&st, &zero, sizeof st), 0);
}

TEST(VpbQmf, TonesLandInTheirBand) {
  struct Case {
    double freq;
    bool low;
  } const cases[] = {{1000, true}, {6000, false}, {300, true}, {7000, false}};
  for (const Case& c : cases) {
    vpb_qmf_state_t st{};
    std::vector<int16_t> low, high;
    Split2(&st, vpb_test::Tone(16000, c.freq, 16000, 16000), 160, &low, &high);
    // A 6000 Hz tone therefore appears at 2000 Hz in the high band, whose rate is 8 kHz. Both
    // bands are measured at that same frequency, so the wrong band shows only leakage.
    const double f8 = c.low ? c.freq : 8000 - c.freq;  // the high band is mirrored
    const double lo = ToneDb(low, f8, 8000, 2000, 8000), hi = ToneDb(high, f8, 8000, 2000, 8000);
    EXPECT_GE(c.low ? lo - hi : hi - lo, 40.0) << c.freq;
  }
}

TEST(VpbQmf, SplitThenMergeKeepsEveryToneLevel) {
  // The steps include 4000 Hz, the edge between the bands, where both carry the tone and the merge
  // has to add them up correctly.
  for (double freq = 100; freq <= 7900; freq += 300) {
    // Split and merge each keep their own filter history; sharing one state would mix the two.
    vpb_qmf_state_t split{}, merge{};
    const std::vector<int16_t> x = vpb_test::Tone(8000, freq, 16000, 10000);
    std::vector<int16_t> y;
    std::vector<int16_t> frame(320), work(320);
    for (size_t at = 0; at + 320 <= x.size(); at += 320) {
      std::copy(x.begin() + at, x.begin() + at + 320, frame.begin());
      ef_frame_desc_t f = Frame(frame.data(), 2, 160);
      vpb_qmf_split2(&split, 0, &f, &f, work.data(), 0);
      vpb_qmf_merge2(&merge, 0, &f, &f, work.data(), 0);
      y.insert(y.end(), frame.begin(), frame.end());
    }
    EXPECT_NEAR(ToneDb(y, freq, 16000, 3200, 8000), ToneDb(x, freq, 16000, 3200, 8000), 0.5)
        << freq;
  }
}

// With e = 0 the carried odd sample is halved with the same rounding as the
// others (one unit); for other exponents it rounds by one unit, not 2^e.
TEST(VpbQmf, OneCallOrTwoGiveTheSameBands) {
  const int32_t m = 64;
  const std::vector<int16_t> x = vpb_test::Noise(4 * m, 12000, 5);
  vpb_qmf_state_t a{}, b{};
  std::vector<int16_t> la(2 * m), ha(2 * m), lb(2 * m), hb(2 * m), work(4 * m);
  vpb_qmf_split(&a, x.data(), la.data(), ha.data(), work.data(), 2 * m, 0);
  vpb_qmf_split(&b, x.data(), lb.data(), hb.data(), work.data(), m, 0);
  vpb_qmf_split(&b, x.data() + 2 * m, lb.data() + m, hb.data() + m, work.data(), m, 0);
  EXPECT_EQ(la, lb);
  EXPECT_EQ(ha, hb);
  // Equal states mean that the next call would continue identically as well, not just that these
  // outputs agree.
  EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
}

TEST(VpbQmf, FourBandsAndTheUpperBandsOfOtherChannels) {
  const int32_t n = 80;
  const std::vector<int16_t> x = vpb_test::Tone(4 * n * 20, 13000, 32000, 12000);
  // One row per channel: the first-stage state, then one for each of the two second-stage splits.
  vpb_qmf_state_t s[2][3] = {};
  std::vector<int16_t> f0(4 * n), f1(4 * n), work(8 * n);
  double e2[2] = {0, 0}, e3[2] = {0, 0};
  for (int frame = 0; frame < 20; ++frame) {
    std::copy(x.begin() + 4 * n * frame, x.begin() + 4 * n * (frame + 1), f0.begin());
    // Copied before the in-place split overwrites f0, so channel 1 gets the same loud tone and its
    // zeros cannot come from silent input.
    f1 = f0;
    ef_frame_desc_t f{};
    f.block_len = (int16_t)n;
    f.ch[0] = f0.data();
    f.ch[1] = f1.data();
    vpb_qmf_split4(&s[0][0], &s[0][1], &s[0][2], 0, &f, &f, work.data(), 0);
    vpb_qmf_split4(&s[1][0], &s[1][1], &s[1][2], 1, &f, &f, work.data(), 0);
    // Channel 0 sums power; channel 1 sums magnitudes, which reach exactly 0 only if every sample
    // is 0.
    for (int32_t k = 2 * n; k < 3 * n; ++k) e2[0] += f0[k] * f0[k], e2[1] += std::abs(f1[k]);
    for (int32_t k = 3 * n; k < 4 * n; ++k) e3[0] += f0[k] * f0[k], e3[1] += std::abs(f1[k]);
  }
  EXPECT_EQ(e2[1] + e3[1], 0.0);  // channel 1: zeros
  // The high half comes out of the first stage mirrored (16 - f), so 13 kHz
  // is 3 kHz there and lands in block 2.
  EXPECT_GT(e2[0], 10000 * e3[0]);
}

}  // namespace
