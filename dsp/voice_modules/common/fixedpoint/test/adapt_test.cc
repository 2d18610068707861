// NLMS kernels: the single-pass forms agree bit for bit with the per-lag rules
// over every shift range, the foreground period and hold mode.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "vx_adapt.h"
#include "vx_fixed.h"
#include "vx_test_util.h"

namespace {

using vx_test::Lcg;

// Lag of memory position i: lags 4g + 1 and 4g + 2 exchanged in every group.
int32_t LagOf(int32_t i) {
  // Positions 4 to 7 map to lags 4, 6, 5, 7. The exchange is its own inverse, so it also turns a
  // lag into a position.
  const int32_t k = i & 3;
  return (i & ~3) + (k == 1 ? 2 : (k == 2 ? 1 : k));
}

// The four-range update term written out per lag, independent of the kernels.
int64_t Term(int16_t m, int32_t s, int16_t r) {
  // Each range yields m * r * 2^s rounded down, but with intermediates that fit. From -32 on just
  // the sign of the 32-bit product is left, and shifting by that count directly would be
  // undefined.
  if (s <= -17) {
    const int32_t p = (int32_t)m * r;
    return -s >= 32 ? (p < 0 ? -1 : 0) : (int64_t)(p >> -s);
  }
  // For s = -1, m = 3 and r = 5 this is 3 * 32768 * 5 >> 16 = 7, the floor of 7.5.
  if (s <= 0) return ((int64_t)((int32_t)m * (1 << (16 + s))) * r) >> 16;
  if (s <= 15) return (int64_t)((int32_t)m * (1 << s)) * r;
  return vx_shl64_sat((int64_t)m * r, s);
}

// w + t saturated to 32 bits, for any 64-bit t (also the saturated ones).
int32_t Sat32(int32_t w, int64_t t) {
  // t is compared with the room left around w, because w + t could itself overflow when t is a
  // saturated 64-bit value.
  if (t > INT32_MAX - (int64_t)w) return INT32_MAX;
  if (t < INT32_MIN - (int64_t)w) return INT32_MIN;
  return (int32_t)(w + t);
}

TEST(VxAdaptFused, UpdateAndDotsMatchThePerLagRule) {
  Lcg g{11};
  for (int32_t t : {4, 8, 64, 1500}) {
    // The shifts lie on both sides of the range limits in Term, such as -17 and -16 or 15 and 16,
    // and run past 32 in both directions.
    for (int32_t s : {-40, -32, -31, -17, -16, -9, 0, 1, 7, 15, 16, 24, 40}) {
      // One sample more than taps: the update reads u[0] to u[t - 1], the estimates u[1] to u[t].
      // For t = 4 the update takes samples 3, 1, 2, 0 in memory order and the estimates 4, 2, 3,
      // 1.
      std::vector<int16_t> u((size_t)t + 1);
      std::vector<int32_t> w((size_t)t), v((size_t)t);
      for (auto& x : u) x = (int16_t)g.Next();
      for (auto& x : w) x = g.Spread();
      for (auto& x : v) x = g.Spread();
      const int32_t m = g.Next();  // only the low 16 bits count
      std::vector<int32_t> want = w;
      for (int32_t i = 0; i < t; ++i) {
        want[i] = Sat32(want[i], Term((int16_t)m, s, u[t - 1 - LagOf(i)]));
      }
      int64_t wa = 0, wb = 0;
      for (int32_t i = 0; i < t; ++i) {
        // The estimates are negated sums, and the first uses the taps after their update. A kernel
        // that mixed in an old tap would fail here.
        wa -= (int64_t)want[i] * u[t - LagOf(i)];
        wb -= (int64_t)v[i] * u[t - LagOf(i)];
      }
      int64_t ya = 0, yb = 0;
      vx_nlms_upd_dot_sh(&ya, &yb, w.data(), v.data(), u.data(), m, t, s);
      EXPECT_EQ(w, want) << t << " " << s;
      EXPECT_EQ(ya, wa) << t << " " << s;
      EXPECT_EQ(yb, wb) << t << " " << s;
    }
  }
}

// Step terms saturated in 64 bits (large shifts) still saturate the taps
// toward the step's sign, whatever the tap held.
TEST(VxAdaptFused, SaturatedTermsSaturateTowardTheStep) {
  struct Case {
    int32_t tap;
    int16_t m;
    int32_t s;
    int32_t want;
  } cases[] = {
      {5, 32767, 62, INT32_MAX},
      {-5, -32768, 62, INT32_MIN},
      {-5, 32767, 62, INT32_MAX},
      {5, -32768, 62, INT32_MIN},
      {INT32_MIN, 1, 48, INT32_MAX},
      {INT32_MAX, -1, 48, INT32_MIN},
      {7, 0, 62, 7},
  };
  for (const Case& c : cases) {
    // Four taps need five samples; as they are all equal, the lag order plays no part and every
    // tap must end at the same value.
    std::vector<int16_t> u = {32767, 32767, 32767, 32767, 32767};
    std::vector<int32_t> w(4, c.tap), v(4, 0);
    int64_t ya, yb;
    vx_nlms_upd_dot_sh(&ya, &yb, w.data(), v.data(), u.data(), c.m, 4, c.s);
    EXPECT_EQ(w, std::vector<int32_t>(4, c.want)) << c.tap << " " << c.m << " " << c.s;
    // The previous call changed w in place, so the tap is set again before the next kernel gets
    // the same case.
    w.assign(4, c.tap);
    vx_nlms_upd_dot_b(&ya, &yb, w.data(), v.data(), u.data(), c.m, 4, c.s);
    EXPECT_EQ(w, std::vector<int32_t>(4, c.want)) << "b " << c.tap << " " << c.m << " " << c.s;
    w.assign(4, c.tap);
    vx_nlms_update2(w.data(), u.data(), 4, c.m, c.s);
    EXPECT_EQ(w, std::vector<int32_t>(4, c.want)) << "2 " << c.tap << " " << c.m << " " << c.s;
  }
}

// The other update kernels against their per-lag terms (m: 32-bit step).
TEST(VxAdaptFused, OtherUpdateKernelsMatchTheirTerms) {
  using Kernel = void (*)(int64_t*, int64_t*, int32_t*, const int32_t*, const int16_t*, int32_t,
                          int32_t, int32_t);
  // Pairs a kernel with its expected term. The term receives the full 32-bit step, so each entry
  // also fixes how many bits of m its kernel uses.
  struct Case {
    const char* name;
    Kernel k;
    int64_t (*term)(int32_t m, int32_t s, int16_t r);
  } kernels[] = {
      {"upd_dot",
       [](int64_t* ya, int64_t* yb, int32_t* w, const int32_t* v, const int16_t* u, int32_t m,
          int32_t t, int32_t) { vx_nlms_upd_dot(ya, yb, w, v, u, m, t); },
       [](int32_t m, int32_t, int16_t r) { return (int64_t)m * r; }},
      {"upd_dot_s", vx_nlms_upd_dot_s,
       [](int32_t m, int32_t s, int16_t r) -> int64_t {
         // For this kernel a positive s shifts right. Above 16 just the low half of m counts.
         if (s > 16) {
           const int32_t p = (int32_t)(int16_t)m * r;
           return s >= 32 ? (p < 0 ? -1 : 0) : (p >> s);
         }
         // Up to 16 the step is first moved up in 32 bits and loses its top bits: s = 16 uses all
         // of m, s = 0 its low 16 bits. The count stops at 31, so s = -70 leaves the lowest bit of
         // m.
         const int32_t ms = (int32_t)((uint32_t)m << (16 - s > 31 ? 31 : 16 - s));
         return ((int64_t)ms * r) >> 16;
       }},
      {"upd_dot_b", vx_nlms_upd_dot_b,
       [](int32_t m, int32_t s, int16_t r) -> int64_t {
         // Here a positive s shifts left, saturating in 64 bits, and the right shift is bounded at
         // 64 because the product is held in 64 bits.
         const int64_t p = (int64_t)(int16_t)m * r;
         if (s >= 0) return vx_shl64_sat(p, s);
         return -s >= 64 ? (p < 0 ? -1 : 0) : (p >> -s);
       }},
  };
  Lcg g{5};
  for (const Case& c : kernels) {
    // The values cross the limits of the terms above: 16 and 17, 31 and 32, and -70 for a right
    // shift beyond 64 bits.
    for (int32_t s : {-70, -40, -17, -1, 0, 3, 16, 17, 31, 32, 40}) {
      const int32_t t = 12;
      std::vector<int16_t> u((size_t)t + 1);
      std::vector<int32_t> w((size_t)t), v((size_t)t);
      for (auto& x : u) x = (int16_t)g.Next();
      for (auto& x : w) x = g.Spread();
      for (auto& x : v) x = g.Spread();
      const int32_t m = g.Spread();
      std::vector<int32_t> want = w;
      int64_t wa = 0, wb = 0;
      for (int32_t i = 0; i < t; ++i) {
        // The tap is updated before it enters the estimate, the order the single-pass kernels must
        // reproduce.
        want[i] = Sat32(want[i], c.term(m, s, u[t - 1 - LagOf(i)]));
        wa -= (int64_t)want[i] * u[t - LagOf(i)];
        wb -= (int64_t)v[i] * u[t - LagOf(i)];
      }
      int64_t ya = 0, yb = 0;
      c.k(&ya, &yb, w.data(), v.data(), u.data(), m, t, s);
      EXPECT_EQ(w, want) << c.name << " " << s;
      EXPECT_EQ(ya, wa) << c.name << " " << s;
      EXPECT_EQ(yb, wb) << c.name << " " << s;
    }
  }
}

// Folds in eight bytes, lowest first, whatever the width of the original value, so a negative
// 16-bit sample enters sign-extended.
uint64_t Mix(uint64_t h, int64_t v) {
  for (int i = 0; i < 8; ++i) {
    h ^= (uint64_t)(v >> (8 * i)) & 0xff;
    h *= 1099511628211ull;
  }
  return h;
}

// Several frames of the block filter per setting; everything it writes is
// folded into one hash, pinned to the values of the per-tap form it replaced
// (mu 18, whose steps saturate in 64 bits, to the taps saturating toward the
// step's sign: the per-tap form's sum overflowed there).
uint64_t BlockRun(int32_t t, int16_t mu, int16_t period, int16_t hold, int16_t a, uint32_t seed) {
  Lcg g{seed};
  const int32_t f = 160;
  std::vector<int32_t> ta((size_t)t), tb((size_t)t);
  for (auto& x : ta) x = g.Spread() >> 4;
  for (auto& x : tb) x = g.Spread() >> 4;
  const int16_t settings[5] = {a, (int16_t)t, 16, 2, period};
  vx_nlms_taps_t taps = {ta.data(), tb.data(), nullptr, 0};
  vx_nlms_state_t st = {0, 0, 0, 4, mu, 3};
  // Filtering f samples with t taps needs t - 1 older samples in front of them.
  std::vector<int16_t> hist((size_t)(t + f - 1)), mic(f), o1(f), o2(f), o3(f);
  uint64_t h = 1469598103934665603ull;
  for (int32_t frame = 0; frame < 6; ++frame) {
    // The shift cycles through 18, 19 and 20, so the input level changes from frame to frame.
    for (auto& x : hist) x = (int16_t)(g.Next() >> (18 + frame % 3));
    for (auto& x : mic) x = (int16_t)(g.Next() >> 19);
    vx_nlms_frame_t fr = {mic.data(), hist.data(), o1.data(), o2.data(),
                          o3.data(),  (int16_t)f,  hold};
    int64_t stats[5] = {0, 0, 0, 0, 0};
    // A step left in st.m and st.s by the previous block is applied to taps.pending before the
    // next block runs. The first frame skips this, as pending is still null.
    if (frame > 0 && st.m != 0) vx_nlms_update2(taps.pending, hist.data() - 1, t, st.m, st.s);
    vx_nlms_block(settings, &taps, &fr, stats, &st);
    for (int32_t n = 0; n < f; ++n) {
      h = Mix(h, mic[n]);
      h = Mix(h, o1[n]);
      h = Mix(h, o2[n]);
      h = Mix(h, o3[n]);
    }
    for (int64_t s : stats) h = Mix(h, s);
    h = Mix(h, st.m);
    h = Mix(h, st.s);
    h = Mix(h, st.energy);
    h = Mix(h, taps.countdown);
    // The address differs between runs, so the hash records which tap array is pending and not the
    // pointer.
    h = Mix(h, taps.pending == ta.data() ? 1 : 2);
  }
  // Both tap arrays go in at the end, so a wrong update shows even if it never reached an output.
  for (int32_t x : ta) h = Mix(h, x);
  for (int32_t x : tb) h = Mix(h, x);
  return h;
}

TEST(VxAdaptFused, BlockFilterKeepsItsOutputs) {
  struct Case {
    int32_t t;
    int16_t mu, period, hold, a;
    uint64_t want;
  } cases[] = {
      {64, -20, 0, 0, 0, 0xb43a380a2f39a509ull},   {64, -5, 0, 0, 1, 0x15b651bc5baa2b3dull},
      {64, 3, 3, 0, 0, 0x9ba354fec1018e0cull},     {64, 18, 2, 0, 2, 0xfb9d706c4d1e0f98ull},
      {640, -8, 4, 0, 0, 0x94989d708d6b8456ull},   {640, -8, 0, 1, 0, 0x6737001395c1bb25ull},
      {1500, -12, 5, 0, 1, 0xc2c9ce23227db81eull}, {4, 0, 1, 0, 0, 0x99e30ea6777d6d65ull},
  };
  for (const Case& c : cases) {
    // The seed comes from t + mu, so editing either one changes the random input as well as the
    // setting: 64 and -20 run with seed 44.
    const uint64_t got = BlockRun(c.t, c.mu, c.period, c.hold, c.a, (uint32_t)(c.t + c.mu));
    EXPECT_EQ(got, c.want) << c.t << " " << c.mu << " " << c.period;
  }
}

}  // namespace
