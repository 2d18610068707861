#pragma once

// Trace events: a ring of 17152 trace blocks recorded while tracing is on,
// overwriting the oldest block when full. A block is two 32-bit words:
//
//   word 0 = (microseconds since the previous block) << 8 | event type
//   word 1 = the event's argument
//
// Further arguments follow in blocks whose word 0 is (argument << 8), type
// 0, and whose word 1 is the next argument. A task switch is a type-2 block
// (word 1: the task switched out) carrying the time, then a type-1 block
// (word 1: the task switched in) with word 0 = 1; without an outgoing task
// it is one type-1 block carrying the time. Time comes from the 6 MHz
// high-resolution clock (6 ticks per microsecond).

#include <cstddef>
#include <cstdint>

#include "pw_span/span.h"

extern "C" {
// Enabling after tracing was disabled empties the ring.
void VekTraceEnableInternal(bool enable);
// An event of `type` with `argument` and `count` further uint32_t
// arguments, written two per block.
void VekTraceEventInternal(uint8_t type, uint32_t argument, uint32_t count, ...);
// A task switch, at the time the kernel switched the incoming task in.
void VekTraceSchedulerEventInternal(const void* task_out, const void* task_in);
}

namespace vek::hardware::trace {

struct TraceBlock {
  uint32_t word0;
  uint32_t word1;
};

inline constexpr size_t kTraceQueueBlocks = 17152;
inline constexpr uint8_t kSchedulerSwitchIn = 1;
inline constexpr uint8_t kSchedulerSwitchOut = 2;
inline constexpr uint32_t kHighResolutionTicksPerMicrosecond = 6;

bool IsTraceEnabled();
// Source of 6 MHz time stamps (the board installs its high-resolution clock).
void SetTimeSource(uint64_t (*now)());

// The ring's contents as two contiguous pieces, oldest block first (the
// second piece is empty unless the ring wrapped). No lock: for the crash
// path and readers that stopped tracing.
void GetTraceEntriesInCrash(pw::span<const TraceBlock>& first, pw::span<const TraceBlock>& second);
size_t TraceBlockCount();

}  // namespace vek::hardware::trace
