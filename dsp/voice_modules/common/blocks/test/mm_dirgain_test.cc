// Direction-window gain: set-up, level, per-bin gain and its application.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "mm_blocks.h"
#include "mm_direction.h"

namespace {

// A beam's tuning words with unit slew steps (coefficient 16384 moves the
// gain all the way to the raw value).
struct Tuning {
  int16_t w[32] = {};
  Tuning() {
    w[1] = w[2] = w[3] = w[4] = 16384;
    w[7] = 30;    // inner half-width, window 1
    w[8] = 60;    // outer half-width, window 1
    w[13] = 1;    // first bin
    w[14] = 200;  // last bin
    w[15] = 1;
    w[16] = 200;
    w[17] = 1000;  // floor
    w[20] = 20;
    w[21] = 100;
  }
};

struct Block {
  int16_t edges[2 + MM_BAND_EDGES] = {};
  Block() {
    for (int i = 0; i < MM_BAND_EDGES; ++i) edges[2 + i] = (int16_t)(8 + 12 * i);
  }
};

mm_dirgain_state_t* Fresh(const Tuning& t) {
  static mm_dirgain_state_t st;
  std::memset(&st, 0x5A, sizeof(st));
  Block b;
  EXPECT_EQ(0, mm_dirgain_init(t.w, &st, b.edges, 512));
  return &st;
}

TEST(DirGainSetup, SizeAndStartValues) {
  EXPECT_EQ(3648, mm_dirgain_init(nullptr, nullptr, nullptr, 512));
  Tuning t;
  mm_dirgain_state_t* st = Fresh(t);
  EXPECT_EQ(512, st->frame_size);
  EXPECT_EQ(10, st->level);
  EXPECT_EQ(360, st->outer_1);  // bit 6 clear: the span is 360
  EXPECT_EQ(360, st->outer_2);
  EXPECT_EQ(30, st->inner_1);
  EXPECT_EQ(20, st->inner_2);
  EXPECT_EQ(16384, st->mean_gain[0]);
  EXPECT_EQ(16384, st->mean_gain[1]);
  for (int k = 0; k < 513; ++k) {
    ASSERT_EQ(16384, st->gain_main[k]);
    ASSERT_EQ(16384, st->gain_alt[k]);
  }
  EXPECT_EQ(8, st->band_edges[0]);
  EXPECT_EQ(8 + 12 * 16, st->band_edges[16]);
  // ref_slope: 1 / (2 * (60 - 30)) in the block's fixed point, a positive value.
  EXPECT_GT(st->ref_slope, 0);
}

TEST(DirGainLevel, WidensByEighthsAndClamps) {
  Tuning t;
  t.w[0] = 1 << 6;  // slopes, span 180
  mm_dirgain_state_t* st = Fresh(t);
  EXPECT_EQ(180, st->outer_1);
  // outer_1 = 60 + (180 - 60) * (level - 2) / 8 and outer_2 = 100 + 80 *
  // (level - 2) / 8, through the fixed-point quotient: at most one below.
  struct Case {
    int32_t level;
    int16_t stored;
    int16_t outer_1;
    int16_t outer_2;
  } cases[] = {{0, 0, 60, 100},    {1, 1, 60, 100},  {2, 2, 60, 100},
               {3, 3, 74, 109},    {5, 5, 104, 129}, {9, 9, 164, 169},
               {10, 10, 180, 180}, {-4, 0, 60, 100}, {25, 10, 180, 180}};
  for (const Case& c : cases) {
    mm_dirgain_set_level(t.w, st, c.level);
    EXPECT_EQ(c.stored, st->level) << c.level;
    EXPECT_EQ(c.outer_1, st->outer_1) << c.level;
    EXPECT_EQ(c.outer_2, st->outer_2) << c.level;
  }
  // Slope: |16384 - w9| / (outer - inner) * 2^16.
  mm_dirgain_set_level(t.w, st, 2);
  EXPECT_NEAR(16384.0 / 30 * 65536, st->slope_1, 16384.0 / 30 * 65536 * 1e-6);
  // Setting the same level again changes nothing, even after the tuning moved.
  t.w[8] = 90;
  mm_dirgain_set_level(t.w, st, 2);
  EXPECT_EQ(60, st->outer_1);
}

TEST(DirGainLevel, SpansAndEqualWidths) {
  Tuning t;
  t.w[0] = (1 << 6) | (1 << 9);
  EXPECT_EQ(360, Fresh(t)->outer_1);
  t.w[0] = (1 << 6) | (1 << 10);
  mm_dirgain_state_t* st = Fresh(t);
  EXPECT_EQ(32766, st->outer_1);
  mm_dirgain_set_level(t.w, st, 0);
  EXPECT_EQ(2147483647, st->slope_1);  // 16384 / 30 * 2^24 saturates
  t.w[7] = 0;
  t.w[8] = 8192;
  mm_dirgain_set_level(t.w, st, 1);
  EXPECT_NEAR(33554432.0, st->slope_1, 33554432.0 * 1e-6);  // 2 * 2^24
  t.w[0] = 1 << 6;
  t.w[8] = t.w[7];
  t.w[21] = t.w[20];
  st = Fresh(t);
  mm_dirgain_set_level(t.w, st, 1);
  EXPECT_EQ(2147483646, st->slope_1);
  EXPECT_EQ(2147483646, st->slope_2);
  // A negative quotient (slope reduction above 1.0 still counts by size).
  t.w[9] = 20000;
  mm_dirgain_set_level(t.w, st, 2);
  EXPECT_EQ(2147483646, st->slope_1);
}

TEST(DirGainInterp, FloorsTowardMinusInfinity) {
  struct Case {
    int32_t a, b, k;
    int16_t want;
  } cases[] = {{10, 20, 0, 10},  {10, 20, -3, 10}, {10, 20, 8, 20},     {10, 20, 1, 11},
               {10, 20, 4, 14},  {20, 10, 1, 18},  {0, -7, 1, -1},      {100, 360, 7, 327},
               {-30, 30, 3, -8}, {5, 5, 4, 5},     {60, 32766, 1, 4148}};
  for (const Case& c : cases) {
    const double exact = c.a + (c.b - c.a) * c.k / 8.0;
    const int16_t got = mm_interp_eighths(c.a, c.b, c.k);
    EXPECT_EQ(c.want, got) << c.a << " " << c.b << " " << c.k;
    // The fixed-point quotient lands on the floor or one below it.
    if (c.k > 0 && c.k < 8) {
      EXPECT_LE(got, (int)std::floor(exact));
      EXPECT_GE(got, (int)std::floor(exact) - 1);
    }
  }
}

TEST(DirGainApply, ScalesBothHalvesAsQ14) {
  int16_t g[4] = {16384, 8192, 0, 32767};
  auto pack = [](int16_t re, int16_t im) {
    return (int32_t)((uint32_t)(uint16_t)re | ((uint32_t)(uint16_t)im << 16));
  };
  int32_t s[4] = {pack(1000, -1000), pack(1001, -3), pack(12345, 555), pack(20000, -30000)};
  mm_gain_apply_q14(g, s, 4);
  EXPECT_EQ(pack(1000, -1000), s[0]);
  EXPECT_EQ(pack(501, -1), s[1]);  // halves rounded
  EXPECT_EQ(0, s[2]);
  EXPECT_EQ(pack(32767, -32768), s[3]);  // saturated
  int32_t keep = pack(7, 7);
  mm_gain_apply_q14(g, &keep, 0);
  EXPECT_EQ(pack(7, 7), keep);
}

// Per-bin gains for one bin direction per bin, beam 0, look direction c.
struct Frame {
  Tuning t;
  int16_t dir[4] = {0, 0, 0, 90};
  mm_dirgain_caller_t caller{dir, 0};
};

TEST(DirGainProcess, InnerEdgeOuterEdgeAndOutside) {
  Frame f;
  f.t.w[0] = 1 << 6;
  mm_dirgain_state_t* st = Fresh(f.t);
  mm_dirgain_set_level(f.t.w, st, 0);  // inner 30, outer 60 around 90
  const int16_t dirs[] = {90, 120, 60, 121, 59, 135, 150, 30, 151, 29, 270, 0};
  const int n = sizeof(dirs) / sizeof(dirs[0]);
  f.t.w[13] = 1;
  f.t.w[14] = n;
  for (int b = 0; b < n; ++b) st->bin_direction[b] = dirs[b];
  mm_dirgain_process(f.t.w, st, &f.caller, 0, 257);
  const int16_t* g = st->gain_main;
  EXPECT_EQ(16384, g[1]);  // look direction
  EXPECT_EQ(16384, g[2]);  // upper inner edge
  EXPECT_EQ(16384, g[3]);  // lower inner edge
  EXPECT_LT(g[4], 16384);  // just past the inner edges
  EXPECT_EQ(g[4], g[5]);   // symmetric
  EXPECT_LT(g[6], g[4]);   // deeper into the transition
  EXPECT_EQ(g[7], g[8]);   // outer edges alike
  EXPECT_EQ(g[9], g[10]);  // beyond the outer edges: the maximum attenuation
  EXPECT_EQ(g[9], g[11]);
  EXPECT_EQ(g[9], g[12]);
  // With no slope reduction the raised cosine reaches the maximum
  // attenuation at the outer edge.
  EXPECT_NEAR(g[7], g[9], 2);
  EXPECT_LT(g[9], 16384 / 2);
  // Outside first..last the raw curve is the floor, but it is not slewed.
  EXPECT_EQ(16384, g[n + 1]);
  EXPECT_EQ(16384, g[0]);
}

TEST(DirGainProcess, SlopeReductionRaisesTheOuterEdge) {
  Frame f;
  f.t.w[0] = 1 << 6;
  f.t.w[14] = 2;
  mm_dirgain_state_t* st = Fresh(f.t);
  mm_dirgain_set_level(f.t.w, st, 0);
  st->bin_direction[0] = 150;  // outer edge
  st->bin_direction[1] = 151;  // outside
  mm_dirgain_process(f.t.w, st, &f.caller, 0, 257);
  const int16_t full_edge = st->gain_main[1];
  // The raised cosine follows ref_slope, set from words 7 and 8 at set-up:
  // a wider set-up transition leaves the same edge less attenuated.
  Frame wide;
  wide.t.w[0] = 1 << 6;
  wide.t.w[14] = 2;
  wide.t.w[8] = 120;
  mm_dirgain_state_t* st2 = Fresh(wide.t);
  wide.t.w[8] = 60;
  st2->level = -1;
  mm_dirgain_set_level(wide.t.w, st2, 0);
  st2->bin_direction[0] = 150;
  st2->bin_direction[1] = 151;
  mm_dirgain_process(wide.t.w, st2, &wide.caller, 0, 257);
  EXPECT_GT(st2->gain_main[1], full_edge);
  EXPECT_EQ(st2->gain_main[2], st->gain_main[2]);
}

TEST(DirGainProcess, EmptyRangeAndFills) {
  Frame f;
  f.t.w[13] = 10;
  f.t.w[14] = 9;  // last < first
  mm_dirgain_state_t* st = Fresh(f.t);
  std::vector<int16_t> before(st->gain_main, st->gain_main + 513);
  mm_dirgain_process(f.t.w, st, &f.caller, 0, 257);
  EXPECT_EQ(before, std::vector<int16_t>(st->gain_main, st->gain_main + 513));
  // Low fill: the slew starts at word 15, its bins take mean + (1 - mean) * mix.
  f.t.w[0] = 1;
  f.t.w[13] = 20;
  f.t.w[14] = 30;
  f.t.w[15] = 5;
  f.t.w[6] = 0;
  for (int b = 0; b < 255; ++b) st->bin_direction[b] = 270;  // all outside
  mm_dirgain_process(f.t.w, st, &f.caller, 0, 257);
  const int16_t mean = st->mean_gain[0];
  EXPECT_LT(mean, 8192);
  EXPECT_EQ(mean, st->gain_main[20]);
  for (int b = 5; b < 20; ++b) EXPECT_EQ(mean, st->gain_main[b]) << b;
  EXPECT_EQ(16384, st->gain_main[4]);
  EXPECT_EQ(16384, st->gain_main[31]);
}

TEST(DirGainProcess, WideOpenWindowKeepsEveryGainAtUnity) {
  Frame f;
  f.dir[3] = 180;
  f.t.w[7] = 180;  // inner and outer half-widths: the whole circle
  f.t.w[8] = 180;
  f.t.w[14] = 255;
  f.t.w[0] = 1 << 4;  // smoothing on as well
  mm_dirgain_state_t* st = Fresh(f.t);
  mm_dirgain_set_level(f.t.w, st, 0);
  for (int b = 0; b < 255; ++b) st->bin_direction[b] = (int16_t)((b * 53) % 360);
  for (int frame = 0; frame < 5; ++frame) mm_dirgain_process(f.t.w, st, &f.caller, 0, 257);
  for (int b = 0; b < 513; ++b) ASSERT_EQ(16384, st->gain_main[b]) << b;
  EXPECT_EQ(16384, st->mean_gain[0]);
}

TEST(DirGainProcess, OtherBeamsPassTheOutside) {
  Frame f;
  f.t.w[14] = 2;
  f.t.w[22] = 10;
  f.t.w[23] = 40;
  mm_dirgain_state_t* st = Fresh(f.t);
  st->bin_direction[0] = 90;   // look direction
  st->bin_direction[1] = 270;  // far outside
  mm_dirgain_process(f.t.w, st, &f.caller, 2, 257);
  EXPECT_LT(st->gain_main[1], 8192);
  EXPECT_EQ(16384, st->gain_main[2]);
  EXPECT_EQ(16384, st->mean_gain[0]);
  EXPECT_NE(16384, st->mean_gain[1]);
}

TEST(DirGainProcess, UnwrapsAcrossZero) {
  Frame f;
  f.dir[3] = 10;  // look at 10 degrees, window 30 / 60 at level 0
  f.t.w[0] = 1 << 6;
  f.t.w[14] = 2;
  mm_dirgain_state_t* st = Fresh(f.t);
  mm_dirgain_set_level(f.t.w, st, 0);
  st->bin_direction[0] = 350;  // 20 degrees from the look direction
  st->bin_direction[1] = 10;
  f.caller.geometry = 2;
  mm_dirgain_process(f.t.w, st, &f.caller, 0, 257);
  EXPECT_EQ(16384, st->gain_main[1]);
  // Without the geometry's permission 350 stays far outside.
  f.caller.geometry = 1;
  mm_dirgain_process(f.t.w, st, &f.caller, 0, 257);
  EXPECT_LT(st->gain_main[1], 8192);
}

}  // namespace

