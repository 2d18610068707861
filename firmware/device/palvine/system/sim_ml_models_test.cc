// The simulated watch's reference models on the board's model tables: each
// against synthetic tensors laid out as its caller lays them out, with the
// answer the caller must read from them; inputs and outputs of the wrong
// size are refused as the kit refuses them; a script answers over them.

#include "vek/device/palvine/sim_ml_models.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <optional>

#include "gtest/gtest.h"
#include "tensorflow/lite/micro/micro_mutable_op_resolver.h"
#include "test/model_builder.h"
#include "vek/device/palvine/ml_models.h"
#include "vek/mf_services/ml/ml_worker.h"
#include "vek/mf_services/ml/scripted_models.h"
#include "vimmo/feature_extraction.h"

// The loss-of-pulse detector's features are built by its own code, whose
// inference runs are not made here.
extern "C" bool chrexTflmRequestInference(const struct chrexTflmInferenceRequest*) { return false; }

namespace vek::device::palvine::host {
namespace {

constexpr double kPi = 3.14159265358979323846;

ReferenceModels BoardModels() {
  return ReferenceModels{ml_models::LowLatencyModels(), ml_models::HighLatencyModels(),
                         ml_models::BackgroundModels()};
}

// Runs model `id` on `in`; the outputs, or empty when the inference failed.
std::vector<float> Infer(mf_services::ml::MlStandIn& models, vek::ml::ModelId id,
                         const std::vector<float>& in, size_t outputs) {
  std::vector<float> out(outputs, -1.0f);
  const bool ok = models.Answer(
      id, pw::span<const uint8_t>(reinterpret_cast<const uint8_t*>(in.data()), in.size() * 4),
      pw::span<uint8_t>(reinterpret_cast<uint8_t*>(out.data()), out.size() * 4));
  return ok ? out : std::vector<float>{};
}

// A small deterministic noise source (uniform in [-1, 1]).
class Noise {
 public:
  float operator()() {
    state_ = state_ * 1103515245u + 12345u;
    return static_cast<float>((state_ >> 8) & 0xFFFF) / 32767.5f - 1.0f;
  }
  // A random walk of steps up to `step`.
  float Walk(float step) { return walk_ += step * (*this)(); }

