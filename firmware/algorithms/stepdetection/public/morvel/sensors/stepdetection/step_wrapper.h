/*
 * Joins the time-domain and the spectral step counter behind one class and merges what they find
 * into one stream of steps. Samples go in through ProcessAccelSample; the C counter answers
 * through the static listeners, which get the wrapper back from their context pointer, while the
 * spectral counter's steps and the arbitration's changes arrive at their own handlers. Results
 * leave through five replaceable callbacks. SpectralReports combines the mode switches with the
 * latest arbitration result to tell which domain counts. The C state works on arrays that are
 * members here, so object and state share one lifetime.
 */
#pragma once

// The step sensors' one entry to the step algorithms. StepWrapper owns the
// time-domain counter and detector with all their storage, the spectral
// counter and the gating; it feeds every raw accelerometer sample to both
// counters, reports per step the output of the domain the arbitration chose,
// drops duplicate, too-close and gated steps, detects the end of step
// activity and batched (late) reporting, logs a step line now and then and
// sends the step telemetry atom (100260). It takes no locks: its caller
// drives it from one worker.

#include <stdint.h>

#include "morvel/sensors/stepdetection/spectral_step_counter.h"
#include "morvel/sensors/stepdetection/step_counter.h"
#include "morvel/sensors/stepdetection/step_gating.h"
#include "pw_function/function.h"

namespace morvel::sensors {

// The domains a step may come from: either one by arbitration, the time domain alone, or the time
// domain with the spectral counter kept for telemetry.
enum class StepReportingMode : uint8_t {
  kTimeDomainAndSpectral = 0,
  kTimeDomainOnly = 1,
  kTimeDomainSpectralTelemetry = 2,
};
const char* StepReportingModeName(StepReportingMode mode);

// The gating fields carry the same defaults as StepGatingParameters, so a change to one set of
// defaults needs the same change in the other.
struct StepWrapperParameters {
  StepReportingMode mode = StepReportingMode::kTimeDomainAndSpectral;
  int64_t accumulation_threshold_ns = 17'000'000'000;
  int64_t gating_timeout_ns = 120'000'000'000;
  // Weight of time spent still when it counts against an activity: at 0.1, 17 s of stillness take
  // off 1.7 s of accumulated time.
  float still_weight = 0.1f;
  bool vehicle_gating_enabled = true;
  bool biking_gating_enabled = true;
  int32_t telemetry_step_count = 20;
  int32_t telemetry_period_ms = 600'000;
};

inline constexpr uint32_t kStepWrapperAtomId = 100260;
inline constexpr int32_t kStepTelemetryVersion = 11;

class StepWrapper {
 public:
  static constexpr int kVersion = 14;
  // These four lengths size the member arrays below and match the sizes noted in
  // StepCounterBuffers. Array and length must change together.
  static constexpr int32_t kWindowLength = 9;
  static constexpr int32_t kPeakCapacity = 30;
  static constexpr int32_t kPeriodicityWindowLength = 168;
  static constexpr int32_t kCandidateCapacity = 10;

  using StepCallback = pw::Function<void(StepCounterStepInfo)>;
  using DetectorCallback = pw::Function<void(StepDetectorStepInfo)>;
  using CadenceCallback = pw::Function<void(StepCadencepInfo)>;
  using ArbitrationCallback = pw::Function<void(int64_t, bool)>;
  using BatchingCallback = pw::Function<void(int64_t, bool)>;

  StepWrapper();
  // Not copyable: counter_ holds raw pointers to storage such as peaks_, and the listeners'
  // context is the wrapper's address, so a copy would work on the source's memory. Declaring these
  // also suppresses the implicit moves.
  StepWrapper(const StepWrapper&) = delete;
  StepWrapper& operator=(const StepWrapper&) = delete;

  void Initialize(const StepWrapperParameters& params, const StepCounterConfiguration& config,
                  const StepDetectorParameters& detector_params);
  void Reset();
  void ProcessAccelSample(int64_t t_ns, float x, float y, float z);
  void SetStepReportingMode(StepReportingMode mode);
  void HandleActivityRecognitionEvent(int64_t t_ns, GatingActivity activity);
  void SetOnChargerState(bool on) { gating_.SetOnChargerState(on); }
  void SetWorkoutActiveState(bool active, bool gate_steps, const char* name, int workout_type_id);

