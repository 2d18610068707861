// Frames through the library's process entry: its checks, and the
// pass-through path with the microphones' delay, split and merge.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bs_core.h"
#include "bs_test_fixture.h"
#include "voice/sonvyre_lib_api.h"
#include "voice/vx_signal_kit.h"
#include "voice/vx_voice_scenes.h"

namespace {

constexpr uint32_t kPassThrough = 812u & ~(BS_F_SPLIT_PATH | BS_F_PREFILTER);
constexpr int16_t kUnwritten = 0x5555;

// A sum of tones below 3 kHz (clear of the 16 kHz bank's crossover), each its own phase from the
// seed: inside every bank's pass band, and with no common period, so that a swapped channel or a
// wrong delay shows.
std::vector<int16_t> Tones(uint32_t seed, uint32_t rate, double amp, size_t n) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> phase(0, 2 * M_PI), hz(150, 3000);
  double f[6], p[6];
  for (int k = 0; k < 6; ++k) f[k] = hz(gen), p[k] = phase(gen);
  std::vector<int16_t> x(n);
  for (size_t i = 0; i < n; ++i) {
    double v = 0;
    for (int k = 0; k < 6; ++k) v += std::sin(2 * M_PI * f[k] * i / rate + p[k]);
    x[i] = static_cast<int16_t>(std::lround(amp / 6 * v));
  }
  return x;
}

class BsFrame : public bs_test::BsLib {
 protected:
  void Start(uint32_t rate, uint32_t flags, int16_t ref_delay = 0) {
    rate_ = rate;
    frame_ = 20 * rate / 1000;
    SetFlags(flags);
    if (ref_delay != 0) {
      const int16_t ref[2] = {ref_delay, 0};
      ASSERT_EQ(Set(0x1005, ref, 4), 0);
    }
    DataInit(rate);
    // Block 2 always turns processing on: the working set is cleared of it
    // behind the protocol's back.
    const uint32_t applied = static_cast<uint32_t>(bs_cfg_rd32(lib()->f.cfg, BS_T_FLAGS));
    ASSERT_EQ(applied, flags | BS_F_SPLIT_PATH);
    bs_cfg_wr32(lib()->f.cfg, BS_T_FLAGS, static_cast<int32_t>(applied & ~BS_F_SPLIT_PATH));
  }
  // Frames `frames` frames of both tones; the outputs, one after another.
  int32_t Run(int32_t frames, uint32_t in_size = 24, uint32_t out_size = 20) {
    const size_t total = static_cast<size_t>(frames) * frame_;
    mic[0] = Tones(1, rate_, 12000, total);
    mic[1] = Tones(2, rate_, 9000, total);
    for (auto& o : out) o.assign(total, kUnwritten);
    for (int32_t f = 0; f < frames; ++f) {
      const size_t at = static_cast<size_t>(f) * frame_;
      sonvyre_in_desc_t in{frame_, 2, {&mic[0][at], &mic[1][at], nullptr, nullptr}};
      sonvyre_out_desc_t od{frame_, 2, &out[0][at], &out[1][at], &out[2][at]};
      const int32_t r = bs_test::kLib.process(h_, &od, out_size, &in, in_size);
      if (r != 0) return r;
    }
    return 0;
  }
  // The given microphone signals, whole frames, with no far end.
  int32_t RunSignals(const std::vector<int16_t>& m0, const std::vector<int16_t>& m1) {
    mic[0] = m0;
    mic[1] = m1;
    for (auto& o : out) o.assign(m0.size(), kUnwritten);
    for (size_t at = 0; at + frame_ <= m0.size(); at += frame_) {
      sonvyre_in_desc_t in{frame_, 2, {&mic[0][at], &mic[1][at], nullptr, nullptr}};
      sonvyre_out_desc_t od{frame_, 2, &out[0][at], &out[1][at], &out[2][at]};
      const int32_t r = bs_test::kLib.process(h_, &od, 20, &in, 24);
      if (r != 0) return r;
    }
    return 0;
  }
  uint32_t rate_ = 8000, frame_ = 160;
  std::vector<int16_t> mic[2], out[3];
};

TEST_F(BsFrame, EntryChecksWriteNothing) {
  EXPECT_EQ(Run(1), 1);  // no data memory yet
  Start(8000, kPassThrough);
  EXPECT_EQ(Run(1, 23), 1);
  EXPECT_EQ(Run(1, 24, 21), 1);
  for (const auto& o : out) {
    for (int16_t v : o) ASSERT_EQ(v, kUnwritten);
  }
}

// With processing off each output is the microphone its channel map names:
// 0 the primary, 1 the second and 2, the output mode, the primary again.
TEST_F(BsFrame, PassThroughFollowsTheChannelMap) {
  Start(8000, kPassThrough);
  ASSERT_EQ(lib()->f.data_ready, 1u);
  ASSERT_EQ(Cfg16(BS_T_MUTE_ENABLE), 0);
  ASSERT_EQ(Cfg16(36) | Cfg16(38) | Cfg16(44) | Cfg16(46) | Cfg16(34), 0);
  ASSERT_EQ(Cfg16(26), 1);
  ASSERT_EQ(Cfg16(BS_T_OUT_MODE), 2);
  ASSERT_EQ(Run(3), 0);
  EXPECT_EQ(out[0], mic[0]);
  EXPECT_EQ(out[1], mic[1]);
  EXPECT_EQ(out[2], mic[0]);
}

// A negative reference delay holds the microphones back by its samples,
// across frames.
TEST_F(BsFrame, NegativeReferenceDelayHoldsTheMicrophonesBack) {
  Start(8000, kPassThrough, -100);
  ASSERT_EQ(Run(3), 0);
  for (uint32_t k = 0; k < 2; ++k) {
    for (size_t i = 0; i < out[k].size(); ++i) {
      ASSERT_EQ(out[k][i], i < 100 ? 0 : mic[k][i - 100]) << k << " " << i;
    }
  }
}

double Power(const std::vector<int16_t>& x, size_t from) {
  double s = 0;
  for (size_t i = from; i < x.size(); ++i) s += static_cast<double>(x[i]) * x[i];
  return s / static_cast<double>(x.size() - from);
}

// Output 0 at 16 and 32 kHz leaves the FIR merge through the fixed
// eight-pole low-pass (flat to 0.1 dB below 7 kHz of a 16 kHz frame, its
// phase not linear): it keeps the level of tones in its pass band, not
// their waveform.
bool PostFiltered(uint32_t rate, uint32_t k) { return k == 0 && (rate == 16000 || rate == 32000); }
double LevelDb(const std::vector<int16_t>& want, const std::vector<int16_t>& got, size_t from) {
  return 10 * std::log10(Power(got, from) / Power(want, from));
}

class BsFrameRate : public BsFrame, public ::testing::WithParamInterface<uint32_t> {};

