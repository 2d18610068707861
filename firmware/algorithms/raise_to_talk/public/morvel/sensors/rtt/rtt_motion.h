#pragma once

// Raise to talk: the wearer raises the watch towards the mouth to speak.
// RttGating decimates the accelerometer to 25 Hz and opens when the wrist
// leaves stillness in an orientation that allows a raise. The motion model
// (RttMotionRev1BpfNormCritVecWrapper) pairs the 25-Hz accelerometer with the
// gyroscope, keeps ten features per sample in a 32-sample window and, for up
// to 3 s after the gate opens, runs model 4 ("RTT") on every new sample; a
// score at or above the threshold reports the gesture (at most once per 2 s),
// and the gate's next reported closing reports it over. Everything runs on
// the caller's worker; the inference blocks it for at most 10 s, and an
// unanswered or failed inference keeps the previous scores.

#include <stddef.h>
#include <stdint.h>

#include "morvel/sensors/common/imu_pairing.h"
#include "morvel/sensors/common/signal_utils.h"
#include "pw_function/function.h"
#include "vek/ml/blocking_inference_interface.h"
#include "vek/ml/model_config.h"

namespace vek::ml {
inline constexpr ModelId kRttModelId = 4;
// Model 4's configuration for an inference without a board; its bytes are a
// labelled placeholder that no ML service loads (tests give a double).
extern const ModelConfig kRttModelConfig;
}  // namespace vek::ml

namespace morvel::sensors {

enum class RaiseToTalkResult : uint8_t { kOver = 0, kDetected = 1 };

// 0 left wrist crown to hand, 1 left crown to body, 2 right crown to hand,
// 3 right crown to body.
enum class WearOrientation : uint8_t {
  kLeftCrownToHand = 0,
  kLeftCrownToBody = 1,
  kRightCrownToHand = 2,
  kRightCrownToBody = 3,
};

struct RttGatingParameters {
  float leave_still = 0.04f;
  float enter_still = 0.03f;
  float x_up_open = 0.766044f;
  float x_up_closed = 0.642788f;
  float x_down_open = 0.766044f;
  float x_down_closed = 0.642788f;
  float y_down_open = 0.5f;
  float y_down_closed = 0.34202f;
  float unused_angle0 = 0.798636f;
  float unused_angle1 = 0.681998f;
  uint64_t timestamp_jump_ns = 100'000'000;
  float decimation_hz = 25.0f;
  float peak_decay = 0.65f;
  float motion_clamp = 1.0f;
  float unused_feature0 = 0.7f;
  float unused_feature1 = 0.2f;
  float dc_pole = 0.78f;
};

class RttGatingFeatures {
 public:
  static constexpr float kFilterFeedbackA[6] = {1.0f, 0.6273236f, 0.1159044f,
                                                1.0f, 0.8589381f, 0.3519604f};
  static constexpr float kFilterFeedforwardB[6] = {0.2408813f, 0.4817625f, 0.2408813f,
                                                   1.0f,       2.0f,       1.0f};

  void Configure(const RttGatingParameters& p);
  void Initialize();
  void Reset();
  void set_wearing_orientation(WearOrientation o) { wearing_ = o; }
  void ProcessSamples(int64_t t_ns, const float in[3], float filtered[3], float* motion,
                      float unit[3]);
  void MapAndRotateAxes(const float in[3], float out[3]) const;

 private:
  float decay_ = 0.65f, clamp_ = 1.0f, dc_pole_ = 0.78f;
  uint8_t index_[3] = {0, 1, 2};
  int8_t sign_[3] = {1, 1, 1};
  WearOrientation wearing_ = WearOrientation::kLeftCrownToHand;
  BiQuadFilterData stage1_[3] = {};
  BiQuadFilterData stage2_[3] = {};
  DcBlockingFilterData dc_[3] = {};
  float peak_ = 0.0f;
};

class RttGating {
 public:
  using GateCallback = pw::Function<void(int64_t t_ns, bool closed)>;

