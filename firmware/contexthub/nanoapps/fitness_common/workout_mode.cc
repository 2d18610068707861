#include "fitness_common/workout_mode.h"

namespace fitness {
namespace {

constexpr const char* kExerciseNames[] = {"NONE",
                                          "WALKING",
                                          "RUNNING",
                                          "RUNNING_TREADMILL",
                                          "BIKING",
                                          "BIKING_STATIONARY",
                                          "INDOOR_SWIMMING",
                                          "OUTDOOR_SWIMMING",
                                          "WORKOUT",
                                          "ALPINE_SKIING",
                                          "BACKPACKING",
                                          "BACK_EXTENSION",
                                          "BADMINTON",
                                          "BARBELL_SHOULDER_PRESS",
                                          "BASEBALL",
                                          "BASKETBALL",
                                          "BENCH_PRESS",
                                          "BENCH_SIT_UP",
                                          "BOOT_CAMP",
                                          "BOXING",
                                          "BURPEE",
                                          "CALISTHENICS",
                                          "CRICKET",
                                          "CROSS_COUNTRY_SKIING",
                                          "CRUNCH",
                                          "DANCING",
                                          "DEADLIFT",
                                          "DUMBBELL_CURL_RIGHT_ARM",
                                          "DUMBBELL_CURL_LEFT_ARM",
                                          "DUMBBELL_FRONT_RAISE",
                                          "DUMBBELL_LATERAL_RAISE",
                                          "DUMBBELL_TRICEPS_EXTENSION_LEFT_ARM",
                                          "DUMBBELL_TRICEPS_EXTENSION_RIGHT_ARM",
                                          "DUMBBELL_TRICEPS_EXTENSION_TWO_ARM",
                                          "ELLIPTICAL",
                                          "EXERCISE_CLASS",
                                          "FENCING",
                                          "FRISBEE_DISC",
                                          "FOOTBALL_AMERICAN",
                                          "FOOTBALL_AUSTRALIAN",
                                          "FORWARD_TWIST",
                                          "GOLF",
                                          "GUIDED_BREATHING",
                                          "HORSE_RIDING",
                                          "GYMNASTICS",
                                          "HANDBALL",
                                          "HIGH_INTENSITY_INTERVAL_TRAINING",
                                          "HIKING",
                                          "ICE_HOCKEY",
                                          "ICE_SKATING",
                                          "INLINE_SKATING",
                                          "JUMP_ROPE",
                                          "JUMPING_JACK",
                                          "LAT_PULL_DOWN",
                                          "LUNGE",
                                          "MARTIAL_ARTS",
                                          "MEDITATION",
                                          "MOUNTAIN_BIKING",
                                          "ORIENTEERING",
                                          "PADDLING",
                                          "PARA_GLIDING",
                                          "PILATES",
                                          "PLANK",
                                          "RACQUETBALL",
                                          "ROCK_CLIMBING",
                                          "ROLLER_HOCKEY",
                                          "ROLLER_SKATING",
                                          "ROWING",
                                          "ROWING_MACHINE",
                                          "RUGBY",
                                          "SAILING",
                                          "SCUBA_DIVING",
                                          "SKATING",
                                          "SKIING",
                                          "SNOWBOARDING",
                                          "SNOWSHOEING",
                                          "SOCCER",
                                          "SOFTBALL",
                                          "SQUASH",
                                          "SQUAT",
                                          "STAIR_CLIMBING",
                                          "STAIR_CLIMBING_MACHINE",
                                          "STRENGTH_TRAINING",
                                          "STRETCHING",
                                          "SURFING",
                                          "TABLE_TENNIS",
                                          "TENNIS",
                                          "UPPER_TWIST",
                                          "VOLLEYBALL",
                                          "WATER_POLO",
                                          "WEIGHTLIFTING",
                                          "YACHTING",
                                          "YOGA",
                                          "WHEELCHAIR_INDOOR",
                                          "WHEELCHAIR_OUTDOOR",
                                          "PREPARING"};

// Mode of exercise types 1..94, indexed by type - 1.
constexpr uint8_t kElevationModes[94] = {
    1, 1, 3, 2, 3, 4, 4, 1, 2, 1, 3, 1, 3, 1, 1, 3, 3, 3, 3, 3, 3, 1, 2, 3, 3, 3, 3, 3, 3, 3, 3, 3,
    3, 3, 3, 3, 1, 1, 1, 3, 1, 3, 2, 3, 3, 3, 1, 1, 1, 2, 3, 3, 3, 3, 3, 3, 2, 1, 4, 2, 3, 3, 3, 1,
    3, 2, 4, 3, 1, 4, 3, 2, 2, 2, 1, 1, 1, 3, 3, 3, 3, 3, 3, 4, 3, 1, 3, 1, 3, 3, 2, 3, 3, 2};

constexpr uint8_t kAbsoluteElevation[] = {1,  2,  4,  9,  10, 23, 41, 43, 47, 50,
                                          57, 58, 60, 64, 66, 72, 73, 74, 75, 94};
constexpr uint8_t kDistance[] = {0,  1,  2,  3,  4,  6,  8,  9,  10, 12, 14, 15, 22, 23, 37,
                                 38, 39, 41, 43, 45, 47, 48, 49, 50, 57, 58, 59, 60, 66, 67,
                                 69, 70, 72, 73, 74, 75, 76, 77, 84, 86, 88, 91, 94};
constexpr uint8_t kPace[] = {0,  1,  2,  3,  4,  9,  10, 23, 41, 43, 47, 50, 57,
                             58, 59, 60, 66, 67, 70, 72, 73, 74, 75, 84, 91, 94};
constexpr uint8_t kStepLength[] = {kExerciseNone, kExerciseRunning};
constexpr uint8_t kRunningOnly[] = {kExerciseRunning};

constexpr uint8_t kAll[] = {
    0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23,
    24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47,
    48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63, 64, 65, 66, 67, 68, 69, 70, 71,
    72, 73, 74, 75, 76, 77, 78, 79, 80, 81, 82, 83, 84, 85, 86, 87, 88, 89, 90, 91, 92, 93, 94, 95};

}  // namespace

const char* WorkoutModeName(uint8_t mode) {
  switch (mode) {
    case kWorkoutUnspecified:
      return "WORKOUT_UNSPECIFIED";
    case kOutdoorPedestrian:
      return "OUTDOOR_PEDESTRIAN";
    case kOutdoorNonPedestrian:
      return "OUTDOOR_NON_PEDESTRIAN";
    case kTreadmill:
      return "TREADMILL";
    case kSwimming:
      return "SWIMMING";
    default:
      return "UNKNOWN";
  }
}

const char* ExerciseTypeName(uint8_t exercise) {
  return exercise < sizeof(kExerciseNames) / sizeof(kExerciseNames[0]) ? kExerciseNames[exercise]
                                                                       : "UNKNOWN";
}

WorkoutMode ElevationWorkoutMode(uint8_t exercise) {
  if (exercise < 1 || exercise > 94) return kWorkoutUnspecified;
  return static_cast<WorkoutMode>(kElevationModes[exercise - 1]);
}

WorkoutMode DistanceWorkoutMode(uint8_t exercise) {
  switch (exercise) {
    case kExercisePaddling:
    case kExerciseRowing:
    case kExerciseSailing:
    case kExerciseSurfing:
      return kOutdoorNonPedestrian;
    default:
      return ElevationWorkoutMode(exercise);
  }
}

std::span<const uint8_t> AbsoluteElevationExerciseTypes() { return kAbsoluteElevation; }
std::span<const uint8_t> AllExerciseTypes() { return kAll; }
std::span<const uint8_t> DistanceExerciseTypes() { return kDistance; }
std::span<const uint8_t> PaceExerciseTypes() { return kPace; }
std::span<const uint8_t> StepLengthExerciseTypes() { return kStepLength; }
std::span<const uint8_t> RunningOnlyExerciseTypes() { return kRunningOnly; }

}  // namespace fitness
