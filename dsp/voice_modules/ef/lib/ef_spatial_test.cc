// The spatial filter's main pass: what reaches the suppressor with cleared
// weights, the canceller's limit to the primary's magnitude, calls that write
// nothing, and the blocking weights learning a fixed partner path.
#include "ef_spatial.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int kHalf = 129;  // 256-point transform
constexpr int kK0 = 4;
constexpr int kK1 = 6;

int32_t Pack(int32_t re, int32_t im) {
  return static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint16_t>(im)) << 16) |
                              static_cast<uint16_t>(re));
}
int16_t Re(int32_t w) { return static_cast<int16_t>(w & 0xFFFF); }
int16_t Im(int32_t w) { return static_cast<int16_t>(w >> 16); }

struct Spatial {
  Spatial()
      : cfg(EF_SP_CFG_FIELDS, 0),
        ns(new vpb_ns_state_t()),
        sp(new ef_spatial_state_t()),
        ctl(new vpb_nsctl_state_t()),
        work(new ef_spatial_work_t()),
        x0(EF_SP_BINS, 0),
        x1(EF_SP_BINS, 0),
        power(2 * EF_SP_BINS, 0) {
    cfg[0] = 0x8;  // spatial noise array on
    cfg[EF_SP_K0] = kK0;
    cfg[EF_SP_K1] = kK1;
    cfg[EF_SP_CENTRE] = 8192;
    cfg[EF_SP_FLOOR] = 64;
    for (int i = 0; i < 3; ++i) cfg[EF_SP_BETA + i] = 8192;
    for (int i = 0; i < 4; ++i) cfg[EF_SP_TRN_BETA + i] = 16384;
    cfg[EF_SP_EDGE] = 20;
    cfg[EF_SP_EDGE + 1] = 60;
    ns->n_bins = 257;
    ns->n_bins_half = kHalf;
    ns->stage_one = 0;
    sp->shift = -8;
    sp->shift1 = 7;
    ef_spatial_attach(ns.get(), sp.get());
    ctl->stage_flag = 1;  // level byte
  }
  // Slot 0 a fixed random spectrum, slot 1 its copy through `path` (Q14
  // complex, per bin) at exponent e1.
  void Scene(uint32_t seed, int32_t path_re, int32_t path_im, int16_t e1_in = 0) {
    uint32_t r = seed;
    const auto next = [&r] {
      r = r * 1664525u + 1013904223u;
      return static_cast<int32_t>((r >> 16) % 16001) - 8000;
    };
    e1 = e1_in;
    for (int k = 0; k < EF_SP_BINS; ++k) {
      const int32_t re = next(), im = next();
      x0[k] = Pack(re, im);
      const int64_t pre =
          (static_cast<int64_t>(re) * path_re - static_cast<int64_t>(im) * path_im) >> 14;
      const int64_t pim =
          (static_cast<int64_t>(re) * path_im + static_cast<int64_t>(im) * path_re) >> 14;
      x1[k] = Pack(static_cast<int32_t>(pre >> e1), static_cast<int32_t>(pim >> e1));
      for (int s = 0; s < 2; ++s) {
        const int32_t w = s == 0 ? x0[k] : x1[k];
        const int64_t p =
            2 * (static_cast<int64_t>(Re(w)) * Re(w) + static_cast<int64_t>(Im(w)) * Im(w));
        power[static_cast<size_t>(s * EF_SP_BINS + k)] =
            static_cast<int32_t>(p > 0x7FFFFFFF ? 0x7FFFFFFF : p);
      }
    }
  }
  void Second(int32_t frames) {
    const int32_t* spec[2] = {x0.data(), x1.data()};
    const int16_t exps[2] = {e0, e1};
    ef_spatial_filter_second(cfg.data(), ns.get(), ctl.get(), spec, power.data(), exps, frames);
  }
  void Run(int16_t preset) {
    sp->spat_pass = preset;
    const int32_t* spec[2] = {x0.data(), x1.data()};
    const int16_t exps[2] = {e0, e1};
    ef_spatial_filter_main(cfg.data(), ns.get(), ctl.get(), spec, power.data(), exps, work.get());
  }
  // One frame as the process runs it: a first and a second call.
  void Frame() {
    Run(0);
    Run(1);
  }
  double SpatialNoiseLevel() const {
    double sum = 0;
    for (int k = kK0; k < kHalf; ++k)
      sum += std::ldexp(ns->ns_src_a[k], -ns->e_ns_src_a) *
             std::ldexp(ns->ns_src_a[k], -ns->e_ns_src_a);
    return sum;
  }
  std::vector<int16_t> cfg;
  std::unique_ptr<vpb_ns_state_t> ns;
  std::unique_ptr<ef_spatial_state_t> sp;
  std::unique_ptr<vpb_nsctl_state_t> ctl;
  std::unique_ptr<ef_spatial_work_t> work;
  std::vector<int32_t> x0, x1, power;
  int16_t e0 = 0;
  int16_t e1 = 0;
};

