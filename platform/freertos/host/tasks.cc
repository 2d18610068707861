// Tasks, scheduler, ticks, idle task, notifications and statistics of the
// host kernel. Each task is a host thread; see platform/freertos/README.md.

#include <pthread.h>

#include <algorithm>
#include <cstring>

#include "FreeRTOS.h"
#include "freertos_host.h"
#include "hostsim/clock.h"
#include "hostsim/interrupts.h"
#include "kernel_internal.h"
#include "task.h"

namespace vek::freertos::host {
namespace {

constexpr uint8_t kStackFillByte = 0xA5;
// Bytes at the low end of a stack that must keep the fill pattern.
constexpr size_t kStackGuardBytes = 16;

thread_local Task* t_task = nullptr;

// The waiter record of a thread that is not a task, for as long as the
// thread lives.
struct ForeignRecord {
  Task* task = nullptr;
  ~ForeignRecord() {
    if (task == nullptr) return;
    Kernel& k = GetKernel();
    std::lock_guard lock(k.mutex);
    k.foreign.erase(std::remove(k.foreign.begin(), k.foreign.end(), task), k.foreign.end());
    // Kept: a mutex the thread still holds keeps naming it.
    task->state = TaskState::kDeleted;
    k.stopped.push_back(task);
  }
};
thread_local ForeignRecord t_foreign;

// --- Wait lists ---

void Enqueue(WaitList& list, Task* task) {
  Task* prev = nullptr;
  Task* next = list.head;
  while (next != nullptr && next->priority >= task->priority) {
    prev = next;
    next = next->wait_next;
  }
  task->wait_prev = prev;
  task->wait_next = next;
  if (prev != nullptr) {
    prev->wait_next = task;
  } else {
    list.head = task;
  }
  if (next != nullptr) next->wait_prev = task;
  task->wait_list = &list;
}

void Unlink(Task* task) {
  if (task->wait_list == nullptr) return;
  if (task->wait_prev != nullptr) {
    task->wait_prev->wait_next = task->wait_next;
  } else {
    task->wait_list->head = task->wait_next;
  }
  if (task->wait_next != nullptr) task->wait_next->wait_prev = task->wait_prev;
  task->wait_prev = nullptr;
  task->wait_next = nullptr;
  task->wait_list = nullptr;
}

// --- Task states ---

void SetState(Kernel& k, Task* task, TaskState state) {
  if (task->foreign) {
    task->state = state;
    return;
  }
  if (task->counts_as_task()) {
    if (task->state == TaskState::kReady) --k.ready_tasks;
    if (state == TaskState::kReady) ++k.ready_tasks;
  }
  task->state = state;
  ++k.generation;
  k.changed.notify_all();
}

Task* FindTask(Kernel& k, TaskHandle_t handle) {
  for (Task* task : k.tasks) {
    if (task->handle() == handle) return task;
  }
  return nullptr;
}

// The task named by `handle`, or the calling task for null; fatal when there
// is none.
Task* TaskOrSelf(Kernel& k, TaskHandle_t handle) {
  Task* task = handle == nullptr ? t_task : FindTask(k, handle);
  configASSERT(task != nullptr);
  return task;
}

bool SchedulerSuspendedByCaller(const Kernel& k) {
  return k.suspend_depth > 0 && k.suspend_owner == std::this_thread::get_id();
}

// Removes a task for good; its thread parks at its next kernel wait.
void MarkDeleted(Kernel& k, Task* task) {
  if (task->counts_as_task() && task->state == TaskState::kReady) --k.ready_tasks;
  Unlink(task);
  task->wake_tick = kForever;
  task->state = TaskState::kDeleted;
  task->woken = true;
  task->timed_out = true;
  k.tasks.erase(std::remove(k.tasks.begin(), k.tasks.end(), task), k.tasks.end());
  k.stopped.push_back(task);
  if (k.idle == task) k.idle = nullptr;
  ++k.generation;
  k.changed.notify_all();
  task->cv.notify_all();
}

// A deleted task's thread stays here until the process ends.
[[noreturn]] void Park(std::unique_lock<std::mutex>& lock, Task* task) {
  for (;;) task->cv.wait(lock);
}

[[noreturn]] void SuspendForGood(std::unique_lock<std::mutex>& lock, Kernel& k, Task* task) {
  task->suspend_requested = false;
  if (task->state != TaskState::kDeleted) SetState(k, task, TaskState::kSuspended);
  task->cv.wait(lock, [&] { return task->state == TaskState::kDeleted; });
  Park(lock, task);
}

// --- Switch points ---

uint32_t HighWaterMarkWords(const Task* task) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(task->stack_base);
  const size_t size = static_cast<size_t>(task->stack_depth) * sizeof(StackType_t);
  size_t untouched = 0;
  while (untouched < size && bytes[untouched] == kStackFillByte) ++untouched;
  return static_cast<uint32_t>(untouched / sizeof(StackType_t));
}

bool StackGuardDamaged(const Task* task) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(task->stack_base);
  const size_t size = std::min<size_t>(kStackGuardBytes, task->stack_depth * sizeof(StackType_t));
  for (size_t i = 0; i < size; ++i) {
    if (bytes[i] != kStackFillByte) return true;
  }
  return false;
}