  explicit RttGating(const RttGatingParameters& params);
  void Init();
  void Reset();
  int ProcessAccelSample(int64_t t_ns, float x, float y, float z);
  void RegisterRttGateCallback(GateCallback&& cb) { callback_ = std::move(cb); }
  void SetWearingOrientation(WearOrientation o) { features_.set_wearing_orientation(o); }
  void UpdateMotionGatingState(float motion);
  void UpdateOrientationGatingState(const float u[3]);

  bool still() const { return still_; }
  bool orientation_closed() const { return orientation_closed_; }
  bool gate_closed() const { return gate_closed_; }

 private:
  RttGatingParameters params_;
  RttGatingFeatures features_;
  SampleDecimatorData decimator_{};
  bool still_ = false;
  bool orientation_closed_ = false;
  bool gate_closed_ = false;
  bool open_limits_ = true;
  GateCallback callback_;
};

class RttFeatures {
 public:
  static constexpr float kFilterFeedforwardB[3] = {0.6389455f, 1.2778910f, 0.6389455f};
  static constexpr float kFilterFeedbackA[3] = {1.0f, 1.1429805f, 0.4128016f};

  RttFeatures() { Reset(); }
  void Reset();
  void set_wearing_orientation(WearOrientation o) { wearing_ = o; }
  void ApplyAxesTransform(float x, float y, float z, float out[3]) const;
  void ApplyGyroAxesTransform(float x, float y, float z, float out[3]) const;
  void BandPassFilter(float x, float y, float z, float out[3]);
  void GyroBandPassFilter(float x, float y, float z, float out[3]);
  static float ZeroCenteredNorm(float x, float y, float z);
  static float ComputeVectorProjectionValue(float x, float y, float z, float vx, float vy,
                                            float vz);

 private:
  WearOrientation wearing_ = WearOrientation::kLeftCrownToHand;
  BiQuadFilterData accel_bq_[3] = {};
  BiQuadFilterData gyro_bq_[3] = {};
  DcBlockingFilterData accel_dc_[3] = {};
  DcBlockingFilterData gyro_dc_[3] = {};
};

// Model 4 through the board's blocking inference: 320 floats in, two scores
// out. An inference that is not answered within 10 s, or fails, keeps the
// previous scores; it is logged and counted.
class RttMotionMicroInference {
 public:
  static constexpr size_t kInputCount = 320;
  static constexpr size_t kOutputCount = 2;
  static constexpr uint32_t kInferenceTimeoutMs = 10'000;

  explicit RttMotionMicroInference(const char* /*name*/) {}
  void SetBlockingInference(vek::ml::BlockingInferenceInterface* inference) {
    inference_ = inference;
  }
  float* GetInputBuffer(int index, size_t* count);
  float* GetOutput(int index, size_t* count);
  bool Invoke();
  uint32_t failed_inferences() const { return failed_; }
  uint32_t unanswered_inferences() const { return unanswered_; }

 private:
  vek::ml::BlockingInferenceInterface* inference_ = nullptr;
  float input_[kInputCount] = {};
  float output_[kOutputCount] = {};
  float scratch_[kOutputCount] = {};
  uint32_t failed_ = 0;
  uint32_t unanswered_ = 0;
};

class RttMotionWrapper {
 public:
  using ResultCallback = pw::Function<void(int64_t t_ns, RaiseToTalkResult result)>;

  virtual ~RttMotionWrapper() = default;
  virtual float BufferAccelSample(int64_t t, float x, float y, float z) = 0;
  virtual float BufferGyroSample(int64_t, float, float, float) { return 0.0f; }
  virtual void EnableMotionGateProcessing(bool on) = 0;
  virtual void Reset() = 0;
  virtual void SetGatingState(int64_t t, bool closed) = 0;
  virtual void SetWearingOrientation(WearOrientation o) = 0;
  virtual void SetConfidenceThreshold(float threshold) = 0;
  virtual float GetConfidenceThreshold() const = 0;
  virtual void SetRtrConfidenceThreshold(float) {}
  virtual float GetRtrConfidenceThreshold() const { return 0.0f; }
  virtual int GetModelVersion() const = 0;