TEST(EfSpatial, ClearedWeightsPassThePrimaryAndThePartner) {
  Spatial s;
  s.Scene(7, 16384, 0);
  s.Frame();
  // spec_in holds the primary unchanged: with e0 = 0 its exponent field is
  // 27 + sc and every bin is X0 shifted left by sc + 12.
  const int32_t sc = s.ns->e_spec_in - 27;
  ASSERT_GE(sc, 0);
  for (int k = 0; k < kHalf; ++k) {
    ASSERT_EQ(s.ns->spec_in[2 * k], static_cast<int32_t>(Re(s.x0[k])) * (1 << (sc + 12))) << k;
    ASSERT_EQ(s.ns->spec_in[2 * k + 1], static_cast<int32_t>(Im(s.x0[k])) * (1 << (sc + 12))) << k;
  }
  for (int k = 0; k < kK0; ++k) EXPECT_EQ(s.ns->ns_src_a[k], 0) << k;
  // The blocking output is the partner aligned to slot 0's exponent: half
  // the partner one exponent step up gives the same spatial noise array.
  const std::vector<int16_t> full(s.ns->ns_src_a, s.ns->ns_src_a + kHalf);
  const int16_t full_exp = s.ns->e_ns_src_a;
  Spatial h;
  h.Scene(7, 16384, 0, 1);
  h.Frame();
  EXPECT_EQ(h.ns->e_ns_src_a, full_exp);
  for (int k = kK0; k < kHalf; ++k) {
    ASSERT_NEAR(h.ns->ns_src_a[k], full[static_cast<size_t>(k)], 2) << k;
    ASSERT_GT(full[static_cast<size_t>(k)], 0) << k;
  }
}

TEST(EfSpatial, CancellerOutputNeverLouderThanThePrimary) {
  Spatial ref;
  ref.Scene(11, 16384, 0);
  ref.Frame();
  Spatial s;
  s.Scene(11, 16384, 0);
  // Canceller weights of -1: Y = X0 + E = twice the primary before the limit.
  for (int k = 0; k < kHalf; ++k) s.sp->w_anc[2 * k] = -(1 << 27);
  s.Frame();
  ASSERT_EQ(s.ns->e_ps_in, ref.ns->e_ps_in);
  for (int k = kK1; k < kHalf; ++k) {
    ASSERT_NEAR(s.ns->ps_in[k], ref.ns->ps_in[k], 1) << k;
    const double a = std::hypot(s.ns->spec_in[2 * k], s.ns->spec_in[2 * k + 1]);
    const double b = std::hypot(ref.ns->spec_in[2 * k], ref.ns->spec_in[2 * k + 1]);
    ASSERT_NEAR(a / b, 1.0, 1e-3) << k;
  }
}

TEST(EfSpatial, OnlyTheSecondCallWritesTheSuppressorsInput) {
  Spatial s;
  s.Scene(3, 16384, 0);
  for (int16_t preset : {int16_t{0}, int16_t{2}}) {
    for (int k = 0; k < kHalf; ++k) {
      s.ns->spec_in[2 * k] = 0x1234;
      s.ns->ps_in[k] = 77;
      s.ns->ns_src_a[k] = 55;
    }
    s.Run(preset);
    for (int k = 0; k < kHalf; ++k) {
      ASSERT_EQ(s.ns->spec_in[2 * k], 0x1234) << preset << " " << k;
      ASSERT_EQ(s.ns->ps_in[k], 77) << preset << " " << k;
      ASSERT_EQ(s.ns->ns_src_a[k], 55) << preset << " " << k;
    }
  }
}

TEST(EfSpatial, BlockingWeightsLearnThePartnerPath) {
  // The talker reaches the partner through a fixed complex path; trained on
  // the frames where it is strongest, the adaptive weights turn toward the
  // path's conjugate, the summed comparison hands them to the reference, and
  // less of the talker is left in the spatial noise array.
  Spatial s;
  s.cfg[EF_SP_CMP_MODE] = 1;
  s.cfg[EF_SP_ADOPT_F] = 32767;
  s.cfg[EF_SP_ADOPT_X] = 32767;
  s.ns->stage_one = 1;  // second stage: train on the history
  s.ctl->ctl_mode = 1;  // talker active
  s.Scene(1, 9000, 6000);
  s.Frame();
  const double before = s.SpatialNoiseLevel();
  for (int f = 0; f < 200; ++f) {
    s.Scene(100 + static_cast<uint32_t>(f), 9000, 6000);
    s.Frame();
  }
  const double want = std::atan2(-6000.0, 9000.0);
  for (int k = kK0; k < kHalf; ++k) {
    const double re = s.sp->w_ref[2 * k], im = s.sp->w_ref[2 * k + 1];
    ASSERT_GT(std::hypot(re, im), 0.0) << k;
    ASSERT_NEAR(std::atan2(im, re), want, 0.05) << k;
  }
  EXPECT_LT(s.SpatialNoiseLevel(), before);
}

