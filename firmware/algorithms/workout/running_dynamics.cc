// Turns raw accelerometer and gyroscope samples of a workout into running metrics through a chain
// of asynchronous model inferences. Samples pass a downsampler, are merged into time order, paired
// and gathered into a window; a full window goes to the running detector, then, if the wearer is
// running, to the encoder, whose output feeds the vertical-oscillation and ground-contact engines.
// Each request carries a cookie with the window's time and its engine, and OnInferenceResult uses
// it to route the answer to the next stage. The listener gets a record once both final engines
// have answered. Samples count only between a workout's start and its pause or stop.
#define PW_LOG_MODULE_NAME "AdvSports"

#include "workout_algos/running_dynamics.h"

#include <algorithm>
#include <cstring>

#include "morvel/sensors/telemetry_wrapper.h"
#include "pw_assert/check.h"
#include "pw_log/log.h"

namespace morvel::sensors::advanced_running_dynamics {
namespace {

void LogE(const char* text) { PW_LOG_ERROR(" %s", text); }

// Takes the module name per call, so each class here logs under its own name instead of
// PW_LOG_MODULE_NAME.
#define ARD_LOG(level, module, ...) PW_LOG(level, module, PW_LOG_FLAGS, __VA_ARGS__)

}  // namespace

// --- Synchroniser ------------------------------------------------------------

template <size_t G, size_t A>
void AdvancedRunningDynamicsSynchronizer<G, A>::AddAccelerometerSample(const AccelData& sample) {
  // Tested before the push: afterwards, a full buffer would not tell whether a sample was lost or
  // the last free place was just taken.
  if (accel_.full()) LogE("Synchronizer full, dropping accel data");
  accel_.PushOverwrite(sample);
  ProvideSamplesInOrder();
}

template <size_t G, size_t A>
void AdvancedRunningDynamicsSynchronizer<G, A>::AddGyroSample(const GyroData& sample) {
  if (gyro_.full()) LogE("Synchronizer full, dropping gyro data");
  gyro_.PushOverwrite(sample);
  ProvideSamplesInOrder();
}

// Merges the two streams by time and stops as soon as either buffer is empty, since that sensor's
// next sample may still be the earlier one. With accel 10 and 30 and gyro 20, it passes on 10 and
// 20 and holds 30 until another gyro sample comes. On equal times the gyro sample goes first.
template <size_t G, size_t A>
void AdvancedRunningDynamicsSynchronizer<G, A>::ProvideSamplesInOrder() {
  while (!accel_.empty() && !gyro_.empty()) {
    if (accel_.front().timestamp_ns < gyro_.front().timestamp_ns) {
      // Copied out because the pop ends the life of the element that front() refers to.
      const AccelData sample = accel_.front();
      accel_.pop_front();
      accel_callback_(sample);
    } else {
      const GyroData sample = gyro_.front();
      gyro_.pop_front();
      gyro_callback_(sample);
    }
  }
}

// The template's members are defined in this source file, so any other pair of sizes needs its own
// instantiation here to link.
template class AdvancedRunningDynamicsSynchronizer<100, 100>;

// --- Aligner -----------------------------------------------------------------

void AccelGyroAligner::AddAccelerometerSample(const AccelData& sample) {
  accel_.PushOverwrite(sample);
  AlignAndOutputData();
}

void AccelGyroAligner::AddGyroSample(const GyroData& sample) {
  gyro_.PushOverwrite(sample);
  AlignAndOutputData();
}

// Runs before each pairing attempt. A full buffer means its samples found no partners; dropping
// the older half at once, not a single sample, makes room for many more before the next flush and
// its log line.
void AccelGyroAligner::FlushStaleSamplesIfNeeded() {
  constexpr int kHalf = static_cast<int>(kCapacity / 2);
  if (accel_.full()) {
    for (int i = 0; i < kHalf; ++i) accel_.pop_front();
    ARD_LOG(PW_LOG_LEVEL_ERROR, "AdvRunning",
            "Dropping %d accel samples - are we sure accel and gyro coming in at the same "
            "frequency?",
            kHalf);
  }
  if (gyro_.full()) {
    for (int i = 0; i < kHalf; ++i) gyro_.pop_front();
    ARD_LOG(PW_LOG_LEVEL_ERROR, "AdvRunning",
            "Dropping %d gyro samples - are we sure accel and gyro coming in at the same "
            "frequency?",
            kHalf);
  }
}

// True when the first two samples of one stream both precede the first of the other, as with accel
// 0 and 10 against gyro 14. Smaller offsets are accepted and paired as they stand. Both buffers
// must hold two samples.
bool AccelGyroAligner::ShouldDropData() const {
  const uint64_t a0 = accel_.at(0).timestamp_ns, a1 = accel_.at(1).timestamp_ns;
  const uint64_t g0 = gyro_.at(0).timestamp_ns, g1 = gyro_.at(1).timestamp_ns;
  return a1 < g0 || g1 < a0;
}

// Drops one sample from the stream that lags behind, then a second if its new head is still more
// than half an interval early, because the sample after it is then the nearer partner. Accel 0,
// 10, 20 against gyro 16, 26 loses 0, then 10 (10 + 5 < 16), leaving 20 to pair with 16.
void AccelGyroAligner::RemoveLatencyBetweenFirstSamples() {
  {
    const uint64_t a0 = accel_.at(0).timestamp_ns, a1 = accel_.at(1).timestamp_ns;
    const uint64_t g0 = gyro_.at(0).timestamp_ns, g1 = gyro_.at(1).timestamp_ns;
    if (g1 < a0) {
      gyro_.pop_front();
    } else if (a1 < g0) {
      accel_.pop_front();
    }
  }
  // The drop above may have left a single sample, and the half-interval test reads two from each
  // stream.
  if (accel_.size() < 2 || gyro_.size() < 2) return;
  const uint64_t a0 = accel_.at(0).timestamp_ns, a1 = accel_.at(1).timestamp_ns;
  const uint64_t g0 = gyro_.at(0).timestamp_ns, g1 = gyro_.at(1).timestamp_ns;
  if (g0 < a0 && g0 + (g1 - g0) / 2 < a0) {
    gyro_.pop_front();
    ARD_LOG(PW_LOG_LEVEL_ERROR, "AdvRunning", "Dropping gyro sample");
  } else if (g0 >= a0 && a0 + (a1 - a0) / 2 < g0) {
    accel_.pop_front();
    ARD_LOG(PW_LOG_LEVEL_ERROR, "AdvRunning", "Dropping accel sample");
  }
}

// Called after every added sample and emits at most one pair. The loop repeats only after
// ShouldDropData, where at least one sample is removed each time, so it ends.
void AccelGyroAligner::AlignAndOutputData() {
  FlushStaleSamplesIfNeeded();
  while (accel_.size() >= 2 && gyro_.size() >= 2) {
    if (ShouldDropData()) {
      RemoveLatencyBetweenFirstSamples();
      continue;
    }
    const AccelData& a = accel_.front();
    const GyroData& g = gyro_.front();
    // Built by value before the pops, because a and g refer into the buffers. The pair takes the
    // earlier of the two times.
    const AlignedData pair{std::min(a.timestamp_ns, g.timestamp_ns), a.x, a.y, a.z, g.x, g.y, g.z};
    accel_.pop_front();
    gyro_.pop_front();
    callback_(pair);
    return;
  }
}

// --- Vertical ratio ----------------------------------------------------------

VerticalRatio::Result VerticalRatio::Compute(uint64_t ts) const {
  // Adds to the stored times instead of subtracting them from ts, so an input newer than ts does
  // not wrap the unsigned difference and look stale.
  if (vo_.ts + kStaleNs < ts || step_.ts + kStaleNs < ts) {
    ARD_LOG(PW_LOG_LEVEL_WARN, "VerticalRatio", "Not computing VR due to stale VO or SL");
    return {0.0f, false};
  }
  if (step_.value == 0.0f) {
    ARD_LOG(PW_LOG_LEVEL_WARN, "VerticalRatio", "Not computing VR due to SL == 0");
    return {0.0f, false};
  }
  return {vo_.value / step_.value, true};
}

// --- Inference requests ------------------------------------------------------

bool InferenceHelper::AttemptInferenceInvocation(InferenceInterface& engine, uint64_t ts,
                                                 std::span<const uint8_t> input) {
  size_t slot = 0;
  while (slot < kCookies && used_[slot]) ++slot;
  if (slot == kCookies) {
    ARD_LOG(PW_LOG_LEVEL_ERROR, "InferenceHelper", "Failed to allocate inference cookie.");
    return false;
  }
  // The slot is claimed and filled before the request, as the engine receives the cookie's address
  // and hands it back with the result. The cookie must therefore stay in place until then.
  used_[slot] = true;
  cookies_[slot] = {ts, &engine};
  if (!engine.RequestInference(input, &cookies_[slot])) {
    // A refused request gives its slot back at once; otherwise repeated refusals would use up the
    // pool.
    used_[slot] = false;
    return false;
  }
  return true;
}

// Compares addresses without reading through the pointer, so an unknown one simply yields null.
// The used_ test also turns away a cookie that was already freed, such as that of a repeated
// result.
InferenceCookie* InferenceHelper::Find(const void* cookie) {
  for (size_t i = 0; i < kCookies; ++i) {
    if (used_[i] && cookie == &cookies_[i]) return &cookies_[i];
  }
  return nullptr;
}

void InferenceHelper::Free(InferenceCookie* cookie) {
  for (size_t i = 0; i < kCookies; ++i) {
    if (cookie == &cookies_[i]) used_[i] = false;
  }
}

size_t InferenceHelper::in_flight() const {
  return static_cast<size_t>(std::count(used_.begin(), used_.end(), true));
}

// --- Running detector --------------------------------------------------------

void RunningDetectorMl::SetCadenceAvailable(bool available) {
  // Only the loss of cadence acts here: the decision goes back to the model. When cadence becomes
  // available, it takes over with its first sample.
  if (!available) cadence_decides_ = false;
}

// Clear cadences settle the state without the model: up to 59 is not running, 161 and above is
// running. The values 0 and 1 lie outside the hysteresis band, so they take effect immediately.
// From 60 to 160 the state is left alone and the model decides.
void RunningDetectorMl::OnCadenceSample(uint64_t ts, int cadence) {
  cadence_decides_ = true;
  if (cadence <= 59) {
    UpdateRunningStatus(ts, 0.0f);
  } else if (cadence >= 161) {
    UpdateRunningStatus(ts, 1.0f);
  } else {
    cadence_decides_ = false;
  }
}

// Returns true only if a result is to follow. On false the caller goes straight on with the
// current state, which is either the one cadence set or, after a failed request, running with
// probability 1.
bool RunningDetectorMl::AttemptInferenceInvocation(uint64_t ts, std::span<const float> window) {
  if (cadence_decides_) return false;
  const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(window.data()),
                                       window.size_bytes());
  if (helper_.AttemptInferenceInvocation(*engine_, ts, bytes)) return true;
  LogE("Failed to invoke RunningDetector ML inference. Default output to 1.");
  UpdateRunningStatus(ts, 1.0f);
  return false;
}