// At 16 and 32 kHz the microphones are split into bands and each output
// merged back: the filter bank's output is its microphone, late by the
// bank's delay.
TEST_P(BsFrameRate, SplitAndMergeGiveTheMicrophoneBack) {
  Start(GetParam(), kPassThrough);
  ASSERT_EQ(Run(12), 0);
  const size_t from = 4 * frame_;
  for (uint32_t k = 0; k < 3; ++k) {
    const std::vector<int16_t>& m = mic[k == 1 ? 1 : 0];
    if (PostFiltered(rate_, k)) {
      EXPECT_NEAR(LevelDb(m, out[k], from), 0, 0.3);
      continue;
    }
    double best = 1e30;
    size_t lag = 0;
    for (size_t d = 0; d < 800; ++d) {
      double e = 0;
      for (size_t i = from; i < m.size(); ++i) {
        const double r = static_cast<double>(out[k][i]) - m[i - d];
        e += r * r;
      }
      if (e < best) best = e, lag = d;
    }
    const double snr = 10 * std::log10(Power(m, from) / (best / (m.size() - from)));
    EXPECT_GT(snr, 30) << "output " << k << " lag " << lag;
  }
}

// The first output's low-pass after the merge takes a tone at 95 % of the
// band's top out of it; the output mode's output, the same microphone
// merged without it, keeps the tone.
TEST_F(BsFrame, FirstOutputLosesTheBandEdge) {
  for (const uint32_t rate : {16000u, 32000u}) {
    SCOPED_TRACE(rate);
    SetUp();  // a new instance for each case
    Start(rate, kPassThrough);
    const size_t n = 12 * frame_;
    std::vector<int16_t> tone(n), other(n, 0);
    for (size_t i = 0; i < n; ++i) {
      tone[i] = static_cast<int16_t>(std::lround(8000 * std::sin(2 * M_PI * 0.475 * i)));
    }
    ASSERT_EQ(RunSignals(tone, other), 0);
    const size_t from = 4 * frame_;
    EXPECT_NEAR(LevelDb(tone, out[2], from), 0, 1.0);
    EXPECT_LT(LevelDb(tone, out[0], from), -40);
  }
}

// The allpass bank keeps each microphone's level (its phase is not linear).
TEST_P(BsFrameRate, AllpassSplitAndMergeKeepTheLevel) {
  Start(GetParam(), kPassThrough | BS_F_DELAY_ALT);
  ASSERT_EQ(Run(8), 0);
  const size_t from = 2 * frame_;
  for (uint32_t k = 0; k < 3; ++k) {
    const double db = 10 * std::log10(Power(out[k], from) / Power(mic[k == 1 ? 1 : 0], from));
    EXPECT_NEAR(db, 0, 1) << "output " << k;
  }
}

// The microphone pre-filter (a high-pass near 100 Hz) runs on each band as
// a signal of its own: a 1 kHz tone, all in the lowest band, comes out of
// split, filter and merge clean. Filtered one band behind the other, each
// band began with the end of the one before and every frame added a click.
TEST_P(BsFrameRate, PreFilterKeepsTheBandsApart) {
  Start(GetParam(), kPassThrough | BS_F_PREFILTER);
  const int32_t frames = 20;
  const size_t total = static_cast<size_t>(frames) * frame_;
  std::vector<int16_t> tone(total), silent(total, 0);
  for (size_t i = 0; i < total; ++i) {
    tone[i] = static_cast<int16_t>(std::lround(8000 * std::sin(2 * M_PI * 1000.0 * i / rate_)));
  }
  for (auto& o : out) o.assign(total, kUnwritten);
  for (int32_t f = 0; f < frames; ++f) {
    const size_t at = static_cast<size_t>(f) * frame_;
    sonvyre_in_desc_t in{frame_, 2, {&tone[at], &silent[at], nullptr, nullptr}};
    sonvyre_out_desc_t od{frame_, 2, &out[0][at], &out[1][at], &out[2][at]};
    ASSERT_EQ(bs_test::kLib.process(h_, &od, 20, &in, 24), 0);
  }
  const int32_t from = 8 * static_cast<int32_t>(frame_);
  const double thdn = vx::kit::ThdnDb(out[0], 1000.0, rate_, from, static_cast<int32_t>(total));
  EXPECT_LT(thdn, -40) << rate_;
}

INSTANTIATE_TEST_SUITE_P(Rates, BsFrameRate, ::testing::Values(16000u, 32000u, 48000u));

}  // namespace

namespace {

// The output gain (Q11) scales the outputs the primary microphone feeds,
// with saturation, and leaves the second microphone's output alone.
TEST_F(BsFrame, OutputGainOnThePrimaryOutputs) {
  Start(8000, kPassThrough);
  bs_cfg_wr16(lib()->f.cfg, 34, 3 * 2048);
  ASSERT_EQ(Run(1), 0);
  for (size_t i = 0; i < out[0].size(); ++i) {
    const int32_t want = std::max(-32768, std::min(32767, 3 * mic[0][i]));
    ASSERT_EQ(out[0][i], want) << i;
    ASSERT_EQ(out[2][i], want) << i;
  }
  EXPECT_EQ(out[1], mic[1]);
}

}  // namespace

namespace {

// A short call is processed with its count; a count beyond the frame the
// buffers hold is cut to a full frame instead of writing past them.
TEST_F(BsFrame, SampleCountOfTheCall) {
  Start(8000, kPassThrough);
  struct Case {
    uint32_t samples, written;
  } cases[] = {{100, 100}, {160, 160}, {5000, 160}};
  for (const Case& c : cases) {
    std::vector<int16_t> m0 = Tones(3, 8000, 9000, 400), m1 = Tones(4, 8000, 9000, 400);
    std::vector<int16_t> o[3];
    for (auto& v : o) v.assign(400, kUnwritten);
    sonvyre_in_desc_t in{c.samples, 2, {m0.data(), m1.data(), nullptr, nullptr}};
    sonvyre_out_desc_t od{160, 2, o[0].data(), o[1].data(), o[2].data()};
    ASSERT_EQ(bs_test::kLib.process(h_, &od, 20, &in, 24), 0) << c.samples;
    for (size_t i = 0; i < 400; ++i) {
      ASSERT_EQ(o[1][i], i < c.written ? m1[i] : kUnwritten) << c.samples << " " << i;
    }
  }
}

}  // namespace

namespace {

// The output level ramp moves the applied gain towards its target by the
// tuned coefficient (half the distance a frame with 16384) and applies it
// to the primary microphone's outputs only.
TEST_F(BsFrame, OutputRampMovesTowardsItsTarget) {
  Start(8000, kPassThrough | BS_F_MM | (1u << 30));
  mm_growth_t* g = bs_data_fixed(base_)->growth;
  ASSERT_NE(g, nullptr);
  ASSERT_EQ(g->gain, 32768);
  ASSERT_EQ(Cfg16(14980), 16384);
  g->target = 65536;  // twice the level
  ASSERT_EQ(Run(2), 0);
  EXPECT_EQ(g->gain, 57344);
  for (size_t i = 0; i < out[0].size(); ++i) {
    const double factor = i < frame_ ? 1.5 : 1.75;
    const int32_t want =
        std::max(-32768, std::min(32767, static_cast<int32_t>(std::floor(mic[0][i] * factor))));
    ASSERT_EQ(out[0][i], want) << i;
    ASSERT_EQ(out[2][i], want) << i;
  }
  EXPECT_EQ(out[1], mic[1]);
}

}  // namespace