 private:
  uint32_t state_ = 99;
  float walk_ = 0.0f;
};

// --- Heart rate ---------------------------------------------------------------

constexpr size_t kHrRows = 48, kHrPer = 23;

// The caller's post-processing of the 94 bins: the weighted average and the
// confidence from the largest score.
struct Rate {
  float bpm;
  int confidence;
};
Rate ReadRate(const std::vector<float>& out) {
  float weighted = 0.0f, total = 0.0f, largest = 0.0f;
  for (size_t i = 0; i < 94; ++i) {
    const float s = out.at(133 + i);
    weighted += s * 2.0f * static_cast<float>(i);
    total += s;
    largest = std::max(largest, s);
  }
  return {(total != 0.0f ? weighted / total : 0.0f) + 31.0f, largest >= 0.15f  ? 4
                                                             : largest >= 0.1f ? 3
                                                                               : 2};
}

// The pulse wave `t` seconds into a beat of `period` s: a sine with its
// second harmonic, or a narrow dip (a sharp fall, a slower recovery), whose
// power lies mostly in its harmonics at low rates.
// kDrift is no pulse: the light wanders (a random walk), most of its power
// at the lowest rates.
enum class Wave { kRounded, kNarrow, kDrift };
double PulseWave(Wave wave, double period, double t) {
  const double phase = 2.0 * kPi * t / period;
  if (wave == Wave::kRounded) return -std::sin(phase) - 0.6 * std::sin(2 * phase + 0.5);
  const double dt = std::fmod(t, period) - 0.3;
  const double w = dt < 0 ? 0.05 : 0.12;
  return -std::exp(-0.5 * (dt / w) * (dt / w));
}

// One window: every channel's two values carry a beat of `bpm` in noise of
// `noise` relative amplitude; `bpm` 0 is noise alone. The accelerometer
// columns hold gravity.
std::vector<float> HrWindow(double bpm, size_t index, float noise, Noise& rng,
                            Wave wave = Wave::kRounded) {
  std::vector<float> w(kHrRows * kHrPer);
  for (size_t r = 0; r < kHrRows; ++r) {
    const double t = static_cast<double>(index * kHrRows + r) / 25.0;
    float beat = bpm > 0 ? static_cast<float>(PulseWave(wave, 60.0 / bpm, t)) : 0.0f;
    if (wave == Wave::kDrift) beat = rng.Walk(0.2f);
    for (size_t c = 0; c < 20; ++c) w[r * kHrPer + c] = beat + noise * rng();
    w[r * kHrPer + 20] = 0.0f;
    w[r * kHrPer + 21] = 0.0f;
    w[r * kHrPer + 22] = 1.0f;
  }
  return w;
}

TEST(ReferenceModelsTest, HeartRateFollowsThePulseOfTheWindowsAndNoPulseIsNoConfidentRate) {
  struct Case {
    double bpm;
    float noise;
    Wave wave;
    bool confident;
  };
  const Case cases[] = {
      {50, 0.3f, Wave::kRounded, true},  {72, 0.3f, Wave::kRounded, true},
      {100, 0.5f, Wave::kRounded, true}, {150, 0.3f, Wave::kRounded, true},
      {190, 0.3f, Wave::kRounded, true}, {45, 0.1f, Wave::kNarrow, true},
      {60, 0.1f, Wave::kNarrow, true},   {110, 0.1f, Wave::kNarrow, true},
      {0, 1.0f, Wave::kRounded, false},  {0, 0.05f, Wave::kDrift, false},
  };
  for (const Case& c : cases) {
    ReferenceModels models = BoardModels();
    Noise rng;
    Rate rate{};
    for (size_t w = 0; w < 8; ++w) {
      const std::vector<float> out =
          Infer(models, 3, HrWindow(c.bpm, w, c.noise, rng, c.wave), 227);
      ASSERT_EQ(out.size(), 227u);
      rate = ReadRate(out);
      if (w < 3) {
        EXPECT_EQ(rate.confidence, 2) << "no rate from under 7.7 s, window " << w;
      }
    }
    if (c.confident) {
      EXPECT_NEAR(rate.bpm, c.bpm, 2.0) << c.bpm;
      EXPECT_EQ(rate.confidence, 4) << c.bpm;
    } else {
      EXPECT_EQ(rate.confidence, 2) << "noise alone";
    }
  }
}

// The light as the heart-rate algorithm's moving normaliser hands it on
// after a step of the light (the LED controller's first steps): a pulse
// from a hundred-thousandth of its swing, growing back by a quarter a
// window, is the pulse; a steady light's settling, an oscillation at the
// band-pass's ringing that fades by a fifth a window from any size, is none.
TEST(ReferenceModelsTest, HeartRateReadsAPulseTheNormaliserBringsBackAndNotALightThatFades) {
  struct Case {
    double bpm;
    double first_rms, per_window;
    bool confident;
  };
  const Case cases[] = {
      {50, 1e-5, 1.28, true},  {72, 1e-3, 1.28, true}, {124, 1e-4, 1.2, true},
      {73, 1e-3, 0.78, false}, {73, 1.0, 0.7, false},
  };
  for (const Case& c : cases) {
    ReferenceModels models = BoardModels();
    Noise rng;
    Rate rate{};
    for (size_t w = 0; w < 10; ++w) {
      std::vector<float> in = HrWindow(c.bpm, w, 0.05f, rng);
      for (size_t r = 0; r < kHrRows; ++r) {
        const double scale = c.first_rms * std::pow(c.per_window, w + r / double(kHrRows));
        for (size_t k = 0; k < 20; ++k) in[r * kHrPer + k] *= static_cast<float>(scale);
      }
      rate = ReadRate(Infer(models, 3, in, 227));
    }
    if (c.confident) {
      EXPECT_NEAR(rate.bpm, c.bpm, 2.0) << c.bpm << " bpm from " << c.first_rms;
      EXPECT_EQ(rate.confidence, 4) << c.bpm << " bpm from " << c.first_rms;
    } else {
      EXPECT_EQ(rate.confidence, 2) << "fading by " << c.per_window << " from " << c.first_rms;
    }
  }
}

TEST(ReferenceModelsTest, HeartRateStartsAgainAfterTheZeroWarmUpWindow) {
  ReferenceModels models = BoardModels();
  Noise rng;
  for (size_t w = 0; w < 6; ++w) Infer(models, 3, HrWindow(150, w, 0.1f, rng), 227);
  Infer(models, 3, std::vector<float>(kHrRows * kHrPer, 0.0f), 227);
  Rate rate{};
  for (size_t w = 0; w < 3; ++w) rate = ReadRate(Infer(models, 3, HrWindow(60, w, 0.1f, rng), 227));
  EXPECT_EQ(rate.confidence, 2) << "the old pulse is forgotten";
  for (size_t w = 3; w < 6; ++w) rate = ReadRate(Infer(models, 3, HrWindow(60, w, 0.1f, rng), 227));
  EXPECT_NEAR(rate.bpm, 60.0, 2.0);
}

// A pulse of 150 bpm four times as strong as the 60 bpm one that follows it
// `phase` rows into window 8: within three windows (5.8 s) of the change
// the rate is the new one, confident, however much of the older pulse the
// history still holds.
TEST(ReferenceModelsTest, HeartRateFollowsAFallingRateWithinThreeWindows) {
  for (size_t phase = 0; phase < kHrRows; phase += 8) {
    ReferenceModels models = BoardModels();
    Noise rng;
    constexpr size_t kChange = 8;
    const double change_s = static_cast<double>(kChange * kHrRows + phase) / 25.0;
    Rate rate{};
    for (size_t w = 0; w <= kChange + 3; ++w) {
      std::vector<float> win(kHrRows * kHrPer);
      for (size_t r = 0; r < kHrRows; ++r) {
        const double t = static_cast<double>(w * kHrRows + r) / 25.0;
        // The phase runs on through the change.
        const double beat = t < change_s ? 4.0 * std::sin(2 * kPi * 2.5 * t)
                                         : std::sin(2 * kPi * (t - change_s + 2.5 * change_s));
        for (size_t c = 0; c < 20; ++c)
          win[r * kHrPer + c] = static_cast<float>(beat) + 0.3f * rng();
        win[r * kHrPer + 22] = 1.0f;
      }
      rate = ReadRate(Infer(models, 3, win, 227));
      if (w == kChange - 1) {
        EXPECT_NEAR(rate.bpm, 150.0, 2.0) << "phase " << phase;
      }
    }
    EXPECT_NEAR(rate.bpm, 60.0, 2.0) << "phase " << phase;
    EXPECT_EQ(rate.confidence, 4) << "phase " << phase;
  }
}

// A walk's window: the light carries the pulse and the step's bounce
// (`bounce` times the pulse's size) that the canceller left in, and the
// accelerometer columns the arm's swing (every two steps, on x, `swing_g`)
// and the bounce (each step, on z, `bounce_g`) at `cadence` steps a minute.
std::vector<float> WalkWindow(double bpm, double cadence, double bounce, size_t index, Noise& rng,
                              double swing_g = 0.2, double bounce_g = 0.3) {
  std::vector<float> w(kHrRows * kHrPer);
  const double f = cadence / 60.0;
  for (size_t r = 0; r < kHrRows; ++r) {
    const double t = static_cast<double>(index * kHrRows + r) / 25.0;
    const double light = (bpm > 0 ? PulseWave(Wave::kRounded, 60.0 / bpm, t) : 0.0) +
                         bounce * std::sin(2 * kPi * f * t);
    for (size_t c = 0; c < 20; ++c) w[r * kHrPer + c] = static_cast<float>(light) + 0.3f * rng();
    w[r * kHrPer + 20] = static_cast<float>(-0.3 + swing_g * std::sin(kPi * f * t));
    w[r * kHrPer + 21] = 0.1f;
    w[r * kHrPer + 22] = static_cast<float>(0.95 + bounce_g * std::sin(2 * kPi * f * t));
  }
  return w;
}

// A peak of the light at the wrist's cadence gives way to the clear peak
// the motion does not explain; a slow sway (the host image's resting wrist,
// 0.5 Hz) leaves the pulse alone, not its harmonic. A light whose only
// peak is one the motion explains is no confident rate: the step's bounce
// with no pulse (bpm 0), however strong, nor its side lobes, and a pulse
// at the cadence itself, which the light cannot tell from the bounce.
TEST(ReferenceModelsTest, HeartRateIsThePeakTheWristsMotionDoesNotExplain) {
  struct Case {
    double bpm, cadence, bounce;
    double swing_g = 0.2, bounce_g = 0.3;
    bool confident = true;
  };
  const Case cases[] = {
      {100, 110, 1.5},
      {100, 110, 0.3},
      {150, 165, 2.0},
      {64, 110, 1.5},
      {60, 60, 0.0, 0.5, 0.0},
      {72, 60, 0.0, 0.5, 0.0},
      {0, 114, 1.0, 0.2, 0.3, false},
      {0, 96, 3.0, 0.4, 0.5, false},
      {0, 150, 0.5, 0.3, 0.6, false},
      {110, 110, 0.0, 0.2, 0.3, false},
  };
  for (const Case& c : cases) {
    ReferenceModels models = BoardModels();
    Noise rng;
    for (size_t w = 0; w < 12; ++w) {
      const Rate rate = ReadRate(Infer(
          models, 3, WalkWindow(c.bpm, c.cadence, c.bounce, w, rng, c.swing_g, c.bounce_g), 227));
      if (w < 7) continue;
      if (c.confident) {
        EXPECT_NEAR(rate.bpm, c.bpm, 2.0) << c.bpm << " bpm at " << c.cadence << " steps a minute";
        EXPECT_EQ(rate.confidence, 4) << c.bpm << " bpm at " << c.cadence << " steps a minute";
      } else {
        EXPECT_EQ(rate.confidence, 2) << c.bpm << " bpm at " << c.cadence << " steps a minute, "
                                      << rate.bpm << " read, window " << w;
      }
    }
  }
}

// The heart-rate model's answers, in order, to the windows of a recorded
// file (testdata: a window a line of kHrRows x kHrPer values, '#' comments).
std::vector<Rate> ReplayHrWindows(const char* path) {
  std::vector<Rate> rates;
  std::ifstream file(path);
  if (!file) {
    ADD_FAILURE() << path;
    return rates;
  }
  ReferenceModels models = BoardModels();
  std::string line;
  while (std::getline(file, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::vector<float> in;
    float v = 0.0f;
    while (fields >> v) in.push_back(v);
    if (in.size() != kHrRows * kHrPer) {
      ADD_FAILURE() << path << ": window " << rates.size() << " has " << in.size() << " values";
      return {};
    }
    rates.push_back(ReadRate(Infer(models, 3, in, 227)));
  }
  return rates;
}

// Windows the heart-rate algorithm gave the model on a worn wrist whose
// light stays steady (testdata): the channels carry only the band-pass's
// slow settling, whose power lies below the band, beside the wrist's sway.
// No confident rate comes of them, however the sway falls on the rows.
TEST(ReferenceModelsTest, SteadyLightsSettlingResidueIsNoPulse) {
  const std::vector<Rate> rates = ReplayHrWindows(VEK_HR_STEADY_LIGHT_WINDOWS);
  ASSERT_EQ(rates.size(), 6u);
  for (size_t w = 0; w < rates.size(); ++w) {
    EXPECT_EQ(rates[w].confidence, 2) << "window " << w << ": " << rates[w].bpm << " bpm";
  }
}

// Windows the heart-rate algorithm gave the model on a still, worn wrist
// with a pulse of 88 bpm (testdata): every window with history enough gives
// a confident rate near 88, the last one too, where the motion-cancelled
// light alone showed no pulse.
TEST(ReferenceModelsTest, AStillWristsPulseIsReadThroughTheCancellersFitOfItsNoise) {
  const std::vector<Rate> rates = ReplayHrWindows(VEK_HR_STILL_WRIST_WINDOWS);
  ASSERT_EQ(rates.size(), 9u);
  for (size_t w = 3; w < rates.size(); ++w) {
    EXPECT_EQ(rates[w].confidence, 4) << "window " << w << ": " << rates[w].bpm << " bpm";
    EXPECT_NEAR(rates[w].bpm, 88.0, 2.0) << "window " << w;
  }
}

// The breath swings a resting pulse's rate (40 ms in the beat's interval,
// 13 bpm at 141 bpm): windows the algorithm gave the model in a run of the
// scene's rest at 141 bpm, whose lower sideband 12 bpm below the pulse held
// over half its power; each window with history enough gives a confident
// rate within 2 bpm of 141.
TEST(ReferenceModelsTest, ABreathsSwingOfAFastPulseIsNoDrift) {
  const std::vector<Rate> rates = ReplayHrWindows(VEK_HR_SINUS_ARRHYTHMIA_WINDOWS);
  ASSERT_EQ(rates.size(), 9u);
  for (size_t w = 5; w < rates.size(); ++w) {
    EXPECT_EQ(rates[w].confidence, 4) << "window " << w << ": " << rates[w].bpm << " bpm";
    EXPECT_NEAR(rates[w].bpm, 141.0, 2.0) << "window " << w;
  }
}

// --- Activity -----------------------------------------------------------------

enum class Move { kStill, kWalk, kRun, kCar, kBike, kFlail };

// One window of 32 rows at 25 Hz as the caller clips it (x, y, z at 2 g
// over 2, then at 6 g over 6), the watch on a wrist whose forearm is level.
std::vector<float> ActivityWindow(Move move, size_t index, Noise& rng) {
  std::vector<float> w(32 * 6);
  for (size_t r = 0; r < 32; ++r) {
    const double t = static_cast<double>(index * 32 + r) / 25.0;
    float x = 0.1f, y = -0.2f, z = 0.97f;
    switch (move) {
      case Move::kStill:
        z += 0.002f * rng();
        break;
      case Move::kWalk:  // 1.9 steps a second
        z += static_cast<float>(0.35 * std::sin(2 * kPi * 1.9 * t));
        x += static_cast<float>(0.15 * std::sin(2 * kPi * 0.95 * t)) + 0.03f * rng();
        break;
      case Move::kRun:  // 2.9 steps a second, harder
        z += static_cast<float>(1.2 * std::sin(2 * kPi * 2.9 * t));
        x += static_cast<float>(0.4 * std::sin(2 * kPi * 1.45 * t)) + 0.1f * rng();
        break;
      case Move::kCar:  // road noise and sway
        z += 0.06f * rng() + static_cast<float>(0.03 * std::sin(2 * kPi * 0.4 * t));
        x += 0.05f * rng();
        break;
      case Move::kBike:  // a rough road's shocks, the hands held on the handlebars
        x += 0.5f * rng();
        y += 0.5f * rng();
        z += 0.9f * rng();
        break;
      case Move::kFlail: {  // the same shocks, the wrist turning over slowly and back
        const double roll = 1.4 * std::sin(2 * kPi * 0.1 * t);
        x += 0.5f * rng();
        y = static_cast<float>(-std::sin(roll)) + 0.5f * rng();
        z = static_cast<float>(std::cos(roll)) + 0.9f * rng();
        break;
      }
    }
    const float v[3] = {x, y, z};
    for (size_t k = 0; k < 3; ++k) {
      w[r * 6 + k] = std::clamp(v[k], -2.0f, 2.0f) / 2.0f;
      w[r * 6 + 3 + k] = std::clamp(v[k], -6.0f, 6.0f) / 6.0f;
    }
  }
  return w;
}

TEST(ReferenceModelsTest, ActivityScoresTheClassOfTheLastTenSeconds) {
  // Output index of the class: 1 still, 3 cycling, 5 run, 7 vehicle, 8 walk.
  const std::pair<Move, size_t> cases[] = {{Move::kStill, 1}, {Move::kWalk, 8}, {Move::kRun, 5},
                                           {Move::kCar, 7},   {Move::kBike, 3}, {Move::kStill, 1}};
  ReferenceModels models = BoardModels();
  Noise rng;
  size_t index = 0;
  for (const auto& [move, expected] : cases) {
    std::vector<float> out;
    for (size_t w = 0; w < 8; ++w) out = Infer(models, 1, ActivityWindow(move, index++, rng), 18);
    ASSERT_EQ(out.size(), 18u);
    const size_t top = static_cast<size_t>(std::max_element(out.begin(), out.end()) - out.begin());
    EXPECT_EQ(top, expected) << "move " << static_cast<int>(move);
    EXPECT_GE(out[top], 0.65f);
  }
}

TEST(ReferenceModelsTest, StrongMotionWithoutACadenceIsCyclingOnlyOnAWristThatHoldsItsOrientation) {
  ReferenceModels models = BoardModels();
  Noise rng;
  size_t index = 0;
  std::vector<float> out;
  for (size_t w = 0; w < 8; ++w)
    out = Infer(models, 1, ActivityWindow(Move::kFlail, index++, rng), 18);
  ASSERT_EQ(out.size(), 18u);
  // No class: the nine read outputs are equal.
  for (size_t i = 0; i < 9; ++i) EXPECT_FLOAT_EQ(out[i], 1.0f / 9.0f) << "output " << i;
  for (size_t w = 0; w < 8; ++w)
    out = Infer(models, 1, ActivityWindow(Move::kBike, index++, rng), 18);
  EXPECT_FLOAT_EQ(out[3], 0.9f) << "the same shocks on a steady wrist";
}

// --- The wrist gestures, falls, glances and step arbitration ---------------------

// Tilt to wake: 25 samples of 6; the first feature the gravity direction's
// projection on the facing direction, from `from` to `to` over the window.
std::vector<float> TiltWindow(float from, float to) {
  std::vector<float> w(150, 0.0f);
  for (size_t i = 0; i < 25; ++i) {
    const float u = std::min(1.0f, static_cast<float>(i) / 15.0f);
    w[i * 6] = from + (to - from) * u;
    w[i * 6 + 3] = i < 15 ? 2.0f : 0.1f;
  }
  return w;
}

// Raise to talk: 32 samples of 10; feature 7 the projection on the mouth
// direction, feature 6 the motion.
std::vector<float> RaiseWindow(float from, float to, float motion) {
  std::vector<float> w(320, 0.0f);
  for (size_t i = 0; i < 32; ++i) {
    const float u = std::clamp((static_cast<float>(i) - 8.0f) / 14.0f, 0.0f, 1.0f);
    w[i * 10 + 7] = from + (to - from) * u;
    w[i * 10 + 6] = i >= 24 ? motion : 0.5f;
  }
  return w;
}

// Step arbitration: the RMS (index 17) and the smoothed spectrum's first
// band share (index 81).
std::vector<float> StepFeatures(float rms, float walking_share) {
  std::vector<float> w(126, 0.0f);
  w[17] = rms;
  w[81] = walking_share;
  w[27] = walking_share;
  return w;
}

// Glanceability: the quaternion of a rotation by `degrees` about x.
std::vector<float> Tilted(double degrees) {
  const double h = degrees * kPi / 360.0;
  return {static_cast<float>(std::sin(h)), 0.0f, 0.0f, static_cast<float>(std::cos(h))};
}

TEST(ReferenceModelsTest, GesturesGlancesAndStepArbitrationScoreTheirTable) {
  struct Case {
    const char* what;
    vek::ml::ModelId id;
    std::vector<float> in;
    size_t outputs;
    size_t index;
    float low, high;
  };
  const Case cases[] = {
      {"a raise towards the face", 0, TiltWindow(0.1f, 0.95f), 1, 0, 0.9f, 1.0f},
      {"a wrist held facing", 0, TiltWindow(0.95f, 0.95f), 1, 0, 0.0f, 0.1f},
      {"a lowered wrist", 0, TiltWindow(0.95f, -0.6f), 1, 0, 0.0f, 0.1f},
      {"a half raise", 0, TiltWindow(0.1f, 0.6f), 1, 0, 0.0f, 0.1f},
      {"a raise to the mouth, held", 4, RaiseWindow(0.2f, 0.95f, 0.05f), 2, 0, 0.85f, 1.0f},
      {"at the mouth, still moving", 4, RaiseWindow(0.2f, 0.95f, 0.6f), 2, 0, 0.0f, 0.1f},
      {"held at the mouth all along", 4, RaiseWindow(0.95f, 0.95f, 0.05f), 2, 0, 0.0f, 0.1f},
      {"face up", 19, Tilted(0), 1, 0, 1.0f, 1.0f},
      {"tilted 45 degrees", 19, Tilted(45), 1, 0, 0.8f, 0.85f},
      {"on edge", 19, Tilted(90), 1, 0, 0.0f, 0.0f},
      {"face down", 19, Tilted(180), 1, 0, 0.0f, 0.0f},
      {"a walking spectrum", 20, StepFeatures(0.3f, 0.8f), 3, 2, 0.9f, 0.9f},
      {"a walking spectrum, time domain", 20, StepFeatures(0.3f, 0.8f), 3, 0, 0.1f, 0.1f},
      {"a broad spectrum", 20, StepFeatures(0.3f, 0.3f), 3, 0, 0.9f, 0.9f},
      {"barely moving", 20, StepFeatures(0.01f, 0.8f), 3, 0, 0.9f, 0.9f},
  };
  ReferenceModels models = BoardModels();
  for (const Case& c : cases) {
    const std::vector<float> out = Infer(models, c.id, c.in, c.outputs);
    ASSERT_EQ(out.size(), c.outputs) << c.what;
    EXPECT_GE(out[c.index], c.low - 1e-3f) << c.what;
    EXPECT_LE(out[c.index], c.high + 1e-3f) << c.what;
  }
}

// --- Running dynamics ----------------------------------------------------------

// Five seconds at 50 Hz of the accelerometer (m/s²) and gyroscope pairs of a
// wrist tilted 30 degrees about x, bouncing vertically at `hz` with an
// acceleration of `amplitude` m/s² (0 for a still wrist), over a little
// sensor noise.
std::vector<float> RunningWindow(float hz, float amplitude) {
  constexpr float kG = 9.80665f;
  const float tilt = static_cast<float>(30.0 * kPi / 180.0);
  Noise noise;
  std::vector<float> in;
  for (size_t i = 0; i < 250; ++i) {
    const float t = static_cast<float>(i) / 50.0f;
    const float vertical = kG + amplitude * std::sin(2.0f * static_cast<float>(kPi) * hz * t);
    in.insert(in.end(), {0.02f * noise(), vertical * std::sin(tilt) + 0.02f * noise(),
                         vertical * std::cos(tilt) + 0.02f * noise(), 0.1f * noise(),
                         0.1f * noise(), 0.1f * noise()});
  }
  return in;
}

TEST(ReferenceModelsTest, RunningDynamicsFromTheBounceOfTheWindow) {
  ReferenceModels models = BoardModels();
  struct Case {
    const char* what;
    float hz, amplitude;
    float running;    // the detector's probability
    float vo_m;       // 2 A / (2 pi f)^2, 0 without a cadence
    float contact_s;  // half of each step's period for a sinusoidal bounce
  };
  const Case cases[] = {
      {"a run at 2.8 steps a second", 2.8f, 10.0f, 0.9f, 0.0646f, 0.179f},
      {"a faster, lighter run", 3.2f, 8.0f, 0.9f, 0.0396f, 0.156f},
      {"a walk", 1.8f, 2.5f, 0.05f, 0.0391f, 0.278f},
      {"a still wrist", 0.0f, 0.0f, 0.05f, 0.0f, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<float> window = RunningWindow(c.hz, c.amplitude);
    const std::vector<float> detector = Infer(models, 18, window, 1);
    ASSERT_EQ(detector.size(), 1u);
    EXPECT_FLOAT_EQ(detector[0], c.running);
    const std::vector<float> embedding = Infer(models, 16, window, 32);
    ASSERT_EQ(embedding.size(), 32u);
    EXPECT_NEAR(embedding[2], c.hz, 0.05f);
    // The heads read the embedding as the running dynamics hand it on.
    const std::vector<float> vo = Infer(models, 7, embedding, 1);
    const std::vector<float> gct = Infer(models, 8, embedding, 1);
    ASSERT_EQ(vo.size(), 1u);
    ASSERT_EQ(gct.size(), 1u);
    EXPECT_NEAR(vo[0], c.vo_m, 0.1f * c.vo_m + 1e-4f);
    EXPECT_NEAR(gct[0], c.contact_s, 0.1f * c.contact_s + 1e-4f);
  }
  // No gravity in the window (a sensor that reads zeros): nothing runs.
  const std::vector<float> zeros(1500, 0.0f);
  EXPECT_EQ(Infer(models, 18, zeros, 1), std::vector<float>{0.05f});
  EXPECT_EQ(Infer(models, 16, zeros, 32), std::vector<float>(32, 0.0f));
}

// The board's three workers on their arenas, with or without a stand-in;
// each request runs on the owning worker as the service would hand it.
class BoardWorkers {
 public:
  BoardWorkers() {
    for (Worker& w : workers_) {
      w.worker.emplace(mf_services::ml::MlWorker::Config{
          "worker", nullptr, pw::span(w.slots.data(), w.models.size()), &resolver_,
          pw::span(w.arena.data(), w.arena_bytes), w.models});
      EXPECT_TRUE(w.worker->Initialize().ok());
    }
  }
  void SetStandIn(mf_services::ml::MlStandIn* stand_in) {
    for (Worker& w : workers_) w.worker->set_stand_in(stand_in);
  }
  // Whether an inference of `id` with `input_bytes` in and `output_bytes`
  // out succeeds.
  bool Infer(vek::ml::ModelId id, size_t input_bytes, size_t output_bytes) {
    std::vector<uint8_t> output(output_bytes);
    return Run(id, std::vector<uint8_t>(input_bytes, 0), output);
  }
  // The outputs of `id` on `in`, or empty when the inference failed.
  std::vector<float> Infer(vek::ml::ModelId id, const std::vector<float>& in, size_t outputs) {
    std::vector<float> out(outputs, -1.0f);
    std::vector<uint8_t> input(in.size() * sizeof(float));
    std::memcpy(input.data(), in.data(), input.size());
    const bool ok =
        Run(id, input,
            pw::span<uint8_t>(reinterpret_cast<uint8_t*>(out.data()), out.size() * sizeof(float)));
    return ok ? out : std::vector<float>{};
  }

 private:
  bool Run(vek::ml::ModelId id, const std::vector<uint8_t>& input, pw::span<uint8_t> output) {
    bool result = false;
    auto request = mf_services::ml::MlRequest::CreateInference(
        id, static_cast<uint32_t>(input.size()), output, [&result](void*, bool ok) { result = ok; },
        nullptr);
    std::copy(input.begin(), input.end(), request->input().begin());
    for (Worker& w : workers_) {
      if (!w.worker->Owns(id)) continue;
      w.worker->SubmitRequest(mf_services::ml::SharedMlRequest(request.release()));
      EXPECT_TRUE(w.worker->ProcessOneRequest());
    }
    return result;
  }

  struct Worker {
    pw::span<const vek::ml::ModelConfig> models;
    size_t arena_bytes;
    std::vector<uint8_t> arena = std::vector<uint8_t>(arena_bytes + 16);
    std::array<mf_services::ml::MlWorker::InterpreterSlot, 16> slots{};
    std::optional<mf_services::ml::MlWorker> worker;
  };
  tflite::MicroMutableOpResolver<1> resolver_;
  std::array<Worker, 3> workers_{{
      {ml_models::LowLatencyModels(), ml_models::kLowLatencyArenaBytes},
      {ml_models::HighLatencyModels(), ml_models::kHighLatencyArenaBytes},
      {ml_models::BackgroundModels(), ml_models::kBackgroundArenaBytes},
  }};
};

// Fall detection: 150 samples of x, y, z in m/s² at 50 Hz, the board's
// tensors, answered through the worker that owns the model.
TEST(ReferenceModelsTest, FallIsAnImpactThenStillnessOnTheBoardsWorker) {
  ReferenceModels reference = BoardModels();
  ASSERT_TRUE(reference.Answers(2));
  BoardWorkers board;
  board.SetStandIn(&reference);
  // An impact at sample 60, then stillness or more motion.
  auto window = [](float impact_g, bool still_after) {
    std::vector<float> w(450);
    for (size_t i = 0; i < 150; ++i) {
      float z = 9.81f;
      if (i >= 60 && i < 63) z = impact_g * 9.81f;
      if (!still_after && i >= 63) z += 4.0f * std::sin(static_cast<float>(i));
      w[3 * i + 1] = 0.2f;
      w[3 * i + 2] = z;
    }
    return w;
  };
  struct Case {
    const char* what;
    std::vector<float> in;
    bool fall;
  };
  const Case cases[] = {{"an impact, then stillness", window(5.0f, true), true},
                        {"an impact, then motion", window(5.0f, false), false},
                        {"a bump, then stillness", window(1.8f, true), false},
                        {"stillness alone", window(1.0f, true), false}};
  for (const Case& c : cases) {
    const std::vector<float> out = board.Infer(2, c.in, 2);
    ASSERT_EQ(out.size(), 2u) << c.what;
    EXPECT_EQ(out[1] >= 0.5f, c.fall) << c.what << ": " << out[1];
    EXPECT_FLOAT_EQ(out[0] + out[1], 1.0f) << c.what;
  }

  // A fall model of other tensors than its caller's is left to the kit.
  using mf_services::ml::test::AlignedModel;
  using mf_services::ml::test::BuildModel;
  const AlignedModel other(BuildModel({{{1, 200}, tflite::TensorType::FLOAT32}},
                                      {{{1, 8}, tflite::TensorType::FLOAT32}}));
  const vek::ml::ModelConfig table[] = {{2, "fall", other.data(), other.size(), 0}};
  EXPECT_FALSE(ReferenceModels{pw::span<const vek::ml::ModelConfig>(table)}.Answers(2));
}

// --- Loss of pulse, low SpO2, sleep stages, breathing quality ------------------

enum class Pulse { kThroughout, kStops, kNever, kFlatAfter };

// 70 s of filtered PPG at 25 Hz (a 72 bpm pulse of amplitude 200, or sensor
// noise) on a still wrist through the loss-of-pulse detector's own feature
// extraction; the model input of its first alignment.
std::vector<float> LossOfPulseInput(Pulse pulse) {
  static chre::vimmo::FeatureExtraction features;
  features = chre::vimmo::FeatureExtraction{};
  features.Initialize(1);
  Noise rng;
  for (int i = 0; i < 70 * 25; ++i) {
    const double t = i / 25.0;
    const bool beating = pulse == Pulse::kThroughout || (pulse != Pulse::kNever && t < 40.0);
    float f = 3.0f * rng();
    if (beating) f += static_cast<float>(200.0 * std::sin(2.0 * kPi * 1.2 * t));
    if (pulse == Pulse::kFlatAfter && t >= 40.0) f = 0.0f;
    const uint64_t t_ns = static_cast<uint64_t>(i) * 40'000'000u;
    for (int k = 0; k < 4; ++k) {
      features.AddAccelDatapoint({0.01f * rng(), 0.01f * rng(), 1.0f + 0.01f * rng()});
    }
    features.AddPpgAndGenerateFeatures(t_ns, f, 20.0f, 100.0f);
  }
  std::vector<float> in(chre::vimmo::kModelInputFloats, 0.0f);
  EXPECT_TRUE(features.FetchFeaturesForML(true, 0, in.data()));
  return in;
}

TEST(ReferenceModelsTest, LossOfPulseVotesYesOnlyForAPulseThatStopped) {
  ReferenceModels models = BoardModels();
  struct Case {
    const char* what;
    Pulse pulse;
    bool vote;
  };
  for (const Case& c : {Case{"a pulse throughout", Pulse::kThroughout, false},
                        Case{"a pulse that stops, then noise", Pulse::kStops, true},
                        Case{"a pulse that stops, then a flat trace", Pulse::kFlatAfter, true},
                        Case{"never a pulse", Pulse::kNever, false}}) {
    const std::vector<float> out = Infer(models, 5, LossOfPulseInput(c.pulse), 1);
    ASSERT_EQ(out.size(), 1u) << c.what;
    // The detector counts a vote over 0.88.
    EXPECT_EQ(out[0] > 0.88f, c.vote) << c.what << ": " << out[0];
  }
}

// The low-SpO2 caller's 64 x 16 window for a pulse whose red and infrared
// AC over DC stand in the ratio r (infrared amplitude 0.5); the log columns
// as the caller compresses them.
std::vector<float> Spo2Window(float r, float infrared) {
  std::vector<float> in(64 * 16, 0.0f);
  for (size_t i = 0; i < 64; ++i) {
    const float wave =
        static_cast<float>(std::sin(2.0 * kPi * 1.1 * static_cast<double>(i) / 25.0));
    const float values[8] = {
        r * infrared * wave, infrared * wave, 0.25f * wave, r * infrared * wave,
        infrared * wave,     0.25f * wave,    0.9f,         1.1f};
    for (size_t k = 0; k < 8; ++k) {
      const float v = std::clamp(values[k], -1.8f, 1.8f);
      in[i * 16 + k] = v;
      in[i * 16 + 8 + k] = std::clamp(
          std::copysign(std::log(1.0f + 31.0f * std::fabs(v)) / 3.4657359f, v), -1.8f, 1.8f);
    }
  }
  return in;
}

// The level of the saturation the simulated light's curve gives the ratio
// of ratios (the SpO2 engine's with the red DC of that saturation: 0.66 is
// 94.6 %, 0.72 93.2 %, 0.76 92.2 %, 0.84 90.2 %, 0.9 88.6 %): high from
// 93 %, low under 90 %.
// The wellness library's asserts (the image's runtime has its own).
extern "C" [[noreturn]] void __xrb_assert_func(const char* file, int line, const char* expression) {
  std::fprintf(stderr, "assert %s:%d %s\n", file, line, expression);
  std::abort();
}

TEST(ReferenceModelsTest, LowSpo2GivesTheLevelOfTheRatioOfRatios) {
  ReferenceModels models = BoardModels();
  struct Case {
    float r;
    float infrared;  // its normalised amplitude
    int level;       // 0 low, 1 medium, 2 high, -1 uncertain
  };
  for (const Case& c :
       {Case{0.5f, 0.5f, 2}, Case{0.66f, 0.5f, 2}, Case{0.72f, 0.5f, 2}, Case{0.76f, 0.5f, 1},
        Case{0.84f, 0.5f, 1}, Case{0.9f, 0.5f, 0}, Case{1.2f, 0.3f, 0}, Case{0.5f, 0.001f, -1}}) {
    const std::vector<float> out = Infer(models, 17, Spo2Window(c.r, c.infrared), 3);
    ASSERT_EQ(out.size(), 3u) << c.r;
    const auto top = std::max_element(out.begin(), out.end());
    // The caller's classification: uncertain when the spread is 0.3 or less.
    if (c.level < 0) {
      EXPECT_LE(*top - *std::min_element(out.begin(), out.end()), 0.3f) << c.r;
    } else {
      EXPECT_EQ(top - out.begin(), c.level) << "R " << c.r;
      EXPECT_GT(*top - *std::min_element(out.begin(), out.end()), 0.3f) << c.r;
    }
  }
}

// 30 seconds of accelerometer magnitudes (g), one a second, quantised as
// the sleep model's caller quantises them.
std::vector<int8_t> SleepInput(float swing_g, Noise& rng) {
  std::vector<int8_t> in(30);
  for (int8_t& q : in) {
    const float counts = (1.0f + swing_g * rng()) * 8192.0f;
    const float scaled =
        std::clamp(2.0f * (counts - 8038.4155f) / (8452.2607f - 8038.4155f) - 1.0f, -1.0f, 1.0f);
    q = static_cast<int8_t>(std::clamp<long>(std::lround(scaled * 127.5f - 1.0f), -128, 127));
  }
  return in;
}

TEST(ReferenceModelsTest, SleepStagesFollowTheMovementOfTheHalfMinute) {
  ReferenceModels models = BoardModels();
  Noise rng;
  struct Case {
    float swing_g;
    int stage;  // class: 0 still sleep, 1 restless, 3 awake
  };
  for (const Case& c : {Case{0.001f, 0}, Case{0.012f, 1}, Case{0.05f, 3}, Case{0.3f, 3}}) {
    const std::vector<int8_t> in = SleepInput(c.swing_g, rng);
    std::array<int8_t, 4> out{};
    ASSERT_TRUE(models.Answer(
        11, pw::span<const uint8_t>(reinterpret_cast<const uint8_t*>(in.data()), in.size()),
        pw::span<uint8_t>(reinterpret_cast<uint8_t*>(out.data()), out.size())));
    // The caller's reading: byte k is class (k + 3) mod 4.
    size_t best = 0;
    for (size_t k = 1; k < 4; ++k) {
      if (out[k] > out[best]) best = k;
    }
    EXPECT_EQ(static_cast<int>((best + 3) % 4), c.stage) << c.swing_g;
  }
}

TEST(ReferenceModelsTest, BreathingQualityRisesWithTheSwingOfTheDcRatio) {
  ReferenceModels models = BoardModels();
  // The score as the caller computes it from the output byte.
  const auto score = [&](float swing) {
    std::vector<int8_t> in(5360, 0);
    for (size_t i = 0; i < 5250; ++i) in[i] = static_cast<int8_t>(40.0 * std::sin(i * 0.3));
    for (size_t i = 0; i < 110; ++i) {
      // A dequantised value of swing / 2 around 0.
      const double v = 0.5 * swing * std::sin(2.0 * kPi * static_cast<double>(i) / 30.0);
      in[5250 + i] = static_cast<int8_t>(std::lround(v / 0.018237649) - 73);
    }
    std::array<int8_t, 1> out{};
    EXPECT_TRUE(models.Answer(
        12, pw::span<const uint8_t>(reinterpret_cast<const uint8_t*>(in.data()), in.size()),
        pw::span<uint8_t>(reinterpret_cast<uint8_t*>(out.data()), out.size())));
    const double x = (out[0] + 30) * 0.074778087;
    return 65535.0 / (1.0 + std::exp(-x));
  };
  EXPECT_LT(score(0.0f), 8000.0);
  EXPECT_LT(score(0.1f), 15000.0);
  EXPECT_GT(score(0.8f), 60000.0);
  EXPECT_GT(score(0.8f), score(0.4f));
  EXPECT_GT(score(0.4f), score(0.1f));
}

// A one-second gesture window as the gesture algorithm quantises it: the
// wrist at rest (gravity on z) with taps (0.8 g spikes of 40 ms at the
// given rows) and a roll about x of `roll` rad, out and back.
std::vector<int8_t> GestureInput(std::initializer_list<int> taps, float roll) {
  std::vector<int8_t> in(600);
  const auto quantise = [](float v) {
    return static_cast<int8_t>(std::clamp(v / 0.117545955f, -128.0f, 127.0f));
  };
  for (int r = 0; r < 100; ++r) {
    float z = 9.80665f;
    for (int t : taps) {
      if (r >= t && r < t + 4) z += 0.8f * 9.80665f;
    }
    // Out over the first half second, back over the second.
    const float gx =
        roll * static_cast<float>(kPi) * static_cast<float>(std::sin(2.0 * kPi * r / 100.0));
    const float values[6] = {0.0f, 0.0f, z, gx, 0.0f, 0.0f};
    for (int k = 0; k < 6; ++k) in[static_cast<size_t>(r * 6 + k)] = quantise(values[k]);
  }
  return in;
}

TEST(ReferenceModelsTest, OneHandedGesturesScoreTheirTable) {
  ReferenceModels models = BoardModels();
  struct Case {
    const char* what;
    std::vector<int8_t> in;
    int gesture;     // 0 none, 1 double pinch, 2 wrist turn
    bool authentic;  // model 14's positive score over 0.5
  };
  const Case cases[] = {{"a still wrist", GestureInput({}, 0.0f), 0, false},
                        {"two taps 0.25 s apart", GestureInput({30, 55}, 0.0f), 1, true},
                        {"one tap", GestureInput({30}, 0.0f), 0, false},
                        {"two taps 0.7 s apart", GestureInput({10, 80}, 0.0f), 0, false},
                        {"three taps", GestureInput({20, 40, 60}, 0.0f), 0, false},
                        {"a turn of the wrist", GestureInput({}, 1.5f), 2, false},
                        {"a small turn", GestureInput({}, 0.6f), 0, false}};
  for (const Case& c : cases) {
    std::array<int8_t, 3> scores{};
    std::array<int8_t, 2> auth{};
    const pw::span<const uint8_t> in(reinterpret_cast<const uint8_t*>(c.in.data()), c.in.size());
    ASSERT_TRUE(
        models.Answer(13, in, pw::span<uint8_t>(reinterpret_cast<uint8_t*>(scores.data()), 3)));
    ASSERT_TRUE(
        models.Answer(14, in, pw::span<uint8_t>(reinterpret_cast<uint8_t*>(auth.data()), 2)));
    // The caller's reading: the largest dequantised score, over its
    // class's threshold (0.75 double pinch, 0.7 wrist turn).
    const auto best = std::max_element(scores.begin(), scores.end()) - scores.begin();
    EXPECT_EQ(best, c.gesture) << c.what;
    if (best > 0) {
      EXPECT_GT((scores[static_cast<size_t>(best)] + 128) / 256.0f, 0.75f) << c.what;
    }
    EXPECT_EQ((auth[1] + 128) / 256.0f > 0.5f, c.authentic) << c.what;
  }
}

// The sensor-compression window as its caller codes it: 35 rows of the
// first stage's codes / 255 (over [-4, 4]) and a second stage; x steps
// from +2 to -2 halfway through the new samples, PPG ramps.
TEST(ReferenceModelsTest, SensorCompressionGivesEachEighthOfTheWindowItsMeans) {
  ReferenceModels models = BoardModels();
  std::vector<float> in(35 * 8, 0.0f);
  const auto code = [](float v) {
    return std::trunc(std::clamp((v + 4.0f) / 8.0f, 0.0f, 1.0f) * 255.0f) / 255.0f;
  };
  for (size_t r = 0; r < 35; ++r) {
    const float x = r < 5 ? 3.5f : r < 20 ? 2.0f : -2.0f;
    const float ppg = -3.0f + 0.15f * static_cast<float>(r);
    const float values[4] = {x, 0.0f, 1.0f, ppg};
    for (size_t c = 0; c < 4; ++c) {
      in[r * 8 + c] = code(values[c]);
      in[r * 8 + 4 + c] = 0.5f;
    }
  }
  const std::vector<float> out = Infer(models, 10, in, 32);
  ASSERT_EQ(out.size(), 32u);
  constexpr float kCode = 8.0f / 255.0f;
  for (size_t t = 0; t < 8; ++t) {
    // The eighths of 30 rows: rows 5 + 30 t / 8 up to 5 + 30 (t + 1) / 8.
    const size_t from = 5 + t * 30 / 8, to = 5 + (t + 1) * 30 / 8;
    float x = 0.0f, ppg = 0.0f;
    for (size_t r = from; r < to; ++r) {
      x += (r < 20 ? 2.0f : -2.0f) / static_cast<float>(to - from);
      ppg += (-3.0f + 0.15f * static_cast<float>(r)) / static_cast<float>(to - from);
    }
    EXPECT_NEAR(out[t * 4 + 0], x / 2.0f, kCode) << t;
    EXPECT_NEAR(out[t * 4 + 1], 0.0f, kCode) << t;
    EXPECT_NEAR(out[t * 4 + 2], 0.5f, kCode) << t;
    EXPECT_NEAR(out[t * 4 + 3], ppg / 2.0f, kCode) << t;
  }
}

TEST(ReferenceModelsTest, AnInputOrOutputOfTheWrongSizeIsRefusedAsTheKitRefusesIt) {
  ReferenceModels reference = BoardModels();
  BoardWorkers kit;
  BoardWorkers with_reference;
  with_reference.SetStandIn(&reference);
  for (const ReferenceModels::Layout& layout : ReferenceModels::Layouts()) {
    if (!reference.Answers(layout.id)) continue;
    const size_t in = layout.bytes.input, out = layout.bytes.output;
    // One element: a float, or a byte for the quantised models.
    const size_t e = in % 4 != 0 || out % 4 != 0 ? 1 : 4;
    struct Case {
      const char* what;
      size_t in, out;
      bool ok;
    };
    const Case cases[] = {{"the tensors' sizes", in, out, true},
                          {"a longer input, read as far as the tensors go", in + e, out, true},
                          {"a short input", in - e, out, false},
                          {"an empty input", 0, out, false},
                          {"a larger output", in, out + e, false},
                          {"a smaller output", in, out - e, false}};
    for (const Case& c : cases) {
      EXPECT_EQ(kit.Infer(layout.id, c.in, c.out), c.ok)
          << "kit, model " << int{layout.id} << ": " << c.what;
      EXPECT_EQ(with_reference.Infer(layout.id, c.in, c.out), c.ok)
          << "reference, model " << int{layout.id} << ": " << c.what;
    }
  }
}

TEST(ReferenceModelsTest, OnlyModelsWhoseTensorsAreTheirCallersAreAnswered) {
  ReferenceModels models = BoardModels();
  for (vek::ml::ModelId id : {0, 1, 2, 3, 4, 5, 7, 8, 11, 12, 13, 14, 16, 17, 18, 19, 20}) {
    EXPECT_TRUE(models.Answers(id)) << int{id};
  }
  EXPECT_TRUE(models.unanswered().empty());
  // A model of a table whose tensors are not its reference model's is left
  // to the kit: here model 5 with the shape the board once gave it.
  const std::vector<uint8_t> other = mf_services::ml::test::BuildModel(
      {{{1, 60}, tflite::TensorType::INT8}}, {{{1, 6}, tflite::TensorType::INT8}});
  const vek::ml::ModelConfig config{5, "model_5", other.data(), static_cast<uint32_t>(other.size()),
                                    0};
  ReferenceModels with_other{pw::span<const vek::ml::ModelConfig>(&config, 1)};
  EXPECT_FALSE(with_other.Answers(5));
  EXPECT_EQ(with_other.unanswered(), std::vector<vek::ml::ModelId>{5});
}

TEST(ReferenceModelsTest, AScriptAnswersOverTheReferenceModel) {
  ReferenceModels reference = BoardModels();
  mf_services::ml::ScriptedModels scripted;
  scripted.Script(0, {{0.42f}});
  SimulatedModels models(&scripted, &reference);
  EXPECT_EQ(Infer(models, 0, TiltWindow(0.1f, 0.95f), 1), std::vector<float>{0.42f});
  EXPECT_EQ(scripted.calls(0), 1);
  EXPECT_EQ(Infer(models, 19, Tilted(0), 1), std::vector<float>{1.0f}) << "not scripted";
  EXPECT_EQ(scripted.calls(19), 0);
}

}  // namespace
}  // namespace vek::device::palvine::host