// Called without the kernel mutex on the task's own thread.
void SwitchOut(Kernel& k, Task* task) {
  const uint64_t now = portGET_RUN_TIME_COUNTER_VALUE();
  bool overflowed;
  {
    std::lock_guard lock(k.mutex);
    if (now > task->switched_in_at) task->run_time += now - task->switched_in_at;
    task->switched_in_at = now;
    // Once deleted, the task's stack may already serve a new task.
    overflowed = task->state != TaskState::kDeleted && StackGuardDamaged(task);
  }
  if (overflowed) vApplicationStackOverflowHook(task->handle(), task->name);
  vek_freertos_TaskSwitchOut(task->handle());
}

// The calling task leaves the CPU for good (deleted or suspended).
void SwitchOutForGood(std::unique_lock<std::mutex>& lock, Kernel& k, Task* self) {
  CheckMayBlock();
  lock.unlock();
  SwitchOut(k, self);
  lock.lock();
}

void SwitchIn(Kernel& k, Task* task) {
  const uint64_t now = portGET_RUN_TIME_COUNTER_VALUE();
  {
    std::lock_guard lock(k.mutex);
    task->switched_in_at = now;
  }
  vek_freertos_TaskSwitchIn(task->handle());
}

// --- Ticks ---

// Earliest wake tick of a task waiting with a time-out.
uint64_t NextTaskWake(const Kernel& k) {
  uint64_t next = kForever;
  for (const Task* task : k.tasks) {
    if (task->waiting && task->wake_tick < next) next = task->wake_tick;
  }
  return next;
}

// Advances the tick by one and ends the waits that time out.
bool IncrementTickLocked(Kernel& k) {
  ++k.tick;
  ++k.generation;
  bool unblocked = false;
  for (Task* task : k.tasks) {
    if (task->waiting && task->wake_tick <= k.tick) {
      Wake(task, /*timed_out=*/true);
      unblocked = true;
    }
  }
  for (Task* task : k.foreign) {
    if (task->waiting && task->wake_tick <= k.tick) Wake(task, /*timed_out=*/true);
  }
  k.changed.notify_all();
  return unblocked;
}

TickType_t ExpectedIdleTime() {
  Kernel& k = GetKernel();
  std::lock_guard lock(k.mutex);
  if (k.ready_tasks > 0) return 0;
  const uint64_t next = NextTaskWake(k);
  if (next == kForever) return portMAX_DELAY;
  if (next <= k.tick) return 0;
  return static_cast<TickType_t>(std::min<uint64_t>(next - k.tick, portMAX_DELAY));
}

uint64_t CurrentTick(Kernel& k) {
  std::lock_guard lock(k.mutex);
  return k.tick;
}

void SetIdleDecisionTick(Kernel& k, std::optional<uint64_t> tick) {
  std::lock_guard lock(k.mutex);
  k.idle_decision_tick = tick;
}

void SetIdlePhase(Task* idle, IdlePhase phase) {
  Kernel& k = GetKernel();
  std::lock_guard lock(k.mutex);
  if (idle->state == TaskState::kDeleted) return;  // stopped while it slept
  k.idle_phase = phase;
  k.changed.notify_all();
}

bool IdleAdvancesClock(Kernel& k) {
  std::lock_guard lock(k.mutex);
  return k.idle_advances_clock;
}

// Steady ticks of one kernel tick, rounded up.
constexpr uint64_t kClockTicksPerKernelTick =
    (hostsim::kTicksPerSecond + configTICK_RATE_HZ - 1) / configTICK_RATE_HZ;

// Whether the idle task lets time pass itself when `expected` ticks of idle
// time lie ahead: too few for a tickless sleep, but a task does wait.
bool TooCloseForSleep(TickType_t expected) {
  if (expected == 0) return false;
#if configUSE_TICKLESS_IDLE
  return expected < configEXPECTED_IDLE_TIME_BEFORE_SLEEP;
#else
  return true;
#endif
}

// While the next timed wake is too close for a tickless sleep, the device's
// idle task runs until the tick interrupt comes. On the virtual clock nothing
// passes by itself: when the host image asks for it (and the clock does not
// follow the wall clock), the idle task moves the clock to its next alarm if
// that lies within the `expected` kernel ticks (the port's tick timer does);
// the alarm's interrupt runs on the idle thread. Returns whether time moved.
bool LetTimePassUntilNextAlarm(Kernel& k, TickType_t expected) {
  if (!IdleAdvancesClock(k)) return false;
  auto& clock = hostsim::VirtualClock::Get();
  if (clock.IsRealTime()) return false;
  return clock.AdvanceToNextAlarm(clock.Now() + expected * kClockTicksPerKernelTick);
}