namespace {

namespace kit = vx::kit;

// Frames of the two microphones and the far end through the process entry
// with processing on; the outputs one after another.
class BsProcessed : public bs_test::BsLib {
 protected:
  void Start(uint32_t rate, uint32_t flags) {
    rate_ = rate;
    frame_ = 20 * rate / 1000;
    SetFlags(flags);
    DataInit(rate);
    ASSERT_EQ(static_cast<uint32_t>(bs_cfg_rd32(lib()->f.cfg, BS_T_FLAGS)),
              flags | BS_F_SPLIT_PATH);
  }
  // `far` empty: calls without far-end data.
  int32_t Run(const std::vector<int16_t>& m0, const std::vector<int16_t>& m1,
              const std::vector<int16_t>& far) {
    const size_t frames = m0.size() / frame_;
    for (auto& o : out) o.assign(frames * frame_, kUnwritten);
    for (size_t f = 0; f < frames; ++f) {
      const size_t at = f * frame_;
      int16_t* fp = far.empty() ? nullptr : const_cast<int16_t*>(&far[at]);
      sonvyre_in_desc_t in{
          frame_, 2, {const_cast<int16_t*>(&m0[at]), const_cast<int16_t*>(&m1[at]), fp, nullptr}};
      sonvyre_out_desc_t od{frame_, 2, &out[0][at], &out[1][at], &out[2][at]};
      const int32_t r = bs_test::kLib.process(h_, &od, 20, &in, 24);
      if (r != 0) return r;
    }
    return 0;
  }
  // The scene's mix on both microphones (the second 0.7 samples late) with a
  // silent far end; output 0's delay and suppression.
  void RunNoisySpeech(const kit::NoisySpeech& scene, int32_t* delay, kit::SuppressionMeasure* m) {
    const std::vector<int16_t> m1 = kit::FractionalDelay(scene.mix, 0.7);
    const std::vector<int16_t> far(scene.mix.size(), 0);
    ASSERT_EQ(Run(scene.mix, m1, far), 0);
    std::vector<int16_t> mix(scene.mix.begin(), scene.mix.begin() + out[0].size());
    *delay = kit::DelayByXcorr(mix, out[0], 1000);
    *m = kit::MeasureSuppression(scene, out[0], *delay);
  }
  uint32_t rate_ = 8000, frame_ = 160;
  std::vector<int16_t> out[3];
};

class BsProcessedRate : public BsProcessed, public ::testing::WithParamInterface<uint32_t> {};

// Without far-end data neither the echo canceller nor the suppression chain
// runs: every output, the output mode's too, is its mapped microphone
// through the transform and back (and the band split and merge), late by
// their delay.
TEST_P(BsProcessedRate, WithoutFarEndEachOutputIsItsMicrophone) {
  Start(GetParam(), 812u & ~BS_F_PREFILTER);
  const size_t n = 12 * frame_;
  const std::vector<int16_t> m0 = Tones(5, rate_, 12000, n), m1 = Tones(6, rate_, 9000, n);
  ASSERT_EQ(Run(m0, m1, {}), 0);
  for (uint32_t k = 0; k < 3; ++k) {
    const std::vector<int16_t>& m = k == 1 ? m1 : m0;
    if (PostFiltered(rate_, k)) {
      EXPECT_NEAR(LevelDb(m, out[k], 4 * frame_), 0, 0.3);
      continue;
    }
    const auto [lag, snr] =
        kit::BestDelay(m, out[k], 4 * static_cast<int32_t>(frame_),
                       4 * static_cast<int32_t>(frame_), static_cast<int32_t>(n));
    EXPECT_GT(snr, 30) << "output " << k << " lag " << lag;
  }
}

// Echo of the far end on both microphones (the second hears it 0.7 samples
// later): the output of the output mode carries the primary after the
// time-domain canceller only, output 0 after the suppression chain too.
TEST_P(BsProcessedRate, EchoIsCancelledAndSuppressed) {
  Start(GetParam(), 812u);
  const kit::FarEcho s = kit::EchoScene(static_cast<int32_t>(rate_));
  const std::vector<int16_t> m1 = kit::FractionalDelay(s.mic, 0.7);
  ASSERT_EQ(Run(s.mic, m1, s.far), 0);
  const double lec = kit::ErleDb(s.mic, out[2], s.far_only / 2, s.far_only);
  const double all = kit::ErleDb(s.mic, out[0], s.far_only / 2, s.far_only);
  const double drop = kit::RmsDb(s.mic, s.far_only + static_cast<int32_t>(rate_), s.total) -
                      kit::RmsDb(out[0], s.far_only + static_cast<int32_t>(rate_), s.total);
  std::printf("BS %u Hz: canceller ERLE %.1f dB, with suppression %.1f dB, noise drop %.1f dB\n",
              rate_, lec, all, drop);
  // Measured: the canceller 16.3 and 22.5 dB at 8 and 16 kHz, 20.3 and
  // 20.6 dB at 32 and 48 kHz; the suppression chain adds 1 to 1.5 dB and
  // lowers the near-end noise by 8 to 10 dB (3 and 1.5 dB at 32 and 48 kHz,
  // whose bands above 8 kHz pass beside it).
  EXPECT_GE(lec, rate_ == 8000 ? 15 : 19);
  EXPECT_GE(all, lec);
  EXPECT_GE(drop, rate_ >= 32000 ? 1 : 6);
}

// Outputs are written by index: the one the I/O block's output mode names
// carries the primary after the canceller only, the others the spectrum of
// the microphone their channel map entry names (0, 1, 0). At 8 kHz no band
// merge tells outputs 0 and 2 apart, so across output modes 0, 1, 2 and 3
// (none) each output is, byte for byte, the echo-cancelled primary E, the
// processed primary P or the second microphone S of the adapter's mode 2;
// every output is written in every frame.
TEST_F(BsProcessed, OutputModeNamesTheEchoCancelledOutput) {
  const kit::FarEcho s = kit::EchoScene(8000);
  const std::vector<int16_t> m1 = kit::FractionalDelay(s.mic, 0.7);
  std::vector<int16_t> want[3];  // E, P, S
  for (const int32_t mode : {2, 0, 1, 3}) {
    SCOPED_TRACE(mode);
    SetUp();  // a new instance for each mode
    rate_ = 8000;
    frame_ = 160;
    SetFlags(812u);
    const sonvyre_io_cfg_t io = {20, 16, 8000, 2, 1, 3, mode};
    ASSERT_EQ(Set(SONVYRE_PID_IO_CFG, &io, sizeof(io)), 0);
    ASSERT_EQ(Install(DataSize()), 0);
    ASSERT_EQ(Cfg16(BS_T_OUT_MODE), mode);
    ASSERT_EQ(Run(s.mic, m1, s.far), 0);
    for (const auto& o : out) ASSERT_EQ(std::count(o.begin(), o.end(), kUnwritten), 0);
    if (mode == 2) {
      want[0] = out[2], want[1] = out[0], want[2] = out[1];
      EXPECT_GE(kit::ErleDb(s.mic, want[0], s.far_only / 2, s.far_only), 15);
      EXPECT_NE(want[0], want[1]);
      continue;
    }
    for (int32_t k = 0; k < 3; ++k) {
      const std::vector<int16_t>& w = k == mode ? want[0] : k == 1 ? want[2] : want[1];
      EXPECT_EQ(out[k], w) << "output " << k;
    }
  }
}

// 16 kHz wide-band mode: the canceller on the whole frame before the band
// split. Its filters of the default lengths span half the time they span
// on the 8 kHz bands: measured 3.4 dB (6.0 dB without the pre-filter)
// against 22.5 dB over the bands.
TEST_F(BsProcessed, WideBandCancellerOnTheEchoScene) {
  Start(16000, 812u | BS_F_WIDE16);
  const kit::FarEcho s = kit::EchoScene(16000);
  const std::vector<int16_t> m1 = kit::FractionalDelay(s.mic, 0.7);
  ASSERT_EQ(Run(s.mic, m1, s.far), 0);
  const double lec = kit::ErleDb(s.mic, out[2], s.far_only / 2, s.far_only);
  const double all = kit::ErleDb(s.mic, out[0], s.far_only / 2, s.far_only);
  std::printf("BS 16000 Hz wide band: canceller ERLE %.1f dB, with suppression %.1f dB\n", lec,
              all);
  EXPECT_GE(lec, 3);
  EXPECT_GE(all, lec);
}

// With the frequency-domain canceller instead, the output of the output
// mode is the primary's cancelled spectrum synthesised, before the
// suppression chain. The canceller is a filter per bin: a loudspeaker of
// white noise through an echo path short against the frame (48 taps),
// noise 30 dB below the echo. At 16 kHz the primary's filter spans both
// bands of the two-band spectrum (white noise puts half the echo in the
// upper band); an echo late by 200 samples of a band more than the frame
// holds is brought back by the same reference delay.
TEST_F(BsProcessed, FrequencyDomainCancellerOnAShortEchoPath) {
  struct Case {
    uint32_t rate;
    int16_t delay;
  } cases[] = {{8000, 0}, {8000, 200}, {16000, 0}, {16000, 200}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rate) + " Hz, far delay " + std::to_string(c.delay));
    SetUp();  // a new instance for each case
    if (c.delay != 0) {
      const int16_t ref[2] = {c.delay, 0};
      ASSERT_EQ(Set(0x1005, ref, 4), 0);
    }
    Start(c.rate, 812u | BS_F_LEC_LINEAR);
    const int32_t rate = static_cast<int32_t>(c.rate);
    const int32_t n = 6 * rate;
    const std::vector<int16_t> far = kit::WhiteNoise16(n, 3000, 3);
    const int32_t late = c.delay * rate / 8000;
    std::vector<double> h(static_cast<size_t>(48 + late));
    for (int32_t k = 0; k < 48; ++k) {
      h[static_cast<size_t>(late + k)] = 0.4 * std::exp(-k / 8.0) * (k % 3 == 1 ? -1 : 1);
    }
    const std::vector<int16_t> m0 = kit::AddNoiseBelow(kit::Convolve(far, h), 30, 9);
    const std::vector<int16_t> m1 = kit::FractionalDelay(m0, 0.7);
    ASSERT_EQ(Run(m0, m1, far), 0);
    const double lec = kit::ErleDb(m0, out[2], 3 * rate, n);
    const double all = kit::ErleDb(m0, out[0], 3 * rate, n);
    std::printf(
        "BS frequency-domain canceller, %d Hz, far delay %d: ERLE %.1f dB, with suppression %.1f "
        "dB\n",
        rate, c.delay, lec, all);
    // Measured 29.5 and 30.4 dB at 8 kHz, 26.6 and 27.3 dB at 16 kHz (0.4 dB
    // while its filter covered the lower band only); the suppression chain
    // adds 8 to 9 dB.
    EXPECT_GE(lec, 20);
    EXPECT_GE(all, lec);
  }
}