namespace {

// The spatial variant: candidate angles 0, 10, ..., 180 degrees.
struct Spatial {
  Tuning t;
  int16_t angles[19];
  mm_dirgain_spatial_t caller{angles, {9, 9}};  // looking at 90 / 90
  mm_dirgain_state_t* st;
  explicit Spatial(uint16_t flags) {
    for (int i = 0; i < 19; ++i) angles[i] = (int16_t)(10 * i);
    t.w[0] = (int16_t)(flags | (1 << 6));
    t.w[9] = 2000;   // main floor
    t.w[11] = 3000;  // alternative floor
    t.w[13] = 1;
    t.w[14] = 18;
    t.w[17] = 100;
    t.w[18] = 200;
    st = Fresh(t);
    mm_dirgain_set_level(t.w, st, 0);  // main window 30..60, alternative 20..100 degrees
    for (int b = 0; b < 255; ++b) st->candidate_index[b][0] = st->candidate_index[b][1] = 9;
  }
};

TEST(DirGainSpatial, VectorsAndMeasures) {
  int32_t v[2];
  int32_t z = -1;
  mm_dir_vector(0, 0, v, &z, 0);  // straight up: x = y = 0, z^2 = 1
  EXPECT_EQ(0, v[0]);
  EXPECT_EQ(0, v[1]);
  EXPECT_EQ(0x4000000, z);
  mm_dir_vector(90, 0, v, &z, 0);  // along x
  EXPECT_NEAR(1 << 24, v[0], 2);
  EXPECT_NEAR(0, z, 16);
  // Planar: normalised in the x-y plane, z^2 = 0.
  mm_dir_vector(30, 30, v, &z, 1);
  EXPECT_EQ(0, z);
  const double len = std::hypot(v[0], v[1]) / (1 << 24);
  EXPECT_NEAR(1.0, len, 2e-3);
  EXPECT_NEAR(v[0], v[1], 2);
  // Angles between vectors in whole degrees.
  struct Case {
    int32_t a0, b0, a1, b1;
    int32_t degrees;
  } cases[] = {{0, 0, 0, 0, 0},
               {90, 0, 0, 0, 90},
               {90, 0, -90, 0, 180},
               {30, 0, 0, 0, 30},
               {0, 45, 0, 0, 45}};
  for (const Case& c : cases) {
    int32_t p[2], q[2], zp, zq;
    mm_dir_vector(c.a0, c.b0, p, &zp, 0);
    mm_dir_vector(c.a1, c.b1, q, &zq, 0);
    EXPECT_NEAR(c.degrees, mm_dir_measure(p[0], p[1], zp, q[0], q[1], zq, 0), 1) << c.a0;
    // The squared distance of unit vectors: 2 - 2 cos.
    const double want = (2 - 2 * std::cos(c.degrees * M_PI / 180)) * (1 << 26);
    EXPECT_NEAR(want, mm_dir_measure(p[0], p[1], zp, q[0], q[1], zq, 1), 0.01 * (1 << 26));
  }
}

TEST(DirGainSpatial, ModesAndTheLookDirection) {
  // Bits 7 and 8 clear: nothing changes.
  Spatial off(0x3F);
  off.st->mean_gain[0] = 123;
  for (int b = 0; b < 513; ++b) off.st->gain_alt[b] = 77;
  mm_dirgain_process_spatial(off.t.w, off.st, &off.caller, 257);
  EXPECT_EQ(123, off.st->mean_gain[0]);
  EXPECT_EQ(77, off.st->gain_alt[5]);
  EXPECT_EQ(16384, off.st->gain_main[5]);

  // Mode 1 looking straight up (90 / 90), every bin there except bin 2
  // (angles 60 / 60: 45 degrees away), bin 3 (70 / 70: 29 degrees) and bin 4
  // (0 / 180: 90 degrees).
  Spatial s((1 << 7) | (1 << 8));
  s.st->candidate_index[2][0] = s.st->candidate_index[2][1] = 6;
  s.st->candidate_index[3][0] = s.st->candidate_index[3][1] = 7;
  s.st->candidate_index[4][0] = 0;
  s.st->candidate_index[4][1] = 18;
  mm_dirgain_process_spatial(s.t.w, s.st, &s.caller, 257);
  const int16_t* m = s.st->gain_main;
  const int16_t* a = s.st->gain_alt;
  EXPECT_EQ(16384, m[1]);
  EXPECT_EQ(3000, a[1]);  // alternative: its floor at the look direction
  EXPECT_LT(m[2], 16384);
  EXPECT_GT(m[2], 2000);
  EXPECT_EQ(16384, m[3]);  // inside the inner width
  EXPECT_EQ(2000, m[4]);   // beyond the outer width: the floor
  // The alternative curve rises away from the look direction (window 20..100).
  EXPECT_GT(a[2], 3000);
  EXPECT_GT(a[4], a[2]);
  EXPECT_LT(a[4], 16384);
  EXPECT_EQ(16384, m[0]);  // outside first..last: raw 100 but not slewed
  // Means over bins 1..18.
  EXPECT_LT(s.st->mean_gain[0], 16384);
  EXPECT_GT(s.st->mean_gain[0], 8192);

  // Mode 2: the alternative raw gains are 1.0, its mean 16384.
  Spatial m2(1 << 7);
  mm_dirgain_process_spatial(m2.t.w, m2.st, &m2.caller, 257);
  EXPECT_EQ(16384, m2.st->mean_gain[1]);
  EXPECT_EQ(16384, m2.st->gain_alt[1]);
  // Mode 3: the main curve stays.
  Spatial m3(1 << 8);
  mm_dirgain_process_spatial(m3.t.w, m3.st, &m3.caller, 257);
  EXPECT_EQ(3000, m3.st->gain_alt[1]);
  EXPECT_EQ(16384, m3.st->mean_gain[0]);
}

TEST(DirGainSpatial, AlternativeSlewEndsWhereTheMainOneDoes) {
  // Bit 3 alone fills the alternative curve beyond the last bin, but the slew
  // ends at the last bin: only the main high fill (bit 1) moves the end.
  Spatial s((1 << 7) | (1 << 8) | 0x8);
  s.t.w[16] = 30;
  s.t.w[5] = 0;
  mm_dirgain_process_spatial(s.t.w, s.st, &s.caller, 257);
  EXPECT_EQ(16384, s.st->gain_alt[25]);
  Spatial both((1 << 7) | (1 << 8) | 0x8 | 0x2);
  both.t.w[16] = 30;
  both.t.w[5] = 0;
  mm_dirgain_process_spatial(both.t.w, both.st, &both.caller, 257);
  EXPECT_EQ(both.st->mean_gain[1], both.st->gain_alt[25]);
  EXPECT_EQ(both.st->mean_gain[0], both.st->gain_main[25]);
  EXPECT_EQ(16384, both.st->gain_alt[31]);
}

}  // namespace
