#pragma once

// The nighttime SpO2 nanoapp's state machine: it measures only while the
// health service enabled the feature, the watch is on the body, the wearer
// sleeps and no exercise runs. Waking or taking the watch off starts a
// 300 s cool down (two 150 s halves) that keeps the engine's session; only
// entering Idle or Disabled ends it. Event thread only.

#include <cstdint>

namespace chre::spo2 {

enum class State : uint8_t { kDisabled = 0, kSetup = 1, kIdle = 2, kProcessing = 3, kCoolDown = 4 };

enum class Signal : uint8_t {
  kEntry = 0,
  kExit = 1,
  kDisable = 2,
  kEnable = 3,
  kExerciseStarted = 4,
  kExerciseStopped = 5,
  kAwake = 6,
  kAsleep = 7,
  kSleepError = 8,
  kOnBody = 9,
  kOffBody = 10,
  kTimerExpired = 11,
};

const char* StateName(State state);

inline constexpr uint64_t kCoolDownHalfNs = 150'000'000'000;

// What the machine drives: the sensors, the engine's session and a one-shot
// timer.
class SpO2Machinery {
 public:
  virtual ~SpO2Machinery() = default;
  virtual void StartAccelSensor() = 0;
  virtual void StopAccelSensor() = 0;
  virtual void StartPpgSensors() = 0;
  virtual void StopPpgSensors() = 0;
  // The engine's session: true starts it, false ends it (the engine then
  // delivers the summary).
  virtual void EngineStateChange(bool processing) = 0;
  virtual void EngineResetTransientState() = 0;
  // A one-shot timer; its id, or 0xFFFFFFFF when none could be set.
  virtual uint32_t SetTimer(uint64_t duration_ns, const void* cookie) = 0;
  virtual bool CancelTimer(uint32_t id) = 0;
};

class SpO2StateMachine {
 public:
  explicit SpO2StateMachine(SpO2Machinery& machinery) : m_(machinery) {}

  void Init(State state);
  void ProcessSignal(Signal signal);
  // A timer with `cookie` fired; false when it is not the machine's.
  bool TimerExpired(const void* cookie);

  State state() const { return state_; }
  bool ShouldBeProcessing() const { return on_body_ && enabled_ && asleep_ && !exercising_; }
  bool enabled() const { return enabled_; }
  bool exercising() const { return exercising_; }
  bool session_open() const { return session_open_; }
  uint32_t cool_downs() const { return cool_down_count_; }

 private:
  void TransitionTo(State next);
  void AttemptTransitionToProcessing();
  void CheckForStateInconsistency(const char* name) const;
  void EngineSession(bool processing);
  void StopSensors();
  void StartSensors();
  void Disabled(Signal s);
  void Setup(Signal s);
  void Idle(Signal s);
  void Processing(Signal s);
  void CoolDown(Signal s);

  SpO2Machinery& m_;
  State state_ = State::kDisabled;
  bool on_body_ = false;
  bool asleep_ = false;
  bool exercising_ = false;
  bool enabled_ = false;
  bool session_open_ = false;
  uint32_t timer_id_ = 0xFFFFFFFF;
  bool first_half_ = false;
  uint32_t cool_down_count_ = 0;
};

// The summary record's quality rule: at least 180 minutes asleep and 40
// high-confidence minutes, or 30 of them with an average of at least 900
// (90.0 %).
struct SummaryQuality {
  bool enough_minutes_asleep;
  bool enough_high_conf_minutes;
  bool enough_high_conf_minutes_with_high_scores;
  bool valid() const {
    return enough_minutes_asleep &&
           (enough_high_conf_minutes || enough_high_conf_minutes_with_high_scores);
  }
};
SummaryQuality JudgeSummary(uint16_t average, uint16_t minutes_asleep, uint16_t high_conf_minutes);

}  // namespace chre::spo2
