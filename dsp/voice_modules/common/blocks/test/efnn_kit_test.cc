// Numeric kit, vector operations and noise generator of the tonal stage.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "efnn_tonal.h"

namespace {

// Checks the fixed-point helpers against exact values, libm or a plain reference written in the
// test. It goes from scalar arithmetic through polar conversion and table lookup to vector
// operations, selection, noise and the Walsh-Hadamard transform. Random operands come from
// generators with fixed seeds, so a failure repeats. Edge inputs such as zero divisors, empty
// arrays, ties and null pointers have expected results of their own, which callers may depend on.
TEST(EfnnKit, ReciprocalsAndDivision) {
  struct Case {
    int32_t x, mantissa, exponent;
  };
  // The reciprocal is mantissa x 2^(exponent - 62): for 3, 1431655766 / 2^32 = 0.33333, and for
  // 2^30, 2^31 / 2^61 = 2^-30.
  for (const Case& c : {Case{3, 1431655766, 30}, Case{0x40000000, 0x7FFFFFFF, 1}}) {
    int16_t e = 0;
    EXPECT_EQ(efnn_recip_norm(c.x, &e), c.mantissa) << c.x;
    EXPECT_EQ(e, c.exponent) << c.x;
  }
  // With 14 the result is 65536 / x rounded: 65536 / 2458 = 26.7 gives 27, and 65536 / 532 = 123.2
  // gives 123.
  EXPECT_EQ(efnn_recip_q(2458, 14), 27);
  EXPECT_EQ(efnn_recip_q(532, 14), 123);
  EXPECT_EQ(efnn_div_q15(1, 2), 16384);
  // A zero divisor runs the same steps on a zero mantissa: finite, never
  // saturated, and 0 for small numerators.
  int16_t e0 = 0;
  efnn_recip_norm(0, &e0);
  EXPECT_EQ(e0, 1);
  for (int32_t a : {1, -1, 1000, -1000, 1 << 20, -(1 << 20)}) {
    const int32_t q = efnn_div_q15(a, 0);
    EXPECT_NE(q, INT32_MAX) << a;
    EXPECT_NE(q, INT32_MIN) << a;
  }
  EXPECT_EQ(efnn_div_q15(1, 0), 0);
  EXPECT_EQ(efnn_div_q15(-1, 0), 0);
  // Against the exact quotient over a spread of operands.
  std::mt19937 rng(7);
  for (int i = 0; i < 2000; ++i) {
    const int32_t b = (int32_t)(rng() % 2000001) - 1000000;
    const int32_t a = (int32_t)(rng() % 200001) - 100000;
    if (b == 0) continue;
    const double want = std::round((double)a * 32768.0 / b);
    // Quotients near or past the 32-bit limit are skipped: 100000 / 1 in Q15 would be about 3.3e9.
    if (std::fabs(want) > 2e9) continue;
    EXPECT_NEAR(efnn_div_q15(a, b), want, 1.0 + std::fabs(want) * 1e-8) << a << "/" << b;
    if (b > 0 && b < (1 << 20)) {
      EXPECT_NEAR(efnn_recip_q(b, 14), std::round(65536.0 / b), 1.0) << b;
    }
  }
}

TEST(EfnnKit, ParabolaVertex) {
  int16_t off = 99;
  EXPECT_EQ(efnn_parabola_q15(500, 900, 500, &off), 900);
  EXPECT_EQ(off, 0);
  // y = 1000 - 100 (x - 0.25)^2 through x = -1, 0, 1.
  const auto y = [](double x) { return 1000.0 - 100.0 * (x - 0.25) * (x - 0.25); };
  const int32_t v =
      efnn_parabola_q15((int32_t)std::lround(y(-1) * 64), (int32_t)std::lround(y(0) * 64),
                        (int32_t)std::lround(y(1) * 64), &off);
  // The offset is a Q15 fraction of a bin, so 0.25 is 8192; the value keeps the scale of its
  // inputs, here 64.
  EXPECT_NEAR(off, 0.25 * 32768, 2);
  EXPECT_NEAR(v, 1000 * 64, 2);
  // Three points on a line: the zero divisor gives a finite (zero) offset.
  EXPECT_EQ(efnn_parabola_q15(0, 100, 200, &off), 100);
  EXPECT_EQ(off, 0);
  // A flat-topped set clamps the offset to half a bin.
  efnn_parabola_q15(1000, 1000, 999, &off);
  // The vertex is (1000 - 999) / 2 / (1000 - 2000 + 999) = -0.5, which is -16384 in Q15.
  EXPECT_EQ(off, -16384);
}

TEST(EfnnKit, LogarithmAgainstLibm) {
  // Input and result are both Q15: 2^30 stands for 2^15, and its logarithm 15 is 15 x 32768 =
  // 491520.
  EXPECT_EQ(efnn_log2_q15(1 << 30), 491520);
  // Zero and negative inputs give the logarithm of the smallest positive input instead of failing.
  EXPECT_EQ(efnn_log2_q15(0), efnn_log2_q15(1));
  EXPECT_EQ(efnn_log2_q15(-5), efnn_log2_q15(1));
  for (int32_t x : {1, 3, 1000, 32768, 40000, 123456789, INT32_MAX}) {
    EXPECT_NEAR(efnn_log2_q15(x) / 32768.0, std::log2(x / 32768.0), 2e-4) << x;
  }
}

TEST(EfnnKit, PolarConversion) {
  int32_t mag = -1;
  int16_t ph = -1;
  EXPECT_EQ(efnn_to_polar1(&mag, &ph, 0, 0), 0);
  EXPECT_EQ(mag, 0);
  EXPECT_EQ(ph, 0);
  for (int32_t v : {1, 1000, 1 << 20, INT32_MAX}) {
    efnn_to_polar1(&mag, &ph, v, v);
    // A phase of 32768 stands for pi, so 45 degrees is 8192. The magnitude is not compared, since
    // for INT32_MAX twice it exceeds 32 bits.
    EXPECT_EQ(ph, 8192) << v;
  }
  std::mt19937 rng(3);
  std::vector<int32_t> bins;
  for (int i = 0; i < 256; ++i) {
    bins.push_back((int32_t)(rng() % 2000001) - 1000000);
    bins.push_back((int32_t)(rng() % 2000001) - 1000000);
  }
  bins[0] = -5000;  // the negative real axis
  bins[1] = 0;
  const int n = (int)bins.size() / 2;
  std::vector<int32_t> m(n), mq(n);
  std::vector<int16_t> p(n), pq(n);
  efnn_to_polar(m.data(), p.data(), bins.data(), n);
  efnn_to_polar_q15(bins.data(), mq.data(), pq.data(), n);
  EXPECT_EQ(p[0], -32768);
  // On the negative real axis the two conversions differ in sign: one gives -pi as -32768, the
  // other the largest positive phase.
  EXPECT_EQ(pq[0], 32767);
  for (int i = 0; i < n; ++i) {
    const double re = bins[2 * i], im = bins[2 * i + 1];
    const double want = std::hypot(re, im);
    EXPECT_NEAR(m[i], want, want * 1e-5 + 1) << i;
    EXPECT_EQ(mq[i], m[i]) << i;
    double dp = p[i] / 32768.0 * M_PI - std::atan2(im, re);
    // Wraps the difference into -pi to pi, so that -pi and +pi count as the same angle.
    dp = std::remainder(dp, 2 * M_PI);
    EXPECT_NEAR(dp, 0, 2e-4) << i;
    int32_t one = 0;
    int16_t one_ph = 0;
    efnn_to_polar1(&one, &one_ph, bins[2 * i], bins[2 * i + 1]);
    EXPECT_EQ(one, m[i]);
    EXPECT_EQ(one_ph, p[i]);
  }
  // And back: the round trip lands within the cosine table's accuracy.
  std::vector<int32_t> back(2 * n);
  efnn_from_polar(m.data(), p.data(), back.data(), n);
  // 1414214 is the largest magnitude, 1e6 x sqrt(2), so the tolerance scales with the table error
  // at that size.
  for (int i = 0; i < 2 * n; ++i) EXPECT_NEAR(back[i], bins[i], 1414214 * 2e-4 + 2) << i;
  std::vector<int16_t> m16(n);
  // Dropping 6 bits brings 1414214 down to 22097, which fits 16 bits.
  for (int i = 0; i < n; ++i) m16[i] = (int16_t)(m[i] >> 6);
  std::vector<uint32_t> words(n);
  efnn_from_polar_packed(m16.data(), p.data(), words.data(), n);
  for (int i = 0; i < n; ++i) {
    // A packed word holds the real part in its low half and the imaginary part in its high half.
    EXPECT_NEAR((int16_t)(words[i] & 0xFFFF), back[2 * i] >> 6, 2) << i;
    EXPECT_NEAR((int16_t)(words[i] >> 16), back[2 * i + 1] >> 6, 2) << i;
  }
}

TEST(EfnnKit, TableLookup) {
  EXPECT_EQ(efnn_lut_cos.entries, efnn_lut_cos.size + 3);
  EXPECT_EQ(efnn_lut_cos.table[0], 32758);
  EXPECT_EQ(efnn_lut_comb.table[0], 32748);
  EXPECT_EQ(efnn_lut_comb.table[1 + 64], 0);
  for (int x = -32768; x <= 32767; x += 97) {
    // Negative positions hold the first sample, so the reference takes them as 0; its peak of
    // 32768 is capped at 32767.
    const double want = 32768 * std::cos(std::max(0, x) / 32768.0 * M_PI);
    ASSERT_NEAR(efnn_lut_lookup((int16_t)x, &efnn_lut_cos), std::min(32767.0, want), 8) << x;
  }
  EXPECT_EQ(efnn_lut_lookup(-20000, &efnn_lut_cos), 32767);  // below the first sample
  // A position past the last sample clamps to it.
  const int16_t t[7] = {111, 100, 200, 300, 400, 500, 222};
  const efnn_lut_t small = {1, 4, 1 << 22, 7, t};  // a position step is x = 256
  EXPECT_EQ(efnn_lut_lookup(1024, &small), 500);
  EXPECT_EQ(efnn_lut_lookup(30000, &small), 500);
  EXPECT_EQ(efnn_lut_lookup(-30000, &small), 100);
  EXPECT_EQ(efnn_lut_lookup(384, &small), 250);  // half-way between samples 1 and 2
  efnn_lut_t other = small;
  other.kind = 2;
  // The scalar lookup returns 0 for a table of another kind, while the vector form leaves its
  // output alone.
  EXPECT_EQ(efnn_lut_lookup(384, &other), 0);
  int16_t v[3] = {0, 256, 30000};
  int16_t o[3] = {-1, -1, -1};
  efnn_lut_lookup_vec(v, o, 3, &other);
  EXPECT_EQ(o[0], -1);  // nothing written for another kind
  // The map form takes the output first and works for this kind as well: 256 is one step, hence
  // sample 1, which is 200.
  efnn_lut_map(o, v, 3, &other);
  EXPECT_EQ(o[1], 200);
  efnn_lut_lookup_vec(v, v, 3, &small);
  EXPECT_EQ(v[0], 100);
  EXPECT_EQ(v[2], 500);
  const int16_t phases[2] = {0, 16384};
  int16_t temp[2];
  int32_t out[2];
  efnn_cos_scale_vec(1 << 20, phases, out, 2, temp);
  // Full scale in Q15 is 32767, so 2^20 comes back about 32 lower, within the 64 allowed.
  EXPECT_NEAR(out[0], 1 << 20, 64);
  EXPECT_EQ(out[1], 0);
}

TEST(EfnnVec, RingSearchAndMaxima) {
  struct Ring {
    int16_t i, step, len, want;
  };
  // A step may be longer than the ring: 3 + 4 = 7 wraps to 2 in a ring of 5, and 2 - 7 = -5 wraps
  // to 0.
  for (const Ring& r : {Ring{0, -1, 1, 0}, Ring{0, -1, 2, 1}, Ring{1, 1, 2, 0}, Ring{3, 4, 5, 2},
                        Ring{2, -7, 5, 0}}) {
    EXPECT_EQ(efnn_ring_add(r.i, r.step, r.len), r.want) << r.i << " " << r.step << " " << r.len;
  }
  const int32_t x[3] = {3, 7, 7};
  int16_t at = -1;
  // Among equal maxima the first index is reported.
  EXPECT_EQ(efnn_max32_idx(x, 3, &at), 7);
  EXPECT_EQ(at, 1);
  EXPECT_EQ(efnn_max32_idx(x, 0, &at), INT32_MIN);
  EXPECT_EQ(at, 0);
  const int16_t t[3] = {10, 20, 30};
  int16_t idx = -1;
  // Finds the last entry not above the value, and returns 0 when the value lies below the whole
  // table.
  EXPECT_EQ(efnn_upper_index16(t, 3, 5, &idx), 0);
  EXPECT_EQ(efnn_upper_index16(t, 3, 30, &idx), 1);
  EXPECT_EQ(idx, 2);
  EXPECT_EQ(efnn_upper_index16(t, 3, 25, &idx), 1);
  EXPECT_EQ(idx, 1);
  // Finds the first entry not below the value, and returns 0 when there is none, as for 31, or
  // when the length is negative.
  EXPECT_EQ(efnn_lower_bound16(t, 3, 31, &idx), 0);
  EXPECT_EQ(efnn_lower_bound16(t, 3, 20, &idx), 1);
  EXPECT_EQ(idx, 1);
  EXPECT_EQ(efnn_lower_bound16(t, 3, -5, &idx), 1);
  EXPECT_EQ(idx, 0);
  EXPECT_EQ(efnn_lower_bound16(t, -1, 20, &idx), 0);
}

TEST(EfnnVec, SumsShiftsAndWeights) {
  const int32_t big[3] = {INT32_MAX, 5, -10};
  // The first addition clips at INT32_MAX before -10 is added; a wider accumulator would end at
  // INT32_MAX - 5.
  EXPECT_EQ(efnn_sum32(big, 3), INT32_MAX - 10);  // saturates in index order
  EXPECT_EQ(efnn_sum32(big, 0), 0);
  const int16_t h[3] = {-32768, -32768, 100};
  // The sum of 16-bit values is kept in 32 bits, so it passes -32768 without clipping.
  EXPECT_EQ(efnn_sum16(h, 3), -65436);
  int32_t out[3];
  // A positive count shifts left with saturation, a negative one shifts right.
  efnn_shift32(out, big, 1, 3);
  EXPECT_EQ(out[0], INT32_MAX);
  EXPECT_EQ(out[2], -20);
  efnn_shift32(out, big, -1, 3);
  EXPECT_EQ(out[2], -5);
  int16_t o16[3];
  efnn_shift16(o16, h, 2, 3);
  EXPECT_EQ(o16[0], -32768);
  EXPECT_EQ(o16[2], 400);
  efnn_scale32(out, big, 16384, 3);
  EXPECT_EQ(out[1], 3);  // 2.5 rounds up
  int16_t acc[2] = {32000, 0};
  const int16_t v[2] = {32767, 1000};
  efnn_acc_scaled16(acc, v, 32767, 2);
  EXPECT_EQ(acc[0], 32767);
  EXPECT_EQ(acc[1], 1000);
  const int32_t w[4] = {1000, 3000, 4000, 0};
  int16_t q[4];
  // Returns the total and writes each share in Q15: 1000 / 8000 is 4096.
  EXPECT_EQ(efnn_norm_weights(q, w, 4), 8000);
  EXPECT_NEAR(q[0], 4096, 2);
  EXPECT_NEAR(q[1], 12288, 2);
  EXPECT_NEAR(q[2], 16384, 2);
  EXPECT_EQ(q[3], 0);
}

TEST(EfnnVec, TopKAndPartialSort) {
  const int32_t five[5] = {5, 9, 9, 9, 1};
  int16_t idx[5];
  int32_t val[5], temp[5];
  // Of the three equal 9s the two with the lowest indices win, and the results come in index
  // order, not by value.
  ASSERT_EQ(efnn_topk32(idx, val, 2, nullptr, five, 5, temp), 2);
  EXPECT_EQ(idx[0], 1);
  EXPECT_EQ(idx[1], 2);
  EXPECT_EQ(efnn_topk32(nullptr, nullptr, 2, nullptr, five, 5, temp), 0);
  EXPECT_EQ(efnn_topk32(idx, val, 2, nullptr, five, 5, nullptr), 0);
  const int16_t bins[5] = {40, 41, 42, 43, 44};
  // A count of 9 is reduced to the 5 values present, the value output may be null, and indices are
  // replaced by entries of the bin list.
  ASSERT_EQ(efnn_topk32(idx, nullptr, 9, bins, five, 5, temp), 5);
  EXPECT_EQ(idx[4], 44);
  // Against a stable ranking on arrays with many ties.
  std::mt19937 rng(11);
  for (int round = 0; round < 200; ++round) {
    const int n = 1 + (int)(rng() % 60);
    const int k = 1 + (int)(rng() % n);
    std::vector<int32_t> vals(n), tmp(n), got_v(n);
    std::vector<int16_t> v16(n), t16(n), got16(n), got_i(n), got_i16(n);
    // Only eight distinct values occur, so ties are frequent in the longer arrays.
    for (int i = 0; i < n; ++i) vals[i] = (int32_t)(rng() % 8) - 4, v16[i] = (int16_t)vals[i];
    std::vector<int> order(n);
    for (int i = 0; i < n; ++i) order[i] = i;
    // The stable sort puts the lower index first among equals; sorting the kept indices afterwards
    // matches the order the functions write.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return vals[a] > vals[b]; });
    order.resize(k);
    std::sort(order.begin(), order.end());
    ASSERT_EQ(efnn_topk32(got_i.data(), got_v.data(), k, nullptr, vals.data(), n, tmp.data()), k);
    ASSERT_EQ(efnn_topk16(got_i16.data(), got16.data(), k, nullptr, v16.data(), n, t16.data()), k);
    for (int i = 0; i < k; ++i) {
      ASSERT_EQ(got_i[i], order[i]) << round;
      ASSERT_EQ(got_v[i], vals[order[i]]);
      ASSERT_EQ(got_i16[i], order[i]);
    }
  }
  const int32_t cost[6] = {50, 10, 40, 10, 30, 99};
  int16_t ix[5] = {0, 1, 2, 3, 9};  // 9 reads the last allowed value, cost[5]
  // Only the first three places are put in order: costs 10, 10 and 40 belong to 1, 3 and 2, with
  // the tie in input order.
  efnn_sort_asc_partial(ix, 5, 3, cost, 6);
  EXPECT_EQ(ix[0], 1);
  EXPECT_EQ(ix[1], 3);
  EXPECT_EQ(ix[2], 2);
}

TEST(EfnnNoise, BlocksStateAndDistribution) {
  efnn_noise_state_t a, b;
  efnn_noise_state_init(&a);
  efnn_noise_state_init(&b);
  int16_t out[128];
  // The fill pattern reads as 0x5555 per sample, which shows where nothing was written.
  std::memset(out, 0x55, sizeof(out));
  // Noise comes in whole blocks of 64: a request for 63 writes nothing and keeps the state, and
  // one for 100 writes 64.
  EXPECT_EQ(efnn_noise_fill(out, 63, &a), 0);
  EXPECT_EQ(std::memcmp(&a, &b, sizeof(a)), 0);
  EXPECT_EQ(out[0], 0x5555);
  EXPECT_EQ(efnn_noise_fill(out, 100, &a), 64);
  EXPECT_EQ(out[64], 0x5555);
  int16_t again[64];
  // The second state has not been used yet, so equal samples show that the request for 63 did not
  // advance the first.
  EXPECT_EQ(efnn_noise_fill(again, 64, &b), 64);
  EXPECT_EQ(std::memcmp(out, again, sizeof(again)), 0);
  // A thread without a state of its own starts from the same place.
  int16_t threaded[64];
  std::thread([&] { efnn_noise_fill(threaded, 64, nullptr); }).join();
  EXPECT_EQ(std::memcmp(out, threaded, sizeof(threaded)), 0);
  // Near-Gaussian: zero mean, kurtosis near 3.
  std::vector<int16_t> many(64 * 500);
  efnn_noise_fill(many.data(), (int32_t)many.size(), &a);
  double s1 = 0, s2 = 0, s4 = 0;
  for (int16_t v : many) s1 += v;
  const double mean = s1 / many.size();
  for (int16_t v : many) s2 += (v - mean) * (v - mean), s4 += std::pow(v - mean, 4);
  const double var = s2 / many.size();
  EXPECT_LT(std::fabs(mean), 0.05 * std::sqrt(var));
  EXPECT_NEAR(s4 / many.size() / (var * var), 3.0, 0.25);
}

TEST(EfnnNoise, WalshHadamardMatchesTheMatrix) {
  std::mt19937 rng(5);
  for (int p = 0; p <= 7; ++p) {
    const int n = 1 << p;
    std::vector<int32_t> in(n), out(n);
    for (int32_t& v : in) v = (int32_t)(rng() % 200001) - 100000;
    ASSERT_EQ(efnn_wht32(out.data(), in.data(), p), n);
    for (int k = 0; k < n; ++k) {
      int64_t want = 0;
      // The matrix entry is -1 when i and k share an odd number of set bits, otherwise +1, and the
      // result is not scaled.
      for (int i = 0; i < n; ++i) want += (__builtin_popcount(i & k) & 1) ? -in[i] : in[i];
      ASSERT_EQ(out[k], want) << p << " " << k;
    }
    // Input and output may be the same buffer.
    ASSERT_EQ(efnn_wht32(in.data(), in.data(), p), n);
    ASSERT_EQ(in, out);
  }
  EXPECT_EQ(efnn_wht32(nullptr, nullptr, -1), 0);
}

}  // namespace

