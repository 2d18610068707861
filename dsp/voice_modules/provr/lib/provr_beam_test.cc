// The steered-beam stage frame by frame on synthetic three-microphone
// spectra: warm-up, learning, sliced weight computation, beam selection,
// the magnitude transfer and mode B's noise-floor gain.
#include "provr_beam.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace {

using cd = std::complex<double>;
constexpr int32_t kBins = 129;
constexpr double kPi = 3.14159265358979323846;

int16_t Re(int32_t w) { return static_cast<int16_t>(w & 0xFFFF); }
int16_t Im(int32_t w) { return static_cast<int16_t>(static_cast<uint32_t>(w) >> 16); }
int32_t Pack(int32_t re, int32_t im) {
  return static_cast<int32_t>((static_cast<uint32_t>(im & 0xFFFF) << 16) |
                              static_cast<uint32_t>(re & 0xFFFF));
}
double Power(int32_t w) { return double(Re(w)) * Re(w) + double(Im(w)) * Im(w); }

// The response of microphone m to a far source at `angle`: a delay of m x
// spacing x cos(angle) across a line array, per bin of a 256-point transform.
cd Response(int32_t m, double angle, int32_t k) {
  const double delay = m * 1.5 * std::cos(angle);  // samples
  return std::polar(1.0, -2 * kPi * k * delay / 256);
}

class Stage {
 public:
  Stage() : p_(std::make_unique<provr_beam_params_t>()) {
    std::memset(p_.get(), 0, sizeof(provr_beam_params_t));
    p_->flags = PROVR_BEAM_A | PROVR_BEAM_A_THREE | PROVR_BEAM_B;
    p_->a_first = p_->b_first = 1;
    p_->a_end = p_->b_end = 100;
    p_->warmup_frames = 2;
    p_->warmup_gain = 8192;
    p_->a_learn_frames = p_->b_learn_frames = 6;
    p_->a_last_frame = p_->b_last_frame = 50;
    p_->bins_per_frame = 200;
    p_->load_a = p_->load_b = 1 << 18;  // 1/64
    for (int16_t& g : p_->lowband) g = 16384;
    for (int32_t m = 0; m < 3; ++m) channel_[m].assign(kBins, 0);
  }
  provr_beam_params_t& p() { return *p_; }
  // Steering vectors for beams at the given angles, all enabled.
  void Steer(const std::vector<double>& angles) {
    const int32_t count = static_cast<int32_t>(angles.size()) * 3;
    const uint32_t one = 4 + 8 * 256;
    std::vector<uint8_t> data(count * one);
    for (int32_t b = 0; b < static_cast<int32_t>(angles.size()); ++b) {
      for (int32_t m = 0; m < 3; ++m) {
        uint8_t* at = data.data() + (3 * b + m) * one;
        const uint32_t head = (static_cast<uint32_t>(b) << 16) | m;
        std::memcpy(at, &head, 4);
        for (int32_t k = 0; k < 256; ++k) {
          const cd d = Response(m, angles[b], k);
          const int32_t re = static_cast<int32_t>(std::lround(d.real() * (1 << 24)));
          const int32_t im = static_cast<int32_t>(std::lround(d.imag() * (1 << 24)));
          std::memcpy(at + 4 + 4 * k, &re, 4);
          std::memcpy(at + 4 + 4 * 256 + 4 * k, &im, 4);
        }
      }
      p_->enable[b] = 1;
    }
    ASSERT_EQ(provr_beam_set_steering(p_.get(), 256, count, data.data(), data.size()), 0);
  }
  void Init() {
    const int32_t size = provr_beam_init(p_.get(), nullptr, kBins);
    ASSERT_GT(size, 0);
    mem_.assign(size / 8 + 1, 0);
    state_ = reinterpret_cast<provr_beam_state_t*>(mem_.data());
    ASSERT_EQ(provr_beam_init(p_.get(), state_, kBins), 0);
  }
  // One frame: a source at `angle` with random spectrum of `level`, plus
  // independent noise of `noise` on every microphone.
  void Frame(double angle, double level, double noise, int32_t mode) {
    for (int32_t k = 0; k < kBins; ++k) {
      const cd s = level * cd(g_(rng_), g_(rng_));
      for (int32_t m = 0; m < 3; ++m) {
        const cd x = s * Response(m, angle, k) + noise * cd(g_(rng_), g_(rng_));
        channel_[m][k] = Pack(Clip(x.real()), Clip(x.imag()));
      }
    }
    Run(mode);
  }
  void Run(int32_t mode) {
    const int32_t* ch[3] = {channel_[0].data(), channel_[1].data(), channel_[2].data()};
    const int16_t exps[3] = {0, 0, 0};
    spectrum_.assign(2 * kBins, 0x5A5A5A5A);
    packed_.assign(kBins, 0x5A5A5A5A);
    provr_beam_process(p_.get(), state_, mode, ch, kBins, exps, spectrum_.data(), packed_.data(),
                       &exp_);
  }
  static int32_t Clip(double v) {
    return static_cast<int32_t>(std::lround(std::fmax(-32768.0, std::fmin(32767.0, v))));
  }
  const provr_beam_state_t& s() const { return *state_; }