// The idle task: one pass (idle hook, then the tickless decision) for every
// change seen while no other task can run; it waits in between. A pass that
// moved the virtual clock is followed by another without waiting, so an
// alarm that woke no task leads on to the next one.
void IdleMain(Kernel& k, Task* self) {
  std::unique_lock lock(k.mutex);
  bool switched_in = false;
  bool time_moved = false;
  for (;;) {
    if (!time_moved) {
      k.idle_phase = IdlePhase::kWaiting;
      k.changed.notify_all();
      k.changed.wait(lock, [&] {
        return self->state == TaskState::kDeleted || (switched_in && k.ready_tasks > 0) ||
               (k.ready_tasks == 0 && k.generation != k.idle_seen_generation);
      });
    }
    time_moved = false;
    if (self->state == TaskState::kDeleted) Park(lock, self);
    if (switched_in && k.ready_tasks > 0) {
      switched_in = false;
      k.idle_outside = true;
      lock.unlock();
      SwitchOut(k, self);
      lock.lock();
      k.idle_outside = false;
      k.changed.notify_all();
      continue;
    }
    k.idle_seen_generation = k.generation;
    k.idle_phase = IdlePhase::kRunning;
    k.idle_outside = true;
    lock.unlock();
    if (!switched_in) {
      switched_in = true;
      SwitchIn(k, self);
    }
    vApplicationIdleHook();
    const TickType_t expected = ExpectedIdleTime();
    if (TooCloseForSleep(expected)) time_moved = LetTimePassUntilNextAlarm(k, expected);
#if configUSE_TICKLESS_IDLE
    if (expected >= configEXPECTED_IDLE_TIME_BEFORE_SLEEP) {
      vTaskSuspendAll();
      const uint64_t decision_tick = CurrentTick(k);
      const TickType_t confirmed = ExpectedIdleTime();
      if (confirmed >= configEXPECTED_IDLE_TIME_BEFORE_SLEEP) {
        SetIdleDecisionTick(k, decision_tick);
        // The phase turns to kSleeping when the port confirms the sleep.
        portSUPPRESS_TICKS_AND_SLEEP(confirmed);
        SetIdleDecisionTick(k, std::nullopt);
        SetIdlePhase(self, IdlePhase::kRunning);
      }
      (void)xTaskResumeAll();
    }
#endif
    lock.lock();
    k.idle_outside = false;
    k.changed.notify_all();
  }
}

void TaskMain(Task* task) {
  t_task = task;
  char thread_name[16] = {};
  std::memcpy(thread_name, task->name, strnlen(task->name, sizeof(thread_name) - 1));
  pthread_setname_np(pthread_self(), thread_name);

  Kernel& k = GetKernel();
  {
    std::unique_lock lock(k.mutex);
    task->cv.wait(lock, [&] { return k.released || task->state == TaskState::kDeleted; });
    if (task->state == TaskState::kDeleted) Park(lock, task);
  }
  if (task->idle) IdleMain(k, task);

  SwitchIn(k, task);
  task->function(task->parameter);
  // A task function must not return; on the device it lands here.
  vek_freertos_TaskExitError();
  std::unique_lock lock(k.mutex);
  SuspendForGood(lock, k, task);
}

TaskHandle_t CreateTask(TaskFunction_t function, const char* name, uint32_t stack_depth,
                        void* parameter, UBaseType_t priority, StackType_t* stack,
                        StaticTask_t* buffer, bool idle) {
  configASSERT(buffer != nullptr);
  configASSERT(stack != nullptr);
  configASSERT(stack_depth > 0);
  configASSERT(priority < configMAX_PRIORITIES);
  Kernel& k = GetKernel();
  auto* task = new Task;
  task->buffer = buffer;
  task->idle = idle;
  if (name != nullptr) std::memcpy(task->name, name, strnlen(name, sizeof(task->name) - 1));
  task->priority = priority;
  task->stack_base = stack;
  task->stack_depth = stack_depth;
  task->function = function;
  task->parameter = parameter;
  {
    std::lock_guard lock(k.mutex);
    // A control block serves one task at a time.
    configASSERT(FindTask(k, reinterpret_cast<TaskHandle_t>(buffer)) == nullptr);
  }
  std::memset(stack, kStackFillByte, static_cast<size_t>(stack_depth) * sizeof(StackType_t));
  // The control block's first word is the saved stack pointer: the top of
  // the untouched stack.
  buffer->pxDummy1 = stack + stack_depth;
  vek_freertos_host_TaskCreatedHook hook;
  {
    std::lock_guard lock(k.mutex);
    task->number = k.next_number++;
    k.tasks.push_back(task);
    if (task->counts_as_task()) ++k.ready_tasks;
    ++k.generation;
    k.changed.notify_all();
    hook = k.created_hook;
  }
  if (hook != nullptr) hook(task->handle());
  std::thread(TaskMain, task).detach();
  return task->handle();
}

