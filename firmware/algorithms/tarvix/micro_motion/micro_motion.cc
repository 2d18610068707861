/*
 * Condenses accelerometer samples into features of per-second activity levels and per-axis means,
 * and runs the accelerometer only while the state machine is both enabled and asked for data.
 * Samples go through the downsampler into the algorithm's buffer, and a full buffer yields one
 * feature through the callback. HandFeatureToWellness turns a feature into a record stamped in
 * wall-clock time.
 */
#include "tarvix/algorithms/mm/micro_motion.h"

#include <algorithm>
#include <utility>

#define PW_LOG_MODULE_NAME "MicroMotion"
#include "pw_assert/check.h"
#include "pw_log/log.h"

namespace tarvix::algorithms::mm {

// The level is the number of thresholds at or below the sum, so a sum equal to a threshold counts
// as reaching it.
uint8_t ActivityLevel(uint32_t range_sum) {
  uint8_t level = 0;
  for (uint16_t threshold : kSleepCoeffThresholds) {
    if (threshold <= range_sum) ++level;
  }
  return level;
}

// Maps -10000..10000 onto -127..127, clamping beyond that. Rounding works on the magnitude so both
// signs behave alike: 5000 gives 640000 / 10000 = 64 and -5000 gives -64.
int8_t Quantize(int64_t mean) {
  constexpr int64_t kLimit = 10000;
  const int64_t clamped = std::clamp<int64_t>(mean, -kLimit, kLimit);
  const int64_t scaled = (clamped < 0 ? -clamped : clamped) * 127;
  const int64_t rounded = (scaled + kLimit / 2) / kLimit;
  return static_cast<int8_t>(clamped < 0 ? -rounded : rounded);
}

Algorithm::Algorithm(FeatureReadyCallback feature_ready_callback)
    : feature_ready_callback_(std::move(feature_ready_callback)) {
  PW_CHECK(feature_ready_callback_ != nullptr, "feature_ready_callback_");
}

// Buffers do not overlap, and a feature carries its first sample's time. The callback runs before
// count_ is cleared, so it must not add samples itself.
void Algorithm::AddAccelSample(const AccelSample& sample) {
  if (count_ == 0) first_timestamp_ns_ = sample.timestamp_ns;
  buffer_[count_++] = {sample.x, sample.y, sample.z};
  if (IsAccelBufferFull()) {
    ProduceFeature();
    count_ = 0;
  }
}

void Algorithm::ProduceFeature() {
  PW_CHECK(IsAccelBufferFull(), "Can't produce feature with partial data.");
  Feature feature;
  feature.timestamp_ns = first_timestamp_ns_;
  for (size_t second = 0; second < kLevelsPerFeature; ++second) {
    const std::array<int16_t, 3>* s = &buffer_[second * kSamplesPerSecond];
    std::array<int16_t, 3> lo = s[0];
    std::array<int16_t, 3> hi = s[0];
    for (size_t i = 1; i < kSamplesPerSecond; ++i) {
      for (size_t a = 0; a < 3; ++a) {
        lo[a] = std::min(lo[a], s[i][a]);
        hi[a] = std::max(hi[a], s[i][a]);
      }
    }
    uint32_t sum = 0;
    for (size_t a = 0; a < 3; ++a) {
      // Unsigned 16-bit wraparound keeps the full range: -32768 to 32767 gives 65535, which
      // int16_t could not hold.
      sum += static_cast<uint16_t>(static_cast<uint16_t>(hi[a]) - static_cast<uint16_t>(lo[a]));
    }
    feature.levels[second] = ActivityLevel(sum);
  }
  GetQuantizedMeans(feature);
  feature_ready_callback_(feature);
}

void Algorithm::GetQuantizedMeans(Feature& feature) const {
  int64_t sum[3] = {0, 0, 0};
  for (const std::array<int16_t, 3>& s : buffer_) {
    for (size_t a = 0; a < 3; ++a) sum[a] += s[a];
  }
  // Signed so that a negative sum is not converted to unsigned in the division.
  constexpr auto n = static_cast<int64_t>(kSamplesPerFeature);
  feature.mean_x = Quantize(sum[0] / n);
  feature.mean_y = Quantize(sum[1] / n);
  feature.mean_z = Quantize(sum[2] / n);
}

const char* StateMachine::StateName(State state) {
  switch (state) {
    case State::kDisabled:
      return "Disabled";
    case State::kIdle:
      return "Idle";
    case State::kProcessing:
      return "Processing";
  }
  return "Unknown";
}

// Callers may not send private signals; TransitionTo gets past this check by calling ProcessSignal
// itself.
void StateMachine::Step(Signal signal) {
  PW_CHECK(!IsPrivateSignal(signal));
  ProcessSignal(signal);
}

void StateMachine::ConsumeAccelSample(const AlgorithmInterface::AccelSample& sample) {
  if (downsampler_.ShouldUseSample(sample.timestamp_ns)) algorithm_.AddAccelSample(sample);
}

void StateMachine::ProcessSignal(Signal signal) {
  if (static_cast<size_t>(signal) > static_cast<size_t>(Signal::kExit)) {
    PW_CRASH("Unknown signal: %zu", static_cast<size_t>(signal));
  }
  switch (state_) {
    case State::kDisabled:
      return Disabled(signal);
    case State::kIdle:
      return Idle(signal);
    case State::kProcessing:
      return Processing(signal);
  }
  PW_CRASH("Unimplemented state: %zu", static_cast<size_t>(state_));
}

// A request made while disabled is remembered, and Idle's entry acts on it once enabled.
void StateMachine::Disabled(Signal signal) {
  switch (signal) {
    case Signal::kEnable:
      return TransitionTo(State::kIdle);
    case Signal::kRaiseRequest:
      requested_ = true;
      return;
    case Signal::kDropRequest:
      requested_ = false;
      return;
    default:
      return;
  }
}

void StateMachine::Idle(Signal signal) {
  switch (signal) {
    case Signal::kDisable:
      return TransitionTo(State::kDisabled);
    case Signal::kRaiseRequest:
      requested_ = true;
      return TransitionTo(State::kProcessing);
    case Signal::kDropRequest:
      requested_ = false;
      return;
    case Signal::kEntry:
      if (requested_) TransitionTo(State::kProcessing);
      return;
    default:
      return;
  }
}

void StateMachine::Processing(Signal signal) {
  switch (signal) {
    // requested_ stays set, so enabling again passes through Idle straight back to processing.
    case Signal::kDisable:
      return TransitionTo(State::kDisabled);
    case Signal::kRaiseRequest:
      requested_ = true;
      return;
    case Signal::kDropRequest:
      requested_ = false;
      return TransitionTo(State::kIdle);
    case Signal::kEntry:
      // Reset goes first so that no sample of this run is fed in ahead of it.
      algorithm_.Reset();
      accel_.Start();
      return;
    case Signal::kExit:
      accel_.Stop();
      return;
    default:
      return;
  }
}

// Exit has to reach the old state and entry the new one, so state_ changes between them. Entry
// comes last because Idle may start another transition from it.
void StateMachine::TransitionTo(State state) {
  ProcessSignal(Signal::kExit);
  PW_LOG_INFO("%s --> %s", StateName(state_), StateName(state));
  state_ = state;
  ProcessSignal(Signal::kEntry);
}

// The clock conversion works in whole milliseconds, so any finer part is dropped: 1234567 ns goes
// in as 1 ms.
void HandFeatureToWellness(const Feature& feature, WellnessRecordSink& sink) {
  constexpr uint64_t kNsPerMs = 1'000'000;
  WellnessRecordSink::Record record;
  record.timestamp_ns = sink.ToWallClockMs(feature.timestamp_ns / kNsPerMs) * kNsPerMs;
  record.levels = feature.levels;
  record.mean_x = feature.mean_x;
  record.mean_y = feature.mean_y;
  record.mean_z = feature.mean_z;
  sink.GenerateMicroMotionRecords(record);
}

}  // namespace tarvix::algorithms::mm