  std::vector<int32_t> channel_[3];
  std::vector<int32_t> spectrum_, packed_;
  int16_t exp_ = 0;

 private:
  std::unique_ptr<provr_beam_params_t> p_;
  std::vector<uint64_t> mem_;
  provr_beam_state_t* state_ = nullptr;
  std::mt19937 rng_{17};
  std::normal_distribution<double> g_{0.0, 1.0};
};

TEST(ProvrBeam, SteeringVectorsAreCheckedAndStored) {
  auto p = std::make_unique<provr_beam_params_t>();
  std::memset(p.get(), 0, sizeof(*p));
  const int32_t bins = 4;
  const uint32_t one = 4 + 8 * bins;
  std::vector<uint8_t> data(15 * one, 0);
  for (int32_t v = 0; v < 15; ++v) {
    const uint32_t head = (static_cast<uint32_t>(v / 3) << 16) | (v == 1 ? 3u : v % 3);
    std::memcpy(&data[v * one], &head, 4);
    for (int32_t k = 0; k < 2 * bins; ++k) {
      const int32_t w = 1000 * v + k + 1;
      std::memcpy(&data[v * one + 4 + 4 * k], &w, 4);
    }
  }
  struct Case {
    int32_t bins, count;
    uint32_t size;
    int32_t want;
  };
  for (const Case& c : {Case{bins, 4, 4 * one, -1}, Case{257, 3, 3 * (4 + 8 * 257), -1},
                        Case{-1, 3, 3 * one, -1}, Case{bins, 0, 0, -1}, Case{bins, -3, 3 * one, -1},
                        Case{bins, 18, 18 * one, -1}, Case{bins, 3, 3 * one - 1, -1}}) {
    EXPECT_EQ(provr_beam_set_steering(p.get(), c.bins, c.count, data.data(), c.size), c.want)
        << c.bins << " " << c.count;
  }
  EXPECT_EQ(p->beams, 0);
  // Vector 1 names microphone 3: skipped, the others land at [beam][mic].
  ASSERT_EQ(provr_beam_set_steering(p.get(), bins, 3, data.data(), 3 * one), 0);
  EXPECT_EQ(p->beams, 1);
  EXPECT_EQ(p->steering_bins, bins);
  EXPECT_EQ(p->steer_re[0][0][0], 1);
  EXPECT_EQ(p->steer_im[0][0][3], 8);
  EXPECT_EQ(p->steer_re[0][1][0], 0);
  EXPECT_EQ(p->steer_re[0][2][2], 2003);
  EXPECT_EQ(provr_beam_steering_size(bins, 3), 3 * one);
  EXPECT_EQ(provr_beam_steering_size(bins, 4), 0u);
  std::vector<uint8_t> back(3 * one);
  int16_t b = 0, n = 0;
  EXPECT_EQ(provr_beam_get_steering(p.get(), &b, &n, back.data(), 3 * one - 1), -1);
  ASSERT_EQ(provr_beam_get_steering(p.get(), &b, &n, back.data(), 3 * one), 0);
  EXPECT_EQ(b, bins);
  EXPECT_EQ(n, 3);
  EXPECT_EQ(std::memcmp(&back[2 * one], &data[2 * one], one), 0);
}