// The time-domain canceller's records after it has run on the echo scene:
// its filters (two microphones and the high band at 16 kHz) with adapted
// coefficients in the size id 0x2005 gives, cut at a filter that does not
// fit; the summary in the size id 0x2001 gives. Without echo cancellation
// the filter record is its zero count alone.
TEST_F(BsProcessed, EchoCancellerRecords) {
  Start(16000, 812u);
  const kit::FarEcho s = kit::EchoScene(16000);
  std::vector<int16_t> m0(s.mic.begin(), s.mic.begin() + 16000 * 2);
  std::vector<int16_t> far(s.far.begin(), s.far.begin() + 16000 * 2);
  ASSERT_EQ(Run(m0, kit::FractionalDelay(m0, 0.7), far), 0);
  const uint32_t size = GetWord(0x2005);
  std::vector<uint8_t> b;
  uint32_t actual = 0;
  ASSERT_EQ(Get(0x1013, &b, size, &actual), 0);
  EXPECT_EQ(actual, size);
  EXPECT_EQ(bs_test::Rd32(b, 0), 3);
  const int32_t taps = Cfg16(BS_T_LEC_FILTER0);
  EXPECT_EQ(bs_test::Rd16(b, 4), taps);
  int32_t moved = 0;
  for (int32_t k = 0; k < taps; ++k)
    moved += bs_test::Rd16(b, 8 + 2 * static_cast<uint32_t>(k)) != 0;
  EXPECT_GT(moved, taps / 2);
  ASSERT_EQ(Get(0x1013, &b, size - 1, &actual), 3);
  EXPECT_EQ(bs_test::Rd32(b, 0), 2);  // the high band's filter did not fit
  const uint32_t summary = GetWord(0x2001);
  ASSERT_EQ(Get(0x1015, &b, summary, &actual), 0);
  EXPECT_EQ(actual, summary);
  EXPECT_EQ(bs_test::Rd16(b, 12), 2);
  EXPECT_EQ(Get(0x1015, &b, summary - 1), 3);

  SetUp();
  Start(16000, 812u & ~BS_F_LEC);
  ASSERT_EQ(Get(0x1013, &b, 4, &actual), 0);
  EXPECT_EQ(actual, 4u);
  EXPECT_EQ(bs_test::Rd32(b, 0), 0);
}

// Read speech in pink noise on both microphones with a silent far end: the
// suppression chain lowers the noise and keeps the speech.
TEST_F(BsProcessed, SpeechInNoiseKeepsTheSpeech) {
  Start(16000, 812u);
  const std::vector<double> noise = kit::PinkNoise(16000 * 12, 7);
  const kit::NoisySpeech scene = kit::NoisySpeechScene(noise, 5.0);
  ASSERT_FALSE(scene.mix.empty());
  int32_t delay = 0;
  kit::SuppressionMeasure m{};
  ASSERT_NO_FATAL_FAILURE(RunNoisySpeech(scene, &delay, &m));
  std::printf("BS speech in noise: delay %d, noise drop %.1f dB, speech %.1f dB, clipped %d\n",
              delay, m.noise_drop_db, m.speech_diff_db, m.clipped);
  // Measured: 14.8 dB lower noise, the speech 1.8 dB lower (with the power
  // exponent 2^10 too high: 11.1 and 3.6; with the comfort noise on that
  // floor the noise came out 10 dB louder than it went in).
  EXPECT_GE(m.noise_drop_db, 12);
  EXPECT_GT(m.speech_diff_db, -3);
  EXPECT_EQ(m.clipped, 0);
}

