// Frame processing and mode decision of the tonal stage, driven frame by
// frame through efnn_tonal_process as the EF frame processing calls it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "efnn_tonal.h"

namespace {

constexpr int kN = 512;
constexpr int kBins = 257;

std::vector<int32_t> Transform(const std::vector<double>& x) {
  static std::vector<double> cs, sn;
  if (cs.empty()) {
    for (int i = 0; i < kN; ++i) {
      cs.push_back(std::cos(2 * M_PI * i / kN));
      sn.push_back(std::sin(2 * M_PI * i / kN));
    }
  }
  std::vector<int32_t> bins(2 * kBins);
  for (int k = 0; k < kBins; ++k) {
    double re = 0, im = 0;
    for (int t = 0; t < 320; ++t) {
      const double v = x[t] * std::sin(M_PI * (t + 0.5) / 320);
      re += v * cs[(k * t) % kN];
      im -= v * sn[(k * t) % kN];
    }
    bins[2 * k] = (int32_t)std::lround(re);
    bins[2 * k + 1] = (int32_t)std::lround(im);
  }
  return bins;
}

std::vector<int32_t> VoicedFrame(double f0, double level) {
  std::vector<double> x(kN, 0.0);
  for (int h = 1; h * f0 < 3900.0; ++h) {
    const double a = level / (1.0 + std::pow(h * f0 / 800.0, 2));
    for (int t = 0; t < 320; ++t) x[t] += a * std::cos(2 * M_PI * h * f0 * t / 16000.0 + 0.9 * h);
  }
  return Transform(x);
}

std::vector<int32_t> NoiseFrame(std::mt19937* rng, double sigma) {
  std::normal_distribution<double> g(0.0, sigma);
  std::vector<double> x(kN);
  for (double& v : x) v = g(*rng);
  return Transform(x);
}

struct Stage {
  efnn_tonal_cfg_t cfg;
  std::vector<uint64_t> mem, scratch;
  efnn_tonal_state_t* st = nullptr;

