// Recognises one-handed gestures from accelerometer, gyroscope and, for palm-up variants, gravity
// samples. The sample methods just store their data, except that an accelerometer sample also
// starts an evaluation once the evaluation period has passed. An evaluation passes the cool-down,
// motion and alignment gates, quantises the aligned rows into one model input and runs the primary
// model, then, depending on its result, the authentication model or the experimental ones. An
// accepted gesture is adjusted for palm orientation and published, and the windows are zeroed.
// Waiting times use the clock; alignment uses the sample timestamps.
#define PW_LOG_MODULE_NAME "OhgAlgo"

#include "zandrel/algorithms/one_handed_gestures/algos/v0/ohg_algo.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "pw_assert/check.h"
#include "pw_log/log.h"
#include "vek/ml/blocking_inference_interface.h"
#include "vek/ml/model_config.h"
#include "vud/vud_time.h"
#include "zandrel/algorithms/one_handed_gestures/algos/v0/ohg_debug.pwpb.h"

namespace vek::ml {
namespace models {
// PLACEHOLDER: no trained weights exist for models 13 and 14 yet. The bytes
// only mark the slots; the board binds the models of its own table.
alignas(16) const uint8_t kOhgModel[] = {'P', 'L', 'A', 'C', 'E', 'H', 'O', 'L',
                                         'D', 'E', 'R', ':', 'O', 'H', 'G', 0};
alignas(16) const uint8_t kOhgAuthModel[] = {'P', 'L', 'A', 'C', 'E', 'H', 'O', 'L', 'D', 'E', 'R',
                                             ':', 'O', 'H', 'G', '_', 'A', 'U', 'T', 'H', 0};
}  // namespace models

const ModelConfig kOhgModelConfig = {kOhgModelId, "OHG", models::kOhgModel,
                                     sizeof(models::kOhgModel), 0};
const ModelConfig kOhgAuthModelConfig = {kOhgAuthModelId, "OHG_AUTH", models::kOhgAuthModel,
                                         sizeof(models::kOhgAuthModel), 0};
}  // namespace vek::ml

