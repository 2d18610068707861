/*
 * Turns remapped accelerometer and gyroscope samples into the six features of the tilt-to-wake
 * model, runs that model, and holds two helpers that work on timestamps alone: a limiter of
 * frequent gaze-on attempts and a counter of the time the watch cannot be looked at. The feature
 * filters carry state from sample to sample, so samples must come in time order and Reset starts
 * them afresh. For inference the caller fills the input buffer, calls Invoke and then reads the
 * output, which changes only when Invoke succeeds.
 */
#include "morvel/sensors/ttw/ttw_components.h"

#include <math.h>
#include <string.h>

#include "pw_assert/check.h"
#include "pw_log/log.h"
#include "pw_span/span.h"
#include "vek/ml/blocking_inference_interface.h"

namespace vek::ml {
namespace models {
// PLACEHOLDER: no trained weights exist for model 0 yet. The bytes only mark
// the slot; the ML service cannot load them as a model.
alignas(16) const uint8_t kTtwModel[] = {'P', 'L', 'A', 'C', 'E', 'H', 'O', 'L',
                                         'D', 'E', 'R', ':', 'T', 'T', 'W', 0};
}  // namespace models

// The size is taken with sizeof, so it follows the array (16 bytes now) when the bytes are
// replaced.
const ModelConfig kTtwModelConfig = {kTtwModelId, "TTW", models::kTtwModel,
                                     sizeof(models::kTtwModel), 0};
}  // namespace vek::ml