void FillStatus(const Kernel& k, const Task* task, TaskStatus_t* status, bool stack_space,
                eTaskState state) {
  status->xHandle = task->handle();
  status->pcTaskName = task->name;
  status->xTaskNumber = task->number;
  if (state != eInvalid) {
    status->eCurrentState = state;
  } else if (task == t_task) {
    status->eCurrentState = eRunning;
  } else {
    switch (task->state) {
      case TaskState::kReady:
        status->eCurrentState = eReady;
        break;
      case TaskState::kBlocked:
        status->eCurrentState = eBlocked;
        break;
      case TaskState::kSuspended:
        status->eCurrentState = eSuspended;
        break;
      case TaskState::kDeleted:
        status->eCurrentState = eDeleted;
        break;
    }
  }
  status->uxCurrentPriority = task->priority;
  status->uxBasePriority = task->priority;
  status->ulRunTimeCounter = task->run_time;
  status->pxStackBase = task->stack_base;
  status->pxEndOfStack = task->stack_base + task->stack_depth;
  status->usStackHighWaterMark = stack_space ? HighWaterMarkWords(task) : 0;
}

BaseType_t Notify(TaskHandle_t xTaskToNotify, UBaseType_t uxIndexToNotify, uint32_t ulValue,
                  eNotifyAction eAction, uint32_t* pulPreviousNotificationValue,
                  BaseType_t* pxHigherPriorityTaskWoken) {
  configASSERT(uxIndexToNotify < configTASK_NOTIFICATION_ARRAY_ENTRIES);
  Kernel& k = GetKernel();
  std::lock_guard lock(k.mutex);
  Task* task = FindTask(k, xTaskToNotify);
  configASSERT(task != nullptr);
  if (pulPreviousNotificationValue != nullptr) *pulPreviousNotificationValue = task->notify_value;
  const NotifyState previous = task->notify_state;
  BaseType_t result = pdPASS;
  switch (eAction) {
    case eNoAction:
      break;
    case eSetBits:
      task->notify_value |= ulValue;
      break;
    case eIncrement:
      ++task->notify_value;
      break;
    case eSetValueWithOverwrite:
      task->notify_value = ulValue;
      break;
    case eSetValueWithoutOverwrite:
      if (previous == NotifyState::kReceived) {
        result = pdFAIL;
      } else {
        task->notify_value = ulValue;
      }
      break;
  }
  if (result == pdPASS) task->notify_state = NotifyState::kReceived;
  if (previous == NotifyState::kWaiting && task->waiting) {
    Wake(task, /*timed_out=*/false);
    if (pxHigherPriorityTaskWoken != nullptr) *pxHigherPriorityTaskWoken = pdTRUE;
  }
  return result;
}

}  // namespace

Kernel& GetKernel() {
  static Kernel* kernel = new Kernel();  // never destroyed: parked threads use it until exit
  return *kernel;
}

Task* CurrentTask() { return t_task; }

Task* CurrentWaiter() {
  if (t_task != nullptr) return t_task;
  if (t_foreign.task == nullptr) {
    auto* task = new Task;
    task->foreign = true;
    std::memcpy(task->name, "(not a task)", sizeof("(not a task)"));
    GetKernel().foreign.push_back(task);
    t_foreign.task = task;
  }
  return t_foreign.task;
}

Task* KnownWaiter() { return t_task != nullptr ? t_task : t_foreign.task; }

uint64_t DeadlineAfter(TickType_t ticks) {
  return ticks == portMAX_DELAY ? kForever : GetKernel().tick + ticks;
}

void CheckMayBlock() {
  // A deleted task parks in Block() whatever it holds.
  if (t_task != nullptr && t_task->state == TaskState::kDeleted) return;
  configASSERT(xPortIsInsideInterrupt() == pdFALSE);
  configASSERT(!hostsim::InterruptsMaskedByThisThread());
  configASSERT(!SchedulerSuspendedByCaller(GetKernel()));
}

bool Block(std::unique_lock<std::mutex>& lock, Task* self, WaitList* list, uint64_t deadline) {
  Kernel& k = GetKernel();
  if (self->state == TaskState::kDeleted) Park(lock, self);
  if (self->suspend_requested) SuspendForGood(lock, k, self);
  self->woken = false;
  self->timed_out = false;
  self->waiting = true;
  self->wake_tick = deadline;
  if (list != nullptr) Enqueue(*list, self);
  if (!self->foreign) {
    lock.unlock();
    SwitchOut(k, self);
    lock.lock();
  }
  if (!self->woken) {
    if (self->state == TaskState::kReady) SetState(k, self, TaskState::kBlocked);
    self->cv.wait(lock, [&] { return self->woken; });
  }
  self->waiting = false;
  if (self->state == TaskState::kDeleted) Park(lock, self);
  const bool by_event = !self->timed_out;
  if (!self->foreign) {
    lock.unlock();
    SwitchIn(k, self);
    lock.lock();
  }
  return by_event;
}

