#pragma once

// What this board's runtime layer needs of the sensor framework: its clock
// and time sync, and the runtime's timer worker. The firmware's binding maps
// each onto the framework (vud::VudGetCurrentTimeNs,
// vud::VudTimeMgr::GetTimeOffset, the "ChreTimerWorker" vud::VudWorker);
// host tests bind doubles.

#include <cstddef>
#include <cstdint>

namespace vek::chre::platform {

// The sensor framework's time in nanoseconds since reset.
uint64_t SensorFrameworkTimeNs();
// The sensor framework's time-sync offset for a local time (ns).
int64_t SensorFrameworkTimeOffsetNs(uint64_t local_time_ns);

// A worker thread that runs copied work items in order.
class TimerWorker {
 public:
  // Result of Enqueue: 0 when queued, otherwise the worker's error code.
  using Error = uint8_t;
  static constexpr Error kErrNone = 0;

  virtual ~TimerWorker() = default;
  // Copies `size` bytes from `data` into a work item and later calls
  // function(copy) on the worker's thread. Safe from interrupts.
  virtual Error Enqueue(void (*function)(void* copy), const void* data, size_t size) = 0;
};

}  // namespace vek::chre::platform