// Mute detection runs in the frame: a silent second microphone is marked
// weak in the mute record, two live ones are not.
TEST_F(BsProcessed, MuteDetectionMarksASilentMicrophone) {
  const int16_t mute[10] = {1, 200, 8192, 4, 200, 400, 6800, 0, 22, 0};
  for (bool silent : {false, true}) {
    SCOPED_TRACE(silent);
    SetUp();  // a new instance for each case
    ASSERT_EQ(Set(0x100B, mute, sizeof(mute)), 0);
    Start(8000, 812u);
    const size_t n = 50 * frame_;
    const std::vector<int16_t> m0 = Tones(7, rate_, 9000, n);
    const std::vector<int16_t> m1 = silent ? std::vector<int16_t>(n, 0) : Tones(8, rate_, 9000, n);
    ASSERT_EQ(Run(m0, m1, {}), 0);
    std::vector<uint8_t> b;
    ASSERT_EQ(Get(0x1012, &b, 12), 0);
    EXPECT_EQ(bs_test::Rd16(b, 0), silent ? 1 : 0);
  }
}

// With the multi-microphone analysis and the per-frame core on, speech in
// pink noise on both microphones with a silent far end, with the long and
// the short transform (whose band table smooths the core's gains across
// frequency): the suppression chain and the core lower the noise and keep
// the speech unclipped.
TEST_F(BsProcessed, CoreSpeechInNoiseKeepsTheSpeech) {
  const std::vector<double> noise = kit::PinkNoise(16000 * 12, 7);
  const kit::NoisySpeech scene = kit::NoisySpeechScene(noise, 5.0);
  for (const uint32_t shrt : {0u, BS_F_SHORT}) {
    SCOPED_TRACE(shrt);
    SetUp();  // a new instance for each case
    Start(16000, 812u | BS_F_MM | BS_F_MM_EXTRA | shrt);
    int32_t delay = 0;
    kit::SuppressionMeasure m{};
    ASSERT_NO_FATAL_FAILURE(RunNoisySpeech(scene, &delay, &m));
    std::printf(
        "BS core speech in noise%s: delay %d, noise drop %.1f dB, speech %.1f dB, clipped %d\n",
        shrt != 0 ? " (short transform)" : "", delay, m.noise_drop_db, m.speech_diff_db, m.clipped);
    // Measured: 13.2 dB lower noise, the speech 1.7 dB lower (short
    // transform: 14.7 and 3.4).
    EXPECT_GE(m.noise_drop_db, 10);
    EXPECT_GT(m.speech_diff_db, shrt != 0 ? -4 : -3);
    EXPECT_EQ(m.clipped, 0);
  }
}

// With the per-frame core on and the tonal suppressor's ratio threshold
// above any ratio, a 1 kHz tone that sets in after two seconds of noise is
// a new isolated peak: it is marked and notched in the primary output, which
// carries it at least 12 dB lower than the same run with the suppressor off.
TEST_F(BsProcessed, CoreNotchesANewTone) {
  const size_t quiet = 100 * 320, tone = 5 * 320;
  const std::vector<int16_t> n0 = kit::WhiteNoise16(static_cast<int32_t>(quiet + tone), 300, 3);
  const std::vector<int16_t> n1 = kit::WhiteNoise16(static_cast<int32_t>(quiet + tone), 300, 4);
  const std::vector<int16_t> t = kit::Tone(static_cast<int32_t>(tone), 1000, 16000, 3000);
  std::vector<int16_t> m0 = n0, m1 = n1;
  for (size_t i = 0; i < tone; ++i) {
    m0[quiet + i] = static_cast<int16_t>(m0[quiet + i] + t[i]);
    m1[quiet + i] = static_cast<int16_t>(m1[quiet + i] + t[i]);
  }
  const std::vector<int16_t> far(m0.size(), 0);
  double level[2] = {};
  for (const bool on : {false, true}) {
    SCOPED_TRACE(on);
    SetUp();  // a new instance for each case
    Start(16000, 812u | BS_F_MM | BS_F_MM_EXTRA);
    uint8_t* cfg = lib()->f.cfg;
    bs_cfg_wr32(cfg, BS_T_TONE + 16, INT32_MAX);  // ratio threshold: always below
    if (!on) {
      bs_cfg_wr32(cfg, BS_T_DOA,
                  static_cast<int32_t>(static_cast<uint32_t>(bs_cfg_rd32(cfg, BS_T_DOA)) &
                                       ~BS_DOA_F_TONES));
    }
    ASSERT_EQ(Run(m0, m1, far), 0);
    // The tone's amplitude in the last two frames of output 0.
    double re = 0, im = 0;
    for (size_t i = out[0].size() - 640; i < out[0].size(); ++i) {
      re += out[0][i] * std::cos(2 * M_PI * 1000 * static_cast<double>(i) / 16000);
      im += out[0][i] * std::sin(2 * M_PI * 1000 * static_cast<double>(i) / 16000);
    }
    level[on ? 1 : 0] = std::hypot(re, im) / 320;
    int16_t marked = 0;
    for (int32_t k = 60; k <= 68; ++k)
      marked = std::max(marked, bs_data_fixed(base_)->tone.marks[k]);
    if (on) {
      EXPECT_GT(marked, 0);
    } else {
      EXPECT_EQ(marked, 0);
    }
  }
  std::printf("BS core: the new tone at %.0f without, %.0f with the tonal suppressor\n", level[0],
              level[1]);
  EXPECT_GT(level[0], 1000);  // the tone passes without the suppressor
  EXPECT_LT(level[1], level[0] / 4);
}

// With the multi-microphone analysis and the per-frame core on and no
// direction held, the core gives the primary spectrum its gains: loud tones
// far above the starting noise estimate lift every gain from its start to
// unity within a few frames, so that outputs 0 and 2 are then the primary
// microphone and output 1 the second microphone as it is; the per-bin
// record reads the gains the core applied, at most unity.
TEST_P(BsProcessedRate, CoreGainsThePrimarySpectrum) {
  Start(GetParam(), (812u & ~BS_F_PREFILTER) | BS_F_MM | BS_F_MM_EXTRA);
  const size_t n = 12 * frame_;
  const std::vector<int16_t> m0 = Tones(5, rate_, 12000, n), m1 = Tones(6, rate_, 9000, n);
  ASSERT_EQ(Run(m0, m1, {}), 0);
  const bs_doa_state_t* doa = bs_data_fixed(base_)->doa;
  ASSERT_NE(doa, nullptr);
  ASSERT_EQ(doa->hold_flag, 0);
  ASSERT_GT(doa->enabled, 0);
  ASSERT_LT(bs_data_fixed(base_)->spec_tuning.gain_start, 16000);  // far enough from unity
  for (uint32_t k = 0; k < 3; ++k) {
    const std::vector<int16_t>& m = k == 1 ? m1 : m0;
    if (PostFiltered(rate_, k)) {
      EXPECT_NEAR(LevelDb(m, out[k], 6 * frame_), 0, 0.5);
      continue;
    }
    const auto [lag, snr] =
        kit::BestDelay(m, out[k], 4 * static_cast<int32_t>(frame_),
                       6 * static_cast<int32_t>(frame_), static_cast<int32_t>(n));
    EXPECT_GT(snr, 30) << "output " << k << " lag " << lag;
  }
  std::vector<uint8_t> b;
  ASSERT_EQ(Get(0x000C, &b, GetWord(0x2010)), 0);
  const int32_t bins = bs_test::Rd16(b, 0);
  ASSERT_GT(bins, 64);
  const auto* spec = static_cast<const mm_spec_state_t*>(bs_data_header(base_)->mm[BS_MM_SPEC]);
  int32_t unity = 0;
  for (int32_t k = 1; k < bins; ++k) {
    const int16_t g = bs_test::Rd16(b, 4 + 2 * static_cast<uint32_t>(k));
    ASSERT_EQ(g, spec->gain_copy[k]) << k;
    ASSERT_LE(g, 16384) << k;
    unity += g == 16384 ? 1 : 0;
  }
  EXPECT_GT(unity, bins / 2);
}

