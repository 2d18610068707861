// Spectral gain equaliser: set-up, relax and adapt by level, apply with cap.
#include "mm_eq.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

mm_eq_tuning_t Tuning() {
  mm_eq_tuning_t t{};
  t.threshold_3 = 1000;  // adapt while input 3 < 1000,
  t.threshold_1 = 50;    // input 1 < 50
  t.threshold_2 = 10;    // and input 2 > 10
  t.relax = 8192;
  t.adapt_1 = 16384;  // Q14 1.0: straight to the ratio
  t.adapt_2 = 8192;
  t.level_upper = 8;
  t.level_lower = 4;
  t.min_power = 0;
  t.ratio_lo = 256;
  t.ratio_hi = 4096;
  return t;
}

// Spectra of 514 bins with their exponents (value = m * 2^-e).
struct Spectra {
  std::vector<int16_t> a = std::vector<int16_t>(514, 1000);
  std::vector<int16_t> b = std::vector<int16_t>(514, 2000);
  int16_t exp_a = 10;
  int16_t exp_b = 10;
  double A(int k) const { return std::ldexp(a[k], -exp_a); }
};

TEST(Equaliser, SetUp) {
  mm_eq_tuning_t t = Tuning();
  static mm_eq_state_t st;
  EXPECT_EQ(-1, mm_eq_init(nullptr, &st));
  EXPECT_EQ(-1, mm_eq_init(nullptr, nullptr));
  EXPECT_EQ(568, mm_eq_init(&t, nullptr));
  std::memset(&st, 0x33, sizeof(st));
  EXPECT_EQ(0, mm_eq_init(&t, &st));
  EXPECT_EQ(0, st.mode);
  EXPECT_EQ(1, st.hold);
  for (int j = 0; j < 20; ++j) EXPECT_EQ(1024, st.band_gain[j]);
  for (int k = 0; k < 258; ++k) EXPECT_EQ(1024, st.bin_gain[k]);
  EXPECT_EQ(0, st.pad1[1]);
}

TEST(Equaliser, AdaptsTowardTheRatioWhereAllowed) {
  mm_eq_tuning_t t = Tuning();
  static mm_eq_state_t st;
  mm_eq_init(&t, &st);
  Spectra s;
  mm_eq_process(&t, &st, 5, s.b.data(), s.exp_b, s.a.data(), &s.exp_a, 0, 20, 0, 0);
  EXPECT_EQ(1, st.mode);
  EXPECT_EQ(0, st.hold);
  for (int j = 0; j < 16; ++j) EXPECT_NEAR(2048, st.band_gain[j], 2) << j;
  for (int j = 16; j < 19; ++j) EXPECT_EQ(1024, st.band_gain[j]) << j;  // empty bands
  // A doubled, then capped at B: every band bin equals B's value.
  for (int k = 1; k < 256; ++k) EXPECT_NEAR(2000 * std::ldexp(1.0, -10), s.A(k), 1e-3) << k;
  EXPECT_EQ(0, s.a[256]);     // in no band: its product is 0
  EXPECT_EQ(1000, s.a[257]);  // above 256: never changed
  EXPECT_EQ(1000, s.a[0]);

  // Mode 2 (level at or below the lower limit) adapts with its own weight.
  mm_eq_init(&t, &st);
  Spectra s2;
  mm_eq_process(&t, &st, 4, s2.b.data(), s2.exp_b, s2.a.data(), &s2.exp_a, 0, 20, 0, 0);
  EXPECT_EQ(2, st.mode);
  EXPECT_NEAR(1536, st.band_gain[3], 2);

  // Any input outside its threshold holds the gains.
  const int32_t blocked[][3] = {{50, 20, 0}, {0, 10, 0}, {0, 20, 1000}};
  for (const auto& in : blocked) {
    mm_eq_init(&t, &st);
    Spectra s3;
    mm_eq_process(&t, &st, 5, s3.b.data(), s3.exp_b, s3.a.data(), &s3.exp_a, in[0], in[1], in[2],
                  0);
    EXPECT_EQ(1, st.hold);
    EXPECT_EQ(1024, st.band_gain[2]);
  }
}

TEST(Equaliser, HighLevelOnlyRelaxes) {
  mm_eq_tuning_t t = Tuning();
  static mm_eq_state_t st;
  mm_eq_init(&t, &st);
  st.band_gain[0] = 2048;
  st.band_gain[1] = 512;
  Spectra s;
  mm_eq_process(&t, &st, 9, s.b.data(), s.exp_b, s.a.data(), &s.exp_a, 0, 20, 0, 0);
  EXPECT_EQ(0, st.mode);
  EXPECT_EQ(2048 - 512, st.band_gain[0]);  // halfway back to 1024
  EXPECT_EQ(512 + 256, st.band_gain[1]);
  EXPECT_EQ(1024, st.band_gain[2]);
}

