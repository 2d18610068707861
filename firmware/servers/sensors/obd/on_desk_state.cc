// Tracks whether the watch lies on the desk from three inputs: off-body samples, the charger and a
// forced state. An on-body sample or plugging in the charger acts at once, while an off-body
// sample only starts a timer whose expiry sets the on-desk state. The inputs share state_, and
// every event leaves through SendCurrentEvent after state_ has been set to 0 or 1. Timer and event
// output go through the hooks, so the owner has to call OnTimerExpired itself.
#define PW_LOG_MODULE_NAME "OnDesk"

#include "vek/sensors/obd/on_desk_state.h"

#include <cstring>

#include "pw_log/log.h"

namespace vek::sensors::obd {
namespace {

constexpr int8_t kOnDesk = 0;
constexpr int8_t kOffDesk = 1;
constexpr int8_t kUnknown = -1;
constexpr uint8_t kForcedOffBody = 1;
constexpr uint8_t kForcedOnBody = 2;

}  // namespace

OnDeskState::OnDeskState(const Config& config, Hooks hooks)
    : config_(config), hooks_(std::move(hooks)), timeout_s_(config.default_timeout_s) {}

uint32_t OnDeskState::metric(const char* name) const {
  for (const pw::metric::Metric* m = metrics_.metrics(); m != nullptr; m = m->next()) {
    if (std::strcmp(m->name(), name) == 0) return m->as_int();
  }
  // An unknown name reads as 0, the same as a counter that was never incremented.
  return 0;
}

void OnDeskState::SendCurrentEvent() {
  (state_ == kOnDesk ? send_msg_on_ : send_msg_off_).Increment();
  PW_LOG_INFO("Sending Current Event: %f", static_cast<double>(state_));
  if (hooks_.send_event) hooks_.send_event(state_);
}

void OnDeskState::StartTimer() {
  const bool running = hooks_.timer_running && hooks_.timer_running();
  if (running) {
    PW_LOG_DEBUG("Timer already running, restarting with new duration, %lld seconds",
                 static_cast<long long>(timeout_s_));
  } else {
    timer_start_.Increment();
    PW_LOG_DEBUG("Starting new Timer for %lld seconds", static_cast<long long>(timeout_s_));
  }
  // A failed start leaves state_ as it was, so the next off-body sample tries again.
  if (!hooks_.start_timer || !hooks_.start_timer(timeout_s_)) {
    PW_LOG_ERROR("Failed to add timer");
  }
}

void OnDeskState::OnOffbodySample(int value) {
  if (value == 1) {
    PW_LOG_INFO("OnBody Sample received: %d", value);
    // Stopped before the state check, so a pending expiry cannot put a worn watch on the desk.
    if (hooks_.stop_timer) hooks_.stop_timer();
    if (state_ != kOffDesk) {
      state_ = kOffDesk;
      SendCurrentEvent();
    } else {
      timer_cancel_.Increment();
      PW_LOG_DEBUG("Received OnBody when still OnBody (expected)");
    }
  } else if (value == 0) {
    PW_LOG_INFO("OffBody Sample received");
    if (state_ == kUnknown || state_ == kOffDesk) {
      StartTimer();
    } else {
      PW_LOG_WARN("Received duplicate OffBody event (bad?)");
    }
  }
}

void OnDeskState::OnTimerExpired() {
  PW_LOG_INFO("Timer expired");
  if (hooks_.stop_timer) hooks_.stop_timer();
  state_ = kOnDesk;
  SendCurrentEvent();
}

bool OnDeskState::OnChargerChange(bool online) {
  if (online == charger_online_) return false;
  charger_online_ = online;
  if (online) {
    charger_on_.Increment();
    if (hooks_.stop_timer) hooks_.stop_timer();
    if (state_ != kOnDesk) {
      state_ = kOnDesk;
      SendCurrentEvent();
    }
  } else {
    // Unplugging keeps state_, so 0 holds until an on-body sample or a forced state changes it.
    charger_off_.Increment();
  }
  return true;
}

void OnDeskState::HandleForcedState(uint8_t forced_state, bool charger_online) {
  // A repeat returns before charger_online is looked at: after (2, false), a call with (2, true)
  // leaves charger_online_ false.
  if (forced_state_.has_value() && *forced_state_ == forced_state) return;
  forced_state_ = forced_state;
  bool forced = true;
  if (forced_state == kForcedOffBody) {
    state_ = kOnDesk;
    PW_LOG_INFO("Forced OffBody/OnDesk");
  } else if (forced_state == kForcedOnBody) {
    state_ = kOffDesk;
    PW_LOG_INFO("Forced OnBody/OffDesk");
  } else {
    forced = false;
    PW_LOG_INFO("No ForcedState");
  }
  charger_online_ = charger_online;
  if (!forced) {
    if (charger_online) {
      PW_LOG_INFO("Charger Online @ Init");
      state_ = kOnDesk;
    } else {
      state_ = kUnknown;
    }
  }
  // Skipped for kUnknown, so -1 is not sent as an event.
  if (forced || charger_online) SendCurrentEvent();
}

void OnDeskState::SetExerciseOperation(bool exercise) {
  // Takes effect at the next StartTimer; this call does not touch a timer that is already running.
  timeout_s_ = exercise ? config_.exercise_timeout_s : config_.default_timeout_s;
}

}  // namespace vek::sensors::obd
