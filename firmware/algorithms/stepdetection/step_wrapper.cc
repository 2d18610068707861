/*
 * Runs a time-domain and a spectral step counter on the same accelerometer samples and passes on
 * steps, detections and cadence from the one in charge. Each sample updates the gate first, then
 * feeds the counters, whose listeners drop old or gated results and forward the rest to the client
 * callbacks. ArbitrationListener switches the domain through frequency_domain_reporting_. Both
 * paths share the last reported timestamps, so a switch does not report the same step twice. Along
 * the way, steps are summed into log lines and into telemetry periods, which are closed when the
 * gate, workout or domain changes, or when enough steps or time have passed.
 */
#include "morvel/sensors/stepdetection/step_wrapper.h"

#define PW_LOG_MODULE_NAME "STEPS"

#include "morvel/sensors/telemetry_wrapper.h"
#include "pw_log/log.h"

namespace morvel::sensors {
namespace {

constexpr int64_t kEndOfActivityNs = 4'000'000'000;
// Two limits give hysteresis: batching starts when a step arrives more than 6 s late and ends once
// one is at most 2 s late.
constexpr int64_t kBatchingOnLateNs = 6'000'000'000;
constexpr int64_t kBatchingOffLateNs = 2'000'000'000;
constexpr int64_t kLogPeriodNs = 300'000'000'000;
// A log line is due when more than this many steps are waiting, so at the 20th.
constexpr int32_t kLogPendingSteps = 19;
constexpr int64_t kNsPerMs = 1'000'000;
// First duration that no longer fits the int32_t telemetry field, about 24.8 days in milliseconds.
constexpr int64_t kMaxDurationMs = int64_t{1} << 31;
constexpr int32_t kTimeDomain = 1;
constexpr int32_t kFrequencyDomain = 2;

}  // namespace

const char* StepReportingModeName(StepReportingMode mode) {
  switch (mode) {
    case StepReportingMode::kTimeDomainAndSpectral:
      return "TIME_DOMAIN_AND_SPECTRAL";
    case StepReportingMode::kTimeDomainOnly:
      return "TIME_DOMAIN_ONLY";
    case StepReportingMode::kTimeDomainSpectralTelemetry:
      return "TIME_DOMAIN_SPECTRAL_TELEMETRY";
  }
  return "UNKNOWN";
}

StepWrapper::StepWrapper() {
  StepCounterConfiguration config;
  getStepCounterWatchConfiguration(&config);
  StepDetectorParameters detector_params;
  getStepDetectorWatchConfiguration(&detector_params);
  Initialize(StepWrapperParameters{}, config, detector_params);
}

// The counter and detector get this as their context and the lambdas below capture it, so the
// object must stay at the same address afterwards. The working buffers are members too and live as
// long as it does.
void StepWrapper::Initialize(const StepWrapperParameters& params,
                             const StepCounterConfiguration& config,
                             const StepDetectorParameters& detector_params) {
  const StepCounterBuffers buffers{
      kWindowLength, window_values_,           window_timestamps_,  kPeakCapacity,
      peaks_,        kPeriodicityWindowLength, periodicity_window_, kCandidateCapacity,
      candidates_};
  counter_ok_ =
      stepCounterInitialize(&counter_, &config, &buffers, &StepWrapper::StepCounterListener, this);
  if (!counter_ok_) PW_LOG_ERROR("Failed to initialize StepCounter");
  counter_.cadence_callback = &StepWrapper::StepCadenceListener;
  counter_.cadence_context = this;
  detector_ok_ = stepDetectorInitialize(&detector_, &detector_params,
                                        &StepWrapper::StepDetectorListener, this);
  if (!detector_ok_) PW_LOG_ERROR("Failed to initialize StepDetector");
  // ProcessAccelSample feeds just the two counters, so the detector is reached through this link.
  counter_.detector = &detector_;

  // Filled by position, so the order has to follow the fields of StepGatingParameters.
  gating_.Initialize(StepGatingParameters{
      params.accumulation_threshold_ns, params.gating_timeout_ns, params.still_weight,
      params.vehicle_gating_enabled, params.biking_gating_enabled});
  min_step_period_s_ = config.min_step_period_s;
  mode_ = params.mode;
  // Telemetry mode still runs the spectral counter, but keeps its steps from the clients.
  spectral_enabled_ = mode_ != StepReportingMode::kTimeDomainOnly;
  telemetry_only_ = mode_ == StepReportingMode::kTimeDomainSpectralTelemetry;
  telemetry_step_count_ = params.telemetry_step_count;
  telemetry_period_ms_ = params.telemetry_period_ms;
  logging_enabled_ = true;
  Reset();
  spectral_ok_ = spectral_.initialized();
  if (spectral_ok_) {
    spectral_.SetStepCallback(
        [this](int64_t, SpectralStepInfo info) { HandleSpectralStepCounter(info); });
    spectral_.SetArbitrationCallback(
        [this](int64_t t, bool frequency) { ArbitrationListener(t, frequency); });
  } else {
    PW_LOG_ERROR("Init fail: SpectralStepCounter");
  }
  PW_LOG_INFO("Version: %d", kVersion);
}

// Returns to the state before the first sample but keeps mode, settings and callbacks. The gating
// reset also forgets charger and workout, so callers have to set those again.
void StepWrapper::Reset() {
  if (counter_ok_) stepCounterReset(&counter_);
  spectral_.Reset();
  frequency_domain_reporting_ = false;
  // Zero marks that nothing has been reported yet, which exempts the first step from the minimum
  // spacing test.
  last_reported_step_ns_ = last_detector_ns_ = last_cadence_ns_ = 0;
  last_report_ns_ = latest_sample_ns_ = 0;
  last_cadence_ = 0.0f;
  gating_.Reset();
  batching_ = false;
  active_gating_state_ = static_cast<uint8_t>(GatingState::kNotGated);
  reporting_domain_ = kTimeDomain;
  steps_since_telemetry_ = 0;
  telemetry_period_start_ns_ = 0;
  have_sample_ = false;
  last_log_ns_ = 0;
  total_steps_ = 0;
  steps_since_log_ = 0;
  log_written_ = false;
}

void StepWrapper::SetStepReportingMode(StepReportingMode mode) {
  if (mode == mode_) return;
  mode_ = mode;
  // frequency_domain_reporting_ is left alone here. Step handlers combine it with
  // spectral_enabled_, so it has no effect on them in time-domain-only mode.
  spectral_enabled_ = mode != StepReportingMode::kTimeDomainOnly;
  telemetry_only_ = mode == StepReportingMode::kTimeDomainSpectralTelemetry;
  PW_LOG_INFO("ReportMode: %s", StepReportingModeName(mode));
}

void StepWrapper::UpdateGating(int64_t t_ns) {
  if (gating_.Update(t_ns)) {
    // Sent before the new state is copied, so the period that ends here is reported under the gate
    // state it ran with.
    SendStepWrapperTelemetryInfoEvent(t_ns);
    active_gating_state_ = gating_.GetActiveGatingState();
  }
}

void StepWrapper::HandleActivityRecognitionEvent(int64_t t_ns, GatingActivity activity) {
  gating_.HandleActivityRecognitionEvent(t_ns, activity);
  UpdateGating(t_ns);
}

void StepWrapper::SetWorkoutActiveState(bool active, bool gate_steps, const char* name,
                                        int workout_type_id) {
  // Closes the period while gating_ still returns the old workout id. No timestamp is passed in,
  // so the latest sample time serves.
  SendStepWrapperTelemetryInfoEvent(latest_sample_ns_);
  gating_.SetWorkoutActiveState(active, gate_steps, name, workout_type_id);
}

void StepWrapper::ProcessAccelSample(int64_t t_ns, float x, float y, float z) {
  // Set before the counters run, since their listeners read it to judge how late a step is.
  latest_sample_ns_ = t_ns;
  if (!have_sample_) {
    have_sample_ = true;
    telemetry_period_start_ns_ = t_ns;
  }
  // Comes before the counters, so that steps released by this sample meet an up-to-date gate.
  UpdateGating(t_ns);
  if (counter_ok_) {
    const float xyz[3] = {x, y, z};
    stepCounterProcessAccelSample(&counter_, t_ns, xyz);
  }
  if (spectral_enabled_ && spectral_ok_) spectral_.ProcessAccelSample(t_ns, x, y, z);
  // Follows the counters, so a step reported by this very sample still prevents the end of
  // activity.
  CheckForEndOfStepActivity(t_ns);
  if (t_ns - telemetry_period_start_ns_ >= int64_t{telemetry_period_ms_} * kNsPerMs) {
    SendStepWrapperTelemetryInfoEvent(t_ns);
  }
  HandleStepLogging(t_ns, false, false);
}

void StepWrapper::CheckForEndOfStepActivity(int64_t t_ns) {
  // The cadence is set to -1 below, so this fires once until a new cadence arrives. With the last
  // report at 10 s and a positive cadence, the first sample at 14 s or later ends the activity.
  if (t_ns < last_report_ns_ + kEndOfActivityNs || !(last_cadence_ > 0.0f)) return;
  // Logged first, while last_cadence_ still holds the walking cadence that the line prints.
  HandleStepLogging(t_ns, false, true);
  last_cadence_ = -1.0f;
  // Cadence events stamped at or before this moment will now be ignored, so a late one can't undo
  // the stop.
  last_cadence_ns_ = t_ns;
  if (cadence_callback_) cadence_callback_(StepCadencepInfo{t_ns, -1.0f, 0});
  if (batching_) {
    batching_ = false;
    if (batching_callback_) batching_callback_(t_ns, false);
  }
  if (steps_since_telemetry_ > 0) SendStepWrapperTelemetryInfoEvent(t_ns);
}

void StepWrapper::CountTelemetryStep() {
  // Sending the event sets the count back to zero.
  if (++steps_since_telemetry_ >= telemetry_step_count_) {
    SendStepWrapperTelemetryInfoEvent(latest_sample_ns_);
  }
}

void StepWrapper::ReportStep(int64_t step_ns, float period_s) {
  // Two clocks are kept: the sample time of the report serves the end-of-activity test, the step's
  // own time the duplicate test.
  last_report_ns_ = latest_sample_ns_;
  last_reported_step_ns_ = step_ns;
  // With the latest sample at 10 s, a step at 3 s turns batching on (3 + 6 < 10). A step at 7 s
  // keeps it on (7 + 2 < 10), and one at 8.5 s turns it off.
  const bool batching =
      step_ns + (batching_ ? kBatchingOffLateNs : kBatchingOnLateNs) < latest_sample_ns_;
  if (batching != batching_) {
    batching_ = batching;
    if (batching_callback_) batching_callback_(latest_sample_ns_, batching);
  }
  if (step_callback_) step_callback_(StepCounterStepInfo{step_ns, period_s, 0});
}

void StepWrapper::HandleTimeDomainStepCounter(StepCounterStepInfo info) {
  if (info.timestamp_ns <= last_reported_step_ns_) return;
  const bool too_close =
      last_reported_step_ns_ != 0 &&
      static_cast<double>(info.timestamp_ns - last_reported_step_ns_) / 1e9 < min_step_period_s_;
  const bool frequency = spectral_enabled_ && frequency_domain_reporting_;
  // Counted before the gate is looked at, so telemetry includes gated steps. While the frequency
  // domain is in charge, the spectral handler counts instead.
  if (!too_close && !frequency) CountTelemetryStep();
  if (too_close) return;
  // In telemetry mode the time-domain steps go on to clients even when arbitration has chosen the
  // frequency domain.
  if (frequency && !telemetry_only_) return;
  gating_.IncrementGatedStepCounterEvents(gating_.IsGated() ? 1 : 0);
  if (gating_.IsGated()) return;
  ReportStep(info.timestamp_ns, info.step_period_s);
  HandleStepLogging(info.timestamp_ns, true, false);
}

void StepWrapper::HandleSpectralStepCounter(SpectralStepInfo info) {
  const bool newer = info.timestamp_ns > last_reported_step_ns_;
  const bool frequency = frequency_domain_reporting_ && spectral_enabled_;
  // Telemetry mode gets this far too, so spectral steps are counted there although the next return
  // keeps them from clients.
  if (frequency && newer) {
    gating_.IncrementGatedStepCounterEvents(gating_.IsGated() ? 1 : 0);
    CountTelemetryStep();
  }
  if (gating_.IsGated() || !frequency || telemetry_only_ || !newer) return;
  ReportStep(info.timestamp_ns, info.step_period_s);
  // The detector and cadence listeners hold back their own events while SpectralReports() is true,
  // so both are derived from the spectral step here.
  if (info.timestamp_ns > last_detector_ns_) {
    last_detector_ns_ = info.timestamp_ns;
    if (detector_callback_) detector_callback_(StepDetectorStepInfo{info.timestamp_ns});
  }
  if (info.timestamp_ns > last_cadence_ns_ && info.step_period_s > 0.0f) {
    last_cadence_ns_ = info.timestamp_ns;
    // Seconds per step become steps per minute: 0.5 s gives 120. The test for a positive period
    // above prevents a division by zero.
    last_cadence_ = 60.0f / info.step_period_s;
    if (cadence_callback_) cadence_callback_(StepCadencepInfo{info.timestamp_ns, last_cadence_, 0});
  }
  HandleStepLogging(info.timestamp_ns, true, false);
}

void StepWrapper::StepCounterListener(void* context, StepCounterStepInfo info) {
  if (context == nullptr) return;
  static_cast<StepWrapper*>(context)->HandleTimeDomainStepCounter(info);
}

void StepWrapper::StepDetectorListener(void* context, StepDetectorStepInfo info) {
  if (context == nullptr) return;
  auto* self = static_cast<StepWrapper*>(context);
  if (self->SpectralReports() || self->gating_.IsGated()) return;
  // Spectral steps move this timestamp as well, so a detection they already covered is dropped
  // after a switch back.
  if (info.timestamp_ns <= self->last_detector_ns_) return;
  self->last_detector_ns_ = info.timestamp_ns;
  if (self->detector_callback_) self->detector_callback_(info);
}

void StepWrapper::StepCadenceListener(void* context, StepCadencepInfo info) {
  if (context == nullptr) return;
  auto* self = static_cast<StepWrapper*>(context);
  if (self->SpectralReports() || self->gating_.IsGated()) return;
  // Writing the test as !(x > 0) rejects NaN along with zero and negative cadences.
  if (info.timestamp_ns <= self->last_cadence_ns_ || !(info.cadence_spm > 0.0f)) return;
  self->last_cadence_ns_ = info.timestamp_ns;
  self->last_cadence_ = info.cadence_spm;
  if (self->cadence_callback_) self->cadence_callback_(info);
}

void StepWrapper::ArbitrationListener(int64_t t_ns, bool frequency_domain) {
  if (frequency_domain == frequency_domain_reporting_) return;
  if (frequency_domain) {
    // Lets the spectral counter carry on from the walk in progress. Cadence is turned into steps
    // per second, so 108 becomes 1.8, and -1 says that none is known.
    spectral_.Seed(last_cadence_ > 0.0f ? last_cadence_ / 60.0f : -1.0f, last_reported_step_ns_);
  }
  if (arbitration_callback_) arbitration_callback_(t_ns, frequency_domain);
  reporting_domain_ = frequency_domain ? kFrequencyDomain : kTimeDomain;
  SendStepWrapperTelemetryInfoEvent(t_ns);
  if (mode_ == StepReportingMode::kTimeDomainAndSpectral) {
    HandleStepLogging(t_ns, false, true);
    PW_LOG_INFO("%s-Domain mode", frequency_domain ? "Freq" : "Time");
  }
  // Changed last, because the forced log line above reads it to name the domain that produced the
  // waiting steps.
  frequency_domain_reporting_ = frequency_domain;
}

void StepWrapper::HandleStepLogging(int64_t t_ns, bool is_step, bool force) {
  if (!logging_enabled_) return;
  if (is_step) {
    ++total_steps_;
    ++steps_since_log_;
  }
  const bool period_passed = t_ns >= last_log_ns_ + kLogPeriodNs;
  // Waiting steps are required, so quiet times write no line. Forcing also needs time to have
  // moved on since the last line.
  if (steps_since_log_ >= 1 &&
      (steps_since_log_ > kLogPendingSteps || period_passed || (force && t_ns > last_log_ns_))) {
    const double elapsed_s = static_cast<double>(t_ns - last_log_ns_) / 1e9;
    // Chooses a readable unit: 90 s prints as 1.5 min, 45 s as 45.0 sec.
    const bool minutes = elapsed_s > 60.0;
    const char* domain = telemetry_only_ ? "Time" : (frequency_domain_reporting_ ? "Freq" : "Time");
    PW_LOG_INFO("%s-Domain %d STEPS in last %.1f %s | TOTAL %llu | %.1f SPM", domain,
                static_cast<int>(steps_since_log_), minutes ? elapsed_s / 60.0 : elapsed_s,
                minutes ? "min" : "sec", static_cast<unsigned long long>(total_steps_),
                static_cast<double>(last_cadence_));
    steps_since_log_ = 0;
    last_log_ns_ = t_ns;
    log_written_ = true;
    return;
  }
  // With nothing waiting, the start of the interval moves up about every 5 minutes. Steps after an
  // hour of rest are therefore not shown as spread over that hour.
  if (steps_since_log_ == 0 && (period_passed || !log_written_)) {
    last_log_ns_ = t_ns;
    log_written_ = true;
  }
}

void StepWrapper::SendStepWrapperTelemetryInfoEvent(int64_t t_ns) {
  // Before the first sample there is no period start to measure from.
  if (!have_sample_) return;
  int64_t duration_ms = (t_ns - telemetry_period_start_ns_) / kNsPerMs;
  // A duration outside the int32_t range is sent as 0, and the event still goes out so that its
  // steps are not lost.
  if (duration_ms < 0) {
    PW_LOG_WARN("Negative state duration detected");
    duration_ms = 0;
  } else if (duration_ms >= kMaxDurationMs) {
    PW_LOG_WARN("Maximum state duration exceeded");
    duration_ms = 0;
  }
  // The gate state is the stored copy, but the workout id is read at this moment, so callers must
  // send before they change it.
  AtomLogger::logAtom(kStepWrapperAtomId, int32_t{kStepTelemetryVersion},
                      int32_t{steps_since_telemetry_}, static_cast<int32_t>(duration_ms),
                      static_cast<int32_t>(active_gating_state_),
                      static_cast<int32_t>(gating_.GetWorkoutTypeId()), int32_t{reporting_domain_});
  // Each event sent closes one period and opens the next at t_ns, so steps and time are not
  // counted in two events.
  steps_since_telemetry_ = 0;
  telemetry_period_start_ns_ = t_ns;
}

}  // namespace morvel::sensors