namespace {

// The shaped curves keep every sample the design gives, counted from the
// sample after the guard entry, and each is monotone between them.
TEST(EfnnKit, ShapedCurvesKeepTheirGivenSamples) {
  struct Given {
    const efnn_lut_t* lut;
    int k;
    int16_t value;
  } given[] = {{&efnn_lut_notch, 30, 32767},   {&efnn_lut_notch, 31, 32765},
               {&efnn_lut_notch, 63, 79},      {&efnn_lut_notch, 64, 30},
               {&efnn_lut_fade, 3, 32696},     {&efnn_lut_fade, 63, 10923},
               {&efnn_lut_fade, 95, 1009},     {&efnn_lut_fade, 102, 0},
               {&efnn_lut_taper, 2, 30922},    {&efnn_lut_taper, 64, 16384},
               {&efnn_lut_taper, 126, 1846},   {&efnn_lut_taper, 127, 0},
               {&efnn_lut_decay_a, 3, 15628},  {&efnn_lut_decay_a, 63, 6078},
               {&efnn_lut_decay_a, 128, 2151}, {&efnn_lut_decay_b, 95, 3519},
               {&efnn_lut_decay_b, 128, 2030}, {&efnn_lut_weight, 5, 8184},
               {&efnn_lut_weight, 32, 1328},   {&efnn_lut_weight, 128, 364},
               {&efnn_lut_sigmoid, 3, 349},    {&efnn_lut_sigmoid, 32, 23794},
               {&efnn_lut_sigmoid, 64, 32685}, {&efnn_lut_sigmoid, 95, 32767},
               {&efnn_lut_falloff, 9, 32767},  {&efnn_lut_falloff, 11, 32764},
               {&efnn_lut_falloff, 31, 1084},  {&efnn_lut_falloff, 32, 589},
               {&efnn_lut_falloff, 44, 0}};
  for (const Given& g : given) {
    EXPECT_EQ(g.lut->entries, g.lut->size + 3);
    EXPECT_EQ(g.lut->table[g.k + 1], g.value) << g.k;
  }
  for (const efnn_lut_t* lut : {&efnn_lut_notch, &efnn_lut_fade, &efnn_lut_taper, &efnn_lut_decay_a,
                                &efnn_lut_decay_b, &efnn_lut_weight, &efnn_lut_falloff}) {
    for (int k = 1; k <= lut->size; ++k) EXPECT_LE(lut->table[k + 1], lut->table[k]) << k;
  }
  for (int k = 1; k <= 128; ++k)
    EXPECT_GE(efnn_lut_sigmoid.table[k + 1], efnn_lut_sigmoid.table[k]);
  // The weight curve at its scale: 1/128 bin in, sample 32 at 32 bins.
  EXPECT_EQ(efnn_lut_lookup(32 * 128, &efnn_lut_weight), 1328);
  // 32767 / 128 is almost 256, well past sample 128, so the last sample is returned.
  EXPECT_EQ(efnn_lut_lookup(32767, &efnn_lut_weight), 364);  // past the end
}

}  // namespace