TEST(EfSpatialSecond, ClearedWeightsPassThePrimaryAndThePartner) {
  Spatial s;
  s.cfg[0] = 0x8;  // alternative spectrum on
  s.Scene(5, 16384, 0);
  s.Second(1);
  const int32_t sc = s.ns->e_spec_in - 27;
  ASSERT_GE(sc, 0);
  for (int k = 0; k < 257; ++k) {
    ASSERT_EQ(s.ns->spec_in[2 * k], static_cast<int32_t>(Re(s.x0[k])) * (1 << (sc + 12))) << k;
    ASSERT_EQ(s.ns->spec_in[2 * k + 1], static_cast<int32_t>(Im(s.x0[k])) * (1 << (sc + 12))) << k;
  }
  const std::vector<int16_t> full(s.ns->alt_spec, s.ns->alt_spec + kHalf);
  for (int k = 0; k < kK0; ++k) EXPECT_EQ(full[static_cast<size_t>(k)], 0) << k;
  Spatial h;
  h.cfg[0] = 0x8;
  h.Scene(5, 16384, 0, 1);
  h.Second(1);
  EXPECT_EQ(h.ns->e_alt_spec, s.ns->e_alt_spec);
  for (int k = kK0; k < kHalf; ++k) {
    ASSERT_GT(full[static_cast<size_t>(k)], 0) << k;
    ASSERT_NEAR(h.ns->alt_spec[k], full[static_cast<size_t>(k)], 2) << k;
  }
}

TEST(EfSpatialSecond, AdoptionLevelReportsTheComparison) {
  struct Case {
    const char* name;
    uint8_t enable;
    int16_t factor_f, factor_x;
    int32_t path;  // Q14 gain of the partner path; 1 gives spectra too small to sum
    int32_t want;
  } cases[] = {
      {"no blocking update", 0, 32767, 32767, 9000, -16000},
      {"adaptive residual not below the reference's", 1, -32768, 32767, 9000, -16000},
      {"both comparisons pass", 1, 0, 0, 1, -4000},
  };
  for (const auto& k : cases) {
    Spatial s;
    s.cfg[EF_SP_CMP_MODE] = 1;
    s.cfg[EF_SP_ADOPT_F] = k.factor_f;
    s.cfg[EF_SP_ADOPT_X] = k.factor_x;
    s.cfg[EF_SP_BLK_BETA] = 16384;
    s.sp->enable[0] = k.enable;
    s.Scene(9, k.path, 0);
    if (k.path == 1) {
      for (auto& w : s.x0) w = Pack(Re(w) >> 8, Im(w) >> 8);
    }
    s.e0 = s.e1 = 12;  // the comparison's sums are held at exponent 2 e0 - 24
    s.Second(1);
    EXPECT_EQ(s.ns->adopt_level, k.want) << k.name;
    if (k.want == -4000) {
      for (int b = kK0; b < kHalf; ++b) {
        ASSERT_EQ(s.sp->w_fix2[2 * b], s.sp->w_fix2_new[2 * b]) << b;
      }
    }
  }
}

TEST(EfSpatialSecond, CancellerFreezesAfterItsFramesWhileTheFirstFieldIsSet) {
  struct Case {
    const char* name;
    int32_t frames;
    int16_t first;
    bool adapts;
  } cases[] = {
      {"early frames", 10, 1, true},
      {"late frames, first field set", 300, 1, false},
      {"late frames, first field clear", 300, 0, true},
  };
  for (const auto& k : cases) {
    Spatial s;
    s.cfg[EF_SP_SLOW_AFTER] = 200;
    s.cfg[EF_SP_EARLY_EXP] = 2;
    s.cfg[EF_SP_BLK_BETA] = 16384;
    s.ctl->frame_flag = k.first;
    s.Scene(13, 9000, 3000);
    for (int f = 0; f < 3; ++f) s.Second(k.frames + f);
    int changed = 0;
    for (int b = kK1; b < kHalf; ++b) {
      changed += (s.sp->w_c1[2 * b] | s.sp->w_c1[2 * b + 1] | s.sp->w_c2[2 * b] |
                  s.sp->w_c2[2 * b + 1]) != 0;
    }
    if (k.adapts) {
      EXPECT_GT(changed, (kHalf - kK1) / 2) << k.name;
    } else {
      EXPECT_EQ(changed, 0) << k.name;
    }
  }
}

}  // namespace
