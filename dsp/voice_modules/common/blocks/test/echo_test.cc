// Echo cancellers: adaptive kernels, hangover detector, level tracker, the
// time-domain canceller's layout, edge cases and quality on test-kit scenes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "voice/vx_signal_kit.h"
#include "vpb_echo.h"
#include "vx_fixed_ops.h"

namespace {

namespace kit = vx::kit;

TEST(VxAdaptKernels, DotRevFollowsTheInterleavedLayout) {
  std::vector<int16_t> u(9);
  for (int i = 0; i < 9; ++i) u[i] = (int16_t)(100 + i);  // r[j] = u[8 - j]
  struct Case {
    int pos;
    int lag;
  } cases[] = {{0, 0}, {1, 2}, {2, 1}, {3, 3}, {5, 6}, {6, 5}};
  for (const Case& c : cases) {
    std::vector<int32_t> w(8, 0), v(8, 0);
    w[c.pos] = 1;
    v[c.pos] = 3;
    int64_t ya = 0, yb = 0;
    vx_dot2_rev(&ya, &yb, w.data(), v.data(), u.data(), 8);
    EXPECT_EQ(ya, -(int64_t)u[8 - c.lag]) << c.pos;
    EXPECT_EQ(yb, -3 * (int64_t)u[8 - c.lag]) << c.pos;
  }
}

TEST(VxAdaptKernels, ZeroStepKeepsTapsAndUpdateUsesOlderWindow) {
  std::vector<int16_t> u = {7, 1, 2, 3, 4};
  std::vector<int32_t> w = {10, 20, 30, 40}, v(4, 0);
  int64_t ya, yb;
  vx_nlms_upd_dot_sh(&ya, &yb, w.data(), v.data(), u.data(), 0, 4, 3);
  EXPECT_EQ(w, (std::vector<int32_t>{10, 20, 30, 40}));
  // Lag j is updated with r[j + 1] = u[3 - j]: lag 0 with u[3], lag 3 with u[0].
  vx_nlms_upd_dot_b(&ya, &yb, w.data(), v.data(), u.data(), 1, 4, 0);
  EXPECT_EQ(w, (std::vector<int32_t>{13, 21, 32, 47}));
  // The four shift ranges agree with m r 2^s where no bits are lost.
  for (int32_t s : {-20, -16, -3, 0, 4, 15, 16, 20}) {
    const int64_t want =
        s >= 0 ? ((int64_t)-1234 * 321) * ((int64_t)1 << s) : (((int64_t)-1234 * 321) >> -s);
    EXPECT_EQ(vx_nlms_term_sh(-1234, s, 321), want) << s;
  }
}

TEST(VxAdaptKernels, BlockFilterStepSaturatesTowardTheErrorWithoutEnergy) {
  // Taps and reference zero: E stays 0, the error is the microphone.
  for (int16_t mic : {(int16_t)1000, (int16_t)-1000}) {
    std::vector<int32_t> a(4, 0), b(4, 0);
    std::vector<int16_t> ref(4 + 2 - 1, 0), m = {mic, mic}, o1(2), o2(2), o3(2);
    const int16_t settings[5] = {0, 4, 16, 0, 0};
    vx_nlms_taps_t taps = {a.data(), b.data(), nullptr, 0};
    vx_nlms_frame_t fr = {m.data(), ref.data(), o1.data(), o2.data(), o3.data(), 2, 0};
    vx_nlms_state_t st = {0, 0, 0, 0, -20, 30};
    int64_t stats[5] = {0, 0, 0, 0, 0};
    vx_nlms_block(settings, &taps, &fr, stats, &st);
    EXPECT_EQ(st.m, mic > 0 ? -32768 : 32767);
    EXPECT_EQ(taps.pending, a.data());
    EXPECT_EQ(b, std::vector<int32_t>(4, 0));  // P = 0: B never changes
    EXPECT_EQ(m[0], mic);                      // foreground error = microphone
  }
}

TEST(VxAdaptKernels, Fir16BlockUsesWholeGroupsOfFour) {
  std::vector<int16_t> x(64), h(20);
  for (int i = 0; i < 64; ++i) x[i] = (int16_t)((i * 7919) % 20000 - 10000);
  for (int i = 0; i < 20; ++i) h[i] = (int16_t)(1000 * (i + 1));
  struct Case {
    int nt, used;
  } cases[] = {{13, 12}, {17, 16}, {12, 12}, {3, 0}};
  for (const Case& c : cases) {
    std::vector<int16_t> a(16, 1), b(16, 1);
    vx_fir16_block(x.data(), a.data(), c.nt, 14, h.data());
    vx_fir16_block(x.data(), b.data(), c.used, 14, h.data());
    EXPECT_EQ(a, b) << c.nt;
    EXPECT_EQ(a[12], 1);  // 14 outputs asked: 12 written
  }
  std::vector<int16_t> a(8), b(8);
  vx_fir16_block12(x.data(), a.data(), h.data(), 8);
  vx_fir16_block(x.data(), b.data(), 12, 8, h.data());
  EXPECT_EQ(a, b);
}

TEST(VxAdaptKernels, CplxGainMixBinRange) {
  for (int32_t n : {65, 64}) {
    std::vector<int32_t> d(66), x(66), y(66, 0), e(132, 0), w(132, 0), r(66, 1 << 30), s(66, 0);
    for (int k = 0; k < 66; ++k) {
      d[k] = vxf_pack16((int16_t)(100 + k), (int16_t)(-50 - k));
      x[k] = vxf_pack16(200, 300);
    }
    const std::vector<int32_t> d0 = d;
    const int16_t p[4] = {16, 16384, 32767, 16384};
    int32_t* arrays[3] = {w.data(), r.data(), s.data()};
    const int32_t sh[4] = {16, 16, 0, 0};
    int32_t c1 = 0, c2 = 0;
    vx_cplx_gain_mix(p, arrays, n, d.data(), x.data(), y.data(), e.data(), sh, 1, &c1, &c2);
    const int last = n == 65 ? 64 : 62;
    EXPECT_EQ(d[0], d0[0]);
    EXPECT_EQ(d[last + 1], d0[last + 1]) << n;
    EXPECT_NE(s[last], 0) << n;
    EXPECT_EQ(s[last + 1], 0) << n;
    // W = 0: the error is the shifted microphone bin, the output gives it back.
    EXPECT_EQ(d[1], d0[1]);
    EXPECT_EQ(c2, 0);
  }
}

TEST(VxAdaptKernels, SmallBinKernelsEdges) {
  // Argmax: no value reaches m0 -> m0 and the initial index stay; ties go later.
  std::vector<int32_t> v = {10, 20, 20, 5};
  const std::vector<int16_t> g = {32767, 32767, 32767, 32767};
  int16_t idx = 7;
  EXPECT_EQ(vx_gain32_argmax(v.data(), g.data(), 0, 1000, &idx, 4), 1000);
  EXPECT_EQ(idx, 7);
  v = {10, 20, 20, 5};
  const std::vector<int16_t> one = {16384, 16384, 16384, 16384};
  idx = 0;
  EXPECT_EQ(vx_gain32_argmax(v.data(), one.data(), 0, 0, &idx, 4), 10);  // halves
  EXPECT_EQ(idx, 2);
  // Envelope step with n = 0 leaves mx unwritten.
  int16_t mx = 123, y = 0;
  const int16_t x = 1000;
  vx_gain_db_step(0, &x, 16384, 0, 0, 1, &y, 0, 16384, &mx);
  EXPECT_EQ(mx, 123);
  // Magnitude shaping: an all-zero bin gives 0 with exponent 0.
  const int32_t zx[2] = {0, vxf_pack16(3000, -4000)};
  const int16_t mag[2] = {1000, 1000};
  int32_t z[2] = {1, 1};
  int16_t ez[2] = {5, 5}, ex = 3;
  vx_gain_frame(zx, &ex, mag, 0, z, ez, 2, 0);
  EXPECT_EQ(z[0], 0);
  EXPECT_EQ(ez[0], 0);
  EXPECT_NE(z[1], 0);
}

TEST(VxAdaptKernels, SpecUpdateMoments) {
  // Same exponents everywhere: mean moves toward smooth by a^2 (at most 0.8),
  // and a non-positive old second moment counts as 0.
  std::vector<int32_t> smooth = {1000, 1000}, mean = {2000, 2000};
  std::vector<int64_t> msq = {-5, 4000000};
  const std::vector<int16_t> a = {16384, 32767};  // a^2 = 0.25, and 0.8 at most
  vx_spec_moments_t st = {0, 0, 0, smooth.data(), mean.data(), msq.data()};
  int32_t mm = 0;
  int64_t mq = 0;
  vx_spec_update(&st, 0, a.data(), 0, &mm, &mq, 2);
  EXPECT_EQ(mean[0], 1000 + ((1000 * 8192) >> 15));
  EXPECT_EQ(mean[1], 1000 + ((1000 * 26214) >> 15));
  // old 0: q2 + 2 ((0 - q2) >> 16) b
  EXPECT_EQ(msq[0], 1000000 + 2 * (int64_t)((0 - 1000000) >> 16) * 8192);
  EXPECT_EQ(mm, mean[1]);
  EXPECT_EQ(mq, std::max(msq[0], msq[1]));
}

TEST(VxAdaptKernels, PathChangeDetectorCountsAndHolds) {
  // Profile far from the taps while the level clears the threshold: the
  // second counter climbs and the detector fires at p[5] frames.
  std::vector<int32_t> prof(8, 0), target(8, 0), taps(8, 1 << 20);
  const int16_t p[6] = {0, 32767, 16384, 4, 32767, 3};
  vx_pcd_t d = {1000, 10, prof.data(), 8, 0, 0};
  EXPECT_EQ(vx_path_change_detect(&d, p, target.data(), taps.data()), 0);
  EXPECT_EQ(vx_path_change_detect(&d, p, target.data(), taps.data()), 0);
  EXPECT_EQ(vx_path_change_detect(&d, p, target.data(), taps.data()), 2);
  EXPECT_EQ(d.c2, 3);
  EXPECT_EQ(d.c1, 3);
  // Level under the threshold: both counters reset.
  d.level = 0;
  EXPECT_EQ(vx_path_change_detect(&d, p, target.data(), taps.data()), 0);
  EXPECT_EQ(d.c1, 0);
  EXPECT_EQ(d.c2, 0);
}

TEST(VpbHangover, RuleEdges) {
  const vpb_hangover_cfg_t cfg = {100, 3, 2};
  vpb_hangover_t h = {0, 0, 0, 0};
  h.level = 100;  // equal counts as below
  vpb_hangover_update(&cfg, &h);
  EXPECT_EQ(h.flag, 0);
  // A run of exactly the minimum does not load the hangover.
  for (int i = 0; i < 2; ++i) {
    h.level = 101;
    vpb_hangover_update(&cfg, &h);
  }
  h.level = 0;
  vpb_hangover_update(&cfg, &h);
  EXPECT_EQ(h.flag, 0);
  EXPECT_EQ(h.hang, 0);
  // One more frame does: three hold frames follow.
  for (int i = 0; i < 3; ++i) {
    h.level = 101;
    vpb_hangover_update(&cfg, &h);
  }
  int held = 0;
  for (int i = 0; i < 5; ++i) {
    h.level = 0;
    vpb_hangover_update(&cfg, &h);
    held += h.flag;
  }
  EXPECT_EQ(held, 3);  // hang length 3: three held frames, then the flag drops
  // Hang length 0: the flag drops in the first frame below.
  const vpb_hangover_cfg_t zero = {100, 0, 0};
  vpb_hangover_t z = {5, 0, 1, 0};
  vpb_hangover_update(&zero, &z);
  EXPECT_EQ(z.flag, 0);
  EXPECT_EQ(vpb_hangover_reset(&zero, &z), 0);
}

TEST(EfnnLevelTrack, RatioAndSmoothing) {
  efnn_level_track_t st;
  std::memset(&st, 0, sizeof(st));
  vx_minwin_init(&st.tracker, 10, 8);  // minimum starts at 128
  const efnn_level_track_cfg_t cfg = {0, 0, 0};
  const int32_t stats[5] = {0, 512, 0, 0, 1 << 20};
  efnn_level_track_step(&cfg, &st, stats);
  EXPECT_EQ(st.err_level, 512);  // k = 0 sets E to t
  // m = E / 4: 32767 - 16384, within the core's square root (its 0.25 comes
  // from a quotient of 2^29 - 1).
  EXPECT_NEAR(st.output, 16383, 1);
  const int32_t same[5] = {0, 128, 0, 0, 1 << 20};
  efnn_level_track_step(&cfg, &st, same);
  EXPECT_EQ(st.output, 0);  // m = E
  const efnn_level_track_cfg_t floored = {0, 1000, 0};
  const int32_t low[5] = {0, 64, 0, 0, 1 << 20};
  efnn_level_track_step(&floored, &st, low);
  EXPECT_EQ(st.output, 1000);  // minimum above the error level: the floor
  const efnn_level_track_cfg_t k3 = {3, 0, 0};
  st.err_level = 0;
  const int32_t eight[5] = {0, 800, 0, 0, 1 << 20};
  efnn_level_track_step(&k3, &st, eight);
  EXPECT_EQ(st.err_level, 100);
}

// ---- Time-domain canceller -------------------------------------------------

struct Lec {
  vpb_lec_cfg_t cfg;
  std::vector<uint64_t> mem;
  vpb_lec_state_t* st = nullptr;
  int32_t size = 0;
  int32_t Init(int32_t channels, int32_t groups, int32_t rf, int32_t re, int32_t extra = 0) {
    size = vpb_lec_init(&cfg, nullptr, channels, groups, rf, re, extra, 2, 160, 0);
    if (size <= 0) return size;
    mem.assign((size_t)size / 8 + 4, 0xA5A5A5A5A5A5A5A5ull);
    st = (vpb_lec_state_t*)mem.data();
    return vpb_lec_init(&cfg, st, channels, groups, rf, re, extra, 2, 160, 0);
  }
};

TEST(VpbLecInit, ErrorsInOrder) {
  Lec l;
  vpb_lec_default_cfg(&l.cfg, 640);
  EXPECT_EQ(vpb_lec_init(nullptr, nullptr, 1, 1, 0, 1, 0, 2, 160, 0), -1);
  struct Case {
    int32_t channels, delay, taps, want;
  } cases[] = {
      {0, 0, 640, -4},  {5, 5000, 0, -4}, {1, 2048, 640, 0}, {1, 2049, 640, -6}, {1, -100, 640, 0},
      {1, 2049, 0, -6}, {1, 0, 0, -5},    {1, 0, 1501, -5},  {4, 0, 1500, 0},    {1, 0, 1, 0},
  };
  for (const Case& c : cases) {
    vpb_lec_default_cfg(&l.cfg, c.taps);
    const int32_t r = vpb_lec_init(&l.cfg, nullptr, c.channels, 1, 0, 1, c.delay, 2, 160, 0);
    if (c.want == 0) {
      EXPECT_GT(r, 0) << c.channels << " " << c.delay << " " << c.taps;
    } else {
      EXPECT_EQ(r, c.want) << c.channels << " " << c.delay << " " << c.taps;
    }
  }
}

TEST(VpbLecInit, SizeQueryMatchesLayout) {
  struct Case {
    int32_t channels, groups, rf, re, taps, extra;
  } cases[] = {{1, 1, 0, 1, 640, 0}, {2, 2, 0, 1, 1500, 100}, {4, 2, 0, 2, 257, 2048},
               {3, 1, 1, 2, 13, 0},  {1, 0, 0, 1, 640, 0},    {2, 1, 0, 0, 100, 0}};
  for (const Case& c : cases) {
    Lec l;
    vpb_lec_default_cfg(&l.cfg, c.taps);
    l.cfg.f[202] = 40;
    ASSERT_EQ(l.Init(c.channels, c.groups, c.rf, c.re, c.extra), 0);
    const uint8_t* base = (const uint8_t*)l.st;
    // Every region lies inside the reported size, and nothing past it changed.
    for (size_t i = (size_t)l.size; i < l.mem.size() * 8; ++i) ASSERT_EQ(base[i], 0xA5);
    const int32_t r = c.re - c.rf;
    for (int p = 0; p < VPB_LEC_MAX_PATHS; ++p) {
      if (l.st->path[p] == nullptr) continue;
      for (int k = 0; k < r; ++k) {
        ASSERT_LE((const uint8_t*)(l.st->path[p]->filt.fg[k] + c.taps), base + l.size);
      }
      ASSERT_LE((const uint8_t*)(l.st->path[p]->err + 161), base + l.size);
    }
    if (c.groups >= 2 && r > 0) {
      EXPECT_NE(l.st->hist2[0], nullptr);
      EXPECT_NE(l.st->path[4], nullptr);
    } else {
      EXPECT_EQ(l.st->hist2[0], nullptr);
      EXPECT_EQ(l.st->path[4], nullptr);
    }
    EXPECT_EQ(l.st->frame_len, 160);
    EXPECT_EQ(l.st->energy_shift, 7);
  }
#if UINTPTR_MAX == 0xFFFFFFFFu
  // The layout formula to the byte: one channel, one reference, 640 taps.
  Lec l;
  vpb_lec_default_cfg(&l.cfg, 640);
  EXPECT_EQ(vpb_lec_init(&l.cfg, nullptr, 1, 1, 0, 1, 0, 2, 160, 0),
            192 + (56 + 2 * 2560 + 264 + 3 * 328) + (40 + 2560) + 24 + ((2 * 800 + 7) & ~7));
#endif
}

// Runs frames of 160 samples through the canceller: mic channels and far
// channels, output the first microphone channel.
std::vector<int16_t> RunLec(Lec& l, std::vector<std::vector<int16_t>> mics,
                            const std::vector<std::vector<int16_t>>& fars, int32_t main = 0) {
  const size_t n = mics[0].size();
  std::vector<int16_t> scratch(161);
  for (size_t at = 0; at + 160 <= n; at += 160) {
    vpb_lec_frame_t mf = {(int16_t)mics.size(), 1, 160, {}};
    vpb_lec_frame_t rf = {0, 1, 160, {}};
    for (size_t c = 0; c < mics.size(); ++c) mf.ch[c] = mics[c].data() + at;
    for (size_t c = 0; c < fars.size(); ++c) rf.ch[c] = const_cast<int16_t*>(fars[c].data() + at);
    vpb_lec_process(&l.cfg, l.st, &mf, &rf, main, 0, scratch.data());
  }
  return mics[0];
}

TEST(VpbLecProcess, SilentReferenceKeepsEverything) {
  Lec l;
  vpb_lec_default_cfg(&l.cfg, 64);
  ASSERT_EQ(l.Init(2, 1, 0, 1), 0);
  std::vector<int16_t> far(1600, 0);
  std::vector<int16_t> mic = kit::Noise(1600, 3000, 5);
  const std::vector<int16_t> out = RunLec(l, {mic, mic}, {far});
  EXPECT_EQ(out, mic);
  EXPECT_EQ(l.st->active1, 0);
  EXPECT_EQ(l.st->flag_h1, 0);
  EXPECT_EQ(l.st->soft, 0);
  for (int p = 0; p < 2; ++p) {
    for (int k = 0; k < 64; ++k) {
      ASSERT_EQ(l.st->path[p]->filt.bg[0][k], 0);
      ASSERT_EQ(l.st->path[p]->filt.fg[0][k], 0);
    }
    EXPECT_EQ(l.st->path[p]->filt.good, 0);
    EXPECT_EQ(l.st->path[p]->filt.better, 0);
  }
}

TEST(VpbLecInit, ReferenceRangeOutsideTheSlotsGetsNoPaths) {
  Lec l;
  vpb_lec_default_cfg(&l.cfg, 64);
  ASSERT_EQ(l.Init(1, 1, 3, 6), 0);
  EXPECT_EQ(l.st->refs, 0);
  EXPECT_EQ(l.st->path[0]->filt.bg[0], nullptr);
  // The frame passes untouched; a main channel outside the paths is harmless.
  std::vector<int16_t> mic = kit::Noise(160, 3000, 2), far = kit::Noise(160, 3000, 3);
  const std::vector<int16_t> before = mic;
  std::vector<int16_t> scratch(161);
  vpb_lec_frame_t mf = {1, 1, 160, {mic.data()}};
  vpb_lec_frame_t rf = {0, 1, 160, {far.data(), far.data(), far.data(), far.data()}};
  vpb_lec_process(&l.cfg, l.st, &mf, &rf, 9, 0, scratch.data());
  EXPECT_EQ(mic, before);
}

TEST(VpbLecProcess, SixChannelDescriptorIsProcessedAsFour) {
  Lec l;
  vpb_lec_default_cfg(&l.cfg, 32);
  ASSERT_EQ(l.Init(4, 1, 0, 1), 0);
  std::vector<int16_t> far = kit::Noise(160, 3000, 1), mic(160, 100);
  std::vector<int16_t> scratch(161);
  vpb_lec_frame_t mf = {6, 1, 160, {mic.data(), mic.data(), mic.data(), mic.data()}};
  vpb_lec_frame_t rf = {0, 1, 160, {far.data()}};
  vpb_lec_process(&l.cfg, l.st, &mf, &rf, 0, 0, scratch.data());
  EXPECT_EQ(mf.count, 4);
}

// Test-kit scene: far through a 512-tap decaying response, near noise 30 dB
// under the echo.
std::vector<double> DecayingResponse(uint32_t seed, double gain) {
  return kit::DecayingResponse(512, seed, gain);
}

using kit::AddNoiseBelow;

std::vector<int16_t> NoiseFar(int32_t n, uint32_t seed) { return kit::WhiteNoise16(n, 3000, seed); }

constexpr int32_t kRate = 16000;

TEST(VpbLecProcess, FirstActiveFramesTransferUnconditionally) {
  const int32_t n = 12 * 160;
  const std::vector<int16_t> far = NoiseFar(n, 61);
  const std::vector<int16_t> mic =
      AddNoiseBelow(kit::Convolve(far, DecayingResponse(7, 0.3)), 30, 9);
  Lec l;
  vpb_lec_default_cfg(&l.cfg, 128);
  ASSERT_EQ(l.Init(1, 1, 0, 1), 0);
  std::vector<int16_t> m = mic, scratch(161);
  for (int32_t at = 0; at + 160 <= n; at += 160) {
    vpb_lec_frame_t mf = {1, 1, 160, {m.data() + at}};
    vpb_lec_frame_t rf = {0, 1, 160, {const_cast<int16_t*>(far.data() + at)}};
    vpb_lec_process(&l.cfg, l.st, &mf, &rf, 0, 0, scratch.data());
    const vpb_lec_path_t* p = l.st->path[0];
    if (l.st->active1 < l.cfg.path[0][13]) {
      EXPECT_NE(p->filt.mark[0] & 2, 0) << at;
      for (int k = 0; k < 128; ++k) ASSERT_EQ(p->filt.fg[0][k], p->filt.bg[0][k]) << at;
      for (int i = 0; i < 160; ++i) ASSERT_EQ(m[at + i], p->err[i]) << at;
    }
  }
  EXPECT_GT(l.st->active1, l.cfg.path[0][13]);
}

TEST(VpbLecProcess, UpdatePeriodChoosesTheAdaptedTaps) {
  // Several-reference driver without transfers: with f3 = 0 only the
  // background taps adapt, with f3 = 1 every sample is a period boundary and
  // only the foreground taps adapt.
  for (int16_t period : {(int16_t)0, (int16_t)1}) {
    const int32_t n = 10 * 160;
    const std::vector<int16_t> far = NoiseFar(n, 71);
    const std::vector<int16_t> mic =
        AddNoiseBelow(kit::Convolve(far, DecayingResponse(7, 0.3)), 30, 9);
    Lec l;
    vpb_lec_default_cfg(&l.cfg, 64);
    for (auto& f : l.cfg.path) {
      f[3] = period;
      f[11] = 100;  // rule 1 never holds
      f[13] = 0;    // no unconditional transfers
      f[21] = 0;    // no divergence fallback
    }
    ASSERT_EQ(l.Init(1, 1, 0, 2), 0);
    const std::vector<int16_t> silent(n, 0);
    RunLec(l, {mic}, {far, silent});
    int64_t bg = 0, fg = 0;
    for (int k = 0; k < 64; ++k) {
      bg += std::abs(l.st->path[0]->filt.bg[0][k]);
      fg += std::abs(l.st->path[0]->filt.fg[0][k]);
    }
    if (period == 0) {
      EXPECT_GT(bg, 0);
      EXPECT_EQ(fg, 0);
    } else {
      EXPECT_EQ(bg, 0);
      EXPECT_GT(fg, 0);
    }
  }
}

TEST(VpbLecProcess, DualFramesOfTwiceTheLength) {
  // Dual: buffers and histories hold two frames; 320-sample frames run.
  const int32_t n = 3 * kRate;
  const std::vector<int16_t> far = NoiseFar(n, 81);
  const std::vector<int16_t> mic =
      AddNoiseBelow(kit::Convolve(far, DecayingResponse(7, 0.3)), 30, 9);
  vpb_lec_cfg_t cfg;
  vpb_lec_default_cfg(&cfg, 640);
  const int32_t size = vpb_lec_init(&cfg, nullptr, 1, 1, 0, 1, 0, 2, 320, 1);
  ASSERT_GT(size, vpb_lec_init(&cfg, nullptr, 1, 1, 0, 1, 0, 2, 320, 0));
  std::vector<uint64_t> mem((size_t)size / 8 + 1);
  auto* st = (vpb_lec_state_t*)mem.data();
  ASSERT_EQ(vpb_lec_init(&cfg, st, 1, 1, 0, 1, 0, 2, 320, 1), 0);
  EXPECT_EQ(st->energy_shift, 8);
  std::vector<int16_t> out = mic, scratch(322);
  for (int32_t at = 0; at + 320 <= n; at += 320) {
    vpb_lec_frame_t mf = {1, 1, 320, {out.data() + at}};
    vpb_lec_frame_t rf = {0, 1, 320, {const_cast<int16_t*>(far.data() + at)}};
    vpb_lec_process(&cfg, st, &mf, &rf, 0, 1, scratch.data());
  }
  EXPECT_EQ(st->frame_len, 320);
  EXPECT_EQ(st->active2, st->active1);
  EXPECT_GE(kit::ErleDb(mic, out, 2 * kRate, 3 * kRate), 15.0);
}

TEST(VpbLecQuality, ErleOnNoiseAndSpeech) {
  struct Case {
    bool speech;
    double want;
  } cases[] = {{false, 20.0}, {true, 15.0}};
  for (const Case& c : cases) {
    const int32_t n = 10 * kRate;
    const std::vector<int16_t> far = c.speech ? kit::Speech(n, kRate, 3) : NoiseFar(n, 3);
    const std::vector<int16_t> mic =
        AddNoiseBelow(kit::Convolve(far, DecayingResponse(7, 0.3)), 30, 9);
    Lec l;
    vpb_lec_default_cfg(&l.cfg, 640);
    ASSERT_EQ(l.Init(1, 1, 0, 1), 0);
    const std::vector<int16_t> out = RunLec(l, {mic}, {far});
    const double erle = kit::ErleDb(mic, out, 5 * kRate, 10 * kRate);
    std::printf("ERLE %s 5-10 s: %.1f dB\n", c.speech ? "speech" : "noise", erle);
    EXPECT_GE(erle, c.want);
  }
}

// A loud far end: speech-like far signal at full scale through a room
// response, echo close to full scale on the microphone, in both frame modes
// (160 samples, and 320 in the dual mode). The frame statistics of such a
// frame exceed 32 bits; the filter must still converge and stay converged.
TEST(VpbLecQuality, ErleOnALoudFarEnd) {
  struct Case {
    int32_t dual;
    double peak;
  } cases[] = {{0, 32000}, {1, 32000}, {1, 8000}};
  for (const Case& c : cases) {
    const int32_t n = 10 * kRate;
    std::vector<int16_t> far = kit::Speech(n, kRate, 7);
    double peak = 1;
    for (int16_t v : far) peak = std::max(peak, std::fabs((double)v));
    for (int16_t& v : far) v = kit::Clip(v * c.peak / peak);
    const std::vector<int16_t> mic =
        AddNoiseBelow(kit::Convolve(far, DecayingResponse(7, 0.9)), 40, 9);
    const int32_t frame = c.dual ? 320 : 160;
    vpb_lec_cfg_t cfg;
    vpb_lec_default_cfg(&cfg, 640);
    const int32_t size = vpb_lec_init(&cfg, nullptr, 1, 1, 0, 1, 0, 2, frame, c.dual);
    ASSERT_GT(size, 0);
    std::vector<uint64_t> mem((size_t)size / 8 + 1);
    auto* st = (vpb_lec_state_t*)mem.data();
    ASSERT_EQ(vpb_lec_init(&cfg, st, 1, 1, 0, 1, 0, 2, frame, c.dual), 0);
    std::vector<int16_t> out = mic, scratch(2 * frame + 2);
    for (int32_t at = 0; at + frame <= n; at += frame) {
      vpb_lec_frame_t mf = {1, 1, (int16_t)frame, {out.data() + at}};
      vpb_lec_frame_t rf = {0, 1, (int16_t)frame, {far.data() + at}};
      vpb_lec_process(&cfg, st, &mf, &rf, 0, c.dual, scratch.data());
    }
    const double erle = kit::ErleDb(mic, out, 3 * kRate, 10 * kRate);
    std::printf("loud far (peak %.0f, frame %d): mic %.1f dBFS, ERLE 3-10 s %.1f dB\n", c.peak,
                frame, kit::RmsDb(mic, 0, n), erle);
    EXPECT_GE(erle, 15.0) << c.peak << " " << frame;
  }
}

TEST(VpbLecQuality, DoubleTalkKeepsTheFilter) {
  const int32_t n = 10 * kRate;
  // Seconds 9 - 10 of the far speech repeat seconds 4 - 5, so that the two
  // measures differ by what the double talk did to the filter, not by the
  // speech's level (which the near noise floor turns into ERLE).
  std::vector<int16_t> far = kit::Speech(n, kRate, 3);
  std::copy(far.begin() + 4 * kRate, far.begin() + 5 * kRate, far.begin() + 9 * kRate);
  const std::vector<int16_t> echo = kit::Convolve(far, DecayingResponse(7, 0.3));
  std::vector<int16_t> mic = AddNoiseBelow(echo, 30, 9);
  // Near speech at the echo's level in seconds 6 - 8.
  const std::vector<int16_t> near = kit::Speech(n, kRate, 11);
  double pe = 0, pn = 0;
  for (int32_t i = 6 * kRate; i < 8 * kRate; ++i) {
    pe += (double)echo[i] * echo[i];
    pn += (double)near[i] * near[i];
  }
  const double g = std::sqrt(pe / pn);
  for (int32_t i = 6 * kRate; i < 8 * kRate; ++i) mic[i] = kit::Clip(mic[i] + g * near[i]);
  Lec l;
  vpb_lec_default_cfg(&l.cfg, 640);
  ASSERT_EQ(l.Init(1, 1, 0, 1), 0);
  const std::vector<int16_t> out = RunLec(l, {mic}, {far});
  const double before = kit::ErleDb(mic, out, 4 * kRate, 5 * kRate);
  const double after = kit::ErleDb(mic, out, 9 * kRate, 10 * kRate);
  std::printf("double talk: ERLE 4-5 s %.1f dB, 9-10 s %.1f dB\n", before, after);
  EXPECT_GE(after, before - 3.0);
}

// A path whose taps are far off (both filters making the echo five times
// louder, and a step too small to bring them back soon) never gives more
// than the microphone; after 25 such frames its taps start again from zero,
// and the output is the microphone's from then on.
TEST(VpbLecProcess, DivergedPathStaysUnderTheMicrophoneAndResets) {
  Lec l;
  vpb_lec_default_cfg(&l.cfg, 64);
  for (auto& e : l.cfg.path) e[1] = -30;  // no adaptation to speak of
  ASSERT_EQ(l.Init(1, 1, 0, 1), 0);
  vpb_lec_filter_t& f = l.st->path[0]->filt;
  // Tap of lag 5 at -4 (W = w 2^-27): the error is five times the echo.
  f.bg[0][5] = f.fg[0][5] = -4 * (1 << 27);
  const int32_t n = 160 * 40;
  const std::vector<int16_t> far = kit::WhiteNoise16(n, 3000, 5);
  std::vector<int16_t> mic(n);
  for (int32_t i = 0; i < n; ++i) mic[i] = i >= 5 ? far[i - 5] : 0;
  std::vector<int16_t> scratch(161);
  int32_t reset_at = -1;
  for (int32_t at = 0, k = 0; at + 160 <= n; at += 160, ++k) {
    std::vector<int16_t> frame(mic.begin() + at, mic.begin() + at + 160);
    vpb_lec_frame_t mf = {1, 1, 160, {frame.data()}};
    vpb_lec_frame_t rf = {0, 1, 160, {const_cast<int16_t*>(far.data() + at)}};
    vpb_lec_process(&l.cfg, l.st, &mf, &rf, 0, 0, scratch.data());
    double in = 0, out = 0;
    for (int32_t i = 0; i < 160; ++i) {
      in += double(mic[at + i]) * mic[at + i];
      out += double(frame[i]) * frame[i];
    }
    EXPECT_LE(out, in) << "frame " << k;
    if (reset_at < 0 && f.fg[0][5] == 0 && f.bg[0][5] == 0) reset_at = k;
  }
  EXPECT_EQ(reset_at, 24);
}

TEST(VpbLecQuality, RecoversFromAnEchoPathChange) {
  const int32_t n = 14 * kRate;
  const std::vector<int16_t> far = kit::Speech(n, kRate, 5);
  const std::vector<int16_t> e1 = kit::Convolve(far, DecayingResponse(7, 0.3));
  const std::vector<int16_t> e2 = kit::Convolve(far, DecayingResponse(21, 0.3));
  std::vector<int16_t> echo(e1.begin(), e1.begin() + 10 * kRate);
  echo.insert(echo.end(), e2.begin() + 10 * kRate, e2.end());
  const std::vector<int16_t> mic = AddNoiseBelow(echo, 30, 9);
  Lec l;
  vpb_lec_default_cfg(&l.cfg, 640);
  ASSERT_EQ(l.Init(1, 1, 0, 1), 0);
  const std::vector<int16_t> out = RunLec(l, {mic}, {far});
  const double at13 = kit::ErleDb(mic, out, 12 * kRate, 13 * kRate);
  std::printf("path change at 10 s: ERLE 12-13 s %.1f dB\n", at13);
  EXPECT_GE(at13, 15.0);
}

TEST(VpbLecQuality, TwoReferencesThroughTwoPaths) {
  const int32_t n = 10 * kRate;
  const std::vector<int16_t> f1 = NoiseFar(n, 31), f2 = NoiseFar(n, 32);
  const std::vector<int16_t> a = kit::Convolve(f1, DecayingResponse(7, 0.2));
  const std::vector<int16_t> b = kit::Convolve(f2, DecayingResponse(8, 0.2));
  std::vector<int16_t> echo(n);
  for (int32_t i = 0; i < n; ++i) echo[i] = kit::Clip((double)a[i] + b[i]);
  const std::vector<int16_t> mic = AddNoiseBelow(echo, 30, 9);
  Lec l;
  vpb_lec_default_cfg(&l.cfg, 640);
  ASSERT_EQ(l.Init(1, 1, 0, 2), 0);
  const std::vector<int16_t> out = RunLec(l, {mic}, {f1, f2});
  const double erle = kit::ErleDb(mic, out, 5 * kRate, 10 * kRate);
  std::printf("two references: ERLE 5-10 s %.1f dB\n", erle);
  EXPECT_GE(erle, 15.0);
}

TEST(VpbLecProcess, MultiReferenceDriverWithOneActiveReference) {
  // References 0 and 1 with only 0 active: the several-reference driver runs,
  // the silent reference's taps never change, and the echo is still cancelled.
  const int32_t n = 4 * kRate;
  const std::vector<int16_t> f1 = NoiseFar(n, 41);
  const std::vector<int16_t> silent(n, 0);
  const std::vector<int16_t> mic =
      AddNoiseBelow(kit::Convolve(f1, DecayingResponse(7, 0.3)), 30, 9);
  Lec l;
  vpb_lec_default_cfg(&l.cfg, 256);
  ASSERT_EQ(l.Init(1, 1, 0, 2), 0);
  const std::vector<int16_t> out = RunLec(l, {mic}, {f1, silent});
  for (int k = 0; k < 256; ++k) {
    ASSERT_EQ(l.st->path[0]->filt.bg[1][k], 0);
    ASSERT_EQ(l.st->path[0]->filt.fg[1][k], 0);
  }
  EXPECT_EQ(l.st->hist1[1]->det.flag, 0);
  EXPECT_GE(kit::ErleDb(mic, out, 2 * kRate, 4 * kRate), 15.0);
}

TEST(VpbLecProcess, SecondGroupRunsOnTheSecondStream) {
  const int32_t n = 2 * kRate;
  const std::vector<int16_t> far = NoiseFar(n, 51);
  const std::vector<int16_t> mic =
      AddNoiseBelow(kit::Convolve(far, DecayingResponse(7, 0.3)), 30, 9);
  Lec l;
  vpb_lec_default_cfg(&l.cfg, 128);
  l.cfg.f[202] = 128;  // the second history spans the group-2 taps
  ASSERT_EQ(l.Init(1, 2, 0, 1), 0);
  ASSERT_NE(l.st->path[4], nullptr);
  // Two streams: each frame carries 160 samples of group 1, then 160 of group 2.
  std::vector<int16_t> scratch(161), m2(320), r2(320);
  for (int32_t at = 0; at + 160 <= n; at += 160) {
    for (int i = 0; i < 160; ++i) {
      m2[i] = m2[160 + i] = mic[at + i];
      r2[i] = r2[160 + i] = far[at + i];
    }
    vpb_lec_frame_t mf = {1, 2, 160, {m2.data()}};
    vpb_lec_frame_t rf = {0, 2, 160, {r2.data()}};
    vpb_lec_process(&l.cfg, l.st, &mf, &rf, 0, 0, scratch.data());
  }
  EXPECT_GT(l.st->active2, 0);
  EXPECT_LT(l.st->path[4]->filt.ef, l.st->path[4]->filt.mic / 10);
}

}  // namespace

