#pragma once

// The context hub's extensions that publish events through the event
// publisher (found with the service registry, ServiceId 10), which defines
// them.

#include <cstdint>

// Context-hub event type of an activity-recognition latency event.
inline constexpr uint16_t kChrexArLatencyEventType = 0x8004;

// For `event_type` 0x8004 publishes a LatencyEvent from `event_data` (u64
// time in ns, then the u32 recognised activity; the time becomes steady
// ticks as ns x 64 / 1953125). Returns whether the type was 0x8004.
bool chrexPublishArEvent(const void* event_data, uint16_t event_type);

// Publishes an ExerciseTypeEvent stamped with the steady clock now; true.
bool chrexPublishExerciseTypeEvent(uint8_t exercise_type, uint8_t workout_state);
