#pragma once

// Spectral step counter and step arbitration.
//
// SpectralStepCounter estimates the step frequency from the power spectrum
// (512-point real FFT over 10.24 s of the 50 Hz acceleration magnitude, every
// 90 samples) and turns it into a regular stream of step events.
// StepArbitrationClassifier decides, with a small network (model 20,
// "SpectralStepCounter": 126 features in, 3 class probabilities out) and a
// two-state hidden Markov model, whether the frequency-domain or the
// time-domain steps are to be reported; its changes leave through the
// arbitration callback.
//
// Everything runs on the caller's worker. The synchronous inference waits at
// most kInferenceTimeoutMs for the ML service: a lost completion must not
// stall the worker. A time-out or failure counts as a failed inference and
// leaves the arbitration where it was.

#include <stddef.h>
#include <stdint.h>

#include "arm_math.h"
#include "morvel/sensors/common/signal_utils.h"
#include "pw_function/function.h"
#include "vek/ml/blocking_inference_interface.h"
#include "vek/ml/model_config.h"

namespace vek::ml {
inline constexpr ModelId kSpectralStepsModelId = 20;
// Model 20's configuration for an inference without a board (tests give it
// a double); its bytes are a labelled placeholder that no ML service loads.
// The board's table carries its own placeholder with the model's sizes.
extern const ModelConfig kSpectralStepsModelConfig;
}  // namespace vek::ml

namespace morvel::sensors {

struct SpectralStepInfo {
  int64_t timestamp_ns;
  float step_period_s;  // 1 / smoothed frequency
  uint32_t reserved;
};

struct TimeDomainFeatures {
  float variance;
  float sum_of_squares;
  float rms;
};

struct StepArbitrationClassifierParameters {
  float ema_weight = 0.01f;
  bool force_spectral = false;
  bool neutral_prior = false;
};

enum class ArbitrationOutput : uint8_t { kTimeDomain = 0, kUnused = 1, kSpectral = 2, kNone = 3 };

inline constexpr size_t kSpectralBins = 256;
inline constexpr size_t kSpectralFftLength = 512;

// Model 20's inputs and outputs and the synchronous run through the ML
// service (the board's BlockingInference on the ML service; tests give a
// double).
class SpectralStepsMicroInference {
 public:
  static constexpr size_t kInputCount = 126;
  static constexpr size_t kOutputCount = 3;
  static constexpr uint32_t kInferenceTimeoutMs = 1000;

  void SetBlockingInference(vek::ml::BlockingInferenceInterface* inference) {
    inference_ = inference;
  }
  // Index 0 only (fatal otherwise).
  float* GetInputBuffer(int index, size_t* count);
  float* GetOutput(int index, size_t* count);
  // Runs the model on the input; false (logged) on failure or time-out.
  bool Invoke();
  uint32_t failed_inferences() const { return failed_inferences_; }

 private:
  float input_[kInputCount] = {};
  float output_[kOutputCount] = {};
  vek::ml::BlockingInferenceInterface* inference_ = nullptr;
  uint32_t failed_inferences_ = 0;
};

class StepArbitrationClassifier {
 public:
  static constexpr uint8_t kTimeDomainState = 0;
  static constexpr uint8_t kFrequencyDomainState = 1;

  void Initialize(const StepArbitrationClassifierParameters& params);
  void Reset();
  void AddSample(float x, float y, float z);
  ArbitrationOutput RunInferenceAndGetResult(int64_t t_ns, const TimeDomainFeatures& features,
                                             const float* psd, const float* smoothed_psd);
  ArbitrationOutput ProcessInferenceOutput(const float* p);
  void UpdateHMMState(const float* p);
  void DisableSpectralMode();

  uint8_t state() const { return state_; }
  uint8_t previous_state() const { return previous_state_; }
  float z_ratio_average() const { return z_ratio_average_; }
  const float* belief() const { return belief_; }
  SpectralStepsMicroInference& inference() { return inference_; }

 private:
  void FillFeatures(const TimeDomainFeatures& features, const float* psd,
                    const float* smoothed_psd);

  StepArbitrationClassifierParameters params_;
  SpectralStepsMicroInference inference_;
  uint8_t state_ = 0;
  uint8_t previous_state_ = 0;
  float belief_[2] = {1.0f, 0.0f};
  bool stats_initialized_ = false;
  float mean_[3] = {};
  float variance_[3] = {};
  float mean_square_[3] = {};
  float z_ratio_average_ = 0.0f;
  float probabilities_[3] = {};
  ArbitrationOutput result_ = ArbitrationOutput::kNone;
};

class SpectralStepCounter {
 public:
  using StepCallback = pw::Function<void(int64_t, SpectralStepInfo)>;
  using ArbitrationCallback = pw::Function<void(int64_t, bool)>;

