#pragma once

// What this board's runtime layer needs of the firmware underneath it: the
// sensor framework's clock and time sync, executable memory, a one-shot
// timer on the steady clock and the runtime's timer worker. The firmware's
// binding maps each onto its service (vud::VudGetCurrentTimeNs,
// vud::VudTimeMgr::GetTimeOffset, vek::memory::exec_malloc / exec_free,
// vek::chrono::SteadyTimer, the "ChreTimerWorker" vud::VudWorker); host
// tests bind doubles.

#include <cstddef>
#include <cstdint>

namespace vek::chre::platform {

// The sensor framework's time in nanoseconds since reset.
uint64_t SensorFrameworkTimeNs();
// The sensor framework's time-sync offset for a local time (ns).
int64_t SensorFrameworkTimeOffsetNs(uint64_t local_time_ns);

// Executable memory; null when exhausted.
void* ExecAlloc(size_t size, size_t alignment);
void ExecFree(void* pointer);

// A one-shot timer on the firmware's steady clock (32768 ticks per second).
// The expiry function runs in the timer's own context (an interrupt), never
// in a task.
class SteadyOneShotTimer {
 public:
  using Expiry = void (*)(void* context);

  SteadyOneShotTimer(Expiry expiry, void* context);
  ~SteadyOneShotTimer();
  SteadyOneShotTimer(const SteadyOneShotTimer&) = delete;
  SteadyOneShotTimer& operator=(const SteadyOneShotTimer&) = delete;

  // Arms, or re-arms, the timer to fire once after `ticks`.
  void InvokeAfter(uint64_t ticks);
  void Cancel();

 private:
  Expiry expiry_;
  void* context_;
  // The binding's own timer.
  uintptr_t handle_ = 0;
};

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