// The canceller's outputs pinned sample for sample: checksums of every
// microphone channel over an echo with near-end talk, full-scale square
// bursts on the reference (clipped echoes, -32768 samples) and silence,
// recorded from the scalar NLMS kernels with the output guard (the square
// bursts drive the foreground error over the microphone), so a faster
// kernel must give them again.
TEST(VpbLecProcess, OutputsEqualTheirRecordedChecksums) {
  struct Case {
    int32_t taps, channels;
    uint64_t want;
  } cases[] = {{640, 1, 0xe48f2c09c206172eull},
               {1500, 2, 0x5376919e11acfe2bull},
               {257, 1, 0x053b8daea32ab109ull},
               {13, 2, 0x0891cfdb3528cc87ull}};
  const int32_t n = 160 * 60;
  std::vector<int16_t> far = kit::WhiteNoise16(n, 6000, 17);
  for (int32_t i = 160 * 20; i < 160 * 26; ++i) far[i] = (i / 7) % 2 ? 32767 : -32768;
  for (int32_t i = 160 * 40; i < 160 * 44; ++i) far[i] = 0;
  const std::vector<int16_t> near = kit::WhiteNoise16(n, 2500, 29);
  for (const Case& c : cases) {
    Lec l;
    vpb_lec_default_cfg(&l.cfg, c.taps);
    ASSERT_EQ(l.Init(c.channels, 1, 0, 1), 0);
    std::vector<std::vector<int16_t>> mics(c.channels, std::vector<int16_t>(n));
    for (int32_t ch = 0; ch < c.channels; ++ch) {
      for (int32_t i = 0; i < n; ++i) {
        const int32_t d = i - 5 - 3 * ch;
        int32_t v = d >= 0 ? far[d] / 2 + (d >= 1 ? far[d - 1] / 4 : 0) : 0;
        if (i >= 160 * 30 && i < 160 * 36) v += near[i];  // double talk
        mics[ch][i] = (int16_t)std::clamp(v * (ch + 1), -32768, 32767);
      }
    }
    std::vector<int16_t> scratch(161);
    uint64_t h = 1469598103934665603ull;
    for (int32_t at = 0; at + 160 <= n; at += 160) {
      vpb_lec_frame_t mf = {(int16_t)c.channels, 1, 160, {}};
      vpb_lec_frame_t rf = {0, 1, 160, {far.data() + at}};
      for (int32_t ch = 0; ch < c.channels; ++ch) mf.ch[ch] = mics[ch].data() + at;
      vpb_lec_process(&l.cfg, l.st, &mf, &rf, 0, 0, scratch.data());
      for (int32_t ch = 0; ch < c.channels; ++ch) {
        for (int32_t i = 0; i < 160; ++i) {
          h ^= (uint16_t)mics[ch][at + i];
          h *= 1099511628211ull;
        }
      }
    }
    EXPECT_EQ(h, c.want) << c.taps << " taps, " << c.channels << " mics: 0x" << std::hex << h;
  }
}
