#pragma once

// Exercise types (numbered as the metrics library numbers them), the
// workout modes the fitness algorithms know, the table from one to the
// other and the exercise types each metric supports.

#include <cstdint>
#include <span>

namespace fitness {

inline constexpr uint8_t kExerciseNone = 0;
inline constexpr uint8_t kExerciseWalking = 1;
inline constexpr uint8_t kExerciseRunning = 2;
inline constexpr uint8_t kExerciseRunningTreadmill = 3;
inline constexpr uint8_t kExerciseBiking = 4;
inline constexpr uint8_t kExerciseBikingStationary = 5;
inline constexpr uint8_t kExerciseIndoorSwimming = 6;
inline constexpr uint8_t kExerciseElliptical = 34;
inline constexpr uint8_t kExerciseHiking = 47;
inline constexpr uint8_t kExercisePaddling = 59;
inline constexpr uint8_t kExerciseRowing = 67;
inline constexpr uint8_t kExerciseRowingMachine = 68;
inline constexpr uint8_t kExerciseSailing = 70;
inline constexpr uint8_t kExerciseSurfing = 84;
inline constexpr uint8_t kExercisePreparing = 95;

// distance_elevation_Request_WorkoutMode.
enum WorkoutMode : uint8_t {
  kWorkoutUnspecified = 0,
  kOutdoorPedestrian = 1,
  kOutdoorNonPedestrian = 2,
  kTreadmill = 3,
  kSwimming = 4,
};

const char* WorkoutModeName(uint8_t mode);
const char* ExerciseTypeName(uint8_t exercise);

// The elevation algorithm's mapping (types outside 1..94 give 0).
WorkoutMode ElevationWorkoutMode(uint8_t exercise);
// The distance algorithm's: paddling, rowing, sailing and surfing are
// outdoor non-pedestrian there.
WorkoutMode DistanceWorkoutMode(uint8_t exercise);

std::span<const uint8_t> AbsoluteElevationExerciseTypes();
std::span<const uint8_t> AllExerciseTypes();
std::span<const uint8_t> DistanceExerciseTypes();
std::span<const uint8_t> PaceExerciseTypes();
std::span<const uint8_t> StepLengthExerciseTypes();
std::span<const uint8_t> RunningOnlyExerciseTypes();

}  // namespace fitness