void RunningDetectorMl::UpdateRunningStatus(uint64_t ts, float p) {
  if (!ApplyMagnitudeBasedHysteresis(p)) ApplyDurationBasedHysteresis(ts, p);
}

// Probabilities below 0.15 or above 0.55 switch the state at once and cancel a pending switch.
// Returns false for the band between, which is left to the duration rule.
bool RunningDetectorMl::ApplyMagnitudeBasedHysteresis(float p) {
  if (!(p < 0.15f || p > 0.55f)) return false;
  probability_ = p;
  running_ = p > 0.55f;
  pending_switch_ns_.reset();
  return true;
}

// In the middle band a change of state must persist for kSwitchNs. While not running, a 0.4 starts
// the wait and a further 0.4 after kSwitchNs switches to running, but a 0.3 in between clears it.
// Until the switch, probability_ keeps its former value.
void RunningDetectorMl::ApplyDurationBasedHysteresis(uint64_t ts, float p) {
  const bool candidate = p > 0.35f;
  if (candidate == running_) {
    probability_ = p;
    pending_switch_ns_.reset();
  } else if (pending_switch_ns_.has_value()) {
    if (ts - *pending_switch_ns_ >= kSwitchNs) {
      probability_ = p;
      running_ = candidate;
      pending_switch_ns_.reset();
    }
  } else {
    pending_switch_ns_ = ts;
  }
}