  // The setters take over the callable and destroy the one held before; whatever it captures by
  // reference must outlive the wrapper or the next replacement.
  void SetStepCounterCallback(StepCallback cb) { step_callback_ = std::move(cb); }
  void SetStepDetectorCallback(DetectorCallback cb) { detector_callback_ = std::move(cb); }
  void SetCadenceCallback(CadenceCallback cb) { cadence_callback_ = std::move(cb); }
  void SetArbitrationCallback(ArbitrationCallback cb) { arbitration_callback_ = std::move(cb); }
  void SetBatchingCallback(BatchingCallback cb) { batching_callback_ = std::move(cb); }

  // The C callbacks handed to the step counter (context: the wrapper).
  static void StepCounterListener(void* context, StepCounterStepInfo info);
  static void StepDetectorListener(void* context, StepDetectorStepInfo info);
  static void StepCadenceListener(void* context, StepCadencepInfo info);
  void HandleSpectralStepCounter(SpectralStepInfo info);
  void ArbitrationListener(int64_t t_ns, bool frequency_domain);

  SpectralStepCounter& spectral() { return spectral_; }
  StepGating& gating() { return gating_; }
  bool batching() const { return batching_; }
  bool frequency_domain_reporting() const { return frequency_domain_reporting_; }
  uint64_t total_steps() const { return total_steps_; }

 private:
  void HandleTimeDomainStepCounter(StepCounterStepInfo info);
  void ReportStep(int64_t step_ns, float period_s);
  void CheckForEndOfStepActivity(int64_t t_ns);
  void HandleStepLogging(int64_t t_ns, bool is_step, bool force);
  void CountTelemetryStep();
  void SendStepWrapperTelemetryInfoEvent(int64_t t_ns);
  void UpdateGating(int64_t t_ns);
  // All three must hold: the spectral counter is on, the arbitration last chose the frequency
  // domain, and its output is not meant for telemetry alone. Otherwise the time domain reports.
  bool SpectralReports() const {
    return spectral_enabled_ && frequency_domain_reporting_ && !telemetry_only_;
  }

  StepCallback step_callback_;
  DetectorCallback detector_callback_;
  CadenceCallback cadence_callback_;
  ArbitrationCallback arbitration_callback_;
  BatchingCallback batching_callback_;

  StepCounterState counter_{};
  // 0.18 s between steps corresponds to about 333 steps per minute.
  float min_step_period_s_ = 0.18f;
  StepPeak peaks_[kPeakCapacity] = {};
  // Entries point into peaks_, as do the links between the peaks, so clearing peaks_ alone would
  // leave them pointing at blank peaks.
  StepPeak* candidates_[kCandidateCapacity] = {};
  int64_t window_timestamps_[kWindowLength] = {};
  float window_values_[kWindowLength] = {};
  float periodicity_window_[kPeriodicityWindowLength] = {};
  StepDetectorState detector_{};
  SpectralStepCounter spectral_;
  StepGating gating_;

  int64_t last_log_ns_ = 0;
  uint64_t total_steps_ = 0;
  int32_t steps_since_log_ = 0;
  bool logging_enabled_ = true;
  bool log_written_ = false;
  StepReportingMode mode_ = StepReportingMode::kTimeDomainAndSpectral;
  int64_t last_reported_step_ns_ = 0;
  int64_t last_detector_ns_ = 0;
  int64_t last_cadence_ns_ = 0;
  int64_t last_report_ns_ = 0;
  int64_t latest_sample_ns_ = 0;
  float last_cadence_ = 0.0f;
  bool counter_ok_ = false;
  bool detector_ok_ = false;
  bool spectral_ok_ = false;
  bool spectral_enabled_ = true;
  // Starts in the time domain, as the classifier does after its Reset, so both sides agree before
  // the first arbitration notice.
  bool frequency_domain_reporting_ = false;
  bool telemetry_only_ = false;
  bool batching_ = false;
  int32_t telemetry_step_count_ = 20;
  int32_t telemetry_period_ms_ = 600'000;
  int32_t steps_since_telemetry_ = 0;
  int64_t telemetry_period_start_ns_ = 0;
  bool have_sample_ = false;
  // 1 is GatingState::kNotGated.
  uint8_t active_gating_state_ = 1;
  int32_t reporting_domain_ = 1;
};

}  // namespace morvel::sensors
