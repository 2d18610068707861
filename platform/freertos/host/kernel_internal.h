#pragma once

#include <optional>

// State of the host kernel. Every field below is guarded by Kernel::mutex
// unless noted. Lock order: hostsim's interrupt mask, then Kernel::mutex; the
// kernel never masks interrupts or calls out (hooks, run-time counter) while
// it holds its mutex.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "FreeRTOS.h"
#include "freertos_host.h"
#include "task.h"

namespace vek::freertos::host {

inline constexpr uint64_t kForever = UINT64_MAX;

struct Task;

// Threads blocked on one object, highest priority first, then in arrival
// order. Linked through Task::wait_prev/wait_next.
struct WaitList {
  Task* head = nullptr;
};

enum class TaskState : uint8_t {
  kReady,      // running or able to run
  kBlocked,    // waiting in the kernel (object, delay or notification)
  kSuspended,  // vTaskSuspend, or a task function that returned
  kDeleted,    // deleted or stopped; its thread never runs again
};

enum class NotifyState : uint8_t { kNotWaiting, kWaiting, kReceived };

struct Task {
  // Set at creation, then read-only.
  StaticTask_t* buffer = nullptr;  // null for a thread that is not a task
  bool foreign = false;            // a thread that is not a task, waiting on the kernel
  bool idle = false;
  char name[configMAX_TASK_NAME_LEN] = {};
  UBaseType_t priority = 0;
  UBaseType_t number = 0;
  StackType_t* stack_base = nullptr;
  uint32_t stack_depth = 0;
  TaskFunction_t function = nullptr;
  void* parameter = nullptr;

  std::condition_variable cv;
  TaskState state = TaskState::kReady;
  bool suspend_requested = false;

  // Waiting.
  bool waiting = false;  // inside Block()
  WaitList* wait_list = nullptr;
  Task* wait_prev = nullptr;
  Task* wait_next = nullptr;
  uint64_t wake_tick = kForever;  // kForever: no time-out
  bool woken = false;
  bool timed_out = false;

  // Direct-to-task notification (index 0).
  uint32_t notify_value = 0;
  NotifyState notify_state = NotifyState::kNotWaiting;

  // Run-time statistics.
  uint64_t run_time = 0;
  uint64_t switched_in_at = 0;

  TaskHandle_t handle() const { return reinterpret_cast<TaskHandle_t>(buffer); }
  bool counts_as_task() const { return !foreign && !idle; }
};

enum class IdlePhase : uint8_t { kWaiting, kRunning, kSleeping };

struct Kernel {
  std::mutex mutex;
  // Signalled on every change of task states, ticks and scheduler state.
  std::condition_variable changed;
  // Signalled when the scheduler stops (run_id changes): the thread that
  // started it waits here, not woken by every change of task states.
  std::condition_variable run_ended;

  uint64_t tick = 0;
  // While the idle task asks the port to sleep: the tick at which it computed
  // the expected idle time. A tick announced after it makes the decision
  // stale.
  std::optional<uint64_t> idle_decision_tick;
  // Read without the mutex by xTaskGetSchedulerState, which a failed
  // check inside the kernel reaches while the mutex is held.
  std::atomic<bool> started = false;  // vTaskStartScheduler called
  bool released = false;              // tasks may run (the port's timer is set up)
  uint64_t run_id = 0;                // incremented by each stop
  UBaseType_t next_number = 1;
  std::vector<Task*> tasks;    // live tasks in creation order, idle included
  std::vector<Task*> foreign;  // records of threads that are not tasks
  std::vector<Task*> stopped;  // deleted tasks, parked for good
  int ready_tasks = 0;         // tasks (not idle) in kReady
  uint64_t generation = 0;     // bumped by every tick and task state change

  Task* idle = nullptr;
  IdlePhase idle_phase = IdlePhase::kWaiting;
  uint64_t idle_seen_generation = 0;
  // While an idle thread runs outside the kernel's lock (its hook, its sleep,
  // an alarm's interrupt on it): stopping the scheduler waits for it to come
  // back and park, so nothing of a stopped run still touches the simulated
  // core when the next run's set-up resets it.
  bool idle_outside = false;

  // vTaskSuspendAll: one owning thread at a time, nesting.
  std::atomic<std::thread::id> suspend_owner;
  std::atomic<int> suspend_depth = 0;

  vek_freertos_host_TaskCreatedHook created_hook = nullptr;
  // vek_freertos_host_SetIdleAdvancesClock: the idle task moves hostsim's
  // virtual clock while the next timed wake is too close for a tickless
  // sleep.
  bool idle_advances_clock = false;
};

Kernel& GetKernel();

// The calling thread's task, or null on a thread that is not a task.
Task* CurrentTask();

// The calling thread's task, or its waiter record when it is not a task
// (created on first use). Needs the kernel mutex.
Task* CurrentWaiter();

// The calling thread's task or waiter record if it has one, without
// creating one; safe without the kernel mutex.
Task* KnownWaiter();

// Absolute deadline of a wait of `ticks` from now (kForever for
// portMAX_DELAY).
uint64_t DeadlineAfter(TickType_t ticks);

// Fatal unless the caller may block: not in an interrupt, not with
// interrupts masked, not with the scheduler suspended.
void CheckMayBlock();

// Waits until woken or until `deadline` passes, queued on `list` if given.
// Returns true when woken by an event, false on time-out. Releases the lock
// while it waits and while it calls the switch hooks, so the caller must
// re-check what it waits for. A task that is deleted or stopped meanwhile
// never returns from here.
bool Block(std::unique_lock<std::mutex>& lock, Task* self, WaitList* list, uint64_t deadline);

// Ends the wait of a blocked thread.
void Wake(Task* task, bool timed_out);

// Wakes the first waiter of `list`; returns whether there was one.
bool WakeFirst(WaitList& list);

// Unlinks every waiter of `list` without waking it.
void DropWaiters(WaitList& list);

}  // namespace vek::freertos::host