TEST(Equaliser, BandsOutsideTheLimitsKeepTheirGain) {
  mm_eq_tuning_t t = Tuning();
  static mm_eq_state_t st;
  Spectra s;
  // Power below the minimum in band 0 (bins 1..13); ratio 8 above the
  // highest accepted in band 1 (bins 14..19); band 2 adapts.
  t.min_power = 20000;  // band sums at exponent 10
  for (int k = 1; k < 14; ++k) s.a[k] = s.b[k] = 1000;
  for (int k = 14; k < 20; ++k) {
    s.a[k] = 4000;
    s.b[k] = 32000;
  }
  for (int k = 20; k < 26; ++k) {
    s.a[k] = 4000;
    s.b[k] = 8000;
  }
  mm_eq_init(&t, &st);
  mm_eq_process(&t, &st, 5, s.b.data(), s.exp_b, s.a.data(), &s.exp_a, 0, 20, 0, 0);
  EXPECT_EQ(1024, st.band_gain[0]);
  EXPECT_EQ(1024, st.band_gain[1]);
  EXPECT_NEAR(2048, st.band_gain[2], 2);
}

TEST(Equaliser, UnityGainsRenormaliseAndCap) {
  mm_eq_tuning_t t = Tuning();
  static mm_eq_state_t st;
  mm_eq_init(&t, &st);
  Spectra s;
  for (int k = 0; k < 514; ++k) {
    s.a[k] = (int16_t)(100 + 7 * k);
    s.b[k] = (int16_t)(k % 3 == 0 ? 50 : 30000);
  }
  const Spectra in = s;
  mm_eq_process(&t, &st, 9, s.b.data(), s.exp_b, s.a.data(), &s.exp_a, 0, 0, 0, 0);
  for (int k = 1; k < 256; ++k) {
    const double want = std::min(in.A(k), std::ldexp(in.b[k], -in.exp_b));
    EXPECT_NEAR(want, s.A(k), want * 1e-3 + std::ldexp(1.0, -s.exp_a)) << k;
  }
  for (int k = 257; k < 514; ++k) ASSERT_EQ(in.a[k], s.a[k]) << k;
}

TEST(Equaliser, PerBinModeAndScale) {
  mm_eq_tuning_t t = Tuning();
  t.flags = 1;
  static mm_eq_state_t st;
  mm_eq_init(&t, &st);
  Spectra s;
  s.b[7] = 0;  // a zero bin never adapts
  mm_eq_process(&t, &st, 5, s.b.data(), s.exp_b, s.a.data(), &s.exp_a, 0, 20, 0, 0);
  EXPECT_NEAR(2048, st.bin_gain[1], 2);
  EXPECT_NEAR(2048, st.bin_gain[257], 2);
  EXPECT_EQ(1024, st.bin_gain[7]);
  EXPECT_EQ(1024, st.band_gain[3]);
  EXPECT_NEAR(2000 * std::ldexp(1.0, -10), s.A(256), 1e-3);  // per-bin mode covers bin 256
  // A non-zero scale (Q13 here: 8192 = 1.0) replaces the gains by gain * scale.
  mm_eq_init(&t, &st);
  Spectra s2;
  t.threshold_3 = 0;  // no adaptation
  mm_eq_process(&t, &st, 5, s2.b.data(), s2.exp_b, s2.a.data(), &s2.exp_a, 0, 20, 0, 4096);
  EXPECT_NEAR(500 * std::ldexp(1.0, -10), s2.A(30), 1e-3);
}

TEST(Equaliser, TuningSnapshotRoundTrip) {
  mm_eq_tuning_t t = Tuning();
  t.flags = 1;
  int16_t buffer[11] = {};
  int32_t record[3] = {};
  mm_eq_tuning_snapshot(&t, 0, 1, buffer, 11, record, 10);  // guarded: nothing copied
  EXPECT_EQ(0, buffer[0]);
  mm_eq_tuning_snapshot(&t, 0, 0, buffer, 10, record, 10);  // count too small
  EXPECT_EQ(0, buffer[0]);
  mm_eq_tuning_snapshot(&t, 0, 0, buffer, 11, record, 10);
  EXPECT_EQ(1, record[0]);
  EXPECT_EQ(1000, record[1]);
  EXPECT_EQ(50, buffer[0]);
  EXPECT_EQ(4, buffer[6]);
  EXPECT_EQ(4096, buffer[8]);
  const mm_eq_tuning_t kept = t;
  t = mm_eq_tuning_t{};
  mm_eq_tuning_snapshot(&t, 1, 0, buffer, 11, record, 10);
  EXPECT_EQ(0, std::memcmp(&kept, &t, sizeof(t)));
}

}  // namespace
