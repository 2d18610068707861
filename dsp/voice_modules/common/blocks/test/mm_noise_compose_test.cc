// Noise power composition: start, merges, ceiling, smoothing, floors and the
// test word.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "mm_spec.h"
#include "vpb_noise.h"

namespace {

struct Fixture {
  std::vector<uint64_t> mem;
  mm_spec_state_t* st;
  int16_t w[200] = {};
  uint8_t flags[2] = {0, 0};
  mm_spec_caller_t caller{};
  mm_noise_sources_t sources{};
  std::vector<int16_t> x = std::vector<int16_t>(513, 0);
  std::vector<int16_t> ceiling = std::vector<int16_t>(513, 32767);
  mm_spectrum_t input{nullptr, 10};
  Fixture() {
    mm_spec_tuning_t t{};
    t.tracker_cfg_a = vpb_minstat_defaults(0, 128);
    t.tracker_cfg_b = t.tracker_cfg_a;
    mem.assign((size_t)mm_spec_init(&t, nullptr, 0, 256) / 8 + 1, 0);
    st = reinterpret_cast<mm_spec_state_t*>(mem.data());
    mm_spec_init(&t, st, 0, 256);  // 129 bins
    input.mag = x.data();
    w[91] = 129;  // no ceiling
  }
  void Run(int32_t ceiling_exp = 0, bool absent = false) {
    mm_noise_compose(&sources, w, st, flags, &caller, absent ? nullptr : &input, ceiling.data(),
                     ceiling_exp, 0);
  }
  double P(int k) const { return std::ldexp(st->spec_p[k], -st->spec_p_exp); }
  double X(int k) const { return std::ldexp(x[k], -input.exp); }
};

TEST(NoiseCompose, FollowsTheInputWithSmoothingAndAFloorOfOne) {
  Fixture f;
  for (int k = 0; k < 129; ++k) f.x[k] = (int16_t)(100 * k);
  f.Run();  // coefficient 0: spec_p is the input
  for (int k = 1; k < 129; ++k) ASSERT_NEAR(f.X(k), f.P(k), f.X(k) * 1e-3 + 1e-4) << k;
  EXPECT_EQ(0, f.st->spec_p[0]);  // bin 0 untouched
  EXPECT_GE(f.st->spec_p[1], 1);
  // Coefficient 0.5 (Q15): halfway from the input toward the previous spec_p.
  const std::vector<double> before = [&] {
    std::vector<double> v;
    for (int k = 0; k < 129; ++k) v.push_back(f.P(k));
    return v;
  }();
  f.w[172] = 16384;
  for (int k = 0; k < 129; ++k) f.x[k] = 0;
  f.Run();
  EXPECT_NEAR(before[100] / 2, f.P(100), before[100] * 1e-3);
  // Zero input and long smoothing: never below one unit of the mantissa.
  for (int i = 0; i < 200; ++i) f.Run();
  for (int k = 1; k < 129; ++k) ASSERT_GE(f.st->spec_p[k], 1);
}

TEST(NoiseCompose, AbsentInputAndSingleBin) {
  Fixture f;
  f.w[4] = 1;  // test word bit 0: spec_p = the input
  f.Run(0, true);
  EXPECT_EQ(15, f.st->spec_p_exp);
  EXPECT_EQ(0, f.st->spec_p[5]);
  EXPECT_EQ(15, f.st->combined_exp);
  Fixture one;
  one.st->bins = 1;
  one.st->spec_p[0] = 77;
  for (int k = 0; k < 129; ++k) one.x[k] = 1000;
  one.Run();
  EXPECT_EQ(77, one.st->spec_p[0]);
  EXPECT_EQ(0, one.st->combined[1]);
}

TEST(NoiseCompose, RaisedToTheNoiseAndCappedByTheCeiling) {
  Fixture f;
  f.w[0] = 1 << 6;  // raise the start to noise_b
  f.st->noise_b_exp = 15;
  for (int k = 0; k < 129; ++k) {
    f.x[k] = 1000;                            // 1000 * 2^-10 = 0.9766
    f.st->noise_b[k] = k < 50 ? 30000 : 100;  // 0.916 and 0.003: below the input
  }
  f.st->noise_b[10] = 32500;  // 0.992: above it
  f.Run();
  EXPECT_NEAR(f.X(60), f.P(60), 1e-3);
  EXPECT_NEAR(f.X(20), f.P(20), 1e-3);
  EXPECT_NEAR(32500 * std::ldexp(1.0, -15), f.P(10), 1e-3);
  // The ceiling from bin 80 on (value 0.25).
  Fixture c;
  for (int k = 0; k < 129; ++k) c.x[k] = 1000;
  c.w[91] = 80;
  for (int k = 0; k < 129; ++k) c.ceiling[k] = 8192;
  c.Run(15);
  EXPECT_NEAR(c.X(79), c.P(79), 1e-3);
  EXPECT_NEAR(0.25, c.P(80), 1e-3);
  EXPECT_NEAR(0.25, c.P(128), 1e-3);
}

TEST(NoiseCompose, CallerSpectraAndTestWords) {
  Fixture f;
  std::vector<int16_t> wspec(513, 20000);
  f.sources.w = wspec.data();
  f.sources.w_exp = 12;  // about 4.9, above the input's 0.98
  for (int k = 0; k < 129; ++k) f.x[k] = 1000;
  f.Run();
  EXPECT_NEAR(f.X(5), f.P(5), 1e-3);  // W not enabled
  f.flags[0] = 0x20;
  f.caller.enable_w = 1;
  f.caller.mode = 1;
  f.caller.channel = 1;
  f.Run();
  EXPECT_NEAR(20000 * std::ldexp(1.0, -12), f.P(5), 1e-2);
  // Test words: first matching bit only.
  struct Case {
    int16_t word;
    double bin_5;
  } cases[] = {{0x8, 0.0}, {0x4 | 0x8, 0.0}, {0x1 | 0x8, 1000 * std::ldexp(1.0, -10)}};
  f.st->noise_b_exp = 15;
  for (int k = 0; k < 129; ++k) f.st->noise_b[k] = 0;
  for (const Case& c : cases) {
    f.w[4] = c.word;
    f.Run();
    EXPECT_NEAR(c.bin_5, f.P(5), 1e-3) << c.word;
  }
  f.w[4] = 0x8;
  f.Run();
  EXPECT_EQ(0, f.st->spec_p_exp);
}

}  // namespace
