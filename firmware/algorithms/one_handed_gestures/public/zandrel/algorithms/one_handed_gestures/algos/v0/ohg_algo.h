#pragma once

// The one-handed gesture algorithm: a sliding window of 150 accelerometer
// and 150 gyroscope samples (100 Hz). Every 40 ms of framework time, once
// both windows are full, the wrist moves (the low-motion gate) and no
// gesture was reported in the last 250 ms, the two streams are aligned, the
// last 100 sample pairs are quantised into the 600-byte input of model 13
// "OHG" and its three class scores (no gesture, double pinch, wrist turn)
// are smoothed and thresholded; a double pinch is confirmed by model 14
// "OHG_AUTH" when so configured, and the palm-up detector turns a double
// pinch into its palm-up variant. Each gesture may leave a debug record
// (the Debug message of ohg_debug.proto) with the debug callback.
//
// An inference that fails or runs past its 1,000 ms limit skips that
// evaluation (counted); the window slides on. No allocation: every buffer
// is inline. Runs on the sensor's worker; an inference blocks it.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "pw_containers/inline_queue.h"
#include "pw_span/span.h"
#include "vek/ml/blocking_inference_interface.h"
#include "zandrel/algorithms/one_handed_gestures/algos/one_handed_gestures_algo_base.h"
#include "zandrel/algorithms/one_handed_gestures/algos/palm_up_detector.h"
#include "zandrel/algorithms/shared/stats_queue/stats_queue.h"

namespace vek::ml {
struct ModelConfig;
inline constexpr uint8_t kOhgModelId = 13;
inline constexpr uint8_t kOhgAuthModelId = 14;
extern const ModelConfig kOhgModelConfig;
extern const ModelConfig kOhgAuthModelConfig;
}  // namespace vek::ml

namespace zandrel::algorithms::one_handed_gestures::algos::v0 {

inline constexpr size_t kWindowSamples = 150;
inline constexpr size_t kWindowValues = kWindowSamples * 3;
inline constexpr size_t kModelRows = 100;
inline constexpr size_t kModelInputBytes = kModelRows * 6;
inline constexpr size_t kPrimaryOutputBytes = 3;
inline constexpr size_t kAuthOutputBytes = 2;
inline constexpr size_t kDebugBufferBytes = 3034;
inline constexpr float kInputScale = 0.117545955f;

using SampleBuffer = pw::InlineQueue<float, kWindowValues>;

// Where the 100 rows start in each window (sample counts).
struct AccelGyroAlignments {
  uint32_t accel_offset;
  uint32_t gyro_offset;
};

namespace utils {

int8_t Quantize(float x, float scale, int zero_point);
float Dequantize(int8_t q, float scale, int zero_point);
// An output byte of the models as a score in [0, 1).
float DequantizeScore(int8_t q);
// None when the streams' last samples are more than 50 samples apart.
std::optional<AccelGyroAlignments> GetAlignments(uint64_t accel_ts, uint64_t gyro_ts);
// Both windows must be full.
void MarshalInferenceArray(const SampleBuffer& accel, const SampleBuffer& gyro,
                           const AccelGyroAlignments& alignments,
                           pw::span<int8_t, kModelInputBytes> out);

}  // namespace utils

// The debug record of one gesture, encoded into an inline buffer and handed
// to the debug callback.
class OhgAlgoDebug {
 public:
  // Encodes the record of one gesture and counts it in the tracking id; the
  // bytes stay valid until the next record. Encoder failures are fatal (the
  // buffer holds the largest record).
  pw::span<const std::byte> PublishDebug(OneHandedGesturesEvent event, float score,
                                         const AccelGyroAlignments& alignments,
                                         const SampleBuffer& accel, const SampleBuffer& gyro);
  uint32_t tracking_id() const { return tracking_id_; }

