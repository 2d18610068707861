/*
 * Implements the hooks the kernel calls and the controls a test uses to drive it. Hooks run on
 * kernel threads and write to one mutex-guarded record, which the test reads through getters that
 * return copies; the switches that alter hook behaviour are atomics. Time moves only when the test
 * announces ticks or advances the virtual clock, apart from the ticks a sleep request may add.
 */
#include "freertos_test_port.h"

#include <atomic>
#include <mutex>

#include "freertos_host.h"
#include "hostsim/clock.h"
#include "hostsim/interrupts.h"
#include "pw_assert/check.h"

namespace vek::freertos::test {
namespace {

struct Record {
  std::mutex mutex;
  int timer_setups = 0;
  int idle_hooks = 0;
  std::vector<SleepRequest> sleeps;
  std::vector<Switch> switches;
  std::vector<std::string> overflows;
};

// Built on first use, so a hook may call it at any point in start-up.
Record& Rec() {
  static Record* record = new Record();  // used by task threads until exit
  return *record;
}

std::atomic<uint64_t> g_run_time{0};
std::atomic<bool> g_sleep_steps{false};
std::atomic<bool> g_tick_before_sleep{false};
std::atomic<bool> g_recording{true};

// The kernel keeps using these after the hook has handed them out, hence static storage. There is
// one set, so it serves one scheduler at a time. The stack size counts StackType_t words, not
// bytes.
StaticTask_t g_idle_tcb;
StackType_t g_idle_stack[configMINIMAL_STACK_SIZE];

}  // namespace

void ResetPort() {
  hostsim::ResetInterrupts();
  Record& r = Rec();
  std::lock_guard lock(r.mutex);
  r.timer_setups = 0;
  r.idle_hooks = 0;
  r.sleeps.clear();
  r.switches.clear();
  r.overflows.clear();
  g_run_time = 0;
  g_sleep_steps = false;
  g_tick_before_sleep = false;
  g_recording = true;
}

void SetRunTimeCounter(uint64_t value) { g_run_time = value; }
void SetSleepStepsTicks(bool enabled) { g_sleep_steps = enabled; }
void SetTickBeforeNextSleep() { g_tick_before_sleep = true; }
void SetRecording(bool enabled) { g_recording = enabled; }

int TimerSetupCount() {
  std::lock_guard lock(Rec().mutex);
  return Rec().timer_setups;
}

int IdleHookCount() {
  std::lock_guard lock(Rec().mutex);
  return Rec().idle_hooks;
}

// The copy is made before the lock is released, so later sleeps do not change the returned list.
std::vector<SleepRequest> SleepRequests() {
  std::lock_guard lock(Rec().mutex);
  return Rec().sleeps;
}

std::vector<Switch> Switches() {
  std::lock_guard lock(Rec().mutex);
  return Rec().switches;
}

std::vector<std::string> StackOverflows() {
  std::lock_guard lock(Rec().mutex);
  return Rec().overflows;
}

void Tick(int count) {
  for (int i = 0; i < count; ++i) {
    // The yield is requested inside the simulated interrupt, as a real tick handler would do it. A
    // count of 0 announces nothing.
    hostsim::RunAsInterrupt([] {
      if (xTaskIncrementTick() != pdFALSE) portYIELD_FROM_ISR(pdTRUE);
    });
  }
}

void TickAndSettle(int count) {
  for (int i = 0; i < count; ++i) {
    Tick();
    vek_freertos_host_WaitUntilIdle();
  }
}

void AdvanceClockTo(uint64_t target) {
  auto& clock = hostsim::VirtualClock::Get();
  // Lets ready tasks run first, so that alarms they set on their way to blocking are in place
  // before time moves.
  vek_freertos_host_WaitUntilIdle();
  while (clock.AdvanceToNextAlarm(target)) vek_freertos_host_WaitUntilIdle();
  // Covers the stretch after the last alarm: with alarms at 30 and 70 and a target of 100, the
  // loop stops at 30 and 70 and this call goes on to 100.
  clock.AdvanceTo(target);
  vek_freertos_host_WaitUntilIdle();
}

void SchedulerThread::Start(bool wait_until_idle) {
  // Assigning to a std::thread that is still joinable would terminate the program, so a second
  // Start needs a Stop before it.
  PW_CHECK(!thread_.joinable());
  thread_ = std::thread([] { vTaskStartScheduler(); });
  if (wait_until_idle) {
    vek_freertos_host_WaitUntilIdle();
  } else {
    while (xTaskGetSchedulerState() == taskSCHEDULER_NOT_STARTED) std::this_thread::yield();
  }
}

void SchedulerThread::Stop() {
  // Must come before the join, which waits for vTaskStartScheduler to return. On a repeated Stop,
  // such as the destructor after an explicit call, the join is skipped.
  vek_freertos_host_StopScheduler();
  if (thread_.joinable()) thread_.join();
}

}  // namespace vek::freertos::test

