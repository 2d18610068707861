/*
 * Builds the model's input from PPG and accelerometer samples and submits it for inference.
 * Samples feed sliding windows and zero-crossing queues; PPG timestamps drive the clock, and after
 * every two one-second ticks GenerateFrame condenses that state into one normalised frame.
 * FetchFeaturesForML then arranges 22 stored frames for the model and adds three features that
 * depend on the chosen offset. MicroInference numbers its requests so that a late result can be
 * told from the awaited one.
 */
#include "vimmo/feature_extraction.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "pw_assert/check.h"
#include "pw_log/log.h"

namespace chre::vimmo {
namespace {

constexpr uint64_t kSecondNs = 1'000'000'000;
constexpr float kEpsilon = 1e-8f;
constexpr float kRate = 25.0f;
constexpr uint32_t kSpectrumBins = 14;  // bins 4, 6, ..., 30

// The epsilon keeps the logarithm finite: an input of 0 gives about -18.4.
float Log(float x) { return std::log(x + kEpsilon); }

std::array<float, 128> MakeHamming() {
  std::array<float, 128> w{};
  for (size_t n = 0; n < w.size(); ++n) {
    // Dividing by 128 rather than 127 gives the periodic form of the window: 0.08 at n = 0 and 1.0
    // at n = 64.
    w[n] = static_cast<float>(
        0.54 - 0.46 * std::cos(2.0 * 3.14159265358979323846 * static_cast<double>(n) / 128.0));
  }
  return w;
}

}  // namespace

// Rows the detector's tables fix; the others are neutral (0 / 1).
const std::array<float, kRowFeatures> FeatureExtraction::kNormMeans = [] {
  std::array<float, kRowFeatures> m{};
  m[0] = 6.002258778f;
  m[9] = 0.066003412f;
  m[10] = -5832.729003906f;
  m[21] = 0.524912f;
  m[23] = 0.652406096f;
  return m;
}();
const std::array<float, kRowFeatures> FeatureExtraction::kNormStds = [] {
  std::array<float, kRowFeatures> s{};
  s.fill(1.0f);
  s[0] = 2.515424728f;
  s[9] = 0.142920464f;
  s[10] = 31281.7421875f;
  s[21] = 0.590615928f;
  s[23] = 0.416418433f;
  return s;
}();
const std::array<float, 128> FeatureExtraction::kHammingWindow128 = MakeHamming();

void FeatureExtraction::Initialize(uint32_t decimation) {
  // Member by member: the whole state is too large for a temporary.
  last_led_current_ = 0.0f;
  // With the last current at 0, the first sample with a nonzero LED current counts as a change and
  // shows in the first frame.
  led_changed_ = false;
  previous_ = extreme_previous_ = extreme_current_ = 0.0f;
  since_last_ = since_before_ = 0;
  ppg_fft_.Clear();
  magnitude_fft_.Clear();
  amplitudes_.Clear();
  periods_.Clear();
  half_rising_.Clear();
  half_falling_.Clear();
  ppg_ptp_.Initialize();
  magnitude_ptp_.Initialize();
  magnitude_std_.Initialize();
  ambient_mean_.Initialize();
  for (int i = 0; i < 3; ++i) {
    axis_mean_[i].Initialize();
    axis_square_[i].Initialize();
  }
  offset_values_ = {};
  frames_.Clear();
  frame_means_.Clear();
  frame_squares_.Clear();
  references_.Clear();
  want_reference_ = false;
  seconds_ = 0;
  clock_ = 0;
  started_ = false;
  decimation_ = decimation;
}

void FeatureExtraction::AddPpgAndGenerateFeatures(uint64_t t, float filtered, float led_current,
                                                  float ambient) {
  if (led_current != last_led_current_) {
    last_led_current_ = led_current;
    led_changed_ = true;
  }
  // An exact zero becomes a tiny positive value so that a crossing through it is not lost. For -1,
  // 0, 1 the crossing is found at the middle sample; with a true zero both products would be 0 and
  // neither would count.
  const float f = filtered == 0.0f ? 1e-8f : filtered;
  ppg_fft_.PushBack(f);
  if (f * previous_ < 0.0f) {
    // The two extremes belong to the half waves on either side of the previous crossing, so their
    // sum is a peak-to-peak height: 3 and 2 give 5. It must be taken before the extremes are moved
    // along below.
    amplitudes_.Push(t, extreme_previous_ + extreme_current_);
    const float half = static_cast<float>(since_last_) / kRate;
    // A positive sample here ends a half wave below zero, so half_rising_ holds the lengths of the
    // negative halves and half_falling_ those of the positive ones.
    if (f >= 0.0f) {
      half_rising_.Push(t, half);
    } else {
      half_falling_.Push(t, half);
    }
    extreme_previous_ = extreme_current_;
    extreme_current_ = std::fabs(f);
    // since_before_ spans the last two half waves. Halves of 10 and 12 samples give 22 / 25 = 0.88
    // s.
    periods_.Push(t, static_cast<float>(since_before_) / kRate);
    since_before_ = since_last_;
    since_last_ = 0;
  } else {
    extreme_current_ = std::max(extreme_current_, std::fabs(f));
  }
  previous_ = f;
  ++since_last_;
  ++since_before_;

  ppg_ptp_.AddToCurrentBucket(f);
  ambient_mean_.AddToCurrentBucket(ambient);

  if (!started_) {
    started_ = true;
    clock_ = t;
  }
  if (t >= clock_ + kSecondNs) {
    clock_ = t;
    if (++seconds_ == 2) {
      // The frame is made before the windows shift, so it still sees the second that has just
      // ended.
      GenerateFrame(t);
      seconds_ = 0;
    }
    ShiftSecondWindows();
  }
}

void FeatureExtraction::ShiftSecondWindows() {
  magnitude_std_.Shift();
  ppg_ptp_.Shift();
  magnitude_ptp_.Shift();
  ambient_mean_.Shift();
  for (int i = 0; i < 3; ++i) {
    axis_mean_[i].Shift();
    axis_square_[i].Shift();
  }
}

void FeatureExtraction::AddAccelDatapoint(const Accel& g) {
  const float axes[3] = {g.x, g.y, g.z};
  for (int i = 0; i < 3; ++i) {
    axis_mean_[i].AddToCurrentBucket(axes[i]);
    axis_square_[i].AddToCurrentBucket(axes[i] * axes[i]);
  }
  const float magnitude = std::sqrt(g.x * g.x + g.y * g.y + g.z * g.z);
  magnitude_fft_.PushBack(magnitude);
  magnitude_std_.AddToCurrentBucket(magnitude);
  magnitude_ptp_.AddToCurrentBucket(magnitude);
  // GenerateFrame raises this flag, so the first accelerometer sample after each frame becomes a
  // reference point for the distance feature.
  if (want_reference_) {
    references_.PushBack(g);
    want_reference_ = false;
  }
}

// Writes five values to out: peak position, power centroid, and the logs of the median pair sum,
// the largest pair sum and the total power. The work arrays are static, so calls must not overlap.
void FeatureExtraction::SpectralFeatures(const RingBuffer<float, 128>& buffer, float* out) {
  static float in[256];
  static float spectrum[256];
  const uint32_t n = buffer.count();
  float mean = 0.0f;
  for (uint32_t i = 0; i < n; ++i) mean += buffer.UnsafeGetValueAtIndex(i);
  if (n > 0) mean /= static_cast<float>(n);
  // The FFT takes 256 points but the buffer holds at most 128, so the rest is zero padding. At 25
  // Hz the bins are then 0.098 Hz apart, and bins 4 to 30 cover about 0.39 to 2.93 Hz.
  std::memset(in, 0, sizeof(in));
  for (uint32_t i = 0; i < n; ++i) {
    in[i] = (buffer.UnsafeGetValueAtIndex(i) - mean) * kHammingWindow128[i];
  }
  RealFft256(in, spectrum);
  float power[kSpectrumBins], magnitude[kSpectrumBins];
  float total = 0.0f, weighted = 0.0f;
  for (uint32_t j = 0; j < kSpectrumBins; ++j) {
    const uint32_t bin = 4 + 2 * j;
    const float re = spectrum[2 * bin], im = spectrum[2 * bin + 1];
    power[j] = re * re + im * im;
    magnitude[j] = std::sqrt(power[j]);
    total += power[j];
    weighted += power[j] * static_cast<float>(j);
  }
  float sums[kSpectrumBins - 1];
  uint32_t peak = 0;
  for (uint32_t j = 0; j + 1 < kSpectrumBins; ++j) {
    sums[j] = magnitude[j] + magnitude[j + 1];
    if (sums[j] > sums[peak]) peak = j;
  }
  // Sorting loses the positions, so the peak index has to be found first. Of the 13 sums, index 6
  // is then the median and index 12 the largest.
  std::sort(sums, sums + kSpectrumBins - 1);
  out[0] = static_cast<float>(peak);
  // The centroid is in steps of j, not in hertz: all power in bin 10 gives 3. A flat signal has no
  // power and gives 0 instead of dividing by zero.
  out[1] = total > 0.0f ? weighted / total : 0.0f;
  out[2] = Log(sums[(kSpectrumBins - 1) / 2]);
  out[3] = Log(sums[kSpectrumBins - 2]);
  out[4] = Log(total);
}

void FeatureExtraction::GenerateFrame(uint64_t t) {
  // Crossing statistics cover the last five seconds; the test avoids unsigned wrap-around near
  // time zero.
  const uint64_t since = t >= 5 * kSecondNs ? t - 5 * kSecondNs : 0;
  amplitudes_.SkipUntil(since);
  periods_.SkipUntil(since);
  half_rising_.SkipUntil(since);
  half_falling_.SkipUntil(since);

  Frame frame{};
  float a_mean, a_median, a_max, a_std, p_mean, p_median, p_std, h_rise, h_fall;
  // These eight features stand or fall together: if one statistic is not available, all of them
  // take the neutral value.
  if (amplitudes_.GetMean(&a_mean) && amplitudes_.GetMedian(&a_median) &&
      amplitudes_.GetMax(&a_max) && amplitudes_.GetStd(&a_std) && periods_.GetMean(&p_mean) &&
      periods_.GetMedian(&p_median) && periods_.GetStd(&p_std) && half_rising_.GetStd(&h_rise) &&
      half_falling_.GetStd(&h_fall)) {
    frame[0] = Log(a_mean);
    frame[1] = p_mean;
    frame[2] = Log(a_median);
    frame[3] = p_median;
    frame[4] = Log(a_max);
    frame[5] = std::sqrt(std::max(0.0f, h_rise * h_rise + h_fall * h_fall));
    // The spreads of the two half-wave lengths combine as a root of squares: 0.03 and 0.04 s give
    // 0.05 s.
    frame[6] = Log(a_std);
    frame[7] = p_std;
  } else {
    // Undefined without crossings: the neutral value (0 once normalised).
    for (int i = 0; i < 8; ++i) frame[i] = kNormMeans[i];
  }
  frame[8] = led_changed_ ? 1.0f : 0.0f;
  // Cleared here so that each frame reports only LED changes since the frame before it.
  led_changed_ = false;
  float value = 0.0f;
  frame[9] = magnitude_std_.Get(&value) ? value : 0.0f;
  frame[10] = ambient_mean_.Get(&value) ? value : 0.0f;
  SpectralFeatures(ppg_fft_, &frame[11]);
  SpectralFeatures(magnitude_fft_, &frame[16]);

  for (uint32_t i = 0; i < kOffsets; ++i) {
    // Strides count frames of two seconds, while the windows shift once a second, hence the factor
    // 2.
    const uint32_t skip = 2 * kOffsetStrides[i];
    float ppg = 0.0f, accel = 0.0f;
    if (!ppg_ptp_.Get(&ppg, skip)) ppg = 0.0f;
    if (!magnitude_ptp_.Get(&accel, skip)) accel = 0.0f;
    offset_values_[i] = {Log(ppg), std::min(accel, 1.0f)};
  }

  Accel means{}, squares{};
  float* m[3] = {&means.x, &means.y, &means.z};
  float* q[3] = {&squares.x, &squares.y, &squares.z};
  for (int i = 0; i < 3; ++i) {
    if (!axis_mean_[i].Get(m[i])) *m[i] = 0.0f;
    if (!axis_square_[i].Get(q[i])) *q[i] = 0.0f;
  }
  frame_means_.PushBack(means);
  frame_squares_.PushBack(squares);
  want_reference_ = true;

  // Runs after all the frame's features are set, so the neutral values become 0. The three
  // offset-dependent features are normalised in FetchFeaturesForML instead.
  for (uint32_t i = 0; i < kFrameFeatures; ++i)
    frame[i] = (frame[i] - kNormMeans[i]) / kNormStds[i];
  frames_.PushBack(frame);
}

// Returns false and leaves out untouched while too few frames are stored; a larger stride needs
// fewer. The caller provides room for kModelRows times kRowFeatures floats.
bool FeatureExtraction::FetchFeaturesForML(bool time_major, uint32_t offset_index,
                                           float* out) const {
  PW_CHECK(offset_index < kOffsets);
  const uint32_t s = kOffsetStrides[offset_index];
  const uint32_t n = frames_.count();
  if (n + s < kFrames) return false;
  Accel a0{};
  if (references_.count() > 0) a0 = references_.UnsafeGetValueAtIndex(0);
  auto put = [&](uint32_t row, uint32_t feature, float value) {
    // Row 2, feature 3 goes to 2 * kRowFeatures + 3 when time comes first, else to 3 * kModelRows
    // + 2.
    out[time_major ? row * kRowFeatures + feature : feature * kModelRows + row] = value;
  };
  auto fill = [&](uint32_t row, uint32_t index) {
    const Frame& frame = frames_.UnsafeGetValueAtIndex(index);
    for (uint32_t f = 0; f < kFrameFeatures; ++f) put(row, f, frame[f]);
    const Accel& e = frame_means_.UnsafeGetValueAtIndex(index);
    const Accel& e2 = frame_squares_.UnsafeGetValueAtIndex(index);
    // Mean squared distance from the reference, expanded so that stored means and mean squares
    // suffice. On one axis, mean 1, mean square 1.04 and reference 0.8 give 1.04 - 1.6 + 0.64 =
    // 0.08. Rounding can push the sum just below zero, so it is clamped before the root.
    const float d = (e2.x - 2 * a0.x * e.x + a0.x * a0.x) + (e2.y - 2 * a0.y * e.y + a0.y * a0.y) +
                    (e2.z - 2 * a0.z * e.z + a0.z * a0.z);
    const float values[3] = {std::sqrt(std::max(0.0f, d)), offset_values_[offset_index][0],
                             offset_values_[offset_index][1]};
    for (uint32_t k = 0; k < 3; ++k) {
      const uint32_t f = kFrameFeatures + k;
      put(row, f, (values[k] - kNormMeans[f]) / kNormStds[f]);
    }
  };
  // Two runs of 11 frames fill the even and the odd rows in turn. With s = 2 and a first index i,
  // the runs cover i to i + 10 and i + 21 to i + 31. The second run starts at the same frame
  // whatever s is; only the first one moves.
  uint32_t index = n + s - kFrames;
  for (uint32_t k = 0; k < 11; ++k) fill(2 * k, index++);
  index += 12 - s;
  for (uint32_t k = 0; k < 11; ++k) fill(2 * k + 1, index++);
  return true;
}

// --- MicroInference ----------------------------------------------------------

bool MicroInference::Invoke() {
  // The number advances even when the submission fails, so a result of an earlier request no
  // longer matches.
  ++sequence_;
  const auto* bytes = reinterpret_cast<const uint8_t*>(input_.data());
  if (!backend_.RequestInference(
          {bytes, sizeof(float) * kModelInputFloats},
          reinterpret_cast<const void*>(static_cast<uintptr_t>(sequence_)))) {
    PW_LOG_ERROR("Failed to submit ML request");
    return false;
  }
  pending_ = true;
  return true;
}

MicroInference::Outcome MicroInference::HandleResult(const chrexTflmInferenceResult& result) {
  const auto cookie = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(result.cookie));
  // A stale result leaves pending_ alone: if 4 arrives while 5 is awaited, 5 can still be
  // accepted.
  if (!pending_ || cookie != sequence_) {
    PW_LOG_WARN("Ignoring stale inference result (%u != %u)", static_cast<unsigned>(cookie),
                static_cast<unsigned>(sequence_));
    return Outcome::kStale;
  }
  pending_ = false;
  if (!result.success || result.output == nullptr || result.outputSize < sizeof(float)) {
    return Outcome::kFailed;
  }
  std::memcpy(&output_, result.output, sizeof(float));
  return Outcome::kSucceeded;
}

// Gives up on the request in flight; its result, should it still come, is then reported as stale.
void MicroInference::Expire() { pending_ = false; }

float MicroInference::GetOutput(int index) const {
  PW_CHECK(index < static_cast<int>(kOutputCount));
  return output_;
}

}  // namespace chre::vimmo