// --- The stub ----------------------------------------------------------------

AdvancedRunningDynamicsStub::AdvancedRunningDynamicsStub(const ArdInferenceInterfaces& engines,
                                                         RunningDetector& detector,
                                                         InferenceHelper& helper)
    : synchronizer_(
          Closure<void(const AccelData&)>(
              [](void* self, const AccelData& sample) {
                // The callback holds this object's address, so the stub must not move while
                // samples can arrive. aligner_ is reached only when a sample is delivered, not
                // during construction.
                static_cast<AdvancedRunningDynamicsStub*>(self)->aligner_.AddAccelerometerSample(
                    sample);
              },
              this),
          Closure<void(const GyroData&)>(
              [](void* self, const GyroData& sample) {
                static_cast<AdvancedRunningDynamicsStub*>(self)->aligner_.AddGyroSample(sample);
              },
              this)),
      engines_(engines),
      helper_(helper),
      aligner_(AccelGyroAligner::OutputCallback(
          [](void* self, const AccelGyroAligner::AlignedData& pair) {
            static_cast<AdvancedRunningDynamicsStub*>(self)->AddAlignedAccelAndGyroSample(pair);
          },
          this)),
      detector_(detector) {
  movingAverageInitialize(&vo_average_, vo_storage_, 3);
  movingAverageInitialize(&vr_average_, vr_storage_, 3);
  movingAverageInitialize(&gct_average_, gct_storage_, 3);
}