namespace t = vek::freertos::test;

extern "C" {

uint64_t GetRunTimeStatsCounterValue(void) { return t::g_run_time.load(); }

void vPortSetupTimerInterrupt(void) {
  std::lock_guard lock(t::Rec().mutex);
  ++t::Rec().timer_setups;
}

void vPortSuppressTicksAndSleep(TickType_t xExpectedIdleTime) {
  // Masked from here to the end, so no simulated interrupt can make a task ready between the
  // confirmation and the step.
  hostsim::MaskInterrupts();
  {
    // Held across the confirmation, so a test that sees the idle task asleep
    // also sees this request.
    std::lock_guard lock(t::Rec().mutex);
    // The exchange reads and clears the request in one step, so it takes effect once. The tick
    // comes before the confirmation so that the status reflects it.
    if (t::g_tick_before_sleep.exchange(false)) (void)xTaskIncrementTick();
    const eSleepModeStatus status = eTaskConfirmSleepModeStatus();
    // Steps only on eStandardSleep: an aborted sleep must not move time, and without a waiting
    // time-out there is no wake time to step to.
    if (status == eStandardSleep && t::g_sleep_steps) vTaskStepTick(xExpectedIdleTime);
    if (t::g_recording) t::Rec().sleeps.push_back({xExpectedIdleTime, status});
  }
  hostsim::UnmaskInterrupts();
}

void vApplicationIdleHook(void) {
  std::lock_guard lock(t::Rec().mutex);
  ++t::Rec().idle_hooks;
}

// The name is copied into a std::string, so the record does not depend on the task's memory.
void vApplicationStackOverflowHook(TaskHandle_t xTask, char* pcTaskName) {
  std::lock_guard lock(t::Rec().mutex);
  t::Rec().overflows.emplace_back(pcTaskName);
}

void vApplicationMallocFailedHook(size_t xWantedSize) {
  PW_CRASH("Malloc of size %d failed", static_cast<int>(xWantedSize));
}

void vApplicationGetIdleTaskMemory(StaticTask_t** ppxIdleTaskTCBBuffer,
                                   StackType_t** ppxIdleTaskStackBuffer,
                                   uint32_t* pulIdleTaskStackSize) {
  *ppxIdleTaskTCBBuffer = &t::g_idle_tcb;
  *ppxIdleTaskStackBuffer = t::g_idle_stack;
  *pulIdleTaskStackSize = configMINIMAL_STACK_SIZE;
}

void vek_freertos_TaskSwitchOut(TaskHandle_t xTask) {
  // Tested before locking, so a long run with recording off skips both the mutex and the growing
  // vector.
  if (!t::g_recording) return;
  std::lock_guard lock(t::Rec().mutex);
  t::Rec().switches.push_back({false, xTask});
}

void vek_freertos_TaskSwitchIn(TaskHandle_t xTask) {
  if (!t::g_recording) return;
  std::lock_guard lock(t::Rec().mutex);
  t::Rec().switches.push_back({true, xTask});
}

void vek_freertos_TaskExitError(void) { PW_CRASH("Reached end of thread stack"); }

}  // extern "C"
