#pragma once

// The events the publisher carries: plain copyable records. Timestamps are
// steady-clock ticks (32768 per second).

#include <array>
#include <cstdint>
#include <variant>

namespace vek::mf_services::event_publisher {

using Timestamp = uint64_t;

// No producer fills these two in this firmware.
struct WorkoutModeEvent {
  Timestamp timestamp = 0;
};
struct IbiSampleEvent {
  Timestamp timestamp = 0;
};

struct ExerciseTypeEvent {
  Timestamp timestamp = 0;
  uint8_t exercise_type = 0;
  uint8_t workout_state = 0;  // 0 when a workout starts
};

struct LatencyEvent {
  Timestamp timestamp = 0;
  uint32_t recognized_activity = 0;
};

struct SprennSampleEvent {
  Timestamp timestamp = 0;
  std::array<uint8_t, 8> features{};
  uint16_t value = 0;
};

struct SwimLapSampleEvent {
  Timestamp timestamp = 0;
  uint32_t first = 0;
  uint32_t second = 0;
  uint8_t third = 0;
};

// The measurement fields of one continuous-EDA minute record.
struct CedaMinuteRecordEvent {
  Timestamp timestamp = 0;
  std::array<uint16_t, 4> measurements{};
};

// The variant's index selects the listener list.
using Event = std::variant<WorkoutModeEvent, ExerciseTypeEvent, LatencyEvent, IbiSampleEvent,
                           SprennSampleEvent, SwimLapSampleEvent, CedaMinuteRecordEvent>;

}  // namespace vek::mf_services::event_publisher