void AdvancedRunningDynamicsStub::HandleStartWorkout(uint64_t) { workout_active_ = true; }

// Discards the partly filled window so its samples are not joined to those after the pause.
// Averages and the last record survive, unlike on a stop.
void AdvancedRunningDynamicsStub::HandlePauseWorkout(uint64_t) {
  workout_active_ = false;
  window_size_ = 0;
}

void AdvancedRunningDynamicsStub::HandleStopWorkout(uint64_t) {
  workout_active_ = false;
  Reset();
}

void AdvancedRunningDynamicsStub::Reset() {
  window_size_ = 0;
  vertical_ratio_.Reset();
  vo_ready_ = false;
  gct_ready_ = false;
  record_ = {};
  ResetFilters();
}

void AdvancedRunningDynamicsStub::ResetFilters() {
  movingAverageReset(&vo_average_);
  movingAverageReset(&vr_average_);
  movingAverageReset(&gct_average_);
}

void AdvancedRunningDynamicsStub::AddAccelerometerSample(uint64_t ts, float x, float y, float z) {
  // The workout flag is tested first, so samples outside a workout do not reach the downsampler or
  // its metrics.
  if (!workout_active_ || !accel_downsampler_.ShouldUseSample(ts)) return;
  synchronizer_.AddAccelerometerSample({ts, x, y, z});
}

void AdvancedRunningDynamicsStub::AddGyroscopeSample(uint64_t ts, float x, float y, float z) {
  if (!workout_active_ || !gyro_downsampler_.ShouldUseSample(ts)) return;
  synchronizer_.AddGyroSample({ts, x, y, z});
}

void AdvancedRunningDynamicsStub::AddAlignedAccelAndGyroSample(
    const AccelGyroAligner::AlignedData& pair) {
  const float values[6] = {pair.ax, pair.ay, pair.az, pair.gx, pair.gy, pair.gz};
  // Appends whole sets of six, so kWindowFloats must be a multiple of six for the last set to end
  // exactly at the window's end.
  std::copy(values, values + 6, window_.begin() + static_cast<std::ptrdiff_t>(window_size_));
  window_size_ += 6;
  if (window_size_ < kWindowFloats) return;
  if (detector_.AttemptInferenceInvocation(pair.timestamp_ns, window_)) {
    // The detector answers later, when window_ is already being refilled; the copy keeps the
    // samples its answer belongs to.
    saved_window_ = window_;
  } else {
    // No detector result is coming for this window, so it continues with the state already known.
    AttemptVoGctInference(pair.timestamp_ns, window_);
  }
  window_size_ = 0;
}