TEST(ProvrBeam, FrameEntryWarmUpLowBandAndPassThrough) {
  Stage st;
  st.p().flags = PROVR_BEAM_LOWBAND_ON;  // no mode enabled
  st.Init();
  for (int32_t frame = 0; frame < 5; ++frame) {
    st.Frame(0.3, 3000, 10, frame % 2);
    EXPECT_EQ(st.packed_[0], 0);
    EXPECT_EQ(st.spectrum_[0] | st.spectrum_[1], 0);
    for (int32_t k = 1; k < kBins; ++k) {
      ASSERT_EQ(st.packed_[k], st.channel_[0][k]) << frame << " " << k;
      ASSERT_EQ(st.spectrum_[2 * k], Re(st.channel_[0][k]) * 65536);
    }
  }
  // Low-band gains other than unity scale bins 1..26 only; a warm-up gain of
  // one half halves every bin.
  Stage half;
  half.p().flags = PROVR_BEAM_LOWBAND_ON;
  half.p().lowband[4] = 8192;
  half.p().warmup_gain = 4096;
  half.Init();
  half.Frame(0.3, 3000, 10, 1);
  for (int32_t k = 1; k < kBins; ++k) {
    const int32_t want = (Re(half.channel_[0][k]) >> 1) >> (k == 5 ? 1 : 0);
    ASSERT_EQ(Re(half.packed_[k]), want) << k;
  }
}

TEST(ProvrBeam, ATalkerOnABeamIsChosenAndKeepsItsLevel) {
  for (int32_t mode : {1, 0}) {
    Stage st;
    st.Steer({0.4, 1.6, 2.6});
    st.Init();
    for (int32_t f = 0; f < 7; ++f) st.Frame(1.0, 30, 300, mode);  // diffuse noise: learning
    EXPECT_EQ(st.s().beam_code, 500);
    st.Frame(1.0, 30, 300, mode);
    EXPECT_EQ(mode != 0 ? st.s().ready_a : st.s().ready_b, 1);
    st.Frame(2.6, 3000, 30, mode);
    const int32_t base = mode != 0 ? 3500 : 1000;
    EXPECT_EQ(st.s().beam_code, base + 2 * 500) << mode;
    // Distortionless: microphone 0's response is one, so the beam output
    // carries the talker at microphone 0's level.
    double in = 0, out = 0;
    for (int32_t k = 1; k < 100; ++k) {
      in += Power(st.channel_[0][k]);
      out += Power(st.packed_[k]);
    }
    EXPECT_NEAR(10 * std::log10(out / in), 0.0, 0.5) << mode;
  }
}

TEST(ProvrBeam, EqualPowersKeepTheLowerBeamAndDisabledBeamsPassMicrophoneZero) {
  Stage st;
  st.Steer({0.4, 1.6, 1.6});
  st.p().enable[0] = 0;
  st.Init();
  for (int32_t f = 0; f < 8; ++f) st.Frame(1.0, 30, 300, 1);
  st.Frame(1.6, 3000, 30, 1);
  EXPECT_EQ(st.s().beam_code, 3500 + 500);

  Stage off;
  off.Steer({0.4, 1.6});
  off.p().enable[0] = off.p().enable[1] = 0;
  off.Init();
  for (int32_t f = 0; f < 9; ++f) off.Frame(1.0, 1000, 300, 0);
  EXPECT_EQ(off.s().ready_b, 1);
  EXPECT_EQ(off.s().beam_code, 0);
  for (int32_t k = 1; k < kBins; ++k) ASSERT_EQ(off.packed_[k], off.channel_[0][k]) << k;
}

TEST(ProvrBeam, NoBoostKeepsEveryBinAtOrBelowMicrophoneZero) {
  Stage st;
  st.Steer({0.4, 2.6});
  st.p().flags |= PROVR_BEAM_B_NO_BOOST;
  st.Init();
  for (int32_t f = 0; f < 8; ++f) st.Frame(1.0, 30, 300, 0);
  for (int32_t f = 0; f < 5; ++f) {
    st.Frame(2.6, 2000, 1500, 0);  // loud uncorrelated noise makes beams exceed the input
    EXPECT_GE(st.s().beam_code, 1000);
    for (int32_t k = 1; k < kBins; ++k) {
      ASSERT_LE(Power(st.packed_[k]), Power(st.channel_[0][k]) * 1.001 + 2) << k;
    }
  }
}

