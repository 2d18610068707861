#pragma once

// What a nanoapp sees of the firmware's UI data service (the live values of
// the watch face and the workout screens): one sample at a time, as one
// alternative of SensorSample. The alternatives' order is the service's.

#include <cstdint>
#include <variant>

namespace vek::ui_data {

// Whose value a metric sample is.
enum class MetricKind : uint8_t { kWorkout = 0, kAllDay = 1, kSegment = 2 };

template <typename T>
struct MetricSample {
  MetricKind kind;
  uint64_t timestamp_ns;
  T value;
};
template <typename T>
struct AveragedSample {
  MetricKind kind;
  uint64_t timestamp_ns;
  T value;
  T average;
};

struct StepCounterSample : MetricSample<uint32_t> {};
struct HeartRateSample {
  uint64_t timestamp_ns;
  uint8_t accuracy;
  uint8_t beats_per_minute;
};
struct CaloriesSample : MetricSample<float> {};
struct CardioLoadSample {
  MetricKind kind;
  uint64_t timestamp_ns;
  float values[2];
};
struct DistanceSample : MetricSample<float> {};
struct PaceSample : AveragedSample<float> {};
struct SpeedSample : AveragedSample<float> {};
struct ElevationGainSample : MetricSample<float> {};
struct AbsoluteElevationSample : MetricSample<float> {};
struct FloorsSample : MetricSample<float> {};
struct ActiveZoneMinuteSample {
  MetricKind kind;
  uint64_t timestamp_ns;
  uint16_t total;
  uint16_t zones[3];
};
struct StateSample {
  uint8_t state;
  int64_t state_change_ns;
  int64_t duration_ns;
};
struct WorkoutStateSample : StateSample {};
struct SegmentStateSample : StateSample {};
struct StepsPerMinuteSample : AveragedSample<int32_t> {};
struct HrZonesSample {
  MetricKind kind;
  uint64_t timestamp_ns;
  uint32_t zones[4];
};
struct MoveScoreSample {
  uint64_t timestamp_ns;
  float value;
};
struct ReservedSample {};  // an alternative nanoapps do not send
struct GroundContactTimeSample : AveragedSample<int32_t> {};
struct VerticalOscillationSample : AveragedSample<float> {};
struct VerticalRatioSample : AveragedSample<float> {};
struct StrideLengthSample : AveragedSample<float> {};
struct SwimLapCountSample : MetricSample<int32_t> {};

using SensorSample =
    std::variant<StepCounterSample, HeartRateSample, CaloriesSample, CardioLoadSample,
                 DistanceSample, PaceSample, SpeedSample, ElevationGainSample,
                 AbsoluteElevationSample, FloorsSample, ActiveZoneMinuteSample, WorkoutStateSample,
                 SegmentStateSample, StepsPerMinuteSample, HrZonesSample, MoveScoreSample,
                 ReservedSample, GroundContactTimeSample, VerticalOscillationSample,
                 VerticalRatioSample, StrideLengthSample, SwimLapCountSample>;

class SensorSampleConsumer {
 public:
  virtual ~SensorSampleConsumer() = default;
  virtual void OnSensorSample(const SensorSample& sample) = 0;
};

}  // namespace vek::ui_data