// Reached directly when no detector inference was started, otherwise from the detector's result.
// The probability is reported in both cases, even when the encoder is then skipped.
void AdvancedRunningDynamicsStub::AttemptVoGctInference(uint64_t ts,
                                                        std::span<const float> window) {
  const float p = detector_.probability();
  if (probability_callback_.is_set()) probability_callback_(ts, p);
  if (detector_.running()) {
    if (!helper_.AttemptInferenceInvocation(engines_.encoder, ts, Bytes(window))) {
      LogE("Encoder inference request failed.");
    }
  } else {
    PW_LOG_DEBUG("Skipping VO/GCT inference since user is not running (prob: %.2f)",
                 static_cast<double>(p));
  }
}

void AdvancedRunningDynamicsStub::OnInferenceResult(const void* data) {
  PW_CHECK(data != nullptr);
  const auto& result = *static_cast<const chrexTflmInferenceResult*>(data);
  PW_CHECK(result.cookie);
  if (accel_downsampler_.GetTimeProcessedAsSeconds() > 3.0f) {
    PW_LOG_DEBUG("Effective frequencies - Accel: %f, Gyro: %f",
                 static_cast<double>(accel_downsampler_.GetEffectiveFreq()),
                 static_cast<double>(gyro_downsampler_.GetEffectiveFreq()));
    accel_downsampler_.ResetMetrics();
    gyro_downsampler_.ResetMetrics();
  }
  InferenceCookie* cookie = helper_.Find(result.cookie);
  if (cookie == nullptr) {
    LogE("Attempted to handle inference result from unknown engine.");
    return;
  }
  // A failed inference carries no output; a successful one without output
  // counts as failed.
  std::span<const float> output;
  // Requiring room for at least one float lets the handlers read output[0] once they have checked
  // success.
  bool success = result.success && result.output != nullptr && result.outputSize >= sizeof(float);
  if (success) {
    output = {static_cast<const float*>(result.output), result.outputSize / sizeof(float)};
  }
  // Time and engine are copied out before the slot is freed, because the handlers below may start
  // new requests that reuse it. Freeing first also gives the encoder's two follow-up requests one
  // more slot.
  const uint64_t ts = cookie->timestamp_ns;
  InferenceInterface* engine = cookie->engine;
  helper_.Free(cookie);
  // Engines are told apart by address, so a request must be made with the same engine object that
  // is compared here.
  if (engine == &engines_.encoder) {
    OnEncoderResult(ts, success, output);
  } else if (engine == &engines_.vertical_oscillation) {
    OnVerticalOscillationResult(ts, success, output);
  } else if (engine == &engines_.ground_contact_time) {
    OnGroundContactTimeResult(ts, success, output);
  } else if (engine == detector_.GetInferenceEngine()) {
    OnRunningDetectorInferenceResult(ts, success, output);
  } else {
    LogE("Attempted to handle inference result from unknown engine.");
  }
}

void AdvancedRunningDynamicsStub::OnEncoderResult(uint64_t ts, bool success,
                                                  std::span<const float> output) {
  if (!success) {
    LogE("Encoder inference result status is false. Discarding.");
    return;
  }
  (void)helper_.AttemptInferenceInvocation(engines_.vertical_oscillation, ts, Bytes(output));
  (void)helper_.AttemptInferenceInvocation(engines_.ground_contact_time, ts, Bytes(output));
}

void AdvancedRunningDynamicsStub::OnRunningDetectorInferenceResult(uint64_t ts, bool success,
                                                                   std::span<const float> output) {
  if (!success) {
    LogE("Running detector inference result status is false. Discarding.");
    // A failed result drops the window, whereas a request that could not be made counts as
    // running.
    return;
  }
  // Must come before the next call, which reads the probability and running state this updates.
  detector_.OnInferenceResult(ts, output[0]);
  AttemptVoGctInference(ts, saved_window_);
}

