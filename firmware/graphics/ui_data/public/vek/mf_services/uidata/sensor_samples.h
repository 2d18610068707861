#pragma once

// The live values of the low-power face as the UI data service receives
// them: one sample variant of 24 alternatives whose index travels with the
// value. Scoped samples begin with the scope their value belongs to; every
// data record begins with its timestamp on the AP's elapsed-realtime clock
// (ns).

#include <cstdint>
#include <variant>

namespace vek::mf_services::uidata {

// Whose value a scoped sample is.
enum class MetricScope : uint8_t { kWorkout = 0, kDay = 1, kSegment = 2 };
inline constexpr int kScopeCount = 3;

// Bit per scope, for the table of scopes each metric keeps.
inline constexpr uint8_t ScopeBit(MetricScope scope) {
  return static_cast<uint8_t>(1u << static_cast<uint8_t>(scope));
}
inline constexpr uint8_t kWorkoutBit = ScopeBit(MetricScope::kWorkout);
inline constexpr uint8_t kDayBit = ScopeBit(MetricScope::kDay);
inline constexpr uint8_t kSegmentBit = ScopeBit(MetricScope::kSegment);

// Above 2: a good reading; 1: the last known good value is lost.
enum HeartRateAccuracy : uint8_t {
  kHeartRateAccuracyNone = 0,
  kHeartRateAccuracyLost = 1,
  kHeartRateAccuracyLow = 2,
  kHeartRateAccuracyGood = 3,
};

struct StepCounterData {
  uint64_t timestamp_ns;
  uint32_t steps;
};
struct HeartRateData {
  uint64_t timestamp_ns;
  uint8_t accuracy;
  uint8_t beats_per_minute;
};
struct CaloriesData {
  uint64_t timestamp_ns;
  float total;
  float basal;
  float active;
};
struct CardioLoadData {
  uint64_t timestamp_ns;
  uint8_t not_bound[4];
  float load;
};
// One float figure (distance, elevation gain, absolute elevation, floors).
struct FloatData {
  uint64_t timestamp_ns;
  float value;
};
// A current and an average float figure (pace in ms per km, speed in m/s,
// ground contact balance, vertical oscillation in cm, vertical ratio,
// stride length in m).
struct AveragedFloatData {
  uint64_t timestamp_ns;
  float current;
  float average;
};
// The same for whole figures (steps per minute, ground contact time in ms).
struct AveragedCountData {
  uint64_t timestamp_ns;
  uint32_t current;
  uint32_t average;
};
struct ActiveZoneMinuteData {
  uint64_t timestamp_ns;
  uint16_t minutes;
  uint8_t not_bound[6];
};
// Start (0), resume (1) or stop (2) of the workout or its segment.
struct StateData {
  uint8_t state;
  uint64_t timestamp_ns;  // offset 8
  uint64_t elapsed_ns;    // offset 16
};
enum WorkoutState : uint8_t { kStateStart = 0, kStateResume = 1, kStateStop = 2 };
struct HrZonesData {
  uint64_t timestamp_ns;
  uint32_t seconds[5];  // below, fat burn, cardio, peak, custom
};
struct MoveScoreData {
  uint64_t timestamp_ns;
  float score;
};
struct SwimLapCountData {
  uint64_t timestamp_ns;
  uint32_t laps;
};
struct RotationData {
  uint64_t timestamp_ns;
  float x, y, z, w;
  float accuracy;
};
struct RttVisualIndicatorData {
  uint64_t timestamp_ns;
  bool indicator;
};

// A scoped sample: the scope byte, then the record. The tag keeps two
// samples over the same record distinct alternatives.
template <int kTag, typename Data>
struct Scoped {
  using DataType = Data;
  MetricScope scope;
  Data data;
};
// A sample without a scope.
template <int kTag, typename Data>
struct Unscoped {
  using DataType = Data;
  Data data;
};

using StepCounterSample = Scoped<0, StepCounterData>;
using HeartRateSample = Unscoped<1, HeartRateData>;
using CaloriesSample = Scoped<2, CaloriesData>;
using CardioLoadSample = Scoped<3, CardioLoadData>;
using DistanceSample = Scoped<4, FloatData>;
using PaceSample = Scoped<5, AveragedFloatData>;
using SpeedSample = Scoped<6, AveragedFloatData>;
using ElevationGainSample = Scoped<7, FloatData>;
using AbsoluteElevationSample = Scoped<8, FloatData>;
using FloorsSample = Scoped<9, FloatData>;
using ActiveZoneMinuteSample = Scoped<10, ActiveZoneMinuteData>;
using WorkoutStateSample = Unscoped<11, StateData>;
using SegmentStateSample = Unscoped<12, StateData>;
using StepsPerMinuteSample = Scoped<13, AveragedCountData>;
using HrZonesSample = Scoped<14, HrZonesData>;
using MoveScoreSample = Unscoped<15, MoveScoreData>;
using GroundContactBalanceSample = Scoped<16, AveragedFloatData>;
using GroundContactTimeSample = Scoped<17, AveragedCountData>;
using VerticalOscillationSample = Scoped<18, AveragedFloatData>;
using VerticalRatioSample = Scoped<19, AveragedFloatData>;
using StrideLengthSample = Scoped<20, AveragedFloatData>;
using SwimLapCountSample = Scoped<21, SwimLapCountData>;
using RotationSample = Unscoped<22, RotationData>;
using RttVisualIndicatorSample = Unscoped<23, RttVisualIndicatorData>;

using SensorSample =
    std::variant<StepCounterSample, HeartRateSample, CaloriesSample, CardioLoadSample,
                 DistanceSample, PaceSample, SpeedSample, ElevationGainSample,
                 AbsoluteElevationSample, FloorsSample, ActiveZoneMinuteSample, WorkoutStateSample,
                 SegmentStateSample, StepsPerMinuteSample, HrZonesSample, MoveScoreSample,
                 GroundContactBalanceSample, GroundContactTimeSample, VerticalOscillationSample,
                 VerticalRatioSample, StrideLengthSample, SwimLapCountSample, RotationSample,
                 RttVisualIndicatorSample>;
static_assert(std::variant_size_v<SensorSample> == 24);

// The scopes each scoped alternative keeps, by variant index (0 for the
// unscoped ones).
inline constexpr uint8_t kScopesKept[24] = {
    kDayBit | kWorkoutBit | kSegmentBit,  // steps
    0,                                    // heart rate
    kDayBit | kWorkoutBit | kSegmentBit,  // calories
    kDayBit | kWorkoutBit | kSegmentBit,  // cardio load
    kDayBit | kWorkoutBit | kSegmentBit,  // distance
    kWorkoutBit | kSegmentBit,            // pace
    kWorkoutBit | kSegmentBit,            // speed
    kDayBit | kWorkoutBit | kSegmentBit,  // elevation gain
    kWorkoutBit,                          // absolute elevation
    kDayBit | kWorkoutBit,                // floors
    kDayBit | kWorkoutBit,                // active zone minutes
    0,
    0,
    kWorkoutBit | kSegmentBit,  // steps per minute
    kWorkoutBit,                // heart-rate zones
    0,
    kWorkoutBit | kSegmentBit,  // ground contact balance
    kWorkoutBit | kSegmentBit,  // ground contact time
    kWorkoutBit | kSegmentBit,  // vertical oscillation
    kWorkoutBit | kSegmentBit,  // vertical ratio
    kWorkoutBit | kSegmentBit,  // stride length
    kWorkoutBit | kSegmentBit,  // swim laps
    0,
    0,
};

// Who hands samples to the service (the offload data provider nanoapp).
class SensorSampleConsumer {
 public:
  virtual ~SensorSampleConsumer() = default;
  virtual void OnSensorSample(const SensorSample& sample) = 0;
};

}  // namespace vek::mf_services::uidata