// The core's activity detector and gain update on the primary: two seconds
// of steady noise are taken as noise (the detector's decision falls to 0
// with its tuned threshold) and the core's gains fall below 0.85 on average
// (0.72 measured; a detector that never lets go keeps them at unity);
// a burst of noise 26 dB louder then turns the detector on and lifts the
// gains back towards unity.
TEST_F(BsProcessed, CoreTracksTheNoiseAndLiftsTheGainsOnABurst) {
  Start(16000, 812u | BS_F_MM | BS_F_MM_EXTRA);
  const size_t quiet = 100 * frame_, burst = 10 * frame_;
  std::vector<int16_t> m0 = kit::WhiteNoise16(static_cast<int32_t>(quiet + burst), 300, 3);
  std::vector<int16_t> m1 = kit::WhiteNoise16(static_cast<int32_t>(quiet + burst), 300, 4);
  const std::vector<int16_t> far(m0.size(), 0);
  const auto* act =
      static_cast<const mm_activity_state_t*>(bs_data_header(base_)->mm[BS_MM_ACTIVITY]);
  const auto* spec = static_cast<const mm_spec_state_t*>(bs_data_header(base_)->mm[BS_MM_SPEC]);
  ASSERT_NE(act, nullptr);
  ASSERT_NE(spec, nullptr);
  auto mean_gain = [&] {
    double g = 0;
    for (int32_t k = 1; k < spec->bins; ++k) g += spec->gain_copy[k] / 16384.0;
    return g / (spec->bins - 1);
  };
  ASSERT_EQ(Run(std::vector<int16_t>(m0.begin(), m0.begin() + quiet),
                std::vector<int16_t>(m1.begin(), m1.begin() + quiet),
                std::vector<int16_t>(far.begin(), far.begin() + quiet)),
            0);
  EXPECT_EQ(act->vad, 0);
  const double noise_gain = mean_gain();
  EXPECT_LT(noise_gain, 0.85);
  const std::vector<int16_t> loud = kit::WhiteNoise16(static_cast<int32_t>(burst), 6000, 5);
  for (size_t i = 0; i < burst; ++i) {
    m0[quiet + i] = static_cast<int16_t>(m0[quiet + i] + loud[i]);
    m1[quiet + i] = static_cast<int16_t>(m1[quiet + i] + loud[(i + 3) % burst]);
  }
  ASSERT_EQ(Run(std::vector<int16_t>(m0.begin() + quiet, m0.end()),
                std::vector<int16_t>(m1.begin() + quiet, m1.end()),
                std::vector<int16_t>(far.begin() + quiet, far.end())),
            0);
  EXPECT_EQ(act->vad, 1);
  EXPECT_GT(mean_gain(), 0.8);
  std::printf("BS core: mean gain %.2f in noise, %.2f in the burst\n", noise_gain, mean_gain());
}

// The core's analysis of the primary. Periodicity tracker 1 finds the
// fundamental of a voiced sound in the harmonic product: its candidates are
// the bins of the first band, 8000 / 512 Hz apart, the lag one below the
// fundamental's bin. The spectral change is the sum of the magnitudes until
// a quiet run of the tuned length (100 frames) has taken a quiet reference;
// then their rise over it: small in steady noise, and 54 (not 0) for a frame
// quieter than the reference.
TEST_F(BsProcessed, CoreFindsThePitchAndTheSpectralChange) {
  Start(16000, 812u | BS_F_MM | BS_F_MM_EXTRA);
  const auto* an =
      static_cast<const mm_analysis_state_t*>(bs_data_header(base_)->mm[BS_MM_ANALYSIS]);
  ASSERT_NE(an, nullptr);
  const mm_pitch_t* pitch = an->pitch[1];
  const mm_flux_state_t* flux = an->flux;
  auto run = [&](const std::vector<int16_t>& x) {
    return Run(x, kit::FractionalDelay(x, 0.7), {});
  };
  for (double f0 : {187.5, 250.0}) {
    SCOPED_TRACE(f0);
    std::vector<int16_t> v(40 * frame_);
    for (size_t i = 0; i < v.size(); ++i) {
      double x = 0;
      for (int h = 1; h * f0 < 3500; ++h) x += std::sin(2 * M_PI * h * f0 * i / rate_) / h;
      v[i] = static_cast<int16_t>(std::lround(3000 * x));
    }
    ASSERT_EQ(run(v), 0);
    EXPECT_EQ(pitch->lag, static_cast<int16_t>(std::lround(f0 / (8000.0 / 512))) - 1);
  }
  // 80 frames: no quiet reference yet.
  EXPECT_EQ(flux->is_quiet, 0);
  EXPECT_EQ(flux->change, flux->sum_all);
  EXPECT_GT(flux->sum_all, 0);
  ASSERT_EQ(run(kit::WhiteNoise16(static_cast<int32_t>(80 * frame_), 4000, 7)), 0);
  EXPECT_EQ(flux->is_quiet, 1);
  EXPECT_LT(flux->change, flux->sum_all / 5);
  ASSERT_EQ(run(kit::WhiteNoise16(static_cast<int32_t>(frame_), 500, 8)), 0);
  EXPECT_EQ(flux->change, 54);
}

INSTANTIATE_TEST_SUITE_P(Rates, BsProcessedRate, ::testing::Values(8000u, 16000u, 32000u, 48000u));

}  // namespace

