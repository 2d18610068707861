#pragma once

// The loss-of-pulse detector's second stage: a 24-feature frame every 2 s
// from the filtered PPG, LED current, ambient light and accelerometer, 34
// frames kept, model inputs at three alignments, and the model runs as
// asynchronous requests to the ML service (model 5) whose results come back
// as events. Event thread only, no heap.

#include <array>
#include <cstdint>

#include "algorithms/common/ring_buffer.h"
#include "chre/extensions/chrex.h"
#include "tarvix/algorithms/sample_utils.h"
#include "vimmo/accel_handler.h"
#include "vimmo/windows.h"

namespace chre::vimmo {

inline constexpr uint32_t kFrameFeatures = 21;
inline constexpr uint32_t kRowFeatures = 24;
inline constexpr uint32_t kModelRows = 22;
inline constexpr uint32_t kModelInputFloats = kModelRows * kRowFeatures;  // 528, 2112 bytes
inline constexpr uint32_t kFrames = 34;
inline constexpr uint32_t kOffsets = 3;

// One real FFT of 256 points (packed output) on the detector's shared
// instance.
void RealFft256(float* in, float* out);

class FeatureExtraction {
 public:
  static const std::array<float, kRowFeatures> kNormMeans;
  static const std::array<float, kRowFeatures> kNormStds;
  static constexpr std::array<uint32_t, kOffsets> kOffsetStrides = {0, 2, 4};
  static const std::array<float, 128> kHammingWindow128;

  void Initialize(uint32_t decimation);
  void AddPpgAndGenerateFeatures(uint64_t t, float filtered, float led_current, float ambient);
  void AddAccelDatapoint(const Accel& g);
  // False when the offset lacks frames.
  bool FetchFeaturesForML(bool time_major, uint32_t offset_index, float* out) const;
  uint32_t frame_count() const { return frames_.count(); }

 private:
  using Frame = std::array<float, kFrameFeatures>;
  void GenerateFrame(uint64_t t);
  void SpectralFeatures(const RingBuffer<float, 128>& buffer, float* out);
  void ShiftSecondWindows();

  float last_led_current_ = 0.0f;
  bool led_changed_ = false;
  float previous_ = 0.0f;
  float extreme_previous_ = 0.0f, extreme_current_ = 0.0f;
  uint32_t since_last_ = 0, since_before_ = 0;
  RingBuffer<float, 128> ppg_fft_;
  RingBuffer<float, 128> magnitude_fft_;
  SparseSlidingWindow<uint64_t, float, 40> amplitudes_;
  SparseSlidingWindow<uint64_t, float, 40> periods_;
  SparseSlidingWindow<uint64_t, float, 20> half_rising_;
  SparseSlidingWindow<uint64_t, float, 20> half_falling_;
  SlidingWindowPtp<float, 72> ppg_ptp_;
  SlidingWindowPtp<float, 72> magnitude_ptp_;
  SlidingWindowStd<float, 5> magnitude_std_;
  SlidingWindowMean<float, 5> ambient_mean_;
  SlidingWindowMean<float, 5> axis_mean_[3];
  SlidingWindowMean<float, 5> axis_square_[3];
  std::array<std::array<float, 2>, kOffsets> offset_values_{};
  RingBuffer<Frame, kFrames> frames_;
  RingBuffer<Accel, kFrames> frame_means_;
  RingBuffer<Accel, kFrames> frame_squares_;
  RingBuffer<Accel, 36> references_;
  bool want_reference_ = false;
  uint32_t seconds_ = 0;
  uint64_t clock_ = 0;
  bool started_ = false;
  uint32_t decimation_ = 1;
};

// Model runs of the vote on the ML service through the inference
// extension. A run is one request; its result arrives as event 0x7000 with
// the run's sequence number as cookie. The owner bounds the wait with a
// timer and calls Expire, after which a late result is stale.
class MicroInference {
 public:
  static constexpr uint32_t kOutputCount = 1;
  static constexpr uint8_t kModel = CHREX_TFLM_MODEL_HEALTH;  // the ML service's model 5

  explicit MicroInference(tarvix::inference::AsynchronousInference& backend) : backend_(backend) {}

  std::array<float, kModelInputFloats>& input() { return input_; }
  // Queues a run of input(); false when the request cannot be made.
  bool Invoke();
  bool pending() const { return pending_; }
  uint32_t sequence() const { return sequence_; }

  enum class Outcome { kStale, kFailed, kSucceeded };
  // With the data of event 0x7000; the output is taken on success.
  Outcome HandleResult(const chrexTflmInferenceResult& result);
  // The wait for the pending run is over: the run failed.
  void Expire();
  float GetOutput(int index) const;

 private:
  tarvix::inference::AsynchronousInference& backend_;
  std::array<float, kModelInputFloats> input_{};
  float output_ = 0.0f;
  uint32_t sequence_ = 0;
  bool pending_ = false;
};

}  // namespace chre::vimmo