namespace morvel::sensors {
namespace {

constexpr float kMs2ToG = 0.10197162f;
// The numerator and denominator coefficients both sum to about 1.43561, so the gain for a constant
// input is 1 and steady gravity passes unscaled.
constexpr float kLowPassB[3] = {0.3589024f, 0.7178048f, 0.3589024f};
constexpr float kLowPassA[3] = {1.0f, 0.3389015f, 0.0967082f};
// Unit vectors, so their dot product with a normalized orientation is the cosine of the angle
// between them.
constexpr Vec3 kDirections[3] = {
    {0.0f, 0.7187771f, 0.6952406f},
    {-0.5850866f, -0.1951318f, 0.7871450f},
    {0.0f, 0.5516466f, -0.8340779f},
};

float Component(const Vec3& v, int i) { return i == 0 ? v.x : (i == 1 ? v.y : v.z); }

float PeakDecay(float previous, float value, float decay) {
  return value > previous ? value : decay * previous + (1.0f - decay) * value;
}

}  // namespace

// --- Features ----------------------------------------------------------------

void TtwMLFeatures::Initialize(const TtwFeatureConfig& config) {
  config_ = config;
  Reset();
}

void TtwMLFeatures::Reset() {
  for (int i = 0; i < 3; ++i) {
    biQuadFilterInitialize(&accel_lp_[i], kLowPassB, kLowPassA, true);
    biQuadFilterInitialize(&gyro_lp_[i], kLowPassB, kLowPassA, true);
    dcBlockingFilterInitialize(&accel_dc_[i], true, config_.accel_dc_alpha);
    dcBlockingFilterInitialize(&gyro_dc_[i], false, config_.gyro_dc_alpha);
  }
  motion_ = 0.0f;
  rotation_ = 0.0f;
}

// An index outside 0..2 falls back to the axis itself, and a sign of 0 counts as positive. The map
// is applied before the wearing flip, so the flip works on watch axes.
Vec3 TtwMLFeatures::Remap(const Vec3& v) const {
  float out[3];
  for (int i = 0; i < 3; ++i) {
    const int source = axes_map_.index[i] < 3 ? axes_map_.index[i] : i;
    out[i] = static_cast<float>(axes_map_.sign[i] < 0 ? -1 : 1) * Component(v, source);
  }
  // These two ways of wearing turn the watch by 180 degrees about z, which negates x and y and
  // leaves z alone.
  if (wearing_ == WearingOrientation::kLeftWristCrownLeft ||
      wearing_ == WearingOrientation::kRightWristCrownRight) {
    out[0] = -out[0];
    out[1] = -out[1];
  }
  return Vec3{out[0], out[1], out[2]};
}

void TtwMLFeatures::ProcessSamples(int64_t /*timestamp_ns*/, const Vec3& accel, const Vec3& gyro,
                                   TtwSampleFeatures* out) {
  const Vec3 a = Remap(accel);
  const Vec3 g = Remap(gyro);
  float gf[3];
  float af[3];
  float motion = 0.0f;
  float rotation = 0.0f;
  for (int i = 0; i < 3; ++i) {
    // The offset is removed before the low-pass, so a constant gyroscope bias dies away instead of
    // reading as rotation.
    gf[i] = biQuadFilterProcessSample(&gyro_lp_[i],
                                      dcBlockingFilterProcessSample(&gyro_dc_[i], Component(g, i)));
    af[i] = biQuadFilterProcessSample(&accel_lp_[i], Component(a, i)) * kMs2ToG;
    // Motion uses the high-passed copy, while af keeps gravity because the orientation is derived
    // from it below.
    motion = fmaxf(motion, fabsf(dcBlockingFilterProcessSample(&accel_dc_[i], af[i])));
    rotation = fmaxf(rotation, fabsf(gf[i]));
  }
  // Clamping comes before the peak hold; otherwise one huge spike would take far longer to decay.
  motion = fminf(motion, config_.motion_clamp);
  rotation = fminf(rotation, config_.rotation_clamp);
  motion_ = PeakDecay(motion_, motion, config_.motion_decay);
  rotation_ = PeakDecay(rotation_, rotation, config_.rotation_decay);

  Vec3 o{af[0], af[1], af[2]};
  // With too little acceleration to give a direction, the orientation and the first three features
  // become 0 rather than amplified noise.
  if (!vec3NormalizeWithMinNorm(&o)) o = Vec3{0.0f, 0.0f, 0.0f};
  out->motion = motion_;
  out->rotation = rotation_;
  out->orientation = o;
  for (int i = 0; i < 3; ++i) {
    out->features[i] = vec3Dot(&o, &kDirections[i]);
    out->features[3 + i] = gf[i];
  }
}

// --- Limiter -----------------------------------------------------------------

TtwCap::TtwCap() { ringBufferIndexerInitialize(&ring_, kMaxAttempts); }

// The ring holds as many attempts as are allowed, so its oldest entry is the start of the current
// burst. The attempt that completes the burst is still allowed; refusals begin with the next call.
// Calls with record false can end the limit but cannot start it.
bool TtwCap::AllowGazeOn(int64_t timestamp_ns, bool record) {
  if (record) attempts_[ringBufferIndexerWritePosition(&ring_)] = timestamp_ns;
  if (ring_.count < allow_count_) return true;
  if (!on_) {
    const int64_t oldest = attempts_[ringBufferIndexerReadUsingLinearIndex(&ring_, 0)];
    if (record && timestamp_ns - oldest <= kWindowNs) {
      on_ = true;
      PW_LOG_INFO("[TTW]: Limiter: ON");
      Emit(timestamp_ns, TtwCapEvent::kOn);
    }
    return true;
  }
  // The hold runs from the newest attempt, so attempts recorded while the limiter is on prolong
  // it.
  const int64_t newest = attempts_[ringBufferIndexerReadUsingLinearIndex(&ring_, ring_.count - 1)];
  if (timestamp_ns - newest < kHoldNs) return false;
  on_ = false;
  PW_LOG_INFO("[TTW]: Limiter: OFF (timed out)");
  Emit(timestamp_ns, TtwCapEvent::kOffTimedOut);
  return true;
}

// Empties the ring and turns the limiter off without an event, unlike Reset.
void TtwCap::UpdateAllowCount(uint8_t n) {
  on_ = false;
  allow_count_ = n;
  ringBufferIndexerInitialize(&ring_, n < kMaxAttempts ? n : static_cast<int32_t>(kMaxAttempts));
}

// Keeps the allowed count. An event goes out only if the limiter was on; any nonzero reason counts
// as user interaction.
void TtwCap::Reset(int64_t timestamp_ns, int reason) {
  if (on_) {
    PW_LOG_INFO("[TTW]: Limiter: OFF (%s)", reason != 0 ? "user interaction" : "algo reset");
    Emit(timestamp_ns, reason != 0 ? TtwCapEvent::kOffUserInteraction : TtwCapEvent::kOffAlgoReset);
  }
  on_ = false;
  ringBufferIndexerInitialize(&ring_, ring_.capacity);
}

// --- Non-glanceable time -----------------------------------------------------

void TtwNonGlanceableTime::Report(int64_t timestamp_ns) {
  if (accumulated_ns_ >= 1) {
    PW_LOG_INFO("[TTW]: Incremental Non-Glanceable Time %.1f sec",
                static_cast<double>(accumulated_ns_) / 1e9);
    if (callback_) callback_(timestamp_ns, accumulated_ns_);
  }
  accumulated_ns_ = 0;
  period_start_ns_ = timestamp_ns;
}

// Time between two calls is credited by the gate state of the earlier call, so previous_ is
// updated only after the addition.
void TtwNonGlanceableTime::UpdateGlanceableState(int64_t timestamp_ns, bool gate_closed,
                                                 bool flush) {
  if (!started_) {
    started_ = true;
    period_start_ns_ = timestamp_ns;
    last_update_ns_ = timestamp_ns;
  }
  // After a gap this long the state in between is unknown, so the whole period is dropped instead
  // of being reported.
  if (timestamp_ns >= period_start_ns_ + kReportIntervalNs + kOverageNs) {
    PW_LOG_WARN("[TTW]: Incremental Non-Glanceable Report Overage");
    accumulated_ns_ = 0;
    period_start_ns_ = timestamp_ns;
  } else if (previous_ && timestamp_ns > last_update_ns_) {
    accumulated_ns_ += timestamp_ns - last_update_ns_;
  }
  last_update_ns_ = timestamp_ns;
  previous_ = gate_closed && condition_enabled_;
  if (flush || timestamp_ns >= period_start_ns_ + kReportIntervalNs) Report(timestamp_ns);
}

// Reports what is pending before clearing; the next update opens a new period at its own time.
void TtwNonGlanceableTime::Reset(int64_t timestamp_ns) {
  if (started_) Report(timestamp_ns);
  accumulated_ns_ = 0;
  previous_ = false;
  started_ = false;
}

// --- Inference ---------------------------------------------------------------

float* TtwMicroInference::GetInputBuffer(int index, size_t* count) {
  PW_CHECK(index == 0);
  *count = kInputCount;
  return input_;
}

float* TtwMicroInference::GetOutput(int index, size_t* count) {
  PW_CHECK(index == 0);
  *count = kOutputCount;
  return output_;
}

// Blocks for up to kInferenceTimeoutMs. Each false return also raises failed_ and leaves output_
// as it was.
bool TtwMicroInference::Invoke() {
  if (inference_ == nullptr) {
    PW_LOG_ERROR("Failed to create ML request");
    ++failed_;
    return false;
  }
  // The service writes into a scratch output that outlives the call: a
  // completion that comes after the wait gave up cannot overwrite the kept
  // score.
  const pw::span<const uint8_t> input(reinterpret_cast<const uint8_t*>(input_), sizeof(input_));
  const pw::span<uint8_t> output(reinterpret_cast<uint8_t*>(scratch_), sizeof(scratch_));
  const bool ok = inference_->DoTryInvokeFor(input, output, kInferenceTimeoutMs);
  // Tested before ok, so a changed guard value stops the program even when the inference reports
  // failure.
  PW_CHECK_UINT_EQ(output_guard_, kOutputGuard);
  if (!ok) {
    PW_LOG_ERROR("ML service failed to invoke %s", name_);
    ++failed_;
    return false;
  }
  memcpy(output_, scratch_, sizeof(output_));
  return true;
}

}  // namespace morvel::sensors
