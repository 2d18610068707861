#pragma once

#include <cstddef>
#include <cstdint>

// Trace events: a fixed ring of {time stamp, id, data word, label, name}
// recorded while tracing is on. Recording does nothing while it is off.

extern "C" void VekTraceEventInternal(uint32_t event_id, uint32_t data, const char* label,
                                      const char* name);

// Scheduler trace of one task switch: an event of type 2 naming the task
// switched out (when there is one), then an event of type 1 naming the task
// switched in. The data word holds the low 32 bits of each task handle.
extern "C" void VekTraceSchedulerEventInternal(const void* task_out, const void* task_in);

namespace vek::log::trace {

struct Event {
  uint64_t timestamp;
  uint32_t id;
  uint32_t data;
  const char* label;
  const char* name;
};

inline constexpr size_t kCapacity = 128;

// Event types of the scheduler trace.
inline constexpr uint32_t kSchedulerSwitchIn = 1;
inline constexpr uint32_t kSchedulerSwitchOut = 2;

void SetEnabled(bool enabled);
bool IsEnabled();
// Source of time stamps (the board installs its high-resolution clock).
void SetTimestampSource(uint64_t (*now)());
// Copies up to `max` events, oldest first; returns how many.
size_t Read(Event* out, size_t max);
void Clear();

}  // namespace vek::log::trace