  void set_rtt_callback(ResultCallback&& cb) { rtt_cb_ = std::move(cb); }
  void set_rtr_callback(ResultCallback&& cb) { rtr_cb_ = std::move(cb); }

 protected:
  ResultCallback rtt_cb_;
  ResultCallback rtr_cb_;
};

template <size_t kWindow, size_t kInputs>
class RttMotionBase : public RttMotionWrapper {
 public:
  static constexpr size_t kFeatures = kInputs / kWindow;
  static constexpr size_t kFifoCapacity = 15;
  static constexpr int64_t kInferenceWindowNs = 3'000'000'000;
  static_assert(kFeatures * kWindow == kInputs);

  RttMotionBase();

  void SetBlockingInference(vek::ml::BlockingInferenceInterface* inference) {
    inference_.SetBlockingInference(inference);
  }
  void Init();
  float BufferAccelSample(int64_t t, float x, float y, float z) override;
  float BufferGyroSample(int64_t t, float x, float y, float z) override;
  void EnableMotionGateProcessing(bool on) override;
  void Reset() override;
  void SetGatingState(int64_t t, bool closed) override;
  void SetWearingOrientation(WearOrientation o) override { features_.set_wearing_orientation(o); }
  void SetConfidenceThreshold(float threshold) override;
  float GetConfidenceThreshold() const override { return rtt_threshold_; }
  void SetRtrConfidenceThreshold(float threshold) override;
  float GetRtrConfidenceThreshold() const override { return rtr_threshold_; }
  void set_rtr_output(bool on) { rtr_output_ = on; }
  void set_continuous_inference(bool on) { continuous_ = on; }

  float CheckFifoAndProcess(int64_t t);
  float ProcessSamples(int64_t t, const float a[3], const float g[3]);
  float InvokeInference();

  bool gate_processing() const { return gate_processing_; }
  uint32_t inference_count() const { return inference_count_; }
  uint32_t unanswered_inferences() const { return inference_.unanswered_inferences(); }
  size_t window_samples() const { return static_cast<size_t>(feature_ring_.count); }
  uint32_t processed_pairs() const { return processed_pairs_; }

 private:
  void SendAtom(int64_t t_ns, int32_t version, float score, int32_t code, int32_t second);

  RttFeatures features_;
  int64_t timestamps_[kWindow] = {};
  RingBufferIndexerData timestamp_ring_{};
  float features_window_[kInputs] = {};
  RingBufferIndexerData feature_ring_{};  // in samples
  ImuPairing<kFifoCapacity> pairing_;
  int64_t last_gyro_t_ = -1;
  uint64_t refractory_ns_ = 2'000'000'000;
  float rtt_threshold_ = 0.86f;
  float rtr_threshold_ = 0.48f;
  bool rtr_output_ = false;
  RttMotionMicroInference inference_{"RTT"};
  int64_t gate_start_ns_ = 0;
  LinearResamplerData accel_resampler_{};
  float accel_prev_[3] = {}, accel_latest_[3] = {};
  TimestampTimerData rtt_timer_{};
  TimestampTimerData rtr_timer_{};
  bool gate_processing_ = false;
  bool rtt_reported_ = false;
  bool rtr_reported_ = false;
  bool continuous_ = false;
  uint32_t inference_count_ = 0;
  uint32_t processed_pairs_ = 0;
};

class RttMotionRev1BpfNormCritVecWrapper final : public RttMotionBase<32, 320> {
 public:
  static constexpr int kModelVersion = 260301;
  int GetModelVersion() const override { return kModelVersion; }
};

extern template class RttMotionBase<32, 320>;

}  // namespace morvel::sensors