TEST(ProvrBeam, WeightsAreSlicedOverFramesAndAShortWindowNeverLearns) {
  // Five bins, one a frame: ready four frames after the frame that learns
  // the last covariance, selecting in that same call.
  Stage st;
  st.Steer({0.4, 2.6});
  st.p().a_first = 10;
  st.p().a_end = 15;
  st.p().bins_per_frame = 1;
  st.Init();
  for (int32_t f = 0; f < 2 + 6; ++f) st.Frame(1.0, 30, 300, 1);
  EXPECT_EQ(st.s().done_a, 1);
  EXPECT_EQ(st.s().ready_a, 0);
  for (int32_t f = 0; f < 3; ++f) {
    st.Frame(2.6, 3000, 30, 1);
    EXPECT_EQ(st.s().beam_code, 500) << f;
  }
  st.Frame(2.6, 3000, 30, 1);
  EXPECT_EQ(st.s().ready_a, 1);
  EXPECT_EQ(st.s().beam_code, 3500 + 500);

  Stage late;
  late.p().a_last_frame = 6;  // four learning frames after two warm-up frames
  late.Steer({0.4});
  late.Init();
  for (int32_t f = 0; f < 20; ++f) late.Frame(1.0, 1000, 30, 1);
  EXPECT_EQ(late.s().done_a, 0);
  EXPECT_EQ(late.s().beam_code, 0);
  for (int32_t k = 1; k < kBins; ++k) ASSERT_EQ(late.packed_[k], late.channel_[0][k]);
}

TEST(ProvrBeam, NoiseFloorGainFollowsItsTargetAndStaysInItsRange) {
  // Beams off: the output is microphone 0 with the noise-floor gain. The
  // reference is half the learned power, over-subtraction 1, factor 1: a
  // steady input gets a target of one half; with attack and release 0 the
  // gain is the target from the first ready frame.
  Stage st;
  st.Steer({0.4});
  st.p().enable[0] = 0;
  st.p().flags |= PROVR_BEAM_B_NOISE;
  st.p().noise_first = 20;
  st.p().noise_end = 40;
  st.p().noise_learn_frames = 6;
  st.p().noise_scale = 32768;
  st.p().noise_oversub = 65536;
  st.p().noise_factor = 65536;
  st.Init();
  for (int32_t k = 0; k < kBins; ++k) {
    for (int32_t m = 0; m < 3; ++m) st.channel_[m][k] = Pack(4000 + 37 * m, -2000 + k);
  }
  for (int32_t f = 0; f < 9; ++f) st.Run(0);
  ASSERT_EQ(st.s().noise_ready, 1);
  ASSERT_EQ(st.s().ready_b, 1);
  for (int32_t k = 1; k < kBins; ++k) {
    const bool in = k >= 20 && k < 40;
    const vx_bfp_t g = st.s().noise_gain[k];
    if (in) {
      EXPECT_NEAR(std::ldexp(double(g.mantissa), -static_cast<int16_t>(g.exponent)), 0.5, 1e-3);
    }
    const int32_t want = in ? 2000 : 4000;
    ASSERT_NEAR(Re(st.packed_[k]), want, 2) << k;
  }
  // With the mute flag and bit 9 the gain state is frozen.
  st.p().flags |= PROVR_BEAM_B_MUTE_NOISE;
  const_cast<provr_beam_state_t&>(st.s()).mute = 1;
  for (int32_t k = 0; k < kBins; ++k) st.channel_[0][k] = Pack(100, 0);
  st.Run(0);
  EXPECT_NEAR(std::ldexp(double(st.s().noise_gain[30].mantissa),
                         -static_cast<int16_t>(st.s().noise_gain[30].exponent)),
              0.5, 1e-3);
  EXPECT_EQ(Re(st.packed_[30]), 100);
}

TEST(ProvrBeam, RangesOutsideTheTablesAreRefused) {
  Stage st;
  st.p().a_end = 256;
  EXPECT_EQ(provr_beam_init(&st.p(), nullptr, kBins) > 0, true);
  std::vector<uint64_t> mem(provr_beam_init(&st.p(), nullptr, kBins) / 8 + 1);
  EXPECT_EQ(provr_beam_init(&st.p(), reinterpret_cast<provr_beam_state_t*>(mem.data()), kBins), -1);
  st.p().a_first = 100;
  st.p().a_end = 200;  // fits the tables but not the 129 bins
  EXPECT_EQ(provr_beam_init(&st.p(), reinterpret_cast<provr_beam_state_t*>(mem.data()), kBins), -1);
  st.p().a_first = 1;
  st.p().a_end = 100;
  st.p().b_first = -1;
  EXPECT_EQ(provr_beam_init(&st.p(), reinterpret_cast<provr_beam_state_t*>(mem.data()), kBins), -1);
  EXPECT_EQ(provr_beam_init(nullptr, nullptr, kBins), -1);
}

}  // namespace
