#pragma once

// The auto-pause algorithms (pedestrian and non-pedestrian) as the
// auto-pause nanoapp drives them, in the interface's order. The pedestrian
// one ignores GNSS; the other ignores steps, activity results and step
// time-outs (its step time-out duration is 0). On the nanoapp's thread.

#include <cstdint>

#include "workout_algos/interfaces/activity_types.h"

namespace morvel::sensors::autopause {

// distance_elevation_Response_AutoPauseData_AutoPauseEvent.
enum AutoPauseEvent : uint8_t { kUnknown = 0, kPause = 1, kResume = 2 };

class AutopauseListener {
 public:
  virtual ~AutopauseListener() = default;
  virtual void OnAutopauseEvent(int64_t timestamp_ns, uint8_t event) = 0;
};

class AutopauseAlgorithm {
 public:
  virtual ~AutopauseAlgorithm() = default;
  virtual void Reset() = 0;
  virtual void AddStepCounterStepInfo(int64_t timestamp_ns, float value) = 0;
  virtual void AddActivityRecognitionResult(
      const tarvix::extensions::ActivityRecognitionResult& result) = 0;
  virtual void AddGNSSSample(int64_t timestamp_ns, int32_t latitude_e7, int32_t longitude_e7,
                             float altitude, float speed, float accuracy, float altitude_accuracy,
                             float speed_accuracy) = 0;
  virtual int64_t GetStepTimeoutDurationNanos() const = 0;
  virtual void OnStepTimeout(int64_t now_ns) = 0;
  virtual void StartWorkout(uint8_t mode, bool initial_pause) = 0;
  virtual void StopWorkout() = 0;
  virtual void RegisterCallback(AutopauseListener* listener) = 0;
};

}  // namespace morvel::sensors::autopause
