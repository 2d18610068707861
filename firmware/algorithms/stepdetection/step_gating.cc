/*
 * Decides whether steps should be withheld because the wearer is riding, charging the device or
 * doing a workout that gates steps. Activity events reach two ActivityGating detectors, one for
 * vehicles and one for cycling, and each turns weighted time into a gated flag that flips at a
 * threshold. StepGating::Update then merges these flags with the charger and workout state into
 * one gate with one reason, and returns true when that gate opens or closes. Event handlers and
 * setters store their input, so their effect on the merged gate shows at the next Update. Lookup
 * functions at the top turn activity, state and exercise codes into enum values or names.
 */
#include "morvel/sensors/stepdetection/step_gating.h"

// Has to stand before the pw_log include, whose macros take the module name from it.
#define PW_LOG_MODULE_NAME "STEPS"

#include "pw_log/log.h"

namespace morvel::sensors {
namespace {

constexpr int32_t kRecognizedActivityCount = 11;
// Indexed by the activity code minus one, as codes start at 1 here: code 6 reads entry 5,
// kVehicle. Codes 1 and 2 both become kCycling.
constexpr GatingActivity kFromRecognized[kRecognizedActivityCount] = {
    GatingActivity::kCycling, GatingActivity::kCycling, GatingActivity::kOther,
    GatingActivity::kRunning, GatingActivity::kStill,   GatingActivity::kVehicle,
    GatingActivity::kWalking, GatingActivity::kOther,   GatingActivity::kOther,
    GatingActivity::kOther,   GatingActivity::kOther11,
};
// Indexed by the activity code itself, without the shift used for kFromRecognized, so code 6 reads
// entry 6, "Vehicle". Codes 8 to 11 have a gating activity but no name.
constexpr const char* kActivityNames[] = {
    "Elliptical", "StationaryCycling", "NonStationaryCycling", "Row", "Run", "Still", "Vehicle",
    "Walk"};

struct ExerciseTypeEntry {
  const char* name;
  // True when a workout of this type should hold back steps.
  bool gates_steps;
};

// Indexed by the exercise type.
constexpr ExerciseTypeEntry kExerciseTypes[] = {
    {"NONE", false},
    {"WALKING", false},
    {"RUNNING", false},
    {"RUNNING_TREADMILL", false},
    {"BIKING", true},
    {"BIKING_STATIONARY", true},
    {"INDOOR_SWIMMING", true},
    {"OUTDOOR_SWIMMING", true},
    {"WORKOUT", false},
    {"ALPINE_SKIING", true},
    {"BACKPACKING", false},
    {"BACK_EXTENSION", true},
    {"BADMINTON", false},
    {"BARBELL_SHOULDER_PRESS", true},
    {"BASEBALL", false},
    {"BASKETBALL", false},
    {"BENCH_PRESS", true},
    {"BENCH_SIT_UP", true},
    {"BOOT_CAMP", false},
    {"BOXING", false},
    {"BURPEE", true},
    {"CALISTHENICS", true},
    {"CRICKET", false},
    {"CROSS_COUNTRY_SKIING", true},
    {"CRUNCH", true},
    {"DANCING", false},
    {"DEADLIFT", true},
    {"DUMBBELL_CURL_RIGHT_ARM", true},
    {"DUMBBELL_CURL_LEFT_ARM", true},
    {"DUMBBELL_FRONT_RAISE", true},
    {"DUMBBELL_LATERAL_RAISE", true},
    {"DUMBBELL_TRICEPS_EXTENSION_LEFT_ARM", true},
    {"DUMBBELL_TRICEPS_EXTENSION_RIGHT_ARM", true},
    {"DUMBBELL_TRICEPS_EXTENSION_TWO_ARM", true},
    {"ELLIPTICAL", false},
    {"EXERCISE_CLASS", false},
    {"FENCING", true},
    {"FRISBEE_DISC", false},
    {"FOOTBALL_AMERICAN", false},
    {"FOOTBALL_AUSTRALIAN", false},
    {"FORWARD_TWIST", true},
    {"GOLF", false},
    {"GUIDED_BREATHING", true},
    {"HORSE_RIDING", true},
    {"GYMNASTICS", true},
    {"HANDBALL", false},
    {"HIGH_INTENSITY_INTERVAL_TRAINING", false},
    {"HIKING", false},
    {"ICE_HOCKEY", true},
    {"ICE_SKATING", true},
    {"INLINE_SKATING", true},
    {"JUMP_ROPE", true},
    {"JUMPING_JACK", true},
    {"LAT_PULL_DOWN", true},
    {"LUNGE", true},
    {"MARTIAL_ARTS", false},
    {"MEDITATION", true},
    {"MOUNTAIN_BIKING", true},
    {"ORIENTEERING", false},
    {"PADDLING", true},
    {"PARA_GLIDING", true},
    {"PILATES", false},
    {"PLANK", true},
    {"RACQUETBALL", true},
    {"ROCK_CLIMBING", true},
    {"ROLLER_HOCKEY", true},
    {"ROLLER_SKATING", true},
    {"ROWING", true},
    {"ROWING_MACHINE", true},
    {"RUGBY", false},
    {"SAILING", true},
    {"SCUBA_DIVING", true},
    {"SKATING", true},
    {"SKIING", true},
    {"SNOWBOARDING", true},
    {"SNOWSHOEING", false},
    {"SOCCER", false},
    {"SOFTBALL", false},
    {"SQUASH", true},
    {"SQUAT", true},
    {"STAIR_CLIMBING", false},
    {"STAIR_CLIMBING_MACHINE", false},
    {"STRENGTH_TRAINING", false},
    {"STRETCHING", true},
    {"SURFING", true},
    {"TABLE_TENNIS", true},
    {"TENNIS", false},
    {"UPPER_TWIST", true},
    {"VOLLEYBALL", false},
    {"WATER_POLO", true},
    {"WEIGHTLIFTING", false},
    {"YACHTING", true},
    {"YOGA", false},
    {"WHEELCHAIR_INDOOR", true},
    {"WHEELCHAIR_OUTDOOR", true},
    {"PREPARING", true},
};
// A row's position is its exercise type, so a lost or extra row would shift the names and flags
// after it. This stops the build on a changed count, but it can't notice two rows that swapped
// places.
static_assert(sizeof(kExerciseTypes) / sizeof(kExerciseTypes[0]) == 96);

}  // namespace

GatingActivity ToGatingActivity(int32_t recognized_activity) {
  // Code 0 and negative codes end here too, which keeps the index below from going under zero.
  if (recognized_activity < 1 || recognized_activity > kRecognizedActivityCount) {
    return GatingActivity::kOther;
  }
  return kFromRecognized[recognized_activity - 1];
}

const char* GetActivityTypeName(int32_t recognized_activity) {
  // The 7 is the last index of kActivityNames and has to move with the table.
  if (recognized_activity < 0 || recognized_activity > 7) return "Unknown";
  return kActivityNames[recognized_activity];
}

const char* GatingStateName(uint8_t state) {
  // There is no default case, so a compiler can warn when a new enum value lacks a name. Raw bytes
  // outside the enum drop through to the return at the end.
  switch (static_cast<GatingState>(state)) {
    case GatingState::kNotGated:
      return "NOT_GATED";
    case GatingState::kOnCharger:
      return "ON_CHARGER";
    case GatingState::kInVehicle:
      return "AR_IN_VEHICLE";
    case GatingState::kBiking:
      return "AR_BIKING";
    case GatingState::kWorkoutType:
      return "WORKOUT_TYPE";
  }
  return "UNKNOWN";
}

// Writes gate on both paths, so the caller need not preset it. Type 4 gives "BIKING" and true,
// while an unknown type gives "UNKNOWN" and false, leaving steps to be counted.
const char* ExerciseTypeToWorkoutGateState(int32_t exercise_type, bool& gate) {
  constexpr int32_t kCount =
      static_cast<int32_t>(sizeof(kExerciseTypes) / sizeof(kExerciseTypes[0]));
  if (exercise_type < 0 || exercise_type >= kCount) {
    gate = false;
    return "UNKNOWN";
  }
  gate = kExerciseTypes[exercise_type].gates_steps;
  return kExerciseTypes[exercise_type].name;
}

// --- ActivityGating ---------------------------------------------------------------

void ActivityGating::Configure(GatingActivity target, const StepGatingParameters& params) {
  target_ = target;
  still_weight_ = params.still_weight;
  threshold_ns_ = params.accumulation_threshold_ns;
  timeout_ns_ = params.gating_timeout_ns;
}

// Drops what was learned from events but keeps the target, weight, limits and enabled flag, so the
// detector can go on without a new Configure.
void ActivityGating::ClearDynamicState() {
  last_update_ns_ = 0;
  accumulated_ns_ = 0;
  last_target_event_ns_ = 0;
  current_ = GatingActivity::kOther11;
  gated_ = false;
  changed_ = true;
}

void ActivityGating::EnableActivityGating(bool enable) {
  enabled_ = enable;
  // Disabling also drops a gate that is in force. Enabling leaves the state as it is.
  if (!enable) ClearDynamicState();
}

void ActivityGating::AddEvent(int64_t t_ns, GatingActivity activity) {
  if (!enabled_) return;
  // Stamped before Update, so that a fresh target event holds off the timeout check made there.
  if (activity == target_) last_target_event_ns_ = t_ns;
  // Runs while current_ still holds the previous activity, because the time up to t_ns belongs to
  // that one. With vehicle at 10 s and walking at 40 s, the 30 s between count as vehicle.
  Update(t_ns);
  current_ = activity;
}

bool ActivityGating::Update(int64_t t_ns) {
  if (!enabled_) return false;
  // Releases a gate whose target has not been reported for longer than the timeout, however little
  // time has accumulated against it. A timeout below 1 turns this off.
  if (gated_ && timeout_ns_ >= 1 && last_target_event_ns_ != 0 &&
      t_ns - last_target_event_ns_ > timeout_ns_) {
    ClearDynamicState();
    return false;
  }
  // Zero means no interval has been started. The first call, and the first one after a flip, just
  // set the starting point.
  if (last_update_ns_ == 0) {
    last_update_ns_ = t_ns;
    accumulated_ns_ = 0;
    return gated_;
  }
  // A timestamp that runs backwards counts as no elapsed time.
  const int64_t dt = t_ns > last_update_ns_ ? t_ns - last_update_ns_ : 0;
  // Stillness can be made to count less than other activities, in both directions. With a weight
  // of 0.5, 10 s of stillness move the total by 5 s.
  const float weight = current_ == GatingActivity::kStill ? still_weight_ : 1.0f;
  const int64_t weighted =
      static_cast<int64_t>(static_cast<double>(weight) * static_cast<double>(dt));
  const bool towards_change = (!gated_ && current_ == target_) || (gated_ && current_ != target_);
  // The total measures evidence for leaving the present state. When not gated, 60 s of the target
  // followed by 20 s of walking leave 40 s. When gated, time away from the target adds and time on
  // it subtracts. The floor at zero keeps a long stay in one state from delaying the next change.
  accumulated_ns_ += towards_change ? weighted : -weighted;
  if (accumulated_ns_ < 0) accumulated_ns_ = 0;
  last_update_ns_ = t_ns;
  if (accumulated_ns_ >= threshold_ns_) {
    // The same threshold serves both directions, and the new state begins with an empty total.
    gated_ = !gated_;
    changed_ = true;
    last_update_ns_ = 0;
    accumulated_ns_ = 0;
  }
  return gated_;
}

// --- StepGating -------------------------------------------------------------------

void StepGating::Initialize(const StepGatingParameters& params) {
  vehicle_.Configure(GatingActivity::kVehicle, params);
  biking_.Configure(GatingActivity::kCycling, params);
  vehicle_.EnableActivityGating(params.vehicle_enabled);
  biking_.EnableActivityGating(params.biking_enabled);
  // Comes last, so both detectors start from a cleared state with their settings in place.
  Reset();
}

void StepGating::Reset() {
  vehicle_.ClearDynamicState();
  biking_.ClearDynamicState();
  last_activity_ = GatingActivity::kOther;
  workout_type_id_ = 0;
  gated_ = vehicle_gated_ = biking_gated_ = on_charger_ = false;
  workout_active_ = workout_gates_steps_ = false;
  state_ = static_cast<uint8_t>(GatingState::kNotGated);
  gated_events_ = 0;
  gating_start_ns_ = 0;
}

// Starts a new gated spell: the start time and the event count from here feed the log line written
// when the gate opens.
void StepGating::BecomeGated(int64_t t_ns, GatingState state) {
  gated_ = true;
  gating_start_ns_ = t_ns;
  state_ = static_cast<uint8_t>(state);
  PW_LOG_INFO("%s gated", GatingStateName(state_));
  gated_events_ = 0;
}

bool StepGating::Update(int64_t t_ns) {
  // The detector call stands on the left of &&, so time keeps accumulating during a workout even
  // though an active workout overrides the result.
  vehicle_gated_ = vehicle_.Update(t_ns) && !workout_active_;
  biking_gated_ = biking_.Update(t_ns) && !workout_active_;
  if (vehicle_gated_ || biking_gated_ || on_charger_) {
    // The reason chosen at the start stays for the whole spell. If the charger is removed while
    // the vehicle gate holds, the state still reads ON_CHARGER.
    if (gated_) return false;
    // When several reasons hold at once, the charger wins, then vehicle, then workout, and biking
    // is what remains.
    GatingState state = GatingState::kBiking;
    if (on_charger_) {
      state = GatingState::kOnCharger;
    } else if (vehicle_gated_) {
      state = GatingState::kInVehicle;
    } else if (workout_gates_steps_) {
      state = GatingState::kWorkoutType;
    }
    BecomeGated(t_ns, state);
    return true;
  }
  // With no charger, vehicle or biking reason left, the workout flag alone decides. Equal values
  // mean that the gate already stands as it should.
  if (gated_ == workout_gates_steps_) return false;
  if (workout_gates_steps_) {
    BecomeGated(t_ns, GatingState::kWorkoutType);
    return true;
  }
  // Logged before the fields are cleared, since it needs the old reason and count. Dividing
  // nanoseconds by 60e9 gives minutes, so 90e9 ns prints as 1.5.
  PW_LOG_INFO("%s gated events: %d (%.1f min)", GatingStateName(state_),
              static_cast<int>(gated_events_), static_cast<double>(t_ns - gating_start_ns_) / 60e9);
  gated_ = false;
  state_ = static_cast<uint8_t>(GatingState::kNotGated);
  gated_events_ = 0;
  return true;
}

void StepGating::HandleActivityRecognitionEvent(int64_t t_ns, GatingActivity activity) {
  vehicle_.AddEvent(t_ns, activity);
  biking_.AddEvent(t_ns, activity);
  last_activity_ = activity;
}

void StepGating::SetOnChargerState(bool on) {
  if (on == on_charger_) return;
  on_charger_ = on;
  PW_LOG_INFO("%s Charger", on ? "ON" : "OFF");
}

void StepGating::SetWorkoutActiveState(bool active, bool gate_steps, const char* name,
                                       int workout_type_id) {
  // Id 0 stands for no workout, so it neither suspends the vehicle and biking gates nor gates
  // steps itself.
  workout_active_ = active && workout_type_id != 0;
  workout_gates_steps_ = gate_steps && workout_type_id != 0;
  workout_type_id_ = active ? workout_type_id : 0;
  PW_LOG_INFO("User workout %s (%s)", active ? "STARTED" : "STOPPED",
              name != nullptr ? name : "UNKNOWN");
}

}  // namespace morvel::sensors