  struct Parameters {
    StepArbitrationClassifierParameters arbitration;
    int64_t timestamp_jump_limit_ns = 250'000'000;
    int64_t timer_duration_ns = 400'000'000;
    int64_t min_emission_spacing_ns = 0;
    float expected_rate_hz = 50.0f;
    float rate_tolerance_hz = 5.0f;
    float tilt_limit = -0.1f;
    float low_activity_g = 0.03f;
    float high_activity_g = 1.0f;
    float walking_band_low_hz = 1.0f;
    float walking_band_high_hz = 2.3f;
    float running_band_low_hz = 1.0f;
    float running_band_high_hz = 3.1f;
    float min_prominence = 100.0f;
    bool psd_normalisation = false;
    float high_frequency_limit_hz = 10.0f;
    float psd_smoothing = 0.1f;
    bool use_smoothed_psd_for_peaks = false;
    float activity_switch_g = 0.22f;
    float dc_blocking_alpha = 0.95f;
    bool window = true;
    int32_t hop = 90;
    bool frequency_tracking = true;
    uint8_t tracking_half_width = 10;
    float tracking_sigma = 4.0f;
    float tracking_gain = 1.0f;
    bool frequency_smoothing = true;
    float frequency_smoothing_weight = 0.3f;
  };

  static constexpr int kVersion = 14;

  SpectralStepCounter();
  void Initialize();
  void Reset();
  void ProcessAccelSample(int64_t t_ns, float x, float y, float z);

  void SetStepCallback(StepCallback callback) { step_callback_ = std::move(callback); }
  void SetArbitrationCallback(ArbitrationCallback callback) {
    arbitration_callback_ = std::move(callback);
  }
  // Seeds the frequency and the last step time when reporting switches to the
  // frequency domain.
  void Seed(float step_frequency_hz, int64_t last_step_ns);

  bool initialized() const { return initialized_; }
  float step_frequency_hz() const { return step_frequency_; }
  float smoothed_frequency_hz() const { return smoothed_frequency_; }
  float activity_level_g() const { return activity_level_; }
  float measured_rate_hz() const { return measured_rate_; }
  const float* power_spectrum() const { return fft_output_; }
  StepArbitrationClassifier& classifier() { return classifier_; }
  // For tests: the smoothed frequency the peak search tracks.
  void SetSmoothedFrequencyForTest(float hz) { smoothed_frequency_ = hz; }

 private:
  void DoSpectralProcessing(int64_t t_ns);
  void ComputePsd();
  void FindPeaksProminences();
  void ContinueProcessingWithResult(int64_t t_ns, ArbitrationOutput result);
  void EmitStep(int64_t t_ns);
  float RingAt(size_t i) const;  // oldest first
  void SendArbitration(int64_t t_ns, bool frequency_domain);

  Parameters params_;
  StepCallback step_callback_;
  ArbitrationCallback arbitration_callback_;
  TimestampJumpCheckData jump_check_{};
  TimestampTimerData timer_{};
  int64_t latest_sample_ns_ = 0;
  float measured_rate_ = -1.0f;
  DcBlockingFilterData dc_blocker_{};
  arm_rfft_fast_instance_f32 fft_{};
  bool fft_ok_ = false;
  float fft_input_[kSpectralFftLength] = {};
  float fft_output_[kSpectralFftLength] = {};
  float smoothed_psd_[kSpectralBins] = {};
  bool psd_valid_ = false;
  bool processing_ = false;
  float resolution_hz_ = 0.0f;
  float high_frequency_rms_ = 0.0f;
  float window_square_sum_ = 0.0f;
  float window_sum_square_ = 0.0f;
  float ring_[kSpectralFftLength] = {};
  size_t ring_write_ = 0;
  size_t ring_count_ = 0;
  float window_[kSpectralFftLength] = {};
  float activity_level_ = 0.0f;
  bool low_activity_ = false;
  bool high_activity_ = false;
  bool tilted_ = false;
  float step_frequency_ = -1.0f;
  float smoothed_frequency_ = -1.0f;
  int64_t last_emitted_step_ns_ = 0;
  int64_t last_emission_ns_ = 0;
  int64_t valid_until_ns_ = 0;
  SampleDecimatorData decimator_{};
  SamplingRateEstimatorData rate_estimator_{};
  StepArbitrationClassifier classifier_;
  bool initialized_ = false;
};

}  // namespace morvel::sensors
