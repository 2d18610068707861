#pragma once

// Step gating: steps are suppressed while the wearer is on the charger, in a
// vehicle or on a bicycle (from activity recognition, with a time hysteresis
// per activity), or in a workout whose type does not count steps. Called
// from the step wrapper's worker only.

#include <stdint.h>

namespace morvel::sensors {

enum class GatingActivity : int32_t {
  kOther11 = 0,  // the recognizer's activity 11
  kStill = 1,
  kVehicle = 2,
  kCycling = 3,
  kWalking = 4,
  kRunning = 5,
  kOther = 6,
};

// The activity recognizer's class (1..11) to the gating's activity.
GatingActivity ToGatingActivity(int32_t recognized_activity);
const char* GetActivityTypeName(int32_t recognized_activity);

enum class GatingState : uint8_t {
  kNotGated = 1,
  kOnCharger = 2,
  kInVehicle = 3,
  kBiking = 4,
  kWorkoutType = 5,
};
const char* GatingStateName(uint8_t state);

struct StepGatingParameters {
  int64_t accumulation_threshold_ns = 17'000'000'000;
  int64_t gating_timeout_ns = 120'000'000'000;
  float still_weight = 0.1f;
  bool vehicle_enabled = true;
  bool biking_enabled = true;
};

// Gates after the target activity has accumulated the threshold time (time
// in other activities, still at a tenth, counts against it), and ungates the
// same way or after the timeout without a target event.
class ActivityGating {
 public:
  ActivityGating() = default;
  void Configure(GatingActivity target, const StepGatingParameters& params);
  void EnableActivityGating(bool enable);
  void ClearDynamicState();
  void AddEvent(int64_t t_ns, GatingActivity activity);
  bool Update(int64_t t_ns);
  bool gated() const { return gated_; }

 private:
  GatingActivity target_ = GatingActivity::kVehicle;
  float still_weight_ = 0.1f;
  int64_t threshold_ns_ = 17'000'000'000;
  int64_t timeout_ns_ = 120'000'000'000;
  GatingActivity current_ = GatingActivity::kOther11;
  int64_t last_update_ns_ = 0;
  int64_t accumulated_ns_ = 0;
  int64_t last_target_event_ns_ = 0;
  bool changed_ = false;
  bool gated_ = false;
  bool enabled_ = true;
};

class StepGating {
 public:
  void Initialize(const StepGatingParameters& params);
  void Reset();
  // True when the gated state changed.
  bool Update(int64_t t_ns);
  void HandleActivityRecognitionEvent(int64_t t_ns, GatingActivity activity);
  void SetOnChargerState(bool on);
  void SetWorkoutActiveState(bool active, bool gate_steps, const char* name, int workout_type_id);
  void EnableVehicleGating(bool enable) { vehicle_.EnableActivityGating(enable); }
  void EnableBikingGating(bool enable) { biking_.EnableActivityGating(enable); }
  bool IsGated() const { return gated_; }
  uint8_t GetActiveGatingState() const { return state_; }
  int GetWorkoutTypeId() const { return workout_type_id_; }
  void IncrementGatedStepCounterEvents(int n) { gated_events_ += n; }
  int gated_events() const { return gated_events_; }

 private:
  void BecomeGated(int64_t t_ns, GatingState state);

  uint8_t state_ = static_cast<uint8_t>(GatingState::kNotGated);
  bool gated_ = false;
  bool vehicle_gated_ = false;
  bool biking_gated_ = false;
  bool on_charger_ = false;
  bool workout_active_ = false;
  bool workout_gates_steps_ = false;
  int32_t gated_events_ = 0;
  int64_t gating_start_ns_ = 0;
  ActivityGating vehicle_;
  ActivityGating biking_;
  GatingActivity last_activity_ = GatingActivity::kOther;
  int32_t workout_type_id_ = 0;
};

// Name of an exercise type (0..95, the health services' enumeration) and
// whether its workouts gate steps; "UNKNOWN" and no gating for other values.
const char* ExerciseTypeToWorkoutGateState(int32_t exercise_type, bool& gate);

}  // namespace morvel::sensors