void Wake(Task* task, bool timed_out) {
  Unlink(task);
  task->wake_tick = kForever;
  task->woken = true;
  task->timed_out = timed_out;
  if (task->state == TaskState::kBlocked) SetState(GetKernel(), task, TaskState::kReady);
  task->cv.notify_one();
}

void DropWaiters(WaitList& list) {
  while (list.head != nullptr) Unlink(list.head);
}

bool WakeFirst(WaitList& list) {
  if (list.head == nullptr) return false;
  Wake(list.head, /*timed_out=*/false);
  return true;
}

}  // namespace vek::freertos::host

using vek::freertos::host::GetKernel;
using vek::freertos::host::Kernel;
using vek::freertos::host::kForever;
using vek::freertos::host::NotifyState;
using vek::freertos::host::Task;
using vek::freertos::host::TaskState;
namespace h = vek::freertos::host;

extern "C" {

// --- Tasks ---

BaseType_t vek_freertos_host_GetTaskStack(TaskHandle_t xTask, StackType_t** ppxBase,
                                          StackType_t** ppxTop) {
  Kernel& k = GetKernel();
  std::lock_guard lock(k.mutex);
  const Task* task = h::FindTask(k, xTask);
  if (task == nullptr || task->state == TaskState::kDeleted) return pdFALSE;
  *ppxBase = task->stack_base;
  *ppxTop = task->stack_base + task->stack_depth;
  return pdTRUE;
}

TaskFunction_t vek_freertos_host_GetTaskFunction(TaskHandle_t xTask) {
  Kernel& k = GetKernel();
  std::lock_guard lock(k.mutex);
  const Task* task = h::FindTask(k, xTask);
  return task == nullptr ? nullptr : task->function;
}

TaskHandle_t xTaskCreateStatic(TaskFunction_t pxTaskCode, const char* pcName, uint32_t ulStackDepth,
                               void* pvParameters, UBaseType_t uxPriority,
                               StackType_t* puxStackBuffer, StaticTask_t* pxTaskBuffer) {
  configASSERT(pxTaskCode != nullptr);
  return h::CreateTask(pxTaskCode, pcName, ulStackDepth, pvParameters, uxPriority, puxStackBuffer,
                       pxTaskBuffer, /*idle=*/false);
}

void vTaskDelete(TaskHandle_t xTaskToDelete) {
  Kernel& k = GetKernel();
  Task* self = h::CurrentTask();
  std::unique_lock lock(k.mutex);
  Task* task = h::TaskOrSelf(k, xTaskToDelete);
  configASSERT(!task->idle);
  if (task != self) {
    h::MarkDeleted(k, task);
    return;
  }
  h::SwitchOutForGood(lock, k, self);
  if (self->state != TaskState::kDeleted) h::MarkDeleted(k, self);
  h::Park(lock, self);
}

void vTaskSuspend(TaskHandle_t xTaskToSuspend) {
  Kernel& k = GetKernel();
  Task* self = h::CurrentTask();
  std::unique_lock lock(k.mutex);
  Task* task = h::TaskOrSelf(k, xTaskToSuspend);
  configASSERT(!task->idle);
  if (task == self) {
    h::SwitchOutForGood(lock, k, self);
    h::SuspendForGood(lock, k, self);
  }
  if (task->state == TaskState::kSuspended) return;
  if (task->waiting && !task->woken) {
    // Blocked: leave whatever it waits on; it stays in its wait, suspended.
    h::Unlink(task);
    task->wake_tick = kForever;
    h::SetState(k, task, TaskState::kSuspended);
  } else {
    // Running on its own host thread: it suspends at its next kernel wait.
    task->suspend_requested = true;
  }
}

void vTaskDelay(TickType_t xTicksToDelay) {
  if (xTicksToDelay == 0) {
    vPortYield();
    return;
  }
  Kernel& k = GetKernel();
  std::unique_lock lock(k.mutex);
  Task* self = h::CurrentWaiter();
  h::CheckMayBlock();
  h::Block(lock, self, nullptr, k.tick + xTicksToDelay);
}

BaseType_t xTaskDelayUntil(TickType_t* pxPreviousWakeTime, TickType_t xTimeIncrement) {
  configASSERT(pxPreviousWakeTime != nullptr);
  configASSERT(xTimeIncrement > 0U);
  Kernel& k = GetKernel();
  std::unique_lock lock(k.mutex);
  Task* self = h::CurrentWaiter();
  h::CheckMayBlock();
  const TickType_t now = static_cast<TickType_t>(k.tick);
  const TickType_t previous = *pxPreviousWakeTime;
  const TickType_t wake = previous + xTimeIncrement;
  bool should_delay;
  if (now < previous) {
    // The tick count wrapped since the previous wake: delay only if the wake
    // time wrapped too and still lies ahead.
    should_delay = wake < previous && wake > now;
  } else {
    should_delay = wake < previous || wake > now;
  }
  *pxPreviousWakeTime = wake;
  if (!should_delay) return pdFALSE;
  h::Block(lock, self, nullptr, k.tick + static_cast<TickType_t>(wake - now));
  return pdTRUE;
}

TaskHandle_t xTaskGetCurrentTaskHandle(void) {
  Task* self = h::CurrentTask();
  return self != nullptr ? self->handle() : nullptr;
}

char* pcTaskGetName(TaskHandle_t xTaskToQuery) {
  Kernel& k = GetKernel();
  std::lock_guard lock(k.mutex);
  return h::TaskOrSelf(k, xTaskToQuery)->name;
}

UBaseType_t uxTaskPriorityGet(TaskHandle_t xTask) {
  Kernel& k = GetKernel();
  std::lock_guard lock(k.mutex);
  return h::TaskOrSelf(k, xTask)->priority;
}

eTaskState eTaskGetState(TaskHandle_t xTask) {
  Kernel& k = GetKernel();
  std::lock_guard lock(k.mutex);
  Task* task = h::FindTask(k, xTask);
  if (task == nullptr) return eDeleted;
  TaskStatus_t status;
  h::FillStatus(k, task, &status, false, eInvalid);
  return status.eCurrentState;
}

UBaseType_t uxTaskGetNumberOfTasks(void) {
  Kernel& k = GetKernel();
  std::lock_guard lock(k.mutex);
  return k.tasks.size();
}

UBaseType_t uxTaskGetStackHighWaterMark(TaskHandle_t xTask) {
  Kernel& k = GetKernel();
  std::lock_guard lock(k.mutex);
  return h::HighWaterMarkWords(h::TaskOrSelf(k, xTask));
}

// --- Scheduler ---

void vTaskStartScheduler(void) {
  configASSERT(h::CurrentTask() == nullptr);
  Kernel& k = GetKernel();
  {
    std::lock_guard lock(k.mutex);
    configASSERT(!k.started);
  }
  StaticTask_t* idle_tcb = nullptr;
  StackType_t* idle_stack = nullptr;
  uint32_t idle_depth = 0;
  vApplicationGetIdleTaskMemory(&idle_tcb, &idle_stack, &idle_depth);
  const TaskHandle_t idle =
      h::CreateTask(nullptr, "IDLE", idle_depth, nullptr, tskIDLE_PRIORITY, idle_stack, idle_tcb,
                    /*idle=*/true);
  uint64_t run_id;
  {
    std::lock_guard lock(k.mutex);
    k.idle = h::FindTask(k, idle);
    k.started = true;
    k.tick = 0;
    run_id = k.run_id;
  }
  vPortSetupTimerInterrupt();
  std::unique_lock lock(k.mutex);
  k.released = true;
  for (Task* task : k.tasks) task->cv.notify_all();
  k.changed.notify_all();
  // The calling thread has nothing left to do until the scheduler stops.
  k.run_ended.wait(lock, [&] { return k.run_id != run_id; });
}

BaseType_t xTaskGetSchedulerState(void) {
  // No lock: the crash path asks while a failed check may hold it.
  Kernel& k = GetKernel();
  if (!k.started) return taskSCHEDULER_NOT_STARTED;
  if (h::SchedulerSuspendedByCaller(k)) return taskSCHEDULER_SUSPENDED;
  return taskSCHEDULER_RUNNING;
}

void vTaskSuspendAll(void) {
  configASSERT(xPortIsInsideInterrupt() == pdFALSE);
  Kernel& k = GetKernel();
  std::unique_lock lock(k.mutex);
  Task* self = h::CurrentTask();
  if (self != nullptr && self->state == TaskState::kDeleted) return;  // no longer scheduled
  const auto me = std::this_thread::get_id();
  k.changed.wait(lock, [&] { return k.suspend_depth == 0 || k.suspend_owner == me; });
  k.suspend_owner = me;
  ++k.suspend_depth;
}

BaseType_t xTaskResumeAll(void) {
  Kernel& k = GetKernel();
  std::lock_guard lock(k.mutex);
  Task* self = h::CurrentTask();
  const bool owner = h::SchedulerSuspendedByCaller(k);
  // A task deleted by another thread may still run to its next wait; it
  // leaves a suspension it holds, and its other calls change nothing.
  if (self != nullptr && self->state == TaskState::kDeleted && !owner) return pdFALSE;
  configASSERT(owner);
  if (--k.suspend_depth == 0) {
    k.suspend_owner = std::thread::id();
    k.changed.notify_all();
  }
  return pdFALSE;
}

// --- Ticks ---

TickType_t xTaskGetTickCount(void) {
  Kernel& k = GetKernel();
  std::lock_guard lock(k.mutex);
  return static_cast<TickType_t>(k.tick);
}

TickType_t xTaskGetTickCountFromISR(void) { return xTaskGetTickCount(); }

BaseType_t xTaskIncrementTick(void) {
  Kernel& k = GetKernel();
  std::lock_guard lock(k.mutex);
  return h::IncrementTickLocked(k) ? pdTRUE : pdFALSE;
}

void vTaskStepTick(TickType_t xTicksToJump) {
  Kernel& k = GetKernel();
  std::lock_guard lock(k.mutex);
  const uint64_t xTickCount = k.tick;
  const uint64_t xNextTaskUnblockTime = h::NextTaskWake(k);
  configASSERT(xTickCount + xTicksToJump <= xNextTaskUnblockTime);
  if (xTicksToJump == 0) return;
  k.tick = xTickCount + xTicksToJump - 1;
  // The last tick is announced as a real one, so a task due at the end of
  // the jump is unblocked now rather than one tick late.
  h::IncrementTickLocked(k);
}

eSleepModeStatus eTaskConfirmSleepModeStatus(void) {
  Kernel& k = GetKernel();
  std::lock_guard lock(k.mutex);
  // A task became ready, or a tick came in since the expected idle time was
  // computed: the sleep would be based on a stale time.
  if (k.ready_tasks > 0) return eAbortSleep;
  if (k.idle_decision_tick.has_value() && *k.idle_decision_tick != k.tick) return eAbortSleep;
  eSleepModeStatus status = eNoTasksWaitingTimeout;
  for (const Task* task : k.tasks) {
    if (task->counts_as_task() && task->waiting && task->wake_tick != kForever) {
      status = eStandardSleep;
      break;
    }
  }
  // The idle task is now asleep as far as the host can tell.
  Task* self = h::CurrentTask();
  if (self != nullptr && self == k.idle) {
    k.idle_phase = h::IdlePhase::kSleeping;
    k.changed.notify_all();
  }
  return status;
}

// --- Notifications ---

BaseType_t xTaskGenericNotify(TaskHandle_t xTaskToNotify, UBaseType_t uxIndexToNotify,
                              uint32_t ulValue, eNotifyAction eAction,
                              uint32_t* pulPreviousNotificationValue) {
  return h::Notify(xTaskToNotify, uxIndexToNotify, ulValue, eAction, pulPreviousNotificationValue,
                   nullptr);
}

BaseType_t xTaskGenericNotifyFromISR(TaskHandle_t xTaskToNotify, UBaseType_t uxIndexToNotify,
                                     uint32_t ulValue, eNotifyAction eAction,
                                     uint32_t* pulPreviousNotificationValue,
                                     BaseType_t* pxHigherPriorityTaskWoken) {
  return h::Notify(xTaskToNotify, uxIndexToNotify, ulValue, eAction, pulPreviousNotificationValue,
                   pxHigherPriorityTaskWoken);
}

void vTaskGenericNotifyGiveFromISR(TaskHandle_t xTaskToNotify, UBaseType_t uxIndexToNotify,
                                   BaseType_t* pxHigherPriorityTaskWoken) {
  (void)h::Notify(xTaskToNotify, uxIndexToNotify, 0, eIncrement, nullptr,
                  pxHigherPriorityTaskWoken);
}

BaseType_t xTaskGenericNotifyWait(UBaseType_t uxIndexToWaitOn, uint32_t ulBitsToClearOnEntry,
                                  uint32_t ulBitsToClearOnExit, uint32_t* pulNotificationValue,
                                  TickType_t xTicksToWait) {
  configASSERT(uxIndexToWaitOn < configTASK_NOTIFICATION_ARRAY_ENTRIES);
  Kernel& k = GetKernel();
  std::unique_lock lock(k.mutex);
  Task* self = h::CurrentTask();
  configASSERT(self != nullptr);
  if (self->notify_state != NotifyState::kReceived) {
    self->notify_value &= ~ulBitsToClearOnEntry;
    self->notify_state = NotifyState::kWaiting;
    if (xTicksToWait > 0) {
      h::CheckMayBlock();
      h::Block(lock, self, nullptr, h::DeadlineAfter(xTicksToWait));
    }
  }
  if (pulNotificationValue != nullptr) *pulNotificationValue = self->notify_value;
  BaseType_t result = pdFALSE;
  if (self->notify_state == NotifyState::kReceived) {
    self->notify_value &= ~ulBitsToClearOnExit;
    result = pdTRUE;
  }
  self->notify_state = NotifyState::kNotWaiting;
  return result;
}

uint32_t ulTaskGenericNotifyTake(UBaseType_t uxIndexToWaitOn, BaseType_t xClearCountOnExit,
                                 TickType_t xTicksToWait) {
  configASSERT(uxIndexToWaitOn < configTASK_NOTIFICATION_ARRAY_ENTRIES);
  Kernel& k = GetKernel();
  std::unique_lock lock(k.mutex);
  Task* self = h::CurrentTask();
  configASSERT(self != nullptr);
  if (self->notify_value == 0) {
    self->notify_state = NotifyState::kWaiting;
    if (xTicksToWait > 0) {
      h::CheckMayBlock();
      h::Block(lock, self, nullptr, h::DeadlineAfter(xTicksToWait));
    }
  }
  const uint32_t value = self->notify_value;
  if (value != 0) self->notify_value = xClearCountOnExit != pdFALSE ? 0 : value - 1;
  self->notify_state = NotifyState::kNotWaiting;
  return value;
}

BaseType_t xTaskGenericNotifyStateClear(TaskHandle_t xTask, UBaseType_t uxIndexToClear) {
  configASSERT(uxIndexToClear < configTASK_NOTIFICATION_ARRAY_ENTRIES);
  Kernel& k = GetKernel();
  std::lock_guard lock(k.mutex);
  Task* task = h::TaskOrSelf(k, xTask);
  if (task->notify_state != NotifyState::kReceived) return pdFAIL;
  task->notify_state = NotifyState::kNotWaiting;
  return pdPASS;
}

// --- Statistics ---

UBaseType_t uxTaskGetSystemState(TaskStatus_t* pxTaskStatusArray, UBaseType_t uxArraySize,
                                 configRUN_TIME_COUNTER_TYPE* pulTotalRunTime) {
  const uint64_t now = portGET_RUN_TIME_COUNTER_VALUE();
  Kernel& k = GetKernel();
  std::lock_guard lock(k.mutex);
  if (uxArraySize < k.tasks.size()) return 0;
  UBaseType_t count = 0;
  for (const Task* task : k.tasks) {
    h::FillStatus(k, task, &pxTaskStatusArray[count++], /*stack_space=*/true, eInvalid);
  }
  if (pulTotalRunTime != nullptr) *pulTotalRunTime = now;
  return count;
}

void vTaskGetInfo(TaskHandle_t xTask, TaskStatus_t* pxTaskStatus, BaseType_t xGetFreeStackSpace,
                  eTaskState eState) {
  Kernel& k = GetKernel();
  std::lock_guard lock(k.mutex);
  h::FillStatus(k, h::TaskOrSelf(k, xTask), pxTaskStatus, xGetFreeStackSpace != pdFALSE, eState);
}

configRUN_TIME_COUNTER_TYPE ulTaskGetRunTimeCounter(TaskHandle_t xTask) {
  Kernel& k = GetKernel();
  std::lock_guard lock(k.mutex);
  return h::TaskOrSelf(k, xTask)->run_time;
}

configRUN_TIME_COUNTER_TYPE vek_freertos_TaskSwitchedInTime(void) {
  // A thread that is not a task runs from now on.
  if (h::t_task == nullptr) return portGET_RUN_TIME_COUNTER_VALUE();
  Kernel& k = GetKernel();
  std::lock_guard lock(k.mutex);
  return h::TaskOrSelf(k, nullptr)->switched_in_at;
}

// --- Host controls ---

void vek_freertos_host_StopScheduler(void) {
  configASSERT(h::CurrentTask() == nullptr);
  Kernel& k = GetKernel();
  std::unique_lock lock(k.mutex);
  while (!k.tasks.empty()) h::MarkDeleted(k, k.tasks.back());
  for (Task* task : k.foreign) {
    if (task->waiting) h::Wake(task, /*timed_out=*/true);
  }
  k.idle = nullptr;
  k.idle_phase = h::IdlePhase::kWaiting;
  k.started = false;
  k.released = false;
  k.tick = 0;
  k.next_number = 1;
  k.ready_tasks = 0;
  k.suspend_depth = 0;
  k.suspend_owner = std::thread::id();
  k.idle_advances_clock = false;
  ++k.generation;
  ++k.run_id;
  k.changed.notify_all();
  k.run_ended.notify_all();
  // The stopped run's idle thread parks once it is back under the lock.
  k.changed.wait(lock, [&] { return !k.idle_outside; });
}

void vek_freertos_host_WaitUntilIdle(void) {
  configASSERT(h::CurrentTask() == nullptr);
  Kernel& k = GetKernel();
  std::unique_lock lock(k.mutex);
  k.changed.wait(lock, [&] {
    return k.released && k.idle != nullptr && k.ready_tasks == 0 &&
           k.idle_phase != h::IdlePhase::kRunning && k.idle_seen_generation == k.generation;
  });
}

void vek_freertos_host_SetIdleAdvancesClock(BaseType_t xEnable) {
  Kernel& k = GetKernel();
  std::lock_guard lock(k.mutex);
  k.idle_advances_clock = xEnable != pdFALSE;
}

void vek_freertos_host_SetTaskCreatedHook(vek_freertos_host_TaskCreatedHook hook) {
  Kernel& k = GetKernel();
  std::lock_guard lock(k.mutex);
  k.created_hook = hook;
}

}  // extern "C"