// The upper bands' gain: twice the gain copy's entry band - 2, saturated,
// in both halves; with bit 7 of the switch word, the gain copy's entry
// weighted by the noise-floor record's smoothed gain of that entry (Q31,
// unity after set-up); nothing written with no sector enabled; 2 for a
// missing argument or a band below 2.
TEST_F(BsProcessed, OutputGainOfTheUpperBands) {
  Start(32000, 812u | BS_F_MM | BS_F_MM_EXTRA);
  uint8_t* cfg = lib()->f.cfg;
  void* data = lib()->f.data;
  auto* spec = static_cast<mm_spec_state_t*>(bs_data_header(data)->mm[BS_MM_SPEC]);
  bs_doa_state_t* doa = bs_data_fixed(data)->doa;
  ASSERT_NE(spec, nullptr);
  ASSERT_NE(doa, nullptr);
  ASSERT_GT(doa->enabled, 0);
  spec->gain_copy[0] = 5000;
  spec->gain_copy[1] = 20000;
  int32_t pair[2] = {7, 7};
  EXPECT_EQ(bs_output_gain(cfg, data, pair, 2), 0);
  EXPECT_EQ(pair[0], 10000);
  EXPECT_EQ(pair[1], 10000);
  EXPECT_EQ(bs_output_gain(cfg, data, pair, 3), 0);
  EXPECT_EQ(pair[0], 32767);
  EXPECT_EQ(bs_output_gain(cfg, data, nullptr, 2), 2);
  EXPECT_EQ(bs_output_gain(cfg, data, pair, 1), 2);
  const int16_t sw = static_cast<int16_t>(bs_cfg_rd16(cfg, BS_T_CORE_SWITCHES));
  bs_cfg_wr16(cfg, BS_T_CORE_SWITCHES, sw | (1 << 7));
  auto* an = static_cast<mm_analysis_state_t*>(bs_data_header(data)->mm[BS_MM_ANALYSIS]);
  ASSERT_NE(an, nullptr);
  ASSERT_NE(an->noise_floor, nullptr);
  pair[0] = pair[1] = 7;
  EXPECT_EQ(bs_output_gain(cfg, data, pair, 2), 0);
  EXPECT_EQ(pair[0], 10000);  // the set-up's unity weight
  an->noise_floor->gain_smooth[0] = 0x40000000;
  an->noise_floor->gain_smooth[1] = 0x20000000;
  EXPECT_EQ(bs_output_gain(cfg, data, pair, 2), 0);
  EXPECT_EQ(pair[0], 5000);
  EXPECT_EQ(pair[1], 5000);
  EXPECT_EQ(bs_output_gain(cfg, data, pair, 3), 0);
  EXPECT_EQ(pair[0], 10000);  // Q15: 20000 x 0.25 x 2, unsaturated
  bs_cfg_wr16(cfg, BS_T_CORE_SWITCHES, sw);
  doa->enabled = 0;
  pair[0] = pair[1] = 7;
  EXPECT_EQ(bs_output_gain(cfg, data, pair, 2), 0);
  EXPECT_EQ(pair[0], 7);
  EXPECT_EQ(pair[1], 7);
}

// The level difference between the microphones runs in every frame of the
// multi-microphone core, on both microphones' magnitudes: its record moves
// off its set-up values, and not at all with the core off.
TEST_F(BsProcessed, LevelDifferenceFollowsBothMicrophones) {
  for (const uint32_t flags : {812u | BS_F_MM | BS_F_MM_EXTRA, 812u | BS_F_MM}) {
    Start(16000, flags);
    auto* an = static_cast<mm_analysis_state_t*>(bs_data_header(lib()->f.data)->mm[BS_MM_ANALYSIS]);
    ASSERT_NE(an, nullptr);
    ASSERT_NE(an->level_diff, nullptr);
    std::vector<uint8_t> before(sizeof(mm_level_diff_t));
    std::memcpy(before.data(), an->level_diff, before.size());
    const size_t n = 20 * frame_;
    const std::vector<int16_t> m0 = Tones(7, rate_, 12000, n), m1 = Tones(8, rate_, 3000, n);
    ASSERT_EQ(Run(m0, m1, std::vector<int16_t>(n, 0)), 0);
    const bool moved = std::memcmp(before.data(), an->level_diff, before.size()) != 0;
    EXPECT_EQ(moved, (flags & BS_F_MM_EXTRA) != 0) << flags;
  }
}

// Microphone calibration (bit 12 of the core's switch word), the second
// microphone 6 dB under the first with the same sound: the calibrator fed
// the packed spectra (mode value 1) reports a gain of 0 until it has learnt,
// and the power arrays (mode value 0) unity here; neither changes the second
// microphone's output against the switch off (a gain of 0 taken as it comes
// would silence that microphone).
TEST_F(BsProcessed, CalibrationLeavesAnUnlearntMicrophoneAsItIs) {
  double level[3] = {};
  int16_t gain[3] = {};
  const int modes[3] = {1, 0, -1};
  for (int i = 0; i < 3; ++i) {
    const int mode = modes[i];
    Start(16000, 812u | BS_F_MM | BS_F_MM_EXTRA);
    uint8_t* cfg = lib()->f.cfg;
    const int16_t sw = static_cast<int16_t>(bs_cfg_rd16(cfg, BS_T_CORE_SWITCHES));
    if (mode >= 0) {
      bs_cfg_wr16(cfg, BS_T_CALIB + 2, static_cast<int16_t>(mode));
      bs_cfg_wr16(cfg, BS_T_CALIB + 4, static_cast<int16_t>(mode == 0 ? 32 : 16));
    }
    // The record is laid out with the switch set.
    bs_cfg_wr16(cfg, BS_T_CORE_SWITCHES, static_cast<int16_t>(sw | (1 << 12)));
    DataInit(rate_);
    cfg = lib()->f.cfg;
    if (mode < 0) bs_cfg_wr16(cfg, BS_T_CORE_SWITCHES, sw);
    mmb_state_t* cal = bs_data_fixed(lib()->f.data)->calib;
    ASSERT_NE(cal, nullptr);
    const size_t n = 300 * frame_;
    const std::vector<int16_t> m0 = Tones(9, rate_, 8000, n);
    std::vector<int16_t> m1(n);
    for (size_t k = 0; k < n; ++k) m1[k] = static_cast<int16_t>(m0[k] / 2);
    ASSERT_EQ(Run(m0, m1, std::vector<int16_t>(n, 0)), 0);
    int16_t info[4] = {};
    int32_t len = 0;
    ASSERT_EQ(mmb_get_info(cal, 1, info, 4, &len), 0);
    EXPECT_EQ(info[0], 2);
    gain[i] = info[1];
    level[i] = LevelDb(m1, out[1], 100 * frame_);
  }
  EXPECT_EQ(gain[0], 0);
  EXPECT_EQ(gain[1], 8192);
  EXPECT_NEAR(level[0], level[2], 0.05);
  EXPECT_NEAR(level[1], level[2], 0.05);
}