namespace zandrel::algorithms::one_handed_gestures::algos {

// --- palm-up detector --------------------------------------------------------

namespace palm_up_detector {

namespace {
constexpr float kDegToRad = 3.14159265358979f / 180.0f;
}  // namespace

PitchRollPalmUpDetector::PitchRollPalmUpDetector(float pitch_threshold_degrees,
                                                 float roll_threshold_degrees,
                                                 std::optional<float> x_threshold)
    : pitch_threshold_rad_(pitch_threshold_degrees * kDegToRad),
      roll_threshold_rad_(roll_threshold_degrees * kDegToRad),
      x_threshold_(x_threshold) {
  // Both ends of the range are allowed; a NaN fails the comparisons and is fatal too.
  PW_CHECK(pitch_threshold_degrees >= 0.0f && pitch_threshold_degrees <= 90.0f,
           "pitch_threshold_degrees must be between 0 and 90");
  PW_CHECK(roll_threshold_degrees >= 0.0f && roll_threshold_degrees <= 90.0f,
           "roll_threshold_degrees must be between 0 and 90");
  PW_LOG_INFO("created pitch: %f, roll: %f", static_cast<double>(pitch_threshold_degrees),
              static_cast<double>(roll_threshold_degrees));
}

void PitchRollPalmUpDetector::UpdateGravitySample(uint64_t, float x, float y, float z) {
  if (window_.full()) window_.pop();
  window_.push(Gravity{x, y, z});
}

bool PitchRollPalmUpDetector::PalmUp(const Gravity& g) const {
  // Negated so that a NaN is rejected as well. Past this line -z is positive, which keeps the roll
  // within -90 to 90 degrees.
  if (!(g.z < 0.0f)) return false;
  if (x_threshold_.has_value() && !(g.x > *x_threshold_)) return false;
  // For gravity (0.5, 0.3, -9.7) pitch is about -2.9 degrees and roll about 1.8, so limits of 82
  // and 68 accept it. The comparison is strict: a limit of 0 accepts nothing.
  const float pitch = std::atan2(-g.x, std::sqrt(g.y * g.y + g.z * g.z));
  const float roll = std::atan2(g.y, -g.z);
  return std::fabs(pitch) < pitch_threshold_rad_ && std::fabs(roll) < roll_threshold_rad_;
}

bool PitchRollPalmUpDetector::IsPalmUp() {
  // A partly filled window is never palm up, and one failing vector rejects a full one.
  bool up = window_.size() == kWindow;
  for (const Gravity& g : window_) up = up && PalmUp(g);
  if (!window_.empty()) {
    const Gravity& g = window_.back();
    PW_LOG_INFO("gv: %0.2f %0.2f %0.2f pu: %d", static_cast<double>(g.x), static_cast<double>(g.y),
                static_cast<double>(g.z), up);
  }
  return up;
}

}  // namespace palm_up_detector

namespace v0 {

// --- utilities ---------------------------------------------------------------

namespace utils {

int8_t Quantize(float x, float scale, int zero_point) {
  const float q = x / scale + static_cast<float>(zero_point);
  // A value that is not a number quantises to 0.
  if (!(q == q)) return 0;
  // The cast drops the fraction, so 8.9 gives 8 and -8.9 gives -8. Clamping has to come first,
  // because casting a float outside the int8_t range is undefined.
  return static_cast<int8_t>(std::clamp(q, -128.0f, 127.0f));
}

float Dequantize(int8_t q, float scale, int zero_point) {
  return static_cast<float>(static_cast<int>(q) - zero_point) * scale;
}

// Steps of 1/256 starting at 0: -128 gives 0, 64 gives (64 + 128) / 256 = 0.75, and 127 gives
// 255/256, so a score never reaches 1.
float DequantizeScore(int8_t q) { return Dequantize(q, 0.00390625f, -128); }

std::optional<AccelGyroAlignments> GetAlignments(uint64_t accel_ts, uint64_t gyro_ts) {
  const uint64_t apart = accel_ts > gyro_ts ? accel_ts - gyro_ts : gyro_ts - accel_ts;
  // Rounds the gap to whole 10 ms samples: 34 ms gives 3, 35 ms gives 4.
  const uint64_t k = (apart + 5'000'000) / 10'000'000;
  // A shift of 50 still leaves an offset of 0; 51 would wrap the unsigned subtraction below.
  if (k > 50) return std::nullopt;
  const uint32_t shift = 50 - static_cast<uint32_t>(k);
  // The newer stream starts k rows earlier, since its latest k rows have no partner in the other
  // one. This way rows with the same index were taken at about the same time.
  if (accel_ts < gyro_ts) return AccelGyroAlignments{50, shift};
  return AccelGyroAlignments{shift, 50};
}

void MarshalInferenceArray(const SampleBuffer& accel, const SampleBuffer& gyro,
                           const AccelGyroAlignments& alignments,
                           pw::span<int8_t, kModelInputBytes> out) {
  // Offsets count rows of three floats, while an output row is six bytes: accelerometer x, y, z,
  // then gyroscope x, y, z. The newest row comes last. Offsets reach 50, so each buffer must hold
  // at least kModelRows + 50 rows.
  for (size_t row = 0; row < kModelRows; ++row) {
    const size_t a = (alignments.accel_offset + row) * 3;
    const size_t g = (alignments.gyro_offset + row) * 3;
    for (size_t axis = 0; axis < 3; ++axis) {
      out[row * 6 + axis] = Quantize(accel[a + axis], kInputScale, 0);
      out[row * 6 + 3 + axis] = Quantize(gyro[g + axis], kInputScale, 0);
    }
  }
}

}  // namespace utils

// --- debug record ------------------------------------------------------------

pw::span<const std::byte> OhgAlgoDebug::PublishDebug(OneHandedGesturesEvent event, float score,
                                                     const AccelGyroAlignments& alignments,
                                                     const SampleBuffer& accel,
                                                     const SampleBuffer& gyro) {
  pwpb::Debug::MemoryEncoder encoder(buffer_);
  // Takes the nested encoder by value so that its submessage is closed when the lambda returns;
  // the parent must not be written while it is open. The encoder keeps its first error, so one
  // status check after the loop covers all rows.
  auto write_axes = [&](pwpb::Debug::Axes::MemoryEncoder axes, const SampleBuffer& samples,
                        uint32_t offset) {
    for (size_t row = 0; row < kModelRows; ++row) {
      const size_t i = (offset + row) * 3;
      (void)axes.WriteX(samples[i]);
      (void)axes.WriteY(samples[i + 1]);
      (void)axes.WriteZ(samples[i + 2]);
    }
    PW_CHECK_OK(axes.status());
  };
  write_axes(encoder.GetAccelEncoder(), accel, alignments.accel_offset);
  write_axes(encoder.GetGyroEncoder(), gyro, alignments.gyro_offset);
  PW_CHECK_OK(encoder.WriteScore(score));
  const pwpb::Event proto_event =
      event == OneHandedGesturesEvent::kDoublePinch ? pwpb::Event::DOUBLE_PINCH
      : event == OneHandedGesturesEvent::kWristTurn ? pwpb::Event::WRIST_TURN
                                                    : pwpb::Event::NONE;
  PW_CHECK_OK(encoder.WriteEvent(proto_event));
  PW_CHECK_OK(encoder.WriteTrackingId(tracking_id_));
  PW_LOG_INFO("Publishing OHG Debug Data with Tracking Id: %u",
              static_cast<unsigned>(tracking_id_));
  ++tracking_id_;
  // The bytes lie in buffer_, which the next call overwrites, so the receiver has to be done with
  // them by then.
  return pw::span<const std::byte>(buffer_, encoder.size());
}

// --- algorithm ---------------------------------------------------------------

OhgAlgo::OhgAlgo(const Config& config, Clock clock) : config_(config), clock_(clock) {
  FillBuffersWithZeros();
}

// Elapsed times are unsigned differences of this value, so a clock that stepped back would wrap to
// a huge gap and end the waits early.
uint64_t OhgAlgo::Now() const { return clock_ != nullptr ? clock_() : vud::VudGetCurrentTimeNs(); }

// A failed model reset is fatal, unlike a failed inference, which is only counted. The times of
// the last evaluation and gesture are kept, so a running cool-down continues across a reset.
void OhgAlgo::Reset() {
  PW_LOG_INFO("Resetting OhgAlgo");
  last_published_.reset();
  previous_scores_[0].reset();
  previous_scores_[1].reset();
  last_magnitude_.reset();
  FillBuffersWithZeros();
  PW_CHECK(config_.primary_inference.DoTryResetFor(kInferenceTimeoutMs),
           "blocking_inference_.TryResetFor(kInferenceInvokeTimeout)");
  PW_CHECK(config_.auth_inference.DoTryResetFor(kInferenceTimeoutMs),
           "auth_inference_.TryResetFor(kInferenceInvokeTimeout)");
  if (config_.palm_up_detector != nullptr) config_.palm_up_detector->Reset();
}

bool OhgAlgo::NeedGravitySamples() {
  return config_.palm_up_detector != nullptr && config_.palm_up_detector->NeedGravitySamples();
}

// Fills the sample windows with zeros instead of leaving them empty, so evaluations can run from
// the first sample on, with zero rows standing for the time before it.
void OhgAlgo::FillBuffersWithZeros() {
  accel_.clear();
  gyro_.clear();
  for (size_t i = 0; i < kWindowValues; ++i) {
    accel_.push(0.0f);
    gyro_.push(0.0f);
  }
  while (!low_motion_.full()) low_motion_.push_overwrite(0.0f);
  alignments_valid_ = false;
}

void OhgAlgo::ProcessAccelSample(uint64_t timestamp_ns, float x, float y, float z) {
  // The constant cancels out in the difference, so the motion window records the change in
  // magnitude: 9.8 followed by 10.6 records 0.8. The first sample after Reset has no predecessor
  // and records nothing.
  const float m = std::sqrt(x * x + y * y + z * z) - 9.80665f;
  if (last_magnitude_.has_value()) low_motion_.push_overwrite(std::fabs(m - *last_magnitude_));
  last_magnitude_ = m;
  for (float v : {x, y, z}) accel_.push_overwrite(v);
  last_accel_ts_ = timestamp_ns;
  alignments_valid_ = false;
  const uint64_t now = Now();
  // Runs after the sample is stored, so the newest row takes part. The time is updated even if a
  // gate stops the evaluation, so the next attempt waits a full period.
  if (now - last_evaluation_ns_ >= kEvaluationPeriodNs) {
    EvaluateSamples();
    last_evaluation_ns_ = now;
  }
}

void OhgAlgo::ProcessGyroSample(uint64_t timestamp_ns, float x, float y, float z) {
  for (float v : {x, y, z}) gyro_.push_overwrite(v);
  last_gyro_ts_ = timestamp_ns;
  alignments_valid_ = false;
}

void OhgAlgo::ProcessGravitySample(uint64_t timestamp_ns, float x, float y, float z) {
  if (NeedGravitySamples()) {
    config_.palm_up_detector->UpdateGravitySample(timestamp_ns, x, y, z);
    return;
  }
  if (gravity_drops_ == 0) PW_LOG_WARN("Received Gravity Samples when not needed, dropping");
  // Counts from 0 to 25 and wraps, so the first dropped sample is warned about and then one in 26.
  gravity_drops_ = gravity_drops_ == 25 ? 0 : gravity_drops_ + 1;
}

// A success is cached until a new sample or a refill clears the flag. A failure is not cached and
// leaves the former offsets in alignments_.
bool OhgAlgo::Aligned() {
  if (alignments_valid_) return true;
  const std::optional<AccelGyroAlignments> a = utils::GetAlignments(last_accel_ts_, last_gyro_ts_);
  if (!a.has_value()) return false;
  alignments_ = *a;
  alignments_valid_ = true;
  return true;
}

// Blocks for up to kInferenceTimeoutMs per model, and with it the accelerometer call that started
// the evaluation. Every model reads the same model_input_, which must be filled beforehand.
bool OhgAlgo::Invoke(vek::ml::BlockingInferenceInterface& inference, pw::span<int8_t> output) {
  const bool ok = inference.DoTryInvokeFor(
      pw::span<const uint8_t>(reinterpret_cast<const uint8_t*>(model_input_), sizeof(model_input_)),
      pw::span<uint8_t>(reinterpret_cast<uint8_t*>(output.data()), output.size()),
      kInferenceTimeoutMs);
  if (!ok) {
    // The evaluation is skipped; the window slides on and the next one
    // runs 40 ms later.
    ++failed_inferences_;
    PW_LOG_ERROR("OHG inference failed or timed out (%u so far), evaluation skipped",
                 static_cast<unsigned>(failed_inferences_));
  }
  return ok;
}

OhgAlgo::Gesture OhgAlgo::GetGestureIndexFromScores() {
  float scores[3];
  for (size_t i = 0; i < 3; ++i) scores[i] = utils::DequantizeScore(primary_output_[i]);
  // The raw scores are what is remembered, so each one is averaged with just its predecessor, not
  // with a running mean. Scores of 0.4, 0.9, 0.9 give 0.65 and then 0.9. Index 0 is not smoothed.
  const float raw[2] = {scores[1], scores[2]};
  if (previous_scores_[0].has_value() && previous_scores_[1].has_value()) {
    for (size_t i = 0; i < 2; ++i) scores[i + 1] = (raw[i] + *previous_scores_[i]) / 2.0f;
  }
  previous_scores_[0] = raw[0];
  previous_scores_[1] = raw[1];
  Gesture g{0, scores[0]};
  for (uint8_t i = 1; i < 3; ++i) {
    // Strictly greater, so a tie goes to the lower index.
    if (scores[i] > g.score) g = {i, scores[i]};
  }
  if (debug_) {
    if (scores[1] > 0.5f && scores[1] < kPrimaryScoreThresholds[1]) {
      PW_LOG_INFO("Potential False Negative Double Pinch detected!");
      PrintGestureBuffer();
    }
    if (scores[2] > 0.5f && scores[2] < kPrimaryScoreThresholds[2]) {
      PW_LOG_INFO("Potential False Negative Wrist Turn detected!");
      PrintGestureBuffer();
    }
  }
  return g;
}

void OhgAlgo::EvaluateSamples() {
  if (!accel_.full() || !gyro_.full()) {
    if (debug_) {
      PW_LOG_DEBUG("One or more buffers not full accel: %d/%zu gyro: %d/%zu",
                   static_cast<int>(accel_.size()), kWindowValues, static_cast<int>(gyro_.size()),
                   kWindowValues);
    }
    return;
  }
  const uint64_t now = Now();
  // Zero means no gesture so far, which keeps the cool-down from blocking the first one.
  if (last_gesture_ns_ != 0 && now - last_gesture_ns_ <= kGestureCoolDownNs) return;
  if (!bypass_low_motion_ && !low_motion_.empty()) {
    const std::optional<float> max = low_motion_.get_max();
    if (max.has_value() && *max < kLowMotionThreshold) return;
  }
  if (!Aligned()) {
    PW_LOG_WARN("Unable to get alignments, unable to marshall data");
    return;
  }
  utils::MarshalInferenceArray(accel_, gyro_, alignments_,
                               pw::span<int8_t, kModelInputBytes>(model_input_));
  // Returning here leaves the score history untouched and starts no cool-down.
  if (!Invoke(config_.primary_inference, primary_output_)) return;

  Gesture g = GetGestureIndexFromScores();
  OneHandedGesturesEvent event = OneHandedGesturesEvent::kNone;
  // A winning gesture that misses its threshold ends the evaluation; the experimental models run
  // only when index 0 wins.
  if (g.index == 1 || g.index == 2) {
    if (!(g.score > kPrimaryScoreThresholds[g.index])) return;
    if (g.index == 1 && config_.enable_auth) {
      PW_LOG_INFO("OHG DOUBLE PINCH Authentication triggered");
      if (!Invoke(config_.auth_inference, auth_output_)) return;
      PW_LOG_INFO("Authentication inference success: %d, %d", auth_output_[0], auth_output_[1]);
      if (!(utils::DequantizeScore(auth_output_[1]) > kAuthThreshold)) return;
    }
    event = static_cast<OneHandedGesturesEvent>(g.index);
  } else {
    bool found = false;
    // Table order is priority: the first score above its detection threshold wins and later models
    // are not run. An entry without a model is passed over, but a failed inference ends the whole
    // evaluation.
    for (size_t i = 0; i < config_.experimental_gesture_count && !found; ++i) {
      const ExperimentalGesture& x = config_.experimental_gestures[i];
      if (x.inference == nullptr) continue;
      int8_t output[2] = {};
      if (!Invoke(*x.inference, output)) return;
      const float score = utils::DequantizeScore(output[1]);
      if (debug_) {
        PW_LOG_DEBUG("experimental gesture[%s] inference score: %f", x.name,
                     static_cast<double>(score));
      }
      if (score > x.detection_threshold) {
        if (debug_) PW_LOG_DEBUG("Potential [%s] detected", x.name);
        event = static_cast<OneHandedGesturesEvent>(x.event);
        g.score = score;
        found = true;
      } else if (score > x.false_positive_threshold && debug_) {
        PW_LOG_DEBUG("Potential false positive [%s] detected", x.name);
      }
    }
    if (!found) return;
  }

  // Set before the palm check, so a gesture which that check turns into kNone still starts the
  // cool-down.
  last_gesture_ns_ = now;
  PW_LOG_INFO("Successful Gesture '%d', score: '%0.3f'", static_cast<int>(event),
              static_cast<double>(g.score));
  if (debug_) PrintGestureBuffer();
  if (config_.palm_up_detector != nullptr) {
    switch (event) {
      case OneHandedGesturesEvent::kDoublePinch:
        if (config_.palm_up_detector->IsPalmUp())
          event = OneHandedGesturesEvent::kDoublePinchPalmUp;
        break;
      case OneHandedGesturesEvent::kExperimental:
        if (config_.palm_up_detector->IsPalmUp())
          event = OneHandedGesturesEvent::kExperimentalPalmUp;
        break;
      case OneHandedGesturesEvent::kExperimentalPalmUpOnly:
        if (!config_.palm_up_detector->IsPalmUp()) event = OneHandedGesturesEvent::kNone;
        break;
      default:
        break;
    }
  }
  PublishEvent(event);
  if (has_debug_callback()) {
    (void)Aligned();
    DeliverDebug(debug_record_.PublishDebug(event, g.score, alignments_, accel_, gyro_));
  }
  // Keeps the samples of this gesture from triggering it again after the cool-down. Has to follow
  // the buffer print and the debug record, which both read the windows.
  FillBuffersWithZeros();
}

// Gestures are delivered even when repeated, but kNone only if the last delivery was something
// else. After Reset last_published_ is empty, so a kNone that comes first does go out.
void OhgAlgo::PublishEvent(OneHandedGesturesEvent event) {
  if (event == OneHandedGesturesEvent::kNone && last_published_ == OneHandedGesturesEvent::kNone) {
    return;
  }
  PW_LOG_INFO("Publishing event: %d", static_cast<int>(event));
  Deliver(event);
  last_published_ = event;
}

// Logs the same rows the model input is built from, but as floats before quantisation.
void OhgAlgo::PrintGestureBuffer() {
  if (!Aligned()) {
    PW_LOG_INFO("Cannot print buffer due to large misalignment");
    return;
  }
  for (size_t row = 0; row < kModelRows; ++row) {
    const size_t a = (alignments_.accel_offset + row) * 3;
    const size_t g = (alignments_.gyro_offset + row) * 3;
    PW_LOG_INFO("Line %zu | Accel: %f %f %f | Gyro: %f %f %f", row, static_cast<double>(accel_[a]),
                static_cast<double>(accel_[a + 1]), static_cast<double>(accel_[a + 2]),
                static_cast<double>(gyro_[g]), static_cast<double>(gyro_[g + 1]),
                static_cast<double>(gyro_[g + 2]));
  }
}

}  // namespace v0
}  // namespace zandrel::algorithms::one_handed_gestures::algos