void AdvancedRunningDynamicsStub::OnVerticalOscillationResult(uint64_t ts, bool success,
                                                              std::span<const float> output) {
  if (!success) {
    LogE("Vertical oscillation inference result status is false. Discarding.");
    return;
  }
  const float v = output[0];
  movingAverageUpdate(&vo_average_, v);
  record_.vertical_oscillation = movingAverageOutputWithoutWaitingForReadiness(&vo_average_);
  vo_ready_ = true;
  // The ratio is computed from the raw value, not the smoothed one, and has its own average below.
  vertical_ratio_.OnVerticalOscillation(ts, v);
  const VerticalRatio::Result ratio = vertical_ratio_.Compute(ts);
  record_.vertical_ratio_valid = ratio.valid;
  if (ratio.valid) {
    movingAverageUpdate(&vr_average_, ratio.ratio);
    record_.vertical_ratio = movingAverageOutputWithoutWaitingForReadiness(&vr_average_);
  } else {
    // An invalid ratio is marked with -1 and kept out of the average, which resumes from its
    // earlier values when a valid one returns.
    record_.vertical_ratio = -1.0f;
  }
  CheckAndSendOutputData(ts);
}

void AdvancedRunningDynamicsStub::OnGroundContactTimeResult(uint64_t ts, bool success,
                                                            std::span<const float> output) {
  if (!success) {
    LogE("Ground contact time inference result status is false. Discarding.");
    return;
  }
  // Scaled by 1000 for the millisecond field: an output of 0.25 becomes 250.
  movingAverageUpdate(&gct_average_, output[0] * 1000.0f);
  record_.ground_contact_time_ms = movingAverageOutputWithoutWaitingForReadiness(&gct_average_);
  gct_ready_ = true;
  CheckAndSendOutputData(ts);
}

// Called by both final handlers; whichever finishes second sends the record, so their order does
// not matter.
void AdvancedRunningDynamicsStub::CheckAndSendOutputData(uint64_t ts) {
  if (!vo_ready_ || !gct_ready_) return;
  // Counts up to 101 and then restarts at 0, since 100 itself does not yet exceed the limit.
  record_.output_counter = record_.output_counter > 100.0f ? 0.0f : record_.output_counter + 1.0f;
  record_.timestamp_ns = ts;
  // Cleared before the listener check, so the next record needs a new result from both engines
  // even if this one had no receiver.
  vo_ready_ = false;
  gct_ready_ = false;
  if (listener_ == nullptr) {
    LogE("advanced_running_dynamics_data_callback is not set");
    return;
  }
  listener_->OnAdvancedRunningDynamicsDataEvent(
      {record_.ground_contact_time_ms, record_.vertical_oscillation, record_.vertical_ratio,
       record_.vertical_ratio_valid});
}

// --- Telemetry ---------------------------------------------------------------

void RunningTelemetryAtom::LogAdvancedRunningOutputsReported(const RunningOutputsReport& report) {
  // Fits a histogram to the atom's fixed number of fields. With 8 buckets and 12 fields, the last
  // four are 0; buckets beyond the fields are left out. The kMaxBuckets test comes first and
  // bounds the read of counts whatever bucket_count says.
  const auto counts = [](const RunningHistogram& h, auto& out) {
    for (size_t i = 0; i < out.size(); ++i) {
      out[i] = i < size_t(RunningHistogram::kMaxBuckets) && int(i) < h.bucket_count
                   ? static_cast<int32_t>(h.counts[i])
                   : 0;
    }
  };
  std::array<int32_t, 12> vo{};
  std::array<int32_t, 12> gct{};
  std::array<int32_t, 10> vr{};
  counts(report.vertical_oscillation, vo);
  counts(report.ground_contact_time, gct);
  counts(report.vertical_ratio, vr);
  // Per histogram its minimum and bucket width, then its counts; the last
  // two fields are the vertical-ratio maximum and the count of outputs that
  // had no step length.
  TelemetryWrapper::LogAdvancedRunningOutputsCondensedReported(
      report.exercise_type, report.vertical_oscillation.minimum, report.vertical_oscillation.width,
      vo, report.ground_contact_time.minimum, report.ground_contact_time.width, gct,
      report.vertical_ratio.minimum, report.vertical_ratio.width, vr, report.vertical_ratio.maximum,
      static_cast<float>(report.outputs_without_step_length));
  ++reports_;
}

}  // namespace morvel::sensors::advanced_running_dynamics