 private:
  std::byte buffer_[kDebugBufferBytes] = {};
  uint32_t tracking_id_ = 0;
};

class OhgAlgo : public OneHandedGesturesAlgoBase {
 public:
  static constexpr uint32_t kInferenceTimeoutMs = 1000;
  static constexpr uint64_t kEvaluationPeriodNs = 40'000'000;
  static constexpr uint64_t kGestureCoolDownNs = 250'000'000;
  static constexpr float kLowMotionThreshold = 0.4f;
  static constexpr float kPrimaryScoreThresholds[3] = {0.0f, 0.75f, 0.7f};
  static constexpr float kAuthThreshold = 0.5f;

  struct ExperimentalGesture {
    uint8_t event;
    const char* name;
    vek::ml::BlockingInferenceInterface* inference;
    float detection_threshold;
    float false_positive_threshold;
  };

  struct Config {
    vek::ml::BlockingInferenceInterface& auth_inference;
    vek::ml::BlockingInferenceInterface& primary_inference;
    bool enable_auth = true;
    palm_up_detector::PalmUpDetectorBase* palm_up_detector = nullptr;
    const ExperimentalGesture* experimental_gestures = nullptr;
    size_t experimental_gesture_count = 0;
  };

  // The framework's current time in ns; null: the framework's clock.
  using Clock = uint64_t (*)();

  explicit OhgAlgo(const Config& config, Clock clock = nullptr);

  void Reset() override;
  bool NeedGravitySamples() override;
  void ProcessAccelSample(uint64_t timestamp_ns, float x, float y, float z) override;
  void ProcessGravitySample(uint64_t timestamp_ns, float x, float y, float z) override;
  void ProcessGyroSample(uint64_t timestamp_ns, float x, float y, float z) override;
  void SetDebugMode(bool debug) override { debug_ = debug; }
  void SetBypassLowMotion(bool bypass) override { bypass_low_motion_ = bypass; }

  // Inferences that failed or timed out; each skipped its evaluation.
  uint32_t failed_inferences() const { return failed_inferences_; }
  uint32_t tracking_id() const { return debug_record_.tracking_id(); }
  const SampleBuffer& accel_buffer() const { return accel_; }
  const SampleBuffer& gyro_buffer() const { return gyro_; }

 private:
  struct Gesture {
    uint8_t index;
    float score;
  };

  uint64_t Now() const;
  void EvaluateSamples();
  Gesture GetGestureIndexFromScores();
  bool Invoke(vek::ml::BlockingInferenceInterface& inference, pw::span<int8_t> output);
  void PublishEvent(OneHandedGesturesEvent event);
  void PrintGestureBuffer();
  void FillBuffersWithZeros();
  bool Aligned();

  SampleBuffer accel_;
  SampleBuffer gyro_;
  shared::stats_queue::StatsQueue<float, 100, shared::stats_queue::TrackMin::kOff,
                                  shared::stats_queue::TrackMax::kOn,
                                  shared::stats_queue::TrackMean::kOff>
      low_motion_;
  std::optional<float> last_magnitude_;
  uint64_t last_accel_ts_ = 0;
  uint64_t last_gyro_ts_ = 0;
  AccelGyroAlignments alignments_{0, 0};
  bool alignments_valid_ = false;
  int8_t model_input_[kModelInputBytes] = {};
  int8_t primary_output_[kPrimaryOutputBytes] = {};
  int8_t auth_output_[kAuthOutputBytes] = {};
  std::optional<float> previous_scores_[2];
  uint64_t last_gesture_ns_ = 0;
  uint64_t last_evaluation_ns_ = 0;
  bool bypass_low_motion_ = false;
  bool debug_ = false;
  std::optional<OneHandedGesturesEvent> last_published_;
  Config config_;
  Clock clock_;
  OhgAlgoDebug debug_record_;
  uint32_t failed_inferences_ = 0;
  uint32_t gravity_drops_ = 0;
};

}  // namespace zandrel::algorithms::one_handed_gestures::algos::v0
