// Turns samples or elapsed time into a goal report for the host. A value threshold is judged as
// samples arrive, optionally after a hold-off and with a debounce; a temporal one is a countdown
// that stops and continues with tracking. Both share one timer, so the flags tell what a firing
// means: the end of the hold-off, nothing while a report waits, or else a goal reached. Both paths
// end in SendThresholdCrossedEvent, which clears the state once the messenger takes the message,
// or keeps the report pending for a later retry.
#define PW_LOG_MODULE_NAME "hmo"

#include "hmo/threshold_tracker.h"

#include <array>
#include <cmath>

#include "hmo/host_messenger.h"
#include "pw_log/log.h"

namespace hmo {
namespace {

constexpr uint64_t kNsPerS = 1'000'000'000;
constexpr size_t kAchievedGoalSize = 22;

}  // namespace

uint64_t ThresholdTracker::HostNowNs() const {
  return GetHostTimeTransformer().TransformToHostTimeNs(GetSystemClock().NowNs());
}

void ThresholdTracker::SetValueThreshold(uint32_t goal_id, float value, uint32_t debounce_s,
                                         uint32_t initial_delay_s) {
  timer_.CancelTimer();
  hold_off_pending_ = false;
  report_pending_ = false;
  debounce_s_ = debounce_s;
  threshold_value_ = value;
  goal_id_ = goal_id;
  value_threshold_set_ = true;
  // The hold-off covers only the part of the initial delay that the debounce does not: a 10 s
  // delay with a 3 s debounce holds off for 7 s, so the earliest report comes after about 10 s.
  // The comparison also keeps the unsigned subtraction from wrapping.
  if (initial_delay_s > debounce_s) {
    timer_.SetTimer(static_cast<uint64_t>(initial_delay_s - debounce_s) * kNsPerS);
    hold_off_pending_ = true;
  }
}

void ThresholdTracker::SetTemporalThreshold(uint32_t goal_id, int64_t remaining_ns) {
  if (value_threshold_set_) {
    PW_LOG_WARN(
        "Value-based threshold is already set for this consumer - skipping duration "
        "threshold.");
    return;
  }
  timer_.CancelTimer();
  report_pending_ = false;
  remaining_ns_ = remaining_ns;
  goal_id_ = goal_id;
  temporal_threshold_set_ = true;
  if (remaining_ns > 0) {
    timer_.SetTimer(static_cast<uint64_t>(remaining_ns));
    timer_start_ns_ = GetSystemClock().NowNs();
    return;
  }
  // Nothing is left to time, so the goal counts as reached now. The send refuses to run without a
  // timestamp, and no sample need have set one.
  latest_sample_timestamp_ = HostNowNs();
  SendThresholdCrossedEvent();
}

bool ThresholdTracker::OnSample(const Sample<float>& sample) {
  // A waiting report is retried on the next sample, and that sample is not judged.
  if (report_pending_) {
    SendPending();
    return false;
  }
  if (!value_threshold_set_ || !goal_id_) return false;
  latest_sample_timestamp_ = sample.timestamp;
  if (hold_off_pending_) return false;
  bool crossed;
  switch (type_) {
    case ThresholdType::kAtOrAbove:
      crossed = sample.value >= threshold_value_;
      break;
    case ThresholdType::kAtOrBelow:
      crossed = sample.value <= threshold_value_;
      break;
    default:
      if (debounce_s_ > 0) timer_.CancelTimer();
      return false;
  }
  if (debounce_s_ == 0) {
    if (!crossed) return false;
    SendThresholdCrossedEvent();
    return true;
  }
  if (!crossed) {
    timer_.CancelTimer();
  } else if (!timer_.IsSet()) {
    // The first crossing sample starts the debounce and later ones leave it running: with 5 s,
    // crossings at 0 s and 3 s fire at 5 s, not 8 s.
    timer_.SetTimer(static_cast<uint64_t>(debounce_s_) * kNsPerS);
  }
  return false;
}

void ThresholdTracker::HandleTimerFiring() {
  timer_.Expired();
  // This firing ended the hold-off and reached no goal; judging begins with the next sample.
  if (hold_off_pending_) {
    hold_off_pending_ = false;
    return;
  }
  if (report_pending_) return;
  // A time-based derivation reports the moment of firing, others the time of their latest sample.
  if (IsTimeBased(derivation_)) latest_sample_timestamp_ = HostNowNs();
  debounce_s_ = 0;
  SendThresholdCrossedEvent();
}

void ThresholdTracker::UpdateTemporalThreshold(TrackingCommand command) {
  if (!temporal_threshold_set_ || report_pending_) return;
  const uint64_t now = GetSystemClock().NowNs();
  if (command == TrackingCommand::TRACKING_COMMAND_RESUME) {
    if (timer_.IsSet()) return;
    // A goal that ran out exactly at the pause has nothing left to time.
    if (remaining_ns_ <= 0) return;
    timer_.SetTimer(static_cast<uint64_t>(remaining_ns_));
    timer_start_ns_ = now;
  } else if (command == TrackingCommand::TRACKING_COMMAND_PAUSE) {
    if (!timer_.IsSet()) return;
    timer_.CancelTimer();
    if (timer_start_ns_ && now > *timer_start_ns_) {
      const uint64_t ran = now - *timer_start_ns_;
      // Comparing before subtracting keeps the remainder from going negative: 10 s left after a 4
      // s run gives 6 s, after a 12 s run 0, which is reported below.
      remaining_ns_ = ran >= static_cast<uint64_t>(remaining_ns_)
                          ? 0
                          : remaining_ns_ - static_cast<int64_t>(ran);
    }
    timer_start_ns_.reset();
    if (remaining_ns_ <= 0) {
      latest_sample_timestamp_ = GetHostTimeTransformer().TransformToHostTimeNs(now);
      SendThresholdCrossedEvent();
    }
  }
}

void ThresholdTracker::SendThresholdCrossedEvent() {
  if (!goal_id_) {
    PW_LOG_WARN("Tried to send threshold crossed event for unset threshold.");
    return;
  }
  if (!latest_sample_timestamp_) {
    PW_LOG_WARN("Tried to send threshold crossed event but latest sample is unset.");
    return;
  }
  std::array<std::byte, kAchievedGoalSize> buffer;
  msg::pwpb::AchievedGoal::MemoryEncoder encoder(buffer);
  encoder.WriteGoalId(*goal_id_).IgnoreError();
  encoder.WriteAchievedTimeNs(*latest_sample_timestamp_).IgnoreError();
  if (!encoder.status().ok()) {
    PW_LOG_ERROR("Failed to encode achieved goal message for host: %s", encoder.status().str());
    return;
  }
  if (!GetHostMessenger()
           .SendMessage(HostMessenger::MessageTag::kAchievedGoal, encoder.data())
           .ok()) {
    // Kept, with its achievement time, until the host can take it.
    timer_.CancelTimer();
    report_pending_ = true;
    return;
  }
  // Dropping the goal id here is what makes a goal report once.
  ClearThreshold();
}

void ThresholdTracker::SendPending() {
  if (!report_pending_) return;
  // Cleared before the attempt; a refused send sets it again.
  report_pending_ = false;
  SendThresholdCrossedEvent();
}

void ThresholdTracker::ClearThreshold() {
  timer_start_ns_.reset();
  temporal_threshold_set_ = false;
  value_threshold_set_ = false;
  goal_id_.reset();
  hold_off_pending_ = false;
  report_pending_ = false;
  debounce_s_ = 0;
  latest_sample_timestamp_.reset();
  timer_.CancelTimer();
}

}  // namespace hmo