  explicit Stage(const efnn_tonal_cfg_t* tuning = nullptr) {
    if (tuning != nullptr) {
      cfg = *tuning;
    } else {
      efnn_tonal_cfg_defaults(&cfg);
    }
    const int32_t size = efnn_tonal_init(&cfg, nullptr, 0);
    mem.assign((size_t)size / 8, 0);
    scratch.assign(EFNN_TONAL_SCRATCH_BYTES / 8, 0);
    EXPECT_EQ(efnn_tonal_init(&cfg, mem.data(), size), 0);
    st = reinterpret_cast<efnn_tonal_state_t*>(mem.data());
  }
  const efnn_tonal_frame_t& Frame(int slot) const {
    return static_cast<const efnn_tonal_frame_t*>(st->frames)[slot];
  }
  // One frame in place, as the EF module calls it.
  std::vector<int32_t> Run(std::vector<int32_t> spec, const efnn_ref_vector_t* ref = nullptr) {
    efnn_tonal_process(&cfg, st, spec.data(), nullptr, spec.data(), (int32_t)spec.size() / 2, ref,
                       nullptr, scratch.data());
    return spec;
  }
};

TEST(EfnnProcess, NullInputsAndTheTestOnlyWord) {
  Stage s;
  std::vector<int32_t> spec = VoicedFrame(200.0, 3000.0);
  const std::vector<int32_t> in = spec;
  efnn_tonal_process(&s.cfg, s.st, spec.data(), nullptr, spec.data(), 0, nullptr, nullptr,
                     s.scratch.data());
  efnn_tonal_process(nullptr, s.st, spec.data(), nullptr, spec.data(), kBins, nullptr, nullptr,
                     s.scratch.data());
  EXPECT_EQ(spec, in);
  EXPECT_EQ(s.st->frame_no, 0);

  // Feature word 0x800: the dominant-peak test alone; a single tone between
  // 3277/128 and 9830/128 bins dominates; out untouched, ring where it was.
  s.cfg.features = 0x800;
  std::vector<double> x(kN);
  for (int t = 0; t < kN; ++t) x[t] = 8000.0 * std::cos(2 * M_PI * 1500.0 * t / 16000.0);
  const std::vector<int32_t> tone = Transform(x);
  EXPECT_EQ(s.Run(tone), tone);
  EXPECT_EQ(s.st->dominant, 1);
  EXPECT_EQ(s.st->cur, 0);
  EXPECT_EQ(s.st->frame_no, 0);
  EXPECT_EQ(s.Run(VoicedFrame(200.0, 3000.0)), VoicedFrame(200.0, 3000.0));
  EXPECT_EQ(s.st->dominant, 0);  // many harmonics: none holds 85 % of the sum
}

TEST(EfnnProcess, VoicingAndActivityCounters) {
  // Default tuning: three qualifying frames take the voicing counter from 0
  // to its cap 6 (step 2); one harmonic frame takes activity to 12.
  Stage s;
  const std::vector<int32_t> frame = VoicedFrame(150.0, 3000.0);
  std::vector<int> voicing, modes;
  for (int f = 0; f < 4; ++f) {
    const int slot = s.st->cur;
    const std::vector<int32_t> out = s.Run(frame);
    voicing.push_back(s.Frame(slot).voicing);
    modes.push_back(s.Frame(slot).mode);
    if (s.Frame(slot).mode == 2) {
      EXPECT_EQ(out, frame);  // no notches by default: a copy
    }
    if (f == 0) {
      EXPECT_EQ(s.Frame(slot).activity, 12);
    }
  }
  EXPECT_EQ(voicing, (std::vector<int>{2, 4, 6, 6}));
  EXPECT_EQ(modes, (std::vector<int>{2, 2, 4, 4}));
  EXPECT_EQ(s.st->frame_no, 4);
  EXPECT_EQ(s.st->prev, 1);
  EXPECT_EQ(s.st->cur, 0);
}

TEST(EfnnProcess, ModeZeroFadesAndAnotherModeResets) {
  // Quiet noise frames are inactive (mode 0): the band fades by the step
  // down to 10362; the first voiced frame of another mode resets the gain.
  Stage s;
  std::mt19937 rng(11);
  for (int f = 0; f < 12; ++f) {
    const int slot = s.st->cur;
    s.Run(NoiseFrame(&rng, 30.0));
    ASSERT_EQ(s.Frame(slot).mode, 0) << f;
  }
  EXPECT_EQ(s.st->lim.cut_gain, 10362);
  const int slot = s.st->cur;
  s.Run(VoicedFrame(150.0, 3000.0));
  EXPECT_NE(s.Frame(slot).mode, 0);
  EXPECT_EQ(s.st->lim.cut_gain, 32767);
}

TEST(EfnnProcess, LevelMatchBlocks) {
  // A reference half the spectrum's level per bin: with bit 8 each 32-bin
  // block starting below n - 32 is scaled by its ratio 0.5 (the overall gain
  // is limited to at least 1.0, the block's own is not); later bins are not.
  struct Case {
    int n;
    int untouched_from;
  };
  for (const Case& c : {Case{129, 128}, Case{128, 96}}) {
    std::vector<int32_t> in(2 * c.n);
    std::vector<int16_t> half(c.n);
    for (int k = 0; k < c.n; ++k) {
      in[2 * k] = 4000 + 10 * k;
      in[2 * k + 1] = -3000;
      half[k] = (int16_t)std::lround(std::hypot(4000 + 10 * k, 3000) / 2);
    }
    const efnn_ref_vector_t ref = {half.data(), 0};
    Stage plain, matched;
    plain.cfg.features = matched.cfg.features = 1u << 8;
    const std::vector<int32_t> want = plain.Run(in);  // the handler alone: no reference
    const std::vector<int32_t> out = matched.Run(in, &ref);
    for (int k = 0; k < c.untouched_from; ++k) {
      EXPECT_NEAR(out[2 * k], want[2 * k] / 2.0, 3) << c.n << " " << k;
      EXPECT_NEAR(out[2 * k + 1], want[2 * k + 1] / 2.0, 3) << c.n << " " << k;
    }
    for (int k = c.untouched_from; k < c.n; ++k) EXPECT_EQ(out[2 * k], want[2 * k]) << k;
    EXPECT_EQ(matched.st->lim.lim_gain, 32768);  // limited to 1.0
  }
}

TEST(EfnnProcess, InstancesWithOtherTuningsDoNotMeet) {
  // Two instances, the second with another notch width, masking window and
  // the noise fill on: frames interleaved give exactly each one's output
  // alone.
  efnn_tonal_cfg_t a, b;
  efnn_tonal_cfg_defaults(&a);
  efnn_tonal_cfg_defaults(&b);
  b.notch_width = 2 * a.notch_width;
  b.mask_window = 6554;
  b.features |= (1u << 4) | (1u << 5);
  const int16_t notches = 3;
  memcpy(reinterpret_cast<uint8_t*>(&a) + 192, &notches, 2);
  memcpy(reinterpret_cast<uint8_t*>(&b) + 192, &notches, 2);
  std::mt19937 rng(2);
  std::vector<std::vector<int32_t>> frames;
  for (int f = 0; f < 8; ++f) {
    frames.push_back(f % 3 == 2 ? NoiseFrame(&rng, 400.0) : VoicedFrame(140.0 + 5 * f, 3000.0));
  }
  auto alone = [&](const efnn_tonal_cfg_t& cfg) {
    Stage s(&cfg);
    std::vector<std::vector<int32_t>> out;
    for (const auto& f : frames) out.push_back(s.Run(f));
    return out;
  };
  const auto want_a = alone(a), want_b = alone(b);
  Stage sa(&a), sb(&b);
  for (size_t f = 0; f < frames.size(); ++f) {
    EXPECT_EQ(sa.Run(frames[f]), want_a[f]) << f;
    EXPECT_EQ(sb.Run(frames[f]), want_b[f]) << f;
  }
  EXPECT_NE(want_a, want_b);
}

TEST(EfnnProcess, RatioWeightCurve) {
  struct Case {
    int32_t x;
    int32_t lo, hi;
  } cases[] = {{24576, 16384, 16384},          // at a: the middle
               {24576 + 256, 17407, 17407},    // one sample (0.0078) up the curve
               {24576 + 128, 16896, 16896},    // half a sample
               {24576 - 256, 15361, 15361},    // and down
               {24576 + 40000, 32700, 32767},  // far above: the curve's end
               {0, 0, 100}};
  for (const Case& c : cases) {
    const int32_t w = efnn_ratio_weight(c.x, 24576, 524288);
    EXPECT_GE(w, c.lo) << c.x;
    EXPECT_LE(w, c.hi) << c.x;
  }
}

}  // namespace