namespace {

// Harmonic and tonal bins (bit 11 of the core's switch word): a sound of
// 250 Hz harmonics over noise 25 dB below on both microphones. With the bit
// the per-bin ratios of the primary's power to the level tracker's stand
// higher on the harmonics than between them (the tracker takes part of a
// steady harmonic for its floor); without it they stay 0. The default
// image's periodicity settings never find the frame voiced, so the harmonic
// and tonal marks stay empty either way.
TEST_F(BsProcessed, CoreRatesTheHarmonicBinsAgainstTheTrackedLevel) {
  const size_t n = 16000 * 3;
  std::vector<int16_t> m0(n), m1(n);
  const std::vector<int16_t> n0 = kit::WhiteNoise16(static_cast<int32_t>(n), 60, 7);
  const std::vector<int16_t> n1 = kit::WhiteNoise16(static_cast<int32_t>(n), 60, 8);
  for (size_t i = 0; i < n; ++i) {
    double v = 0;
    for (int h = 1; h <= 12; ++h) v += 2400.0 / h * std::sin(2 * M_PI * 250 * h * i / 16000.0);
    m0[i] = static_cast<int16_t>(std::lround(v) + n0[i]);
    m1[i] = static_cast<int16_t>(std::lround(v) + n1[i]);
  }
  const std::vector<int16_t> far(n, 0);
  for (const bool on : {false, true}) {
    SCOPED_TRACE(on);
    SetUp();
    Start(16000, 812u | BS_F_MM | BS_F_MM_EXTRA);
    uint8_t* cfg = lib()->f.cfg;
    const int32_t sw = bs_cfg_rd16(cfg, BS_T_CORE_SWITCHES);
    bs_cfg_wr16(cfg, BS_T_CORE_SWITCHES,
                on ? (sw | BS_CORE_SW_TONAL_BINS) : (sw & ~BS_CORE_SW_TONAL_BINS));
    // The level tracker's settings: the default image leaves the record
    // empty (no block fills it); the tracker's own defaults.
    const vpb_minstat_cfg_t tc = vpb_minstat_defaults(0, 257);
    std::memcpy(cfg + BS_T_LEVEL_TRACKER, &tc, sizeof(tc));
    ASSERT_EQ(Run(m0, m1, far), 0);
    const auto* an =
        static_cast<const mm_analysis_state_t*>(bs_data_header(base_)->mm[BS_MM_ANALYSIS]);
    ASSERT_NE(an, nullptr);
    const mm_pitch_t* rec = an->pitch[1];
    // The harmonics of 250 Hz fall every 8 bins of the 512-point transform.
    int32_t on_harmonic = 0, off_harmonic = 0, marked = 0, flagged = 0;
    double ratio_on = 0, ratio_off = 0;
    for (int32_t k = 4; k < 92; ++k) {
      const bool harmonic = k % 8 == 0;
      (harmonic ? ratio_on : ratio_off) += rec->snr_bins[k] / (harmonic ? 11.0 : 77.0);
      if (rec->marks[k] != 0) {
        ++marked;
        const int32_t d = k % 8 < 4 ? k % 8 : 8 - k % 8;
        (d <= 1 ? on_harmonic : off_harmonic) += 1;
      }
      flagged += rec->tonal_marks[k] != 0;
    }
    std::printf(
        "%s: ratio %.0f on the harmonics, %.0f between; %d marked (%d off them), %d "
        "flagged, tonal share %d\n",
        on ? "on" : "off", ratio_on, ratio_off, marked, off_harmonic, flagged, rec->tonal_ratio);
    EXPECT_EQ(flagged, 0);
    EXPECT_EQ(rec->tonal_valid, 0);
    if (!on) {
      EXPECT_EQ(ratio_on, 0.0);
      EXPECT_EQ(ratio_off, 0.0);
      continue;
    }
    EXPECT_GT(ratio_on, 3 * ratio_off);
    EXPECT_GT(ratio_off, 0.0);
  }
}

// The primary's band energy between the activity tuning's bin limits feeds
// the activity detector's band-level record (bit 21 of the activity word,
// which also lays its tracker out): its smoothed energy follows the talker's
// band; without the bit the record stays empty.
TEST_F(BsProcessed, CoreFeedsTheBandEnergyToTheBandLevelRecord) {
  const size_t n = 16000;
  const std::vector<int16_t> m0 = kit::WhiteNoise16(static_cast<int32_t>(n), 2000, 3);
  const std::vector<int16_t> m1 = kit::WhiteNoise16(static_cast<int32_t>(n), 2000, 4);
  const std::vector<int16_t> far(n, 0);
  int32_t smoothed[2] = {-1, -1};
  for (const bool on : {false, true}) {
    SCOPED_TRACE(on);
    SetUp();
    Start(16000, 812u | BS_F_MM | BS_F_MM_EXTRA);
    // The tuning as applied, then laid out again with the detector's word.
    uint8_t* cfg = lib()->f.cfg;
    const uint32_t aw = static_cast<uint32_t>(bs_cfg_rd32(cfg, BS_T_MM_ACTIVITY)) & ~0x10u;
    bs_cfg_wr32(cfg, BS_T_MM_ACTIVITY, static_cast<int32_t>(on ? aw | (1u << 21) : aw));
    bs_cfg_wr16(cfg, 14174, 10);  // bins 10 to 100
    bs_cfg_wr16(cfg, 14176, 100);
    DataInit(16000);
    ASSERT_EQ(Run(m0, m1, far), 0);
    const auto* act =
        static_cast<const mm_activity_state_t*>(bs_data_header(base_)->mm[BS_MM_ACTIVITY]);
    ASSERT_NE(act, nullptr);
    EXPECT_EQ(act->extra_tracker != nullptr, on);
    smoothed[on] =
        static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint16_t>(act->word4)) |
                             (static_cast<uint32_t>(static_cast<uint16_t>(act->word5)) << 16));
  }
  std::printf("band-level record's smoothed energy: %d without the bit, %d with\n", smoothed[0],
              smoothed[1]);
  EXPECT_EQ(smoothed[0], 0);
  EXPECT_GT(smoothed[1], 0);
}

// The roll-off capture (bit 8 of word 14544) finds where 85 % of the
// primary's energy lies: a 1 kHz tone over faint noise puts it at the tone's
// bin (64: the transform resolves 15.6 Hz); the steady-band marking (bit 9)
// marks the steady tone's bins. Without the bits the record stays as set up.
TEST_F(BsProcessed, CoreFindsTheRollOffAndMarksSteadyBands) {
  const size_t n = 16000 * 2;
  std::vector<int16_t> m0(n), m1(n);
  const std::vector<int16_t> n0 = kit::WhiteNoise16(static_cast<int32_t>(n), 100, 5);
  const std::vector<int16_t> n1 = kit::WhiteNoise16(static_cast<int32_t>(n), 100, 6);
  for (size_t i = 0; i < n; ++i) {
    const double v = 8000.0 * std::sin(2 * M_PI * 1000.0 * i / 16000.0);
    m0[i] = static_cast<int16_t>(std::lround(v) + n0[i]);
    m1[i] = static_cast<int16_t>(std::lround(v) + n1[i]);
  }
  const std::vector<int16_t> far(n, 0);
  for (const bool on : {false, true}) {
    SCOPED_TRACE(on);
    SetUp();
    Start(16000, 812u | BS_F_MM | BS_F_MM_EXTRA);
    uint8_t* cfg = lib()->f.cfg;
    const uint32_t w = static_cast<uint32_t>(bs_cfg_rd32(cfg, BS_T_DOA));
    bs_cfg_wr32(cfg, BS_T_DOA, static_cast<int32_t>(on ? w | 0x300u : w & ~0x300u));
    ASSERT_EQ(Run(m0, m1, far), 0);
    const auto* an =
        static_cast<const mm_analysis_state_t*>(bs_data_header(base_)->mm[BS_MM_ANALYSIS]);
    ASSERT_NE(an, nullptr);
    const mm_rolloff_state_t* r = an->rolloff;
    ASSERT_NE(r, nullptr);
    std::printf("%s: roll-off %d, %d units marked, tone bin flagged %d\n", on ? "on" : "off",
                r->roll_hist[0], r->n_marked, r->bin_flag[64]);
    if (!on) {
      EXPECT_EQ(r->roll_hist[0], 0);
      EXPECT_EQ(r->n_marked, 0);
      continue;
    }
    EXPECT_NEAR(r->roll_hist[0], 64, 1);
    EXPECT_GT(r->n_marked, 0);
    EXPECT_EQ(r->bin_flag[64], 1);
  }
}

}  // namespace
