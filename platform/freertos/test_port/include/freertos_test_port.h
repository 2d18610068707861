#pragma once

// A minimal port and application hooks for host tests of code that runs on
// the kernel: it records what the kernel asked of it, and runs the scheduler
// on a thread of its own.

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "FreeRTOS.h"
#include "task.h"

namespace vek::freertos::test {

// Forgets everything recorded, restores the defaults below and resets the
// simulated interrupt controller.
void ResetPort();

// Value returned by GetRunTimeStatsCounterValue() (0 by default).
void SetRunTimeCounter(uint64_t value);

// When set, vPortSuppressTicksAndSleep sleeps the whole expected time at once
// (it steps the tick count by the expected idle time, as the real port does
// when no interrupt ends the sleep early). Off by default: it only records.
void SetSleepStepsTicks(bool enabled);

// When set, the next vPortSuppressTicksAndSleep first announces one tick, as
// if the tick interrupt fired between the idle task's decision and the
// sleep. Cleared once used.
void SetTickBeforeNextSleep();

// When cleared, task switches and sleep requests are no longer recorded (a
// long run, such as a benchmark's, would grow the records without bound and
// allocate on every context switch). On by default and after ResetPort().
void SetRecording(bool enabled);

struct SleepRequest {
  TickType_t expected;
  eSleepModeStatus status;  // what eTaskConfirmSleepModeStatus answered
};

struct Switch {
  bool in;  // false: switched out
  TaskHandle_t task;
  bool operator==(const Switch&) const = default;
};

int TimerSetupCount();
int IdleHookCount();
std::vector<SleepRequest> SleepRequests();
std::vector<Switch> Switches();
std::vector<std::string> StackOverflows();

// Announces `count` kernel ticks from a simulated interrupt, as the port's
// tick timer does.
void Tick(int count = 1);

// Announces ticks one at a time, each time letting every task that wakes
// run until it blocks again (vek_freertos_host_WaitUntilIdle).
void TickAndSettle(int count = 1);

// Moves hostsim's virtual clock to `target` alarm by alarm: after each
// alarm (a simulated timer interrupt) every task it woke runs until it blocks
// before time moves on, as if that work took no time. Advancing in one step
// would let a woken task read the clock while it is still moving, at any
// point up to `target`.
void AdvanceClockTo(uint64_t target);

// Runs vTaskStartScheduler on its own thread; Stop() (or the destructor)
// returns the kernel to power-on (vek_freertos_host_StopScheduler, also when
// the scheduler never started) and joins that thread.
class SchedulerThread {
 public:
  SchedulerThread() = default;
  ~SchedulerThread() { Stop(); }
  SchedulerThread(const SchedulerThread&) = delete;
  SchedulerThread& operator=(const SchedulerThread&) = delete;

  // Starts the scheduler and, by default, waits until every task is blocked.
  void Start(bool wait_until_idle = true);
  void Stop();

 private:
  std::thread thread_;
};

}  // namespace vek::freertos::test
