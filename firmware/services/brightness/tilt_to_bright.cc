// Decides when the display is brightened and which kind of end is reported, depending on who holds
// the display. Sensor samples and timer expiries only schedule events; OnTtbEventPayload takes
// them one at a time, moves state_, the subscription and the timer together, and reports through
// Emit. Init has to run first, as it hands the sensor the callback through which samples arrive.
#define PW_LOG_MODULE_NAME "TTB"

#include "vek/mf_services/brightness/tilt_to_bright.h"

#include "pw_log/log.h"

namespace vek::mf_services::tilt_to_bright {

const char* TtbEventName(TtbEvent event) {
  switch (event) {
    case TtbEvent::kEnable:
      return "kEnable";
    case TtbEvent::kDisable:
      return "kDisable";
    case TtbEvent::kOnGaze:
      return "kOnGaze";
    case TtbEvent::kOffGaze:
      return "kOffGaze";
    case TtbEvent::kTimeout:
      return "kTimeout";
    case TtbEvent::kYieldDisplayControl:
      return "kYieldDisplayControl";
    case TtbEvent::kTakeDisplayControlModeOff:
      return "kTakeDisplayControlModeOff";
    case TtbEvent::kTakeDisplayControlModeOn:
      return "kTakeDisplayControlModeOn";
    case TtbEvent::kInteractiveMode:
      return "kInteractiveMode";
    case TtbEvent::kPalmDown:
      return "kPalmDown";
  }
  // Reached only by a value outside the enumerators, such as one cast from a raw byte.
  return "kUndefined";
}

const char* TtbStateName(TtbState state) {
  switch (state) {
    case TtbState::kMcuTtbStopped:
      return "kMcuTtbStopped";
    case TtbState::kMcuTtbInactive:
      return "kMcuTtbInactive";
    case TtbState::kMcuTtbActive:
      return "kMcuTtbActive";
    case TtbState::kApTtbStopped:
      return "kApTtbStopped";
    case TtbState::kApTtbActive:
      return "kApTtbActive";
  }
  return "kUndefined";
}

void TiltToBright::SetScreenTimeout(chrono::SteadyClock::duration timeout) {
  if (timeout == screen_timeout_) return;
  // A running timer keeps its old deadline; the new length applies from the next StartTimer. The
  // log converts ticks to milliseconds: 163840 * 1000 / 32768 = 5000.
  screen_timeout_ = timeout;
  PW_LOG_INFO("TTB: Set screen timeout to %llims",
              static_cast<long long>(timeout.count() * 1000 / 32768));
}

void TiltToBright::Emit(TtbOutput output, const std::optional<uint64_t>& timestamp_ns) {
  if (output_) output_(TtbOutputPayload{output, timestamp_ns});
}

// Serves off-gaze, timeout and palm-down alike, so whichever comes second finds the brightening
// already over and emits nothing.
void TiltToBright::EndBrightening(const std::optional<uint64_t>& timestamp_ns) {
  switch (state_) {
    case TtbState::kApTtbActive:
      brightened_ = false;
      UnsubscribeFromTtwSensor();
      StopTimer();
      state_ = TtbState::kApTtbStopped;
      Emit(TtbOutput::kApEnd, timestamp_ns);
      return;
    case TtbState::kMcuTtbActive:
      brightened_ = false;
      StopTimer();
      // The sensor stays subscribed while enabled, so the next gaze can brighten again. If
      // kDisable came during the brightening, its unsubscribe was put off until here.
      if (!enabled_) UnsubscribeFromTtwSensor();
      state_ = enabled_ ? TtbState::kMcuTtbInactive : TtbState::kMcuTtbStopped;
      Emit(TtbOutput::kMcuEnd, timestamp_ns);
      return;
    default:
      brightened_ = false;
      return;
  }
}

void TiltToBright::TakeDisplayControl(bool panel_on, const std::optional<uint64_t>& timestamp_ns) {
  // The output is picked from the state before the take-over, which the code below overwrites, and
  // is emitted last so that the callback sees the new state. With the panel on, leaving
  // kApTtbActive emits nothing; if enabled, the brightening simply carries on.
  std::optional<TtbOutput> due;
  if (state_ == TtbState::kApTtbStopped) {
    due = TtbOutput::kMcuEnd;
  } else if (state_ == TtbState::kApTtbActive && !panel_on) {
    due = TtbOutput::kApEnd;
  }
  if (enabled_) {
    SubscribeToTtwSensor();
    if (panel_on) {
      state_ = TtbState::kMcuTtbActive;
      // A timer still running from before the take-over keeps its deadline: with 3 s of 5 s gone,
      // 2 s remain rather than a fresh 5.
      if (!IsTimerRunning()) StartTimer(screen_timeout_);
      brightened_ = true;
    } else {
      state_ = TtbState::kMcuTtbInactive;
      StopTimer();
      brightened_ = false;
    }
  } else {
    UnsubscribeFromTtwSensor();
    state_ = TtbState::kMcuTtbStopped;
    StopTimer();
    brightened_ = false;
  }
  if (due.has_value()) Emit(*due, timestamp_ns);
}

void TiltToBright::OnTtbEventPayload(const TtbEventPayload& payload) {
  const TtbState before = state_;
  switch (payload.event) {
    case TtbEvent::kEnable:
      enabled_ = true;
      // In other states only the flag changes; it is read when a brightening ends or the display
      // is taken back.
      if (state_ == TtbState::kMcuTtbStopped) {
        SubscribeToTtwSensor();
        state_ = TtbState::kMcuTtbInactive;
      }
      break;
    case TtbEvent::kDisable:
      enabled_ = false;
      if (state_ == TtbState::kMcuTtbInactive) {
        UnsubscribeFromTtwSensor();
        state_ = TtbState::kMcuTtbStopped;
      }
      break;
    case TtbEvent::kOnGaze:
      // Gazes in other states are ignored, so a repeated gaze does not extend the timer.
      if (state_ == TtbState::kMcuTtbInactive) {
        StartTimer(screen_timeout_);
        brightened_ = true;
        state_ = TtbState::kMcuTtbActive;
        Emit(TtbOutput::kBrighten, payload.timestamp_ns);
      }
      break;
    case TtbEvent::kOffGaze:
    case TtbEvent::kTimeout:
    case TtbEvent::kPalmDown:
      EndBrightening(payload.timestamp_ns);
      break;
    case TtbEvent::kInteractiveMode:
      if (state_ == TtbState::kApTtbActive) {
        UnsubscribeFromTtwSensor();
        StopTimer();
        state_ = TtbState::kApTtbStopped;
        Emit(TtbOutput::kApEnd, payload.timestamp_ns);
      }
      break;
    case TtbEvent::kYieldDisplayControl:
      if (state_ == TtbState::kMcuTtbActive) {
        // Timer and subscription are kept, so a timeout or off-gaze still arrives, and
        // EndBrightening then reports kApEnd instead of kMcuEnd.
        state_ = TtbState::kApTtbActive;
      } else if (state_ == TtbState::kMcuTtbInactive) {
        UnsubscribeFromTtwSensor();
        state_ = TtbState::kApTtbStopped;
      }
      break;
    case TtbEvent::kTakeDisplayControlModeOn:
      TakeDisplayControl(true, payload.timestamp_ns);
      break;
    case TtbEvent::kTakeDisplayControlModeOff:
      TakeDisplayControl(false, payload.timestamp_ns);
      break;
  }
  PW_LOG_INFO("OnTtbEvent: %s, current_state: %s, new_state: %s", TtbEventName(payload.event),
              TtbStateName(before), TtbStateName(state_));
}

// scheduler_ is declared before timer_, so it exists before the timer's handler can use it and is
// destroyed after the timer.
TiltToBrightImpl::TiltToBrightImpl(brightness::TiltSensorPort& sensor,
                                   brightness::TiltToWakeControl& ttw, EventScheduler&& scheduler,
                                   PayloadScheduler&& payload_scheduler, OutputCallback&& output)
    : TiltToBright(std::move(output)),
      scheduler_(std::move(scheduler)),
      payload_scheduler_(std::move(payload_scheduler)),
      sensor_(sensor),
      timer_([this](chrono::SteadyClock::time_point) {
        if (!scheduler_) {
          PW_LOG_ERROR("TTB Event scheduler not available");
          return;
        }
        scheduler_(TtbEvent::kTimeout);
      }),
      ttw_(ttw) {}

void TiltToBrightImpl::OnTtwSample(const brightness::TiltSample& sample) {
  if (!ttw_.IsGatingTtwEventsToAp()) {
    PW_LOG_DEBUG("Skip processing TTB event as TTW is not gating to AP");
    return;
  }
  TtbEvent event;
  if (sample.result == 1) {
    event = TtbEvent::kOnGaze;
  } else if (sample.result == 0) {
    event = TtbEvent::kOffGaze;
  } else {
    return;
  }
  if (!payload_scheduler_) {
    PW_LOG_ERROR("TTB Event Payload scheduler not available");
    return;
  }
  payload_scheduler_(TtbEventPayload{event, sample.timestamp_ns});
}

bool TiltToBrightImpl::InitTtwSensor() {
  return sensor_.Init([this](const brightness::TiltSample& sample) { OnTtwSample(sample); });
}

bool TiltToBrightImpl::SubscribeToTtwSensor() {
  if (subscribed_) return true;
  if (!sensor_.Start(0, 0)) {
    PW_LOG_ERROR("Failed to start TTW client");
    return false;
  }
  // Set only after a successful Start, so a failed one is tried again at the next subscribe.
  subscribed_ = true;
  return true;
}

bool TiltToBrightImpl::UnsubscribeFromTtwSensor() {
  // Cleared even if Stop then fails, so the next subscribe calls Start again instead of returning
  // early.
  subscribed_ = false;
  if (sensor_.running() && !sensor_.Stop()) {
    PW_LOG_ERROR("Failed to stop TTW client");
    return false;
  }
  return true;
}

}  // namespace vek::mf_services::tilt_to_bright
