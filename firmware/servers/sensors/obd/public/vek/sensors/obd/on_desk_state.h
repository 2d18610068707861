#pragma once

// The on-desk state machine: the watch is on the desk (0) once it has been
// off the body for the green LED timeout (3 s, or 30 s while the front end
// runs an exercise heart-rate operation), off the desk (1) as soon as it is
// on the body, and on the desk at once when the charger comes online.
// -1 is unknown. The owner provides the timer and the event sending; all
// calls come from one worker.

#include <cstdint>
#include <optional>

#include "pw_function/function.h"
#include "pw_metric/metric.h"

namespace vek::sensors::obd {

class OnDeskState {
 public:
  struct Config {
    uint64_t default_timeout_s = 3;
    uint64_t exercise_timeout_s = 30;
  };
  struct Hooks {
    // Publishes the state as a sample value.
    pw::Function<void(int8_t state)> send_event;
    // Starts (or restarts) the one timer; false when it could not be set.
    pw::Function<bool(uint64_t seconds)> start_timer;
    pw::Function<void()> stop_timer;
    pw::Function<bool()> timer_running;
  };

  OnDeskState(const Config& config, Hooks hooks);

  // The last off-body value of a batch (1 on body, 0 off body).
  void OnOffbodySample(int value);
  void OnTimerExpired();
  // True when the value changed (the caller then stops or starts its
  // clients).
  bool OnChargerChange(bool online);
  // Applies "forced_state" (1 off body / on desk, 2 on body / off desk) and
  // the charger's state at start.
  void HandleForcedState(uint8_t forced_state, bool charger_online);
  // Whether the running operation has an exercise heart-rate channel.
  void SetExerciseOperation(bool exercise);
  void ResetGreenLedTimeout() { timeout_s_ = config_.default_timeout_s; }

  int8_t state() const { return state_; }
  uint64_t timeout_s() const { return timeout_s_; }
  bool charger_online() const { return charger_online_; }
  const pw::metric::Group& metrics() const { return metrics_; }
  uint32_t metric(const char* name) const;

 private:
  void SendCurrentEvent();
  void StartTimer();

  Config config_;
  Hooks hooks_;
  int8_t state_ = -1;
  uint64_t timeout_s_;
  bool charger_online_ = false;
  std::optional<uint8_t> forced_state_;

  pw::metric::Group metrics_{"od"};
  pw::metric::TypedMetric<uint32_t> charger_on_{"charger_on", 0u, metrics_};
  pw::metric::TypedMetric<uint32_t> charger_off_{"charger_off", 0u, metrics_};
  pw::metric::TypedMetric<uint32_t> timer_start_{"timer_start", 0u, metrics_};
  pw::metric::TypedMetric<uint32_t> timer_cancel_{"timer_cancel", 0u, metrics_};
  pw::metric::TypedMetric<uint32_t> send_msg_on_{"send_msg_on", 0u, metrics_};
  pw::metric::TypedMetric<uint32_t> send_msg_off_{"send_msg_off", 0u, metrics_};
};

}  // namespace vek::sensors::obd
