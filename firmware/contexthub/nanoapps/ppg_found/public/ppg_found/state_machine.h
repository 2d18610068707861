#pragma once

// When the watch records a PPG-foundation window: the start condition (the
// wearer still for some minutes with a reliable heart rate) and the state
// machine that opens a window, draws whether to collect in it, runs one
// collection of a fixed length and waits out a cooldown counted from the
// window's start. Everything runs on the nanoapp's event loop.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "pw_function/function.h"
#include "pw_span/span.h"

namespace chre::ppg_found {

struct CadenceSample {
  uint64_t timestamp_ns = 0;  // CHRE time
  uint32_t cadence = 0;
};

class Algorithm {
 public:
  using Callback = pw::Function<void()>;

  // `start_collection` is required.
  explicit Algorithm(Callback start_collection);

  void AddHeartRateSample(uint8_t accuracy) { heart_rate_accuracy_ = accuracy; }
  void AddCadenceSample(const CadenceSample& sample);
  bool IsSedentary() const;
  // Calls the start-collection callback when the wearer is sedentary and the
  // heart rate accurate enough.
  void CheckIfCollectionShouldStart();
  // At every wrist-state change.
  void Reset();

  void set_sedentary_minutes(uint8_t minutes) { sedentary_minutes_ = minutes; }
  void set_minimum_accuracy(uint8_t accuracy) { minimum_accuracy_ = accuracy; }
  uint8_t sedentary_minutes() const { return sedentary_minutes_; }
  uint8_t minimum_accuracy() const { return minimum_accuracy_; }

 private:
  Callback start_collection_;
  uint8_t heart_rate_accuracy_ = 0;
  uint64_t last_movement_ns_ = 0;
  uint8_t minimum_accuracy_ = 2;
  uint8_t sedentary_minutes_ = 4;
};

enum class State : uint8_t {
  kDisabled = 0,
  kIdle = 1,
  kProcessing = 2,
  kCollecting = 3,
  kCooldown = 4,
};
const char* GetStateName(State state);

enum class Signal : uint8_t {
  kStopTracking = 0,
  kStartTracking = 1,
  kShouldCollect = 2,
  kOnWrist = 3,
  kOffWrist = 4,
  kCollectionTimerExpired = 5,
  kMinuteTick = 6,
  kEnter = 7,  // private
  kExit = 8,   // private
};

class StateMachine {
 public:
  struct Config {
    float probability;
    int64_t cooldown_minutes;
    int64_t collection_length_s;
    uint8_t sedentary_minutes;
    uint8_t minimum_accuracy;
  };
  using Callback = pw::Function<void()>;
  using RandomSource = pw::Function<void(pw::span<std::byte>)>;

  // `algorithm` is required.
  StateMachine(Algorithm* algorithm, Callback start_collection, Callback stop_collection,
               RandomSource random);

  // Signals 7 and 8 are the machine's own (fatal from outside).
  void Step(Signal signal);
  void SetConfig(const Config& config);
  // One random byte against the configured probability.
  bool ShouldCollectThisWindow();

  State state() const { return state_; }
  const Config& config() const { return config_; }
  bool on_wrist() const { return on_wrist_; }
  uint32_t cooldown_ticks() const { return cooldown_ticks_; }
  bool collection_timer_running() const;

 private:
  void TransitionTo(State state);
  void Handle(Signal signal);
  void HandleDisabled(Signal signal);
  void HandleIdle(Signal signal);
  void HandleProcessing(Signal signal);
  void HandleCollecting(Signal signal);
  void HandleCooldown(Signal signal);
  void SetWristState(bool on);
  void AttemptTransitionToProcessing();
  bool SetTimer(uint64_t duration_ns);
  void StopTimer();

  Algorithm* algorithm_;
  Callback start_collection_;
  Callback stop_collection_;
  RandomSource random_;
  State state_ = State::kDisabled;
  Config config_;
  bool on_wrist_ = false;
  std::optional<uint64_t> window_start_ns_;
  uint32_t timer_id_;
  uint64_t timer_counter_ = 0;
  uint32_t cooldown_ticks_ = 0;
};

// Mode 1 and mode 2 of the configuration message.
inline constexpr StateMachine::Config kStandardStateMachineConfig = {0.625f, 60, 120, 4, 2};
inline constexpr StateMachine::Config kTidalStateMachineConfig = {1.0f, 16, 120, 1, 3};

}  // namespace chre::ppg_found
