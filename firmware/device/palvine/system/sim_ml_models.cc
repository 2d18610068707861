#define PW_LOG_MODULE_NAME "ML"

#include "vek/device/palvine/sim_ml_models.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <set>
#include <string>

#include "pathroot/pathroot.h"
#include "pw_log/log.h"
#include "sim_devices/sim_afe4510.h"
#include "tensorflow/lite/schema/schema_generated.h"
#include "vek/device/palvine/ml_models.h"
#include "vek/mf_services/ml/ml_service.h"
#include "vek/mf_services/ml/scripted_models.h"

namespace vek::device::palvine::host {
namespace {

using vek::ml::ModelId;

constexpr double kPi = 3.14159265358979323846;

constexpr ModelId kTiltToWake = 0;
constexpr ModelId kActivity = 1;
constexpr ModelId kFall = 2;
constexpr ModelId kHeartRate = 3;
constexpr ModelId kRaiseToTalk = 4;
constexpr ModelId kLossOfPulse = 5;
constexpr ModelId kSleepStages = 11;
constexpr ModelId kBreathingQuality = 12;
constexpr ModelId kLowSpo2 = 17;
constexpr ModelId kSensorCompression = 10;
constexpr ModelId kGestures = 13;
constexpr ModelId kGestureAuthentication = 14;
constexpr ModelId kVerticalOscillation = 7;
constexpr ModelId kGroundContactTime = 8;
constexpr ModelId kRunningEncoder = 16;
constexpr ModelId kRunningDetector = 18;
constexpr ModelId kGlanceability = 19;
constexpr ModelId kStepArbitration = 20;

constexpr size_t kFloat = sizeof(float);

// The tensors each reference model reads and writes, as its caller lays
// them out.
constexpr ReferenceModels::Layout kLayouts[] = {
    {kTiltToWake, {150 * kFloat, 1 * kFloat}},
    {kActivity, {32 * 6 * kFloat, 18 * kFloat}},
    {kFall, {450 * kFloat, 2 * kFloat}},
    {kHeartRate, {48 * 23 * kFloat, 227 * kFloat}},
    {kRaiseToTalk, {32 * 10 * kFloat, 2 * kFloat}},
    {kVerticalOscillation, {32 * kFloat, 1 * kFloat}},
    {kGroundContactTime, {32 * kFloat, 1 * kFloat}},
    {kRunningEncoder, {250 * 6 * kFloat, 32 * kFloat}},
    {kRunningDetector, {250 * 6 * kFloat, 1 * kFloat}},
    {kGlanceability, {4 * kFloat, 1 * kFloat}},
    {kStepArbitration, {126 * kFloat, 3 * kFloat}},
    {kLossOfPulse, {22 * 24 * kFloat, 1 * kFloat}},
    {kLowSpo2, {64 * 16 * kFloat, 3 * kFloat}},
    {kSleepStages, {30, 4}},
    {kBreathingQuality, {3 * 1750 + 110, 1}},
    {kSensorCompression, {35 * 8 * kFloat, 32 * kFloat}},
    {kGestures, {100 * 6, 3}},
    {kGestureAuthentication, {100 * 6, 2}},
};

size_t ElementBytes(tflite::TensorType type) {
  switch (type) {
    case tflite::TensorType::FLOAT32:
    case tflite::TensorType::INT32:
      return 4;
    case tflite::TensorType::FLOAT16:
    case tflite::TensorType::INT16:
      return 2;
    case tflite::TensorType::UINT8:
    case tflite::TensorType::INT8:
    case tflite::TensorType::BOOL:
      return 1;
    case tflite::TensorType::INT64:
    case tflite::TensorType::FLOAT64:
    case tflite::TensorType::COMPLEX64:
      return 8;
    default:
      return 0;
  }
}

size_t Bytes(const flatbuffers::Vector<flatbuffers::Offset<tflite::Tensor>>& tensors,
             const flatbuffers::Vector<int32_t>* indices) {
  size_t total = 0;
  if (indices == nullptr) return 0;
  for (int32_t index : *indices) {
    if (index < 0 || static_cast<uint32_t>(index) >= tensors.size()) return 0;
    const tflite::Tensor* tensor = tensors.Get(static_cast<uint32_t>(index));
    size_t bytes = ElementBytes(tensor->type());
    if (tensor->shape() != nullptr) {
      for (int32_t dim : *tensor->shape()) bytes *= dim > 0 ? static_cast<size_t>(dim) : 0;
    }
    total += bytes;
  }
  return total;
}

float Clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

// --- Tilt to wake (0) ---------------------------------------------------------

// 25 samples of 6: the gravity direction's projections on the wrist's
// facing, side and back directions, then the filtered gyroscope.
void TiltToWake(pw::span<const float> in, pw::span<float> out) {
  constexpr size_t kSamples = 25, kPer = 6;
  float earliest_min = 2.0f;
  for (size_t i = 0; i < kSamples; ++i) earliest_min = std::min(earliest_min, in[i * kPer]);
  float facing = 0.0f;
  for (size_t i = kSamples - 3; i < kSamples; ++i) facing += in[i * kPer] / 3.0f;
  const bool raised = facing >= 0.8f && facing - earliest_min >= 0.3f;
  out[0] = raised ? 0.95f : 0.05f;
}

// --- Raise to talk (4) --------------------------------------------------------

// 32 samples of 10: band-passed accelerometer (3) and gyroscope (3), the
// zero-centred norm in g, the accelerometer's projections on three
// directions (the first: held at the mouth).
void RaiseToTalk(pw::span<const float> in, pw::span<float> out) {
  constexpr size_t kSamples = 32, kPer = 10, kHold = 8;
  float held = 1.0f, before = 1.0f, motion = 0.0f;
  for (size_t i = 0; i < kHold; ++i) before = std::min(before, in[i * kPer + 7]);
  for (size_t i = kSamples - kHold; i < kSamples; ++i) {
    held = std::min(held, in[i * kPer + 7]);
    motion = std::max(motion, std::fabs(in[i * kPer + 6]));
  }
  const bool raised = held >= 0.8f && held - before >= 0.35f && motion < 0.3f;
  // Clear of the strictest of the gesture's thresholds (0.92).
  out[0] = raised ? 0.95f : 0.05f;
  out[1] = 0.0f;
}

// --- Fall (2) -----------------------------------------------------------------

// 150 samples of x, y, z in m/s², oldest first.
void Fall(pw::span<const float> in, pw::span<float> out) {
  constexpr size_t kSamples = 150;
  constexpr float kG = 9.80665f;
  float magnitude[kSamples];
  size_t impact = kSamples;
  for (size_t i = 0; i < kSamples; ++i) {
    const float x = in[3 * i], y = in[3 * i + 1], z = in[3 * i + 2];
    magnitude[i] = std::sqrt(x * x + y * y + z * z) / kG;
    if (magnitude[i] >= 3.0f && impact == kSamples) impact = i;
  }
  // The window is three seconds: the last second after the impact is still.
  bool fell = false;
  if (impact + kSamples / 3 <= kSamples) {
    float lo = 100.0f, hi = 0.0f;
    for (size_t i = kSamples - kSamples / 3; i < kSamples; ++i) {
      lo = std::min(lo, magnitude[i]);
      hi = std::max(hi, magnitude[i]);
    }
    fell = hi - lo < 0.1f && impact + 5 < kSamples - kSamples / 3;
  }
  out[1] = fell ? 0.9f : 0.05f;
  out[0] = 1.0f - out[1];
}

// --- Glanceability (19) -------------------------------------------------------

// The game-rotation quaternion (x, y, z, w): the display's normal in the
// world frame has the vertical component 1 - 2(x² + y²).
void Glanceability(pw::span<const float> in, pw::span<float> out) {
  const float up = 1.0f - 2.0f * (in[0] * in[0] + in[1] * in[1]);
  out[0] = std::isfinite(up) ? Clamp01((up - 0.2f) / 0.6f) : 0.0f;
}

// --- Step arbitration (20) ----------------------------------------------------

// The time-domain block (18) ends with the magnitude's RMS (in g); each
// spectral block (54) is the total, 8 band sums, 8 band fractions, ...; the
// second block is the smoothed spectrum's.
void StepArbitration(pw::span<const float> in, pw::span<float> out) {
  constexpr size_t kRms = 17, kSmoothed = 18 + 54, kFirstBandFraction = 9;
  const float walking_share = in[kSmoothed + kFirstBandFraction];
  const bool spectral = walking_share >= 0.6f && in[kRms] >= 0.05f;
  out[0] = spectral ? 0.1f : 0.9f;
  out[1] = 0.0f;
  out[2] = spectral ? 0.9f : 0.1f;
}

// Power of `s` (sampled at `rate_hz`, Hann-windowed) at `hz`.
float PowerAt(const std::vector<float>& s, double rate_hz, double hz) {
  double re = 0.0, im = 0.0;
  const size_t n = s.size();
  for (size_t i = 0; i < n; ++i) {
    const double w =
        0.5 - 0.5 * std::cos(2.0 * kPi * static_cast<double>(i) / static_cast<double>(n - 1));
    const double phase = 2.0 * kPi * hz * static_cast<double>(i) / rate_hz;
    re += w * s[i] * std::cos(phase);
    im -= w * s[i] * std::sin(phase);
  }
  return static_cast<float>(re * re + im * im);
}

// The strongest component of `m` (sampled at `rate_hz`, mean removed)
// between 0.7 and 4 Hz, and whether it is clear: the band within 0.15 Hz of
// it holds 40% of the band's power.
struct Cadence {
  float hz = 0.0f;
  float power = 0.0f;
  bool clear = false;
};
Cadence CadenceOf(const std::vector<float>& m, double rate_hz) {
  Cadence c;
  float band = 0.0f;
  std::vector<float> power;
  for (double hz = 0.7; hz <= 4.0; hz += 0.05) {
    power.push_back(PowerAt(m, rate_hz, hz));
    band += power.back();
    if (power.back() > c.power) {
      c.power = power.back();
      c.hz = static_cast<float>(hz);
    }
  }
  float near = 0.0f;
  for (size_t i = 0; i < power.size(); ++i) {
    if (std::fabs(0.7f + 0.05f * static_cast<float>(i) - c.hz) <= 0.151f) near += power[i];
  }
  c.clear = band > 0.0f && near >= 0.4f * band;
  return c;
}

// --- Running dynamics (16 encoder, 7 and 8 heads, 18 running detector) --------

// 250 pairs at 50 Hz of the accelerometer (x, y, z in m/s²) and the
// gyroscope (rad/s), oldest first. The embedding's first four values (the
// rest 0): the vertical oscillation (m), the ground contact time (s), the
// step cadence (Hz, 0 without a clear one) and the intensity (g).
constexpr size_t kRunPairs = 250, kRunPer = 6;
constexpr double kRunRateHz = 50.0;
constexpr float kStandardGravity = 9.80665f;

struct RunningWindow {
  float vertical_oscillation_m = 0.0f;
  float contact_s = 0.0f;
  float cadence_hz = 0.0f;
  float intensity_g = 0.0f;
};

RunningWindow RunningWindowOf(pw::span<const float> in) {
  // Gravity's direction is the window's mean acceleration; the vertical
  // acceleration is each sample's projection on it less its length.
  double gx = 0.0, gy = 0.0, gz = 0.0;
  for (size_t i = 0; i < kRunPairs; ++i) {
    gx += in[i * kRunPer];
    gy += in[i * kRunPer + 1];
    gz += in[i * kRunPer + 2];
  }
  const double sum = std::sqrt(gx * gx + gy * gy + gz * gz);
  RunningWindow w;
  if (!(sum > 0.0) || !std::isfinite(sum)) return w;
  const double gravity = sum / kRunPairs;
  std::vector<float> vertical(kRunPairs), magnitude(kRunPairs);
  float mean = 0.0f;
  for (size_t i = 0; i < kRunPairs; ++i) {
    const float x = in[i * kRunPer], y = in[i * kRunPer + 1], z = in[i * kRunPer + 2];
    vertical[i] = static_cast<float>((x * gx + y * gy + z * gz) / sum - gravity);
    magnitude[i] = std::sqrt(x * x + y * y + z * z) / kStandardGravity;
    mean += magnitude[i] / static_cast<float>(kRunPairs);
  }
  float variance = 0.0f;
  for (float& v : magnitude) {
    v -= mean;
    variance += v * v / static_cast<float>(kRunPairs);
  }
  w.intensity_g = std::sqrt(variance);
  const Cadence cadence = CadenceOf(vertical, kRunRateHz);
  if (!cadence.clear || w.intensity_g < 0.05f) return w;
  w.cadence_hz = cadence.hz;
  // A Hann-windowed sinusoid of amplitude A has |X| = A n / 4; the body
  // moves by 2 A / (2 pi f)^2 from top to bottom.
  const float amplitude = 4.0f * std::sqrt(cadence.power) / static_cast<float>(kRunPairs);
  const float omega = 2.0f * static_cast<float>(kPi) * cadence.hz;
  w.vertical_oscillation_m = 2.0f * amplitude / (omega * omega);
  // On the ground the foot pushes the body up: the share of the window with
  // an upward acceleration, of each step's period.
  size_t up = 0;
  for (float v : vertical) up += v > 0.0f ? 1 : 0;
  w.contact_s = static_cast<float>(up) / static_cast<float>(kRunPairs) / cadence.hz;
  return w;
}

void RunningEncoder(pw::span<const float> in, pw::span<float> out) {
  const RunningWindow w = RunningWindowOf(in);
  std::fill(out.begin(), out.end(), 0.0f);
  out[0] = w.vertical_oscillation_m;
  out[1] = w.contact_s;
  out[2] = w.cadence_hz;
  out[3] = w.intensity_g;
}

// A running cadence (2.3 Hz or more) with a runner's intensity (0.3 g or
// more).
void RunningDetector(pw::span<const float> in, pw::span<float> out) {
  const RunningWindow w = RunningWindowOf(in);
  out[0] = w.cadence_hz >= 2.3f && w.intensity_g >= 0.3f ? 0.9f : 0.05f;
}

// --- Loss of pulse (5) ---------------------------------------------------------

// 22 rows of 24 normalised features, time-major: the even rows are the
// frames 68-46 s ago, the odd rows the newest 22 s. Features used: 0 the
// log mean half-wave amplitude (normalised with mean 6.002258778 and
// deviation 2.515424728), 13 and 14 the log middle and largest sum of
// neighbouring PPG spectrum magnitudes (not normalised).
void LossOfPulse(pw::span<const float> in, pw::span<float> out) {
  constexpr size_t kRows = 22, kPer = 24;
  const auto mean_of = [&](size_t first_row, size_t feature) {
    float sum = 0.0f;
    for (size_t r = first_row; r < kRows; r += 2) sum += in[r * kPer + feature];
    return sum / static_cast<float>(kRows / 2);
  };
  // How far the PPG spectrum's strongest pair of bins stands over its
  // middle one (log ratio), and the log amplitude.
  const float peak_before = mean_of(0, 14) - mean_of(0, 13);
  const float peak_now = mean_of(1, 14) - mean_of(1, 13);
  const float amplitude_drop = (mean_of(0, 0) - mean_of(1, 0)) * 2.515424728f;
  const bool pulse_before = peak_before >= std::log(3.0f);
  const bool pulse_now = peak_now >= std::log(2.5f) && amplitude_drop < std::log(5.0f);
  const bool lost =
      std::isfinite(peak_before) && std::isfinite(peak_now) && pulse_before && !pulse_now;
  // Clear of the vote's threshold (0.88).
  out[0] = lost ? 0.95f : 0.05f;
}

// --- Low SpO2 (17) --------------------------------------------------------------

// 64 rows of 16: normalised red, infrared and green / 4, their AC values,
// the red and infrared DC (clamped to ±1.8), then their log-compressed
// forms. A normalised channel is its AC over its DC (in one common scale),
// so the red's over the infrared's RMS is the ratio of ratios R; the
// saturation is read from R by the curve the simulated light is made with
// (the SpO2 engine's, at even LED drives, the red DC falling with the
// saturation), so that the light's SpO2 is the one this model reads. Its
// levels: low under 90 %, high from 93 % (a night's healthy floor), medium
// between.
void LowSpo2(pw::span<const float> in, pw::span<float> out) {
  constexpr size_t kRows = 64, kPer = 16;
  const auto rms_of = [&](size_t column) {
    float mean = 0.0f;
    for (size_t r = 0; r < kRows; ++r) mean += in[r * kPer + column] / static_cast<float>(kRows);
    float sum = 0.0f;
    for (size_t r = 0; r < kRows; ++r) {
      const float v = in[r * kPer + column] - mean;
      sum += v * v / static_cast<float>(kRows);
    }
    return std::sqrt(sum);
  };
  const float red = rms_of(0), infrared = rms_of(1);
  std::fill(out.begin(), out.end(), 1.0f / 3.0f);
  // No pulse in the infrared: no verdict.
  if (!(infrared >= 0.01f) || !std::isfinite(red) || !std::isfinite(infrared)) return;
  const double r = red / infrared;
  double saturation = EngineSpo2Calibration(r, 1.0);
  for (int i = 0; i < 3; ++i) saturation = EngineSpo2Calibration(r, 1.0 / RedDcForSpo2(saturation));
  const float spo2 = static_cast<float>(saturation);
  // p(low), p(medium), p(high).
  const size_t level = spo2 < 90.0f ? 0 : spo2 < 93.0f ? 1 : 2;
  std::fill(out.begin(), out.end(), 0.1f);
  out[level] = 0.8f;
}

// --- Sleep stages (11) ----------------------------------------------------------

// 30 quantised values a second (scale 1/127.5, zero point -1) of the
// accelerometer's magnitude scaled to [-1, 1] over 0.98-1.03 g. Out: four
// signed bytes (scale 0.12782304, zero point -47), byte k the class
// (k + 3) mod 4's logit; class 0 (mask 0x1) still sleep, 1 (0x2) restless
// sleep, 3 (0x8) awake.
void SleepStages(pw::span<const int8_t> in, pw::span<int8_t> out) {
  constexpr size_t kValues = 30;
  float mean = 0.0f;
  for (size_t i = 0; i < kValues; ++i)
    mean += (in[i] + 1.0f) / 127.5f / static_cast<float>(kValues);
  float variance = 0.0f;
  for (size_t i = 0; i < kValues; ++i) {
    const float v = (in[i] + 1.0f) / 127.5f - mean;
    variance += v * v / static_cast<float>(kValues);
  }
  const float movement = std::sqrt(variance);
  const size_t stage = movement < 0.15f ? 0 : movement < 0.35f ? 1 : 3;
  for (size_t k = 0; k < 4; ++k) {
    const float logit = (k + 3) % 4 == stage ? 4.0f : 0.0f;
    out[k] = static_cast<int8_t>(std::lround(logit / 0.12782304f) - 47);
  }
}

// --- Breathing quality (12) -----------------------------------------------------

// Three 1750-sample quantised PPG channels, then 110 quantised DC ratios
// (scale 0.018237649, zero point -73), each the ratio's relative change
// from the window's mean, scaled and normalised. Out: one signed byte
// (scale 0.074778087, zero point -30) whose logistic is the score: the
// DC ratio's swing over the window (desaturation cycles move it, steady
// breathing does not) raises it.
void BreathingQuality(pw::span<const int8_t> in, pw::span<int8_t> out) {
  constexpr size_t kPpg = 3 * 1750, kRatios = 110;
  float lo = 1e9f, hi = -1e9f;
  for (size_t i = kPpg; i < kPpg + kRatios; ++i) {
    const float v = (in[i] + 73.0f) * 0.018237649f;
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  const float logit = std::clamp(8.0f * (hi - lo - 0.3f), -4.0f, 4.0f);
  out[0] = static_cast<int8_t>(std::clamp<long>(std::lround(logit / 0.074778087f) - 30, -128, 127));
}

// --- One-handed gestures (13, 14) -----------------------------------------------

// 100 rows at 100 Hz of six signed bytes (scale 0.117545955, zero point 0):
// the accelerometer (m/s²), then the gyroscope (rad/s).
struct GestureWindow {
  bool double_pinch = false;
  bool wrist_turn = false;
};

GestureWindow GestureWindowOf(pw::span<const int8_t> in) {
  constexpr size_t kRows = 100, kPer = 6;
  constexpr float kScale = 0.117545955f;
  float magnitude[kRows];
  float angle = 0.0f, lo = 0.0f, hi = 0.0f, spin = 0.0f;
  for (size_t r = 0; r < kRows; ++r) {
    const float x = in[r * kPer] * kScale, y = in[r * kPer + 1] * kScale,
                z = in[r * kPer + 2] * kScale;
    magnitude[r] = std::sqrt(x * x + y * y + z * z);
    // The forearm's axis is the watch's x: a turn of the wrist rolls about it.
    const float gx = in[r * kPer + 3] * kScale, gy = in[r * kPer + 4] * kScale,
                gz = in[r * kPer + 5] * kScale;
    angle += gx * 0.01f;
    lo = std::min(lo, angle);
    hi = std::max(hi, angle);
    spin = std::max(spin, std::sqrt(gy * gy + gz * gz));
  }
  float sorted[kRows];
  std::copy(std::begin(magnitude), std::end(magnitude), std::begin(sorted));
  std::nth_element(std::begin(sorted), std::begin(sorted) + kRows / 2, std::end(sorted));
  const float median = sorted[kRows / 2];
  // Taps: samples 0.5 g or more off the median, a tap ending where the
  // magnitude returns within 0.2 g.
  size_t taps = 0, first = 0, last = 0;
  bool in_tap = false;
  for (size_t r = 0; r < kRows; ++r) {
    const float off = std::fabs(magnitude[r] - median);
    if (!in_tap && off >= 0.5f * kStandardGravity) {
      in_tap = true;
      if (taps == 0) first = r;
      last = r;
      ++taps;
    } else if (in_tap && off < 0.2f * kStandardGravity) {
      in_tap = false;
    }
  }
  GestureWindow w;
  // Two taps 0.1-0.5 s apart on a hand that does not turn.
  w.double_pinch = taps == 2 && last - first >= 10 && last - first <= 50 && hi - lo < 0.5f;
  w.wrist_turn = !w.double_pinch && hi - lo >= 1.2f && spin < 3.0f;
  return w;
}

// A score as the caller dequantises it: (q + 128) / 256.
int8_t GestureScore(float score) {
  return static_cast<int8_t>(std::clamp<long>(std::lround(score * 256.0f) - 128, -128, 127));
}

// Class scores: 0 no gesture, 1 double pinch, 2 wrist turn.
void Gestures(pw::span<const int8_t> in, pw::span<int8_t> out) {
  const GestureWindow w = GestureWindowOf(in);
  const size_t winner = w.double_pinch ? 1 : w.wrist_turn ? 2 : 0;
  for (size_t k = 0; k < 3; ++k) out[k] = GestureScore(k == winner ? 0.9f : 0.05f);
}

// The double pinch's confirmation: the negative, then the positive score.
void GestureAuthentication(pw::span<const int8_t> in, pw::span<int8_t> out) {
  const bool pinch = GestureWindowOf(in).double_pinch;
  out[0] = GestureScore(pinch ? 0.1f : 0.9f);
  out[1] = GestureScore(pinch ? 0.9f : 0.1f);
}

// --- Sensor compression (10) ----------------------------------------------------

// 35 rows (5 of the last window's context, then 30 new samples), each the
// first stage's codes / 255 of x, y, z and PPG over [-4, 4], then the
// second stage's. Out: eight latent vectors of four, vector t the mean
// standardised x, y, z and PPG of the t-th eighth of the new samples, / 2.
void SensorCompression(pw::span<const float> in, pw::span<float> out) {
  constexpr size_t kContext = 5, kNew = 30, kPer = 8, kTokens = 8, kChannels = 4;
  for (size_t t = 0; t < kTokens; ++t) {
    const size_t from = kContext + t * kNew / kTokens, to = kContext + (t + 1) * kNew / kTokens;
    for (size_t c = 0; c < kChannels; ++c) {
      float sum = 0.0f;
      for (size_t r = from; r < to; ++r) sum += in[r * kPer + c] * 8.0f - 4.0f;
      const float mean = sum / static_cast<float>(to - from);
      out[t * kChannels + c] = std::isfinite(mean) ? mean / 2.0f : 0.0f;
    }
  }
}

}  // namespace

ModelTensorBytes TensorBytesOf(const vek::ml::ModelConfig& model) {
  if (model.data == nullptr) return {};
  flatbuffers::Verifier verifier(model.data, model.size);
  if (!tflite::VerifyModelBuffer(verifier)) return {};
  const tflite::Model* root = tflite::GetModel(model.data);
  if (root->subgraphs() == nullptr || root->subgraphs()->size() == 0) return {};
  const tflite::SubGraph* graph = root->subgraphs()->Get(0);
  if (graph->tensors() == nullptr) return {};
  return {Bytes(*graph->tensors(), graph->inputs()), Bytes(*graph->tensors(), graph->outputs())};
}

pw::span<const ReferenceModels::Layout> ReferenceModels::Layouts() { return kLayouts; }

ReferenceModels::ReferenceModels(
    std::initializer_list<pw::span<const vek::ml::ModelConfig>> tables) {
  for (pw::span<const vek::ml::ModelConfig> table : tables) {
    for (const vek::ml::ModelConfig& model : table) {
      const ModelTensorBytes bytes = TensorBytesOf(model);
      const auto layout = std::find_if(std::begin(kLayouts), std::end(kLayouts),
                                       [&](const Layout& l) { return l.id == model.id; });
      if (layout != std::end(kLayouts) && layout->bytes.input == bytes.input &&
          layout->bytes.output == bytes.output) {
        served_.push_back({model.id, bytes});
      } else {
        unanswered_.push_back(model.id);
      }
    }
  }
}

bool ReferenceModels::Answers(ModelId id) const {
  return std::any_of(served_.begin(), served_.end(), [id](const Served& s) { return s.id == id; });
}

bool ReferenceModels::Answer(ModelId id, pw::span<const uint8_t> input, pw::span<uint8_t> output) {
  const auto served =
      std::find_if(served_.begin(), served_.end(), [id](const Served& s) { return s.id == id; });
  if (served == served_.end()) return false;
  // As the kit: the input must fill the input tensors, the output buffer
  // must be the output tensors.
  if (input.size() < served->bytes.input) {
    PW_LOG_ERROR("Received incorrect input size for model %d", static_cast<int>(id));
    return false;
  }
  if (output.size() < served->bytes.output) {
    PW_LOG_ERROR("Output buffer too small for model %d", static_cast<int>(id));
    return false;
  }
  if (output.size() > served->bytes.output) {
    PW_LOG_ERROR("Output buffer larger than model output for model %d", static_cast<int>(id));
    return false;
  }
  if (id == kSleepStages || id == kBreathingQuality || id == kGestures ||
      id == kGestureAuthentication) {
    const pw::span<const int8_t> bytes(reinterpret_cast<const int8_t*>(input.data()),
                                       served->bytes.input);
    std::vector<int8_t> out(served->bytes.output, 0);
    using Quantised = void (*)(pw::span<const int8_t>, pw::span<int8_t>);
    const Quantised model = id == kSleepStages        ? SleepStages
                            : id == kBreathingQuality ? BreathingQuality
                            : id == kGestures         ? Gestures
                                                      : GestureAuthentication;
    model(bytes, out);
    std::memcpy(output.data(), out.data(), out.size());
    return true;
  }
  std::vector<float> in(served->bytes.input / kFloat);
  std::memcpy(in.data(), input.data(), in.size() * kFloat);
  std::vector<float> out(served->bytes.output / kFloat, 0.0f);
  switch (id) {
    case kTiltToWake:
      TiltToWake(in, out);
      break;
    case kRaiseToTalk:
      RaiseToTalk(in, out);
      break;
    case kFall:
      Fall(in, out);
      break;
    case kGlanceability:
      Glanceability(in, out);
      break;
    case kStepArbitration:
      StepArbitration(in, out);
      break;
    case kHeartRate:
      HeartRate(in, out);
      break;
    case kActivity:
      Activity(in, out);
      break;
    case kRunningEncoder:
      RunningEncoder(in, out);
      break;
    case kVerticalOscillation:
      out[0] = std::isfinite(in[0]) ? in[0] : 0.0f;
      break;
    case kGroundContactTime:
      out[0] = std::isfinite(in[1]) ? in[1] : 0.0f;
      break;
    case kRunningDetector:
      RunningDetector(in, out);
      break;
    case kLossOfPulse:
      LossOfPulse(in, out);
      break;
    case kLowSpo2:
      LowSpo2(in, out);
      break;
    case kSensorCompression:
      SensorCompression(in, out);
      break;
    default:
      return false;
  }
  std::memcpy(output.data(), out.data(), out.size() * kFloat);
  return true;
}

// --- Heart rate (3) -----------------------------------------------------------

namespace {

constexpr size_t kHrBins = 94;

constexpr double kHrRateHz = 25.0;
// The least share of a window's power that a pulse puts in the bins' band.
constexpr double kLeastBandShare = 0.2;
// The light reaches the model normalised by its moving variance, which a
// step of the light (the LED controller's first steps) raises for a minute
// or more: a pulse then reaches it up to a hundred thousand times smaller
// than it will, growing back at the normaliser's pace (a quarter more a
// window), while a steady light without a pulse (the filters settling)
// fades at that pace. A light whose RMS falls window after window (48
// rows), by a fifth or more a window fitted over them, fades: it holds no
// pulse. (A pulse that turns weaker at once is no fade.)
constexpr size_t kFadeRows = 48;
constexpr double kFadingLogRmsPerWindow = -0.223;  // ln 0.8
// The least power of a pulse beside the wrist's motion, as a share of the
// strongest peak the motion explains (13 dB down).
constexpr float kLeastShareOfMotion = 0.05f;
using HrBins = std::array<bool, kHrBins>;

double BinHz(size_t bin) { return (31.0 + 2.0 * static_cast<double>(bin)) / 60.0; }

// The bins the wrist's motion `a` (x, y, z at 25 Hz, in any unit) explains:
// each clear peak of its spectrum (a tenth of the strongest and at least
// 0.015 g, against the window's mean acceleration, gravity) with the bins
// within one resolution cell of the window (60 / its seconds bpm) to either
// side. (Typing's 0.02 g at the keys' rate is one: its artefact in the light
// is no pulse.)
HrBins MotionBins(const std::vector<std::array<float, 3>>& a) {
  HrBins bins{};
  if (a.size() < 2) return bins;
  std::array<double, 3> mean{};
  for (const auto& row : a) {
    for (size_t k = 0; k < 3; ++k) mean[k] += row[k] / static_cast<double>(a.size());
  }
  const double gravity = std::sqrt(mean[0] * mean[0] + mean[1] * mean[1] + mean[2] * mean[2]);
  if (!(gravity > 0.0)) return bins;
  std::array<float, kHrBins> power{};
  std::vector<float> axis(a.size());
  for (size_t k = 0; k < 3; ++k) {
    for (size_t i = 0; i < a.size(); ++i) {
      axis[i] = static_cast<float>((a[i][k] - mean[k]) / gravity);
    }
    for (size_t i = 0; i < kHrBins; ++i) power[i] += PowerAt(axis, kHrRateHz, BinHz(i));
  }
  // A sine of amplitude A through the window's Hann taper: (A n / 4)^2.
  const float amplitude = 0.015f * static_cast<float>(a.size()) / 4.0f;
  const float floor =
      std::max(amplitude * amplitude, 0.1f * *std::max_element(power.begin(), power.end()));
  const double seconds = static_cast<double>(a.size()) / kHrRateHz;
  const long half = std::lround(60.0 / seconds / 2.0);  // bins of 2 bpm
  for (size_t i = 0; i < kHrBins; ++i) {
    const bool peak = power[i] >= floor && (i == 0 || power[i] >= power[i - 1]) &&
                      (i + 1 == kHrBins || power[i] > power[i + 1]);
    if (!peak) continue;
    const long centre = static_cast<long>(i);
    for (long b = std::max(centre - half, 0L);
         b <= std::min(centre + half, static_cast<long>(kHrBins) - 1); ++b) {
      bins[static_cast<size_t>(b)] = true;
    }
  }
  return bins;
}

// Whether the light `s` fades: the least-squares slope of its windows' log
// RMS (each window of kFadeRows rows against its own mean, the newest
// last) under kFadingLogRmsPerWindow. Under three windows: not known, no.
bool Fading(const std::vector<float>& s) {
  const size_t windows = s.size() / kFadeRows;
  if (windows < 3) return false;
  double sum_k = 0.0, sum_y = 0.0, sum_kk = 0.0, sum_ky = 0.0, before = 0.0;
  bool falling = true;
  for (size_t k = 0; k < windows; ++k) {
    const size_t from = s.size() - (windows - k) * kFadeRows;
    double sum = 0.0, squares = 0.0;
    for (size_t i = from; i < from + kFadeRows; ++i) sum += s[i];
    const double mean = sum / static_cast<double>(kFadeRows);
    for (size_t i = from; i < from + kFadeRows; ++i) squares += (s[i] - mean) * (s[i] - mean);
    const double y = 0.5 * std::log(squares / static_cast<double>(kFadeRows) + 1e-300);
    const double x = static_cast<double>(k);
    sum_k += x, sum_y += y, sum_kk += x * x, sum_ky += x * y;
    falling = falling && (k == 0 || y < before);
    before = y;
  }
  const double n = static_cast<double>(windows);
  const double slope = (n * sum_ky - sum_k * sum_y) / (n * sum_kk - sum_k * sum_k);
  return falling && slope < kFadingLogRmsPerWindow;
}

// The clear pulse of `s` (25 Hz): the spectrum at the 94 bins (31 + 2i bpm)
// and the pulse's bin; nothing when no pulse stands out, its harmonics
// holding less than `share` of the band's power. The bins in `left_out`
// (the wrist's motion) count for nothing.
struct Pulse {
  size_t peak = 0;
  std::array<float, kHrBins> power{};
};
std::optional<Pulse> PulseOf(std::vector<float> s, float share, const HrBins& left_out = {}) {
  constexpr double kRateHz = kHrRateHz;
  float mean = 0.0f;
  for (float v : s) mean += v / static_cast<float>(s.size());
  for (float& v : s) v -= mean;
  // A light that does not move holds no pulse.
  double squares = 0.0;
  for (float v : s) squares += static_cast<double>(v) * v;
  if (!(squares > 0.0)) return std::nullopt;
  Pulse pulse;
  std::array<float, kHrBins>& power = pulse.power;
  std::array<float, kHrBins> whole{};
  float total = 0.0f;
  for (size_t i = 0; i < kHrBins; ++i) {
    whole[i] = PowerAt(s, kRateHz, BinHz(i));
    power[i] = left_out[i] ? 0.0f : whole[i];
    total += power[i];
  }
  if (!(total > 0.0f)) return std::nullopt;
  // A pulse puts its power in the band; a window whose power lies below it
  // (a drift, or steady light's filter settling after a step, whatever its
  // size) holds no pulse, however the taper's side lobes fall in the band.
  // The band's share: its power over the bins (2 bpm apart) against the
  // tapered window's whole power up to half the rate (Parseval).
  double tapered = 0.0, band = 0.0;
  for (size_t i = 0; i < s.size(); ++i) {
    const double w = 0.5 - 0.5 * std::cos(2.0 * kPi * static_cast<double>(i) /
                                          static_cast<double>(s.size() - 1));
    tapered += w * w * static_cast<double>(s[i]) * static_cast<double>(s[i]);
  }
  for (float p : whole) band += static_cast<double>(p) * (2.0 / 60.0);
  if (!(band >= kLeastBandShare * tapered * kRateHz / 2.0)) return std::nullopt;
  size_t top = static_cast<size_t>(std::max_element(power.begin(), power.end()) - power.begin());
  if (std::any_of(left_out.begin(), left_out.end(), [](bool b) { return b; })) {
    // Beside the bins left out, the strongest peak of the whole spectrum
    // (not the flank of the motion's).
    std::optional<size_t> best;
    for (size_t i = 0; i < kHrBins; ++i) {
      const bool peak = !left_out[i] && (i == 0 || whole[i] >= whole[i - 1]) &&
                        (i + 1 == kHrBins || whole[i] >= whole[i + 1]);
      if (peak && (!best || power[i] > power[*best])) best = i;
    }
    if (!best) return std::nullopt;
    // Nor a side lobe of the motion's peak (the taper's first lies some
    // 2.5 resolution cells off it, 31 dB down): a pulse beside the motion
    // holds a share of the motion's power.
    float motion_peak = 0.0f;
    for (size_t i = 0; i < kHrBins; ++i) {
      if (left_out[i]) motion_peak = std::max(motion_peak, whole[i]);
    }
    if (power[*best] < kLeastShareOfMotion * motion_peak) return std::nullopt;
    top = *best;
    // Nor the harmonic of a peak the motion explains (its half or third
    // rate, left out, holding a quarter of its power).
    const auto whole_near = [&](double bpm) {
      const long centre = std::lround((bpm - 31.0) / 2.0);
      float sum = 0.0f;
      for (long i = centre - 3; i <= centre + 3; ++i) {
        if (i >= 0 && i < static_cast<long>(kHrBins)) sum += whole[static_cast<size_t>(i)];
      }
      return sum;
    };
    for (const double divisor : {2.0, 3.0}) {
      const double bpm = (31.0 + 2.0 * static_cast<double>(top)) / divisor;
      const long bin = std::lround((bpm - 31.0) / 2.0);
      if (bin < 0 || !left_out[static_cast<size_t>(bin)]) continue;
      if (whole_near(bpm) >= 0.25f * whole_near(31.0 + 2.0 * static_cast<double>(top))) {
        return std::nullopt;
      }
    }
  }
  // The power within ±3 bins of a rate (0 outside the bins).
  const auto near = [&](float bpm) {
    const long centre = std::lround((bpm - 31.0f) / 2.0f);
    float sum = 0.0f;
    for (long i = centre - 3; i <= centre + 3; ++i) {
      if (i >= 0 && i < static_cast<long>(kHrBins)) sum += power[static_cast<size_t>(i)];
    }
    return sum;
  };
  const auto rate_of = [](size_t bin) { return 31.0f + 2.0f * static_cast<float>(bin); };
  // A narrow beat puts much of its power in its harmonics: the peak may be
  // the second or third harmonic when a third or half of its rate carries
  // power too; the pulse is the lowest such rate.
  size_t peak = top;
  for (float divisor : {3.0f, 2.0f}) {
    const float bpm = rate_of(top) / divisor;
    if (bpm < 31.0f || near(bpm) < 0.25f * near(rate_of(top))) continue;
    const size_t centre = static_cast<size_t>(std::lround((bpm - 31.0f) / 2.0f));
    size_t best = centre;
    for (size_t i = centre > 0 ? centre - 1 : 0; i <= std::min(centre + 1, kHrBins - 1); ++i) {
      if (power[i] > power[best]) best = i;
    }
    peak = best;
    break;
  }
  // A pulse is a peak: it stands at twice the spectrum 12 bpm to either
  // side (outside its main lobe), where a drift's power, largest at the
  // lowest rates, does not fall. (A brisk climb spreads a pulse's power
  // over its 11.5 s: no stricter.) The breath swings the rate (sinus
  // arrhythmia: at 141 bpm a swing of 40 ms in the beat's interval is one
  // of 13 bpm), which puts sidebands the breathing rate either side of the
  // pulse, 12 to 20 bpm off: a side that stands as a peak of its own, the
  // spectrum between it and the pulse falling below half its power, and
  // below the pulse's, is such a sideband, not a drift's rising flank. The
  // swing in bpm grows with the square of the rate (2.4 bpm at 60 bpm), so
  // only a fast pulse has sidebands that strong; below kLeastSwungRate such
  // a side is a drift's or the noise's.
  const float peak_power = power[peak];
  constexpr float kLeastSwungRate = 100.0f;
  for (float side : {-12.0f, 12.0f}) {
    const float bpm = rate_of(peak) + side;
    const long bin = std::lround((bpm - 31.0f) / 2.0f);
    if (bin >= 0 && bin < static_cast<long>(kHrBins) && left_out[static_cast<size_t>(bin)])
      continue;
    const float side_power = PowerAt(s, kRateHz, bpm / 60.0);
    if (side_power * 2.0f <= peak_power) continue;
    float between = side_power;
    for (float off = 3.0f; off < 12.0f; off += 1.0f) {
      const float at = rate_of(peak) + std::copysign(off, side);
      between = std::min(between, PowerAt(s, kRateHz, at / 60.0));
    }
    if (rate_of(peak) >= kLeastSwungRate && side_power < peak_power &&
        between * 2.0f < side_power) {
      continue;
    }
    return std::nullopt;
  }
  // The pulse and its harmonics hold most of the band's power; noise spreads.
  float harmonics = 0.0f;
  for (float harmonic = 1.0f; harmonic <= 4.0f; harmonic += 1.0f) {
    harmonics += near(rate_of(peak) * harmonic);
  }
  if (harmonics < share * total) return std::nullopt;
  pulse.peak = peak;
  return pulse;
}

// The pulse of `s` beside the wrist's motion `a` over the same rows: a peak
// that the motion explains (the step's bounce, the arm's swing, as the
// accelerometer shows them) gives way to a clear peak elsewhere; with none,
// there is no pulse: the light alone cannot tell a pulse at the cadence from
// the motion's artefact (a wrist without a pulse, walking, shows that peak
// too). A still wrist gives the canceller no motion to take out: fitting the
// noise of its reference, it takes some of the pulse with it (a clean pulse
// then fails the tests of a pulse one window in some forty), so where the
// motion-cancelled light shows none, the pulse is read from `band`, the mean
// of the band-passed and the motion-cancelled light of the same rows.
std::optional<Pulse> PulseBesideMotion(const std::vector<float>& s, const std::vector<float>& band,
                                       const std::vector<std::array<float, 3>>& a, float share) {
  const HrBins motion = MotionBins(a);
  if (std::none_of(motion.begin(), motion.end(), [](bool b) { return b; })) {
    std::optional<Pulse> pulse = PulseOf(s, share);
    return pulse.has_value() ? pulse : PulseOf(band, share);
  }
  return PulseOf(s, share, motion);
}

// Appends the window `in` to the file VEK_SIM_ML_HR_DUMP names, one line,
// after a comment line with the answer's weighted rate and largest score.
void DumpHeartRateWindow(pw::span<const float> in, pw::span<const float> bins) {
  static FILE* const file = [] {
    const char* path = std::getenv("VEK_SIM_ML_HR_DUMP");
    return path != nullptr && *path != '\0' ? std::fopen(path, "a") : nullptr;
  }();
  if (file == nullptr) return;
  float weighted = 0.0f, total = 0.0f, largest = 0.0f;
  for (size_t i = 0; i < bins.size(); ++i) {
    weighted += bins[i] * 2.0f * static_cast<float>(i);
    total += bins[i];
    largest = std::max(largest, bins[i]);
  }
  std::fprintf(file, "# answer %.1f bpm, largest score %.3f\n",
               static_cast<double>(total > 0.0f ? weighted / total + 31.0f : 0.0f),
               static_cast<double>(largest));
  for (float v : in) std::fprintf(file, "%g ", static_cast<double>(v));
  std::fprintf(file, "\n");
  std::fflush(file);
}

}  // namespace

// 48 rows of 23 at 25 Hz: per PPG channel its band-passed and its
// motion-cancelled value, then x, y, z. Out: 227 scores, of which the 94
// from index 133 are the distribution over 31 + 2i bpm.
void ReferenceModels::HeartRate(pw::span<const float> in, pw::span<float> out) {
  constexpr size_t kRows = 48, kPer = 23, kChannels = 10, kFirstBin = 133;
  // The first answer takes 7.7 s of signal; once the rate has changed, the
  // newest 5.8 s answer alone.
  constexpr size_t kFirst = 4 * kRows, kNewest = 3 * kRows;
  const bool warm_up = std::all_of(in.begin(), in.end(), [](float v) { return v == 0.0f; });
  pw::span<float> bins = out.subspan(kFirstBin, kHrBins);
  const auto flat = [&] { std::fill(bins.begin(), bins.end(), 1.0f / kHrBins); };
  std::lock_guard lock(mutex_);
  // Each window and its answer to VEK_SIM_ML_HR_DUMP, when set, as the
  // replayed windows of the tests lay them out.
  struct Dump {
    pw::span<const float> in;
    pw::span<float> bins;
    ~Dump() { DumpHeartRateWindow(in, bins); }
  } dump{in, bins};
  if (warm_up) {
    ppg_.clear();
    ppg_band_.clear();
    ppg_accel_.clear();
  }
  for (size_t r = 0; r < kRows && !warm_up; ++r) {
    float band = 0.0f, cancelled = 0.0f;
    for (size_t c = 0; c < kChannels; ++c) {
      band += in[r * kPer + 2 * c];
      cancelled += in[r * kPer + 2 * c + 1];
    }
    ppg_.push_back(std::isfinite(cancelled) ? cancelled / kChannels : 0.0f);
    const float both = band + cancelled;
    ppg_band_.push_back(std::isfinite(both) ? both / (2 * kChannels) : 0.0f);
    std::array<float, 3> a{};
    for (size_t k = 0; k < 3; ++k) {
      const float v = in[r * kPer + 2 * kChannels + k];
      a[k] = std::isfinite(v) ? v : 0.0f;
    }
    ppg_accel_.push_back(a);
  }
  if (ppg_.size() > kHeartRateHistory) {
    const long old = static_cast<long>(ppg_.size() - kHeartRateHistory);
    ppg_.erase(ppg_.begin(), ppg_.begin() + old);
    ppg_band_.erase(ppg_band_.begin(), ppg_band_.begin() + old);
    ppg_accel_.erase(ppg_accel_.begin(), ppg_accel_.begin() + old);
  }
  // Less than 7.7 s of signal: no rate yet.
  if (ppg_.size() < kFirst) return flat();
  // A light that fades (the filters settling on a steady light) holds no
  // pulse, whatever the shape of its spectrum.
  if (Fading(ppg_)) return flat();
  std::optional<Pulse> pulse = PulseBesideMotion(ppg_, ppg_band_, ppg_accel_, 0.4f);
  if (ppg_.size() > kNewest) {
    // A rate that changed: the newest 5.8 s hold a pulse more than 10 bpm
    // (5 bins) from the whole history's, which still mixes in the old one,
    // and so clear (60% of the band's power) that noise in their fewer bins
    // is not taken for it; the history starts again from them. Their
    // fewer rows cannot part a pulse from motion near it: a peak they share
    // with the motion is no change.
    const long from = static_cast<long>(ppg_.size() - kNewest);
    std::optional<Pulse> newest = PulseBesideMotion(
        std::vector<float>(ppg_.begin() + from, ppg_.end()),
        std::vector<float>(ppg_band_.begin() + from, ppg_band_.end()),
        std::vector<std::array<float, 3>>(ppg_accel_.begin() + from, ppg_accel_.end()), 0.6f);
    const auto apart = [](size_t a, size_t b) { return (a > b ? a - b : b - a) > 5; };
    if (newest.has_value() && (!pulse.has_value() || apart(newest->peak, pulse->peak))) {
      ppg_.erase(ppg_.begin(), ppg_.begin() + from);
      ppg_band_.erase(ppg_band_.begin(), ppg_band_.begin() + from);
      ppg_accel_.erase(ppg_accel_.begin(), ppg_accel_.begin() + from);
      pulse = newest;
    }
  }
  if (!pulse.has_value()) return flat();
  constexpr size_t kSpread = 4;
  const size_t peak = pulse->peak;
  const size_t lo = peak >= kSpread ? peak - kSpread : 0;
  const size_t hi = std::min(peak + kSpread, kHrBins - 1);
  float weights = 0.0f;
  for (size_t i = lo; i <= hi; ++i) weights += pulse->power[i] * pulse->power[i];
  if (!(weights > 0.0f)) return flat();
  for (size_t i = lo; i <= hi; ++i) bins[i] = pulse->power[i] * pulse->power[i] / weights;
}

// --- Activity (1) -------------------------------------------------------------

// The wrist's orientation holds when the mean acceleration (gravity, with
// the motion averaged out) of each block of `block` samples points within
// 15 degrees of the whole history's.
namespace {
bool SteadyOrientation(const std::vector<std::array<float, 3>>& a, size_t block) {
  const auto mean_of = [&](size_t from, size_t to) {
    std::array<double, 3> sum{};
    for (size_t i = from; i < to; ++i) {
      for (size_t k = 0; k < 3; ++k) sum[k] += a[i][k];
    }
    const double norm = std::sqrt(sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2]);
    if (norm > 0.0) {
      for (double& v : sum) v /= norm;
    }
    return sum;
  };
  const std::array<double, 3> whole = mean_of(0, a.size());
  const double cos_limit = std::cos(15.0 * kPi / 180.0);
  for (size_t from = 0; from + block <= a.size(); from += block) {
    const std::array<double, 3> part = mean_of(from, from + block);
    const double cos_angle = part[0] * whole[0] + part[1] * whole[1] + part[2] * whole[2];
    if (!(cos_angle >= cos_limit)) return false;
  }
  return true;
}
}  // namespace

// 32 rows at 25 Hz of x, y, z clipped at 2 g and divided by 2, then x, y, z
// clipped at 6 g and divided by 6. Out: 18 scores; those read are 0
// elliptical, 1 and 6 still, 2 stationary cycling, 3 cycling, 4 row, 5 run,
// 7 vehicle, 8 walk.
void ReferenceModels::Activity(pw::span<const float> in, pw::span<float> out) {
  constexpr size_t kRows = 32, kPer = 6;
  constexpr double kRateHz = 25.0;
  std::vector<std::array<float, 3>> a;
  {
    std::lock_guard lock(mutex_);
    for (size_t r = 0; r < kRows; ++r) {
      accel_.push_back({in[r * kPer + 3] * 6.0f, in[r * kPer + 4] * 6.0f, in[r * kPer + 5] * 6.0f});
    }
    if (accel_.size() > kActivityHistory) {
      accel_.erase(accel_.begin(),
                   accel_.begin() + static_cast<long>(accel_.size() - kActivityHistory));
    }
    a = accel_;
  }
  std::vector<float> m(a.size());
  float mean = 0.0f;
  for (size_t i = 0; i < a.size(); ++i) {
    m[i] = std::sqrt(a[i][0] * a[i][0] + a[i][1] * a[i][1] + a[i][2] * a[i][2]);
    mean += m[i] / static_cast<float>(a.size());
  }
  float variance = 0.0f;
  for (float& v : m) {
    v -= mean;
    variance += v * v / static_cast<float>(m.size());
  }
  const float intensity = std::sqrt(variance);
  const bool steady = SteadyOrientation(a, kRows);
  const Cadence cadence = CadenceOf(m, kRateHz);
  const float best_hz = cadence.hz;
  const bool rhythmic = cadence.clear && intensity >= 0.05f;
  std::fill(out.begin(), out.end(), 0.0f);
  size_t winner = 1;  // still
  size_t second = 7;
  if (intensity >= 0.015f) {
    if (rhythmic && (best_hz >= 2.4f || intensity >= 0.8f)) {
      winner = 5;  // run
      second = 8;
    } else if (rhythmic && best_hz >= 1.2f) {
      winner = 8;  // walk
      second = 5;
    } else if (intensity < 0.25f) {
      winner = 7;  // vehicle
      second = 1;
    } else if (steady) {
      // Strong motion without a cadence on a wrist that holds its
      // orientation: the hands on a bicycle's handlebars over a rough road.
      winner = 3;  // cycling
      second = 7;
    } else {
      // Strong motion without a cadence, the wrist turning: no class.
      std::fill(out.begin(), out.begin() + 9, 1.0f / 9.0f);
      return;
    }
  }
  out[winner] = 0.9f;
  out[second] = 0.1f;
}

// --- The stand-in of the image ------------------------------------------------

bool SimulatedModels::Answers(ModelId id) const {
  return (scripted_ != nullptr && scripted_->Answers(id)) ||
         (reference_ != nullptr && reference_->Answers(id));
}

bool SimulatedModels::Answer(ModelId id, pw::span<const uint8_t> input, pw::span<uint8_t> output) {
  if (scripted_ != nullptr && scripted_->Answers(id)) return scripted_->Answer(id, input, output);
  return reference_ != nullptr && reference_->Answer(id, input, output);
}

void AttachScriptedModels(mf_services::ml::MlService& service) {
  // Live as long as the workers.
  static auto* reference = new ReferenceModels{
      ml_models::LowLatencyModels(), ml_models::HighLatencyModels(), ml_models::BackgroundModels()};
  static auto* scripted = new mf_services::ml::ScriptedModels;
  static auto* models = new SimulatedModels(scripted, reference);
  std::string answered;
  for (const ReferenceModels::Layout& layout : ReferenceModels::Layouts()) {
    if (reference->Answers(layout.id)) answered += " " + std::to_string(layout.id);
  }
  std::fprintf(stderr, "ML reference models answer models%s\n", answered.c_str());
  for (ModelId id : reference->unanswered()) {
    const bool has_layout =
        std::any_of(std::begin(kLayouts), std::end(kLayouts),
                    [id](const ReferenceModels::Layout& l) { return l.id == id; });
    std::fprintf(stderr, "ML model %d: %s, the kit answers\n", static_cast<int>(id),
                 has_layout ? "its tensors are not its caller's" : "no reference model");
  }
  service.SetStandIn(models);

  const char* script = std::getenv("VEK_SIM_ML_SCRIPT");
  if (script == nullptr || *script == '\0') return;
  std::ifstream file(vek::pathroot::Resolve(script));
  if (!file) {
    std::fprintf(stderr, "ML script %s: not found, the models run as without it\n", script);
    return;
  }
  std::string error;
  std::set<ModelId> signed_bytes;
  auto parsed = mf_services::ml::ScriptedModels::Parse(file, &error, &signed_bytes);
  if (!parsed.has_value()) {
    std::fprintf(stderr, "ML script %s: %s, ignored\n", script, error.c_str());
    return;
  }
  std::fprintf(stderr, "ML script %s: %zu models scripted\n", script, parsed->size());
  for (ModelId id : signed_bytes) scripted->AnswerInSignedBytes(id);
  scripted->Script(std::move(*parsed));
}

}  // namespace vek::device::palvine::host
