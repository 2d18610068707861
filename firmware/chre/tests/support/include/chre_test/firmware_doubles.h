#pragma once

// Test doubles of the firmware services under the runtime's board layer
// that have no host build: the sensor-framework clock reads the steady clock
// (on hostsim's virtual time), the main heap is the host heap with counters,
// and the assertion handler ends in the check path.

#include <cstddef>
#include <cstdint>

namespace chre_test {

// Steady-clock ticks (32768 per second) for a duration, rounded up.
uint64_t NanosecondsToTicksCeil(uint64_t nanoseconds);

// The time-sync offset the sensor-framework clock double reports.
void SetTimeSyncOffsetNs(int64_t offset_ns);

struct HeapStats {
  size_t allocations;  // successful allocations so far
  size_t live;         // blocks not yet freed
};
HeapStats MainHeapStats();
// From now on the next `count` main-heap allocations succeed and the later
// ones fail, until AllowMainHeap().
void FailMainHeapAfter(size_t count);
void AllowMainHeap();

}  // namespace chre_test
