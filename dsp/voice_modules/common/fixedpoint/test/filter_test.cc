// Filter kernels: biquad sections, FIR and polyphase kernels, the IIR
// resampling kernel.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "vx_filter.h"
#include "vx_fixed.h"
#include "vx_test_util.h"

namespace {

std::vector<int16_t> Noise(int32_t n, uint32_t seed) {
  vx_test::Lcg g{seed};
  std::vector<int16_t> v(n);
  for (auto& s : v) s = (int16_t)(g.Next() >> 16);
  return v;
}

TEST(VxBiquad, UnitSectionPassesTheSignalThrough) {
  const std::vector<int16_t> x = Noise(257, 3);
  std::vector<int16_t> y(x.size());
  const int32_t b[3] = {1 << 29, 0, 0}, a[2] = {0, 0};
  int32_t st[2] = {0, 0};
  vx_biquad16(x.data(), y.data(), (int32_t)x.size(), b, a, st, 3, 3);
  EXPECT_EQ(y, x);
  EXPECT_EQ(st[0], 0);
  EXPECT_EQ(st[1], 0);
}

TEST(VxBiquad, SplitBlocksGiveTheSameOutputAsOneBlock) {
  // A resonant low-pass in Q29; the state carries between calls.
  const int32_t b[3] = {0x10F7D449, 0x21719C0D, 0x10F7D449};
  const int32_t a[2] = {0x5C5AE9EE >> 1, 0x2A91D4BE >> 2};
  const std::vector<int16_t> x = Noise(320, 5);
  std::vector<int16_t> one(320), two(320);
  int32_t s1[2] = {0, 0}, s2[2] = {0, 0};
  vx_biquad16(x.data(), one.data(), 320, b, a, s1, 3, 3);
  vx_biquad16(x.data(), two.data(), 100, b, a, s2, 3, 3);
  vx_biquad16(x.data() + 100, two.data() + 100, 220, b, a, s2, 3, 3);
  EXPECT_EQ(one, two);
  EXPECT_EQ(s1[0], s2[0]);
  EXPECT_EQ(s1[1], s2[1]);
}

TEST(VxBiquad, BlockExponentRescalesTheStateBeforeFiltering) {
  const int32_t b[3] = {0, 0, 0}, a[2] = {0, 0};
  const int16_t zero[1] = {0};
  int16_t out[1];
  struct Case {
    int32_t e_before, e_now, s0, want_s1_after;  // s1 after one zero sample = 0, s0 = old s1
  };
  // With b = a = 0 one sample moves s1 into s0 and clears s1: s0 after = rescaled s1.
  const Case cases[] = {
      {4, 4, 1000, 1000},              // unchanged exponent: no scaling
      {4, 5, 1000, 2000},              // one larger: doubled
      {4, 3, 1001, 500},               // one smaller: halved, truncating
      {0, 1, 0x50000000, 0x7FFFFFFF},  // doubling saturates
  };
  for (const Case& c : cases) {
    int32_t st[2] = {7, c.s0};
    int16_t pe = (int16_t)c.e_before;
    vx_biquad16_bfp(zero, out, 1, b, a, st, 3, 3, c.e_now, &pe);
    EXPECT_EQ(pe, c.e_now);
    EXPECT_EQ(st[0], c.want_s1_after) << c.e_before << " -> " << c.e_now;
    EXPECT_EQ(st[1], 0);
  }
}

TEST(VxFir, CoreProductsAreNotDoubled) {
  const std::vector<int16_t> s = Noise(19, 7);
  const int16_t c[4] = {32767, 0, 0, 0};
  std::vector<int16_t> y(16);
  vx_fir16_core(c, s.data(), y.data(), 4, 16);
  for (int32_t i = 0; i < 16; ++i) {
    EXPECT_EQ(y[i], vxf_round16((int32_t)32767 * s[i])) << i;
    EXPECT_NEAR(y[i], s[i] / 2.0, 1.0) << i;
  }
}

TEST(VxFir, StatefulTailClearsTheLowestCoefficientBit) {
  // An odd coefficient and a constant input: the tail outputs differ.
  const int16_t c[4] = {0, 0, 0, 20001};
  const std::vector<int16_t> in(10, 30000);
  int16_t hist[3] = {30000, 30000, 30000};
  int16_t work[13];
  int16_t y[10];
  vx_fir16_stateful(c, hist, in.data(), y, 4, 10, work, sizeof hist, sizeof work);
  const int16_t head = vxf_round16((int32_t)20001 * 30000);
  const int16_t tail = vxf_round16(2 * (int32_t)10000 * 30000);
  ASSERT_NE(head, tail);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(y[i], head) << i;
  EXPECT_EQ(y[8], tail);
  EXPECT_EQ(y[9], tail);
}

TEST(VxFir, StatefulHistoryJoinsCalls) {
  // Even coefficients (the tail rule then changes nothing): two calls of 12
  // samples equal one call of 24.
  std::vector<int16_t> c(8);
  vx_test::Lcg g{11};
  for (auto& v : c) v = (int16_t)((g.Next() >> 18) & ~1);
  const std::vector<int16_t> x = Noise(24, 12);
  std::vector<int16_t> h1(7, 0), h2(7, 0), y1(24), y2(24), work(7 + 24);
  const int32_t hb = 14, wb = (int32_t)(work.size() * 2);
  vx_fir16_stateful(c.data(), h1.data(), x.data(), y1.data(), 8, 24, work.data(), hb, wb);
  vx_fir16_stateful(c.data(), h2.data(), x.data(), y2.data(), 8, 12, work.data(), hb, wb);
  vx_fir16_stateful(c.data(), h2.data(), x.data() + 12, y2.data() + 12, 8, 12, work.data(), hb, wb);
  EXPECT_EQ(y1, y2);
  EXPECT_EQ(h1, h2);
  // In terms of the input the coefficients are the impulse response reversed.
  for (int32_t n = 7; n < 24; ++n) {
    int64_t acc = 0;
    for (int32_t j = 0; j < 8; ++j) acc += (int32_t)c[7 - j] * x[n - j];
    EXPECT_EQ(y1[n], vxf_round16(vxf_sat32(acc))) << n;
  }
}

// Each polyphase kernel with a single non-zero tap picks one input sample.
TEST(VxFir, PolyphaseKernelsReadTheirInputsWhereStated) {
  const std::vector<int16_t> x = Noise(64, 13);
  auto half = [](int16_t v) { return vxf_round16(vxf_sat32(2 * (int64_t)16384 * v)); };
  std::vector<int16_t> c(12, 0), y(48);
  // Decimation by 2, coefficients read backward from the last: c[K-1-k] pairs with x[2m+k].
  c[3] = 0;
  c[1] = 16384;  // k = K - 1 - 1 = 2
  vx_fir_dec2_core(x.data(), c.data() + 3, 4, 8, y.data());
  for (int m = 0; m < 8; ++m) EXPECT_EQ(y[m], half(x[2 * m + 2])) << m;
  // Decimation by 3.
  std::fill(c.begin(), c.end(), 0);
  c[1] = 16384;
  vx_fir_dec3_core(x.data(), c.data(), 6, 4, y.data());
  for (int m = 0; m < 6; ++m) EXPECT_EQ(y[m], half(x[3 * m + 1])) << m;
  // Interpolation by 2: even outputs from ce, odd from co.
  int16_t ce[4] = {0, 0, 16384, 0}, co[4] = {16384, 0, 0, 0};
  vx_fir_int2_core(x.data(), y.data(), 4, 8, ce, co);
  for (int p = 0; p < 8; ++p) {
    EXPECT_EQ(y[2 * p], half(x[p + 2])) << p;
    EXPECT_EQ(y[2 * p + 1], half(x[p])) << p;
  }
  // Interpolation by 3: three consecutive coefficient sets; N/4 = 2 gives 24 outputs.
  std::fill(c.begin(), c.end(), 0);
  c[0] = 16384;      // set 0, tap 0
  c[4 + 1] = 16384;  // set 1, tap 1
  c[8 + 3] = 16384;  // set 2, tap 3
  std::fill(y.begin(), y.end(), 77);
  vx_fir_int3_core(x.data(), c.data(), 2, 4, y.data());
  for (int p = 0; p < 8; ++p) {
    EXPECT_EQ(y[3 * p], half(x[p])) << p;
    EXPECT_EQ(y[3 * p + 1], half(x[p + 1])) << p;
    EXPECT_EQ(y[3 * p + 2], half(x[p + 3])) << p;
  }
  EXPECT_EQ(y[24], 77);
}

TEST(VxFir, InterleaveOfOneWritesTwoValues) {
  const int16_t a[1] = {5}, b[1] = {-6};
  int16_t out[4] = {9, 9, 9, 9};
  vx_interleave16(a, b, 1, out);
  EXPECT_EQ(out[0], 5);
  EXPECT_EQ(out[1], -6);
  EXPECT_EQ(out[2], 9);
  EXPECT_EQ(out[3], 9);
}

// A one-section converter memory laid out by hand: up by 2, no down-sampling.
struct OneSection {
  vpb_resamp_state_t cfg{};
  alignas(8) uint8_t mem[256] = {};
  const int16_t num[3] = {16384, 16384, 0};
  const int16_t den[2] = {-9234, 0};
  OneSection() {
    cfg.l = 2;
    cfg.m = 1;
    cfg.gain = 1 << 28;
    cfg.n_sections = 1;
    cfg.num[0] = num;
    cfg.den[0] = den;
    auto* h = reinterpret_cast<vpb_resamp_mem_t*>(mem);
    h->sec_x[0] = reinterpret_cast<int32_t*>(mem + VPB_RESAMP_SECTIONS_AT);
    h->sec_y[0] = h->sec_x[0] + 4;
    h->work = h->sec_x[0] + 6;
  }
  const int32_t* state() const { return reinterpret_cast<const vpb_resamp_mem_t*>(mem)->sec_x[0]; }
};

TEST(VxResample, UpByTwoDoublesTheSamplesAndZeroStaysZero) {
  OneSection r;
  const int16_t zero[8] = {};
  int16_t out[16];
  std::fill(out, out + 16, 5);
  vx_iir_resample16(&r.cfg, zero, 8, out, 16, r.mem, 16);
  for (int16_t v : out) EXPECT_EQ(v, 0);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(r.state()[i], 0) << i;
  // A constant input comes out at twice the rate, settling to a constant.
  const std::vector<int16_t> ones(8, 1000);
  std::vector<int16_t> y(16);
  for (int frame = 0; frame < 20; ++frame)
    vx_iir_resample16(&r.cfg, ones.data(), 8, y.data(), 16, r.mem, 16);
  // Zero stuffing by g L / 2^16 (mean half of it), the section's DC gain
  // (b0 + b1) / (1 + a1), and the final division by 2^15. The section's zero
  // at the Nyquist frequency removes the stuffing ripple.
  const double dc = 1000.0 * ((1 << 28) * 2.0 / 65536) * 0.5 * (32768.0 / (16384 - 9234)) / 32768;
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(y[i], dc, 2.0) << i;
}

}  // namespace
