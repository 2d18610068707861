// The port's timer half and hooks on the simulated MCU: kernel ticks from
// the steady timer, tickless idle decisions and the application hooks.

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "FreeRTOS.h"
#include "am_mcu_apollo.h"
#include "am_sim/sim.h"
#include "cmsis_core.h"
#include "freertos_host.h"
#include "gtest/gtest.h"
#include "hardware/ambiq/apollo5/high_resolution_clock.h"
#include "hardware/ambiq/apollo5/power_manager.h"
#include "hardware/ambiq/apollo5/steady_clock_internal.h"
#include "hardware/ambiq/apollo5/watchdog.h"
#include "hardware/cpu/busy_loop_delay.h"
#include "hardware/cpu/core_wake_lock.h"
#include "hardware/cpu/deep_sleep_stats.h"
#include "hardware/watchdog/watchdog_controller.h"
#include "hostsim/clock.h"
#include "hostsim/interrupts.h"
#include "pw_digital_io/digital_io.h"
#include "pw_log/host_sink.h"
#include "pw_tokenizer/hash.h"
#include "task.h"
#include "vek/chrono/steady_timer.h"
#include "vek/chrono/thread_clock.h"
#include "vek/freertos_port/port.h"
#include "vek/log/trace.h"

namespace vek::freertos_port {
namespace {

using chrono::SteadyClock;
using hardware::ambiq::apollo5::ClockSource;
using hardware::ambiq::apollo5::HighResolutionClockInternal;
using hardware::ambiq::apollo5::PowerManagedDevice;
using hardware::ambiq::apollo5::PowerManager;
using hardware::ambiq::apollo5::SteadyClockInternal;
using hardware::ambiq::apollo5::SteadyTimerCallbackStimer;

constexpr uint32_t kNormalSleepBit = 1u << 2;

hostsim::VirtualClock& Clock() { return hostsim::VirtualClock::Get(); }

// Steady time of the start of kernel tick `tick` (rounded up), from the
// scheduler's start at time 0.
constexpr uint64_t TickTime(uint64_t tick) { return (tick * 4096 + 124) / 125; }

// What the board's sleep-related devices saw, in order.
std::vector<std::string> g_events;

class FakeLed final : public pw::digital_io::DigitalOut {
 private:
  pw::Status DoEnable(bool) override { return pw::OkStatus(); }
  pw::Status DoSetState(pw::digital_io::State state) override {
    g_events.push_back(state == pw::digital_io::State::kActive ? "led on" : "led off");
    return pw::OkStatus();
  }
};

class FakeDevice final : public PowerManagedDevice {
 public:
  FakeDevice() : PowerManagedDevice("fake") {}
  void EnterSleep() override { g_events.push_back("device sleep"); }
  void WakeUp() override { g_events.push_back("device wake"); }
};

void PsramSleep() { g_events.push_back("psram sleep"); }

// The trace blocks recorded, oldest first.
std::vector<hardware::trace::TraceBlock> TraceEvents() {
  pw::span<const hardware::trace::TraceBlock> first, second;
  hardware::trace::GetTraceEntriesInCrash(first, second);
  std::vector<hardware::trace::TraceBlock> events(first.begin(), first.end());
  events.insert(events.end(), second.begin(), second.end());
  return events;
}

uint8_t Type(const hardware::trace::TraceBlock& block) { return block.word0 & 0xFF; }

class PortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vek_freertos_host_StopScheduler();  // kernel tick count back to 0
    am_sim::PowerOnReset();
    SteadyClockInternal::ResetForTest();
    SteadyTimerCallbackStimer::ResetForTest();
    HighResolutionClockInternal::Instance().ResetForTest();
    ResetForTest();
    SteadyClockInternal::Enable(ClockSource::kXtal32kHz);
    SteadyTimerCallbackStimer::Enable(ClockSource::kXtal32kHz);
    HighResolutionClockInternal::Instance().Enable();
    VekTraceEnableInternal(false);
    VekTraceEnableInternal(true);  // empties the ring
    g_events.clear();
  }

  void TearDown() override {
    VekTraceEnableInternal(false);
    ResetForTest();
  }
};

// --- Kernel tick ----------------------------------------------------------------------

TEST_F(PortTest, TickEveryMillisecondFromTheSteadyClock) {
  vPortSetupTimerInterrupt();
  Clock().AdvanceTo(32);
  EXPECT_EQ(xTaskGetTickCount(), 0u);
  Clock().AdvanceTo(33);
  EXPECT_EQ(xTaskGetTickCount(), 1u);
  // Each tick falls on its boundary, rounded up to the steady tick.
  for (uint64_t tick : {2u, 3u, 125u, 999u}) {
    Clock().AdvanceTo(TickTime(tick) - 1);
    EXPECT_EQ(xTaskGetTickCount(), tick - 1);
    Clock().AdvanceTo(TickTime(tick));
    EXPECT_EQ(xTaskGetTickCount(), tick);
  }
  pw::log_host::ScopedCapture log;
  Clock().AdvanceBy(32768);
  EXPECT_EQ(xTaskGetTickCount(), 1999u);
  EXPECT_FALSE(log.Contains("More than 1 tick elapsed"));
}

TEST_F(PortTest, LateTickAnnouncesEveryMissedTick) {
  pw::log_host::ScopedCapture log;
  vPortSetupTimerInterrupt();
  Clock().AdvanceTo(TickTime(2));
  ASSERT_EQ(xTaskGetTickCount(), 2u);
  {
    hostsim::InterruptMask mask;  // the tick interrupt waits
    Clock().AdvanceTo(TickTime(7) + 3);
    EXPECT_EQ(xTaskGetTickCount(), 2u);
  }
  EXPECT_EQ(xTaskGetTickCount(), 7u);
  EXPECT_EQ(log.Count("More than 1 tick elapsed: 5"), 1u);
  // The timer is back on the tick boundaries.
  Clock().AdvanceTo(TickTime(8) - 1);
  EXPECT_EQ(xTaskGetTickCount(), 7u);
  Clock().AdvanceTo(TickTime(8));
  EXPECT_EQ(xTaskGetTickCount(), 8u);
}

// --- Tickless idle ----------------------------------------------------------------------

TEST_F(PortTest, WakeLockKeepsTheSleepNormal) {
  FakeLed led;
  SetBoardDevices({nullptr, &led, &PsramSleep});
  FakeDevice device;
  hardware::cpu::CoreWakeLock wake_lock("test");
  const uint64_t idle_before = hardware::cpu::DeepSleepStats::Instance().total_idle_ticks();
  const uint64_t deep_before = hardware::cpu::DeepSleepStats::Instance().total_deep_sleep_ticks();
  vPortSetupTimerInterrupt();
  {
    std::lock_guard hold(wake_lock);
    vPortSuppressTicksAndSleep(10);
  }
  // Slept until the tick 10 ticks on and announced them.
  EXPECT_EQ(Clock().Now(), TickTime(10));
  EXPECT_EQ(xTaskGetTickCount(), 10u);
  const am_sim::State state = am_sim::GetState();
  EXPECT_EQ(state.normal_sleeps, 1u);
  EXPECT_EQ(state.deep_sleeps, 0u);
  EXPECT_NE(AM_REG_MCU_CONTROL & kNormalSleepBit, 0u);
  EXPECT_TRUE(g_events.empty());  // no device, LED or PSRAM touched
  const auto events = TraceEvents();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(Type(events[0]), 17u);
  EXPECT_EQ(events[0].word1, pw::tokenizer::Hash("SLEEP_NORMAL"));
  EXPECT_EQ(Type(events[1]), 11u);
  EXPECT_EQ(hardware::cpu::DeepSleepStats::Instance().total_idle_ticks() - idle_before,
            TickTime(10));
  EXPECT_EQ(hardware::cpu::DeepSleepStats::Instance().total_deep_sleep_ticks(), deep_before);
  // Ticks go on from the wake-up.
  Clock().AdvanceTo(TickTime(11));
  EXPECT_EQ(xTaskGetTickCount(), 11u);
}

TEST_F(PortTest, WithoutWakeLockTheSleepIsDeep) {
  FakeLed led;
  SetBoardDevices({nullptr, &led, &PsramSleep});
  FakeDevice device;
  AM_REG_MCU_CONTROL = kNormalSleepBit;
  const uint64_t deep_before = hardware::cpu::DeepSleepStats::Instance().total_deep_sleep_ticks();
  vPortSetupTimerInterrupt();
  Clock().AdvanceTo(TickTime(3));
  const uint64_t high_res_before = HighResolutionClockInternal::Instance().GetTicks();
  vPortSuppressTicksAndSleep(20);
  EXPECT_EQ(Clock().Now(), TickTime(23));
  EXPECT_EQ(xTaskGetTickCount(), 23u);
  EXPECT_EQ(am_sim::GetState().deep_sleeps, 1u);
  EXPECT_EQ(am_sim::GetState().normal_sleeps, 0u);
  EXPECT_EQ(AM_REG_MCU_CONTROL & kNormalSleepBit, 0u);
  EXPECT_EQ(g_events, (std::vector<std::string>{"led off", "device sleep", "psram sleep",
                                                "device wake", "led on"}));
  const auto events = TraceEvents();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(Type(events[0]), 17u);
  EXPECT_EQ(events[0].word1, pw::tokenizer::Hash("SLEEP_DEEP"));
  EXPECT_EQ(hardware::cpu::DeepSleepStats::Instance().total_deep_sleep_ticks() - deep_before,
            TickTime(23) - TickTime(3));
  // The high-resolution clock slept too and counted the slept time.
  EXPECT_EQ(HighResolutionClockInternal::Instance().GetTicks() - high_res_before,
            (TickTime(23) - TickTime(3)) * 46875 / 256);
  // Interrupts still run: the final sleep was not asked for.
  EXPECT_EQ(NVIC_GetEnableIRQ(STIMER_OVF_IRQn), 1u);
}

// A board without the debug LED (the revisions after the first) sleeps
// and traces the same way and touches no LED.
TEST_F(PortTest, DeepSleepWithoutDebugLedTracesTheSame) {
  SetBoardDevices({nullptr, nullptr, &PsramSleep});
  FakeDevice device;
  vPortSetupTimerInterrupt();
  vPortSuppressTicksAndSleep(20);
  EXPECT_EQ(xTaskGetTickCount(), 20u);
  EXPECT_EQ(am_sim::GetState().deep_sleeps, 1u);
  EXPECT_EQ(g_events, (std::vector<std::string>{"device sleep", "psram sleep", "device wake"}));
  const auto events = TraceEvents();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(Type(events[0]), 17u);
  EXPECT_EQ(events[0].word1, pw::tokenizer::Hash("SLEEP_DEEP"));
  EXPECT_EQ(Type(events[1]), 11u);
}

TEST_F(PortTest, AttachedDebuggerSurvivesDeepSleep) {
  CoreDebug->DHCSR = CoreDebug_DHCSR_C_DEBUGEN_Msk;
  vPortSetupTimerInterrupt();
  vPortSuppressTicksAndSleep(5);
  EXPECT_EQ(AM_REG_MCU_CONTROL & 0x440u, 0x440u);
  EXPECT_EQ(am_sim::GetState().deep_sleeps, 1u);
  // Only the first sighting writes the bits.
  AM_REG_MCU_CONTROL = 0;
  vPortSuppressTicksAndSleep(5);
  EXPECT_EQ(AM_REG_MCU_CONTROL & 0x440u, 0u);
  EXPECT_EQ(xTaskGetTickCount(), 10u);
}

TEST_F(PortTest, WakeByAnotherInterruptAnnouncesTheTicksSoFar) {
  vPortSetupTimerInterrupt();
  bool fired = false;
  chrono::SteadyTimer early([&fired](SteadyClock::time_point) { fired = true; });
  early.InvokeAt(SteadyClock::time_point(SteadyClock::duration(TickTime(4) + 5)));
  vPortSuppressTicksAndSleep(100);
  EXPECT_TRUE(fired);
  EXPECT_EQ(Clock().Now(), TickTime(4) + 5);
  EXPECT_EQ(xTaskGetTickCount(), 4u);
  Clock().AdvanceTo(TickTime(5));
  EXPECT_EQ(xTaskGetTickCount(), 5u);
}

// What the last moments before a deep sleep look like: every interrupt off,
// the SysTick interrupt off and TIMER0 stopped.
bool EverythingMasked() {
  for (int irq = 0; irq < VEK_NVIC_IRQ_COUNT; ++irq) {
    if (NVIC_GetEnableIRQ(irq) != 0) return false;
  }
  if ((SysTick->CTRL & SysTick_CTRL_TICKINT_Msk) != 0) return false;
  const uint32_t timer0 = am_hal_timer_read(0);
  Clock().AdvanceBy(1);
  return am_hal_timer_read(0) == timer0;
}

// Seen from the PSRAM's sleep, the last step before the MCU sleeps.
void ReportMasking() { std::fprintf(stderr, EverythingMasked() ? "masked\n" : "awake\n"); }

// The final-sleep flag is never cleared: these run in a child process.
TEST_F(PortTest, FinalSleepMasksEverythingWhenNoDeviceIsHeld) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        SysTick->CTRL = SysTick_CTRL_ENABLE_Msk | SysTick_CTRL_TICKINT_Msk;
        SetBoardDevices({nullptr, nullptr, &ReportMasking});
        PowerManager::Instance().SetFinalSleep();
        vPortSetupTimerInterrupt();
        vPortSuppressTicksAndSleep(5);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "^masked");
}

TEST_F(PortTest, FinalSleepWaitsWhileADeviceIsHeld) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        FakeDevice device;
        device.active_lock().lock();
        SetBoardDevices({nullptr, nullptr, &ReportMasking});
        PowerManager::Instance().SetFinalSleep();
        vPortSetupTimerInterrupt();
        vPortSuppressTicksAndSleep(5);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "^awake");
  // Without the flag nothing is masked either.
  SetBoardDevices({nullptr, nullptr, &ReportMasking});
  vPortSetupTimerInterrupt();
  ::testing::internal::CaptureStderr();
  vPortSuppressTicksAndSleep(5);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "awake\n");
}

TEST_F(PortTest, FatalSleepRequests) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  vPortSetupTimerInterrupt();
  EXPECT_DEATH(vPortSuppressTicksAndSleep(0), "Check failed: xExpectedIdleTime > 0\\.");
  // Ten ticks passed while interrupts were off: a sleep of two ticks from the
  // last announced one would end in the past.
  EXPECT_DEATH(
      {
        hostsim::InterruptMask mask;
        Clock().AdvanceTo(TickTime(10) + 1);
        vPortSuppressTicksAndSleep(2);
      },
      "Crash: Trying to wake up in the past! sleep_ticks=2, current_tick=10, "
      "last_updated_tick=0");
  // A wake-up that comes too late: the PSRAM's sleep takes 21 ms here.
  EXPECT_DEATH(
      {
        SetBoardDevices({nullptr, nullptr,
                         [] { hardware::cpu::BusyLoopDelayFor(std::chrono::milliseconds(21)); }});
        vPortSuppressTicksAndSleep(5);
      },
      "Crash: Missed wake deadline! expected: 5, elapsed: 20, current_tick: 20, "
      "last_updated_tick: 0");
}

// --- Hooks ------------------------------------------------------------------------------

TEST_F(PortTest, IdleHookPetsTheWatchdog) {
  vApplicationIdleHook();  // no controller yet: nothing to pet
  EXPECT_EQ(am_sim::GetState().wdt_restarts, 0u);
  hardware::ambiq::apollo5::Watchdog watchdog(
      {hardware::ambiq::apollo5::Watchdog::Counts(59), std::nullopt});
  hardware::WatchdogController controller({watchdog, std::nullopt});
  controller.Enable();
  SetBoardDevices({&controller, nullptr, nullptr});
  vApplicationIdleHook();
  vApplicationIdleHook();
  EXPECT_EQ(am_sim::GetState().wdt_restarts, 2u);
}

TEST_F(PortTest, FatalHooks) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  char name[] = "a_task_name_longer_than_sixteen";
  EXPECT_DEATH(vApplicationStackOverflowHook(nullptr, name),
               "Crash: Stack overflow: TASK=a_task_name_long \\(");
  EXPECT_DEATH(vek_freertos_TaskExitError(), "Crash: Reached end of thread stack");

  // Up to 16000 bytes the heap is exhausted; the size is logged first.
  const auto to_stderr = [](const pw::log_host::Entry& entry) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(entry.message.size()), entry.message.data());
  };
  EXPECT_DEATH(
      {
        pw::log_host::SetSink(to_stderr);
        vApplicationMallocFailedHook(16000);
      },
      "Malloc of size 16000 failed\nCrash: Heap exhausted");
  EXPECT_DEATH(
      {
        pw::log_host::SetSink(to_stderr);
        vApplicationMallocFailedHook(16001);
      },
      "^Crash: Malloc of size 16001 failed");
}

TEST_F(PortTest, IdleTaskMemoryIsStatic) {
  StaticTask_t* tcb = nullptr;
  StackType_t* stack = nullptr;
  uint32_t words = 0;
  vApplicationGetIdleTaskMemory(&tcb, &stack, &words);
  EXPECT_NE(tcb, nullptr);
  EXPECT_NE(stack, nullptr);
  EXPECT_EQ(words, 192u);
}

TEST_F(PortTest, TaskSwitchesAreTraced) {
  int a, b, c;
  const auto handle = [](int* p) { return reinterpret_cast<TaskHandle_t>(p); };
  vek_freertos_TaskSwitchOut(handle(&a));
  vek_freertos_TaskSwitchIn(handle(&b));
  vek_freertos_TaskSwitchIn(handle(&c));  // nothing switched out before
  const auto events = TraceEvents();
  ASSERT_EQ(events.size(), 3u);
  const auto word = [](int* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); };
  // A switch with an outgoing task: type 2 with the time, then type 1 without.
  EXPECT_EQ(Type(events[0]), hardware::trace::kSchedulerSwitchOut);
  EXPECT_EQ(events[0].word1, word(&a));
  EXPECT_EQ(events[1].word0, 1u);
  EXPECT_EQ(events[1].word1, word(&b));
  EXPECT_EQ(Type(events[2]), hardware::trace::kSchedulerSwitchIn);
  EXPECT_EQ(events[2].word1, word(&c));
}

TEST_F(PortTest, RunTimeCounterIsTheHighResolutionClock) {
  Clock().AdvanceBy(32768);
  EXPECT_EQ(GetRunTimeStatsCounterValue(), 6000000u);
}

// --- The port under the running kernel ----------------------------------------------

struct TaskRecord {
  std::vector<TickType_t> wakes;
  chrono::ThreadClock::duration busy{0};
  std::atomic<bool> done{false};
};

void DelayingTask(void* arg) {
  auto* record = static_cast<TaskRecord*>(arg);
  for (int i = 0; i < 3; ++i) {
    vTaskDelay(100);
    record->wakes.push_back(xTaskGetTickCount());
  }
  {
    chrono::Stopwatch<chrono::ThreadClock> stopwatch(record->busy);
    hardware::cpu::BusyLoopDelayFor(std::chrono::milliseconds(2));
  }
  record->done = true;
  // Stay blocked with a one-tick wait: the idle task has nothing to sleep
  // through and time stands still until the test stops the kernel.
  for (;;) vTaskDelay(1);
}

TEST_F(PortTest, KernelSleepsTicklessBetweenTaskWakes) {
  static StaticTask_t tcb;
  static StackType_t stack[1024];
  TaskRecord record;
  ASSERT_NE(xTaskCreateStatic(&DelayingTask, "delaying", 1024, &record, 2, stack, &tcb), nullptr);
  std::thread scheduler([] { vTaskStartScheduler(); });
  while (!record.done) std::this_thread::yield();
  vek_freertos_host_WaitUntilIdle();
  vek_freertos_host_StopScheduler();
  scheduler.join();

  EXPECT_EQ(record.wakes, (std::vector<TickType_t>{100, 200, 300}));
  // The idle task slept deeply through each wait (no wake lock held).
  EXPECT_GE(am_sim::GetState().deep_sleeps, 3u);
  EXPECT_EQ(am_sim::GetState().normal_sleeps, 0u);
  // 2 ms of busy waiting are 65 steady ticks of the task's own run time.
  EXPECT_NEAR(record.busy.count(), 65 * 46875 / 256, 1);
}

// Every deep sleep overruns its wake by 15 ticks, as on a loaded host whose
// idle thread runs late: 20 kernel ticks pass in a sleep of 5.
void OverrunSleep() { Clock().AdvanceTo(Clock().Now() + TickTime(20)); }

void FiveTickTask(void* arg) {
  auto* record = static_cast<TaskRecord*>(arg);
  for (int i = 0; i < 3; ++i) {
    vTaskDelay(5);
    record->wakes.push_back(xTaskGetTickCount());
  }
  record->done = true;
  for (;;) vTaskDelay(1);
}

TEST_F(PortTest, ALateWakeAtWallSpeedStepsToTheDueTaskAndTicksTheRest) {
  pw::log_host::ScopedCapture log;
  // Wall-speed mode at speed 0: the clock moves only when the sleep moves it.
  Clock().StartRealTime(0.0);
  SetBoardDevices({nullptr, nullptr, &OverrunSleep});
  static StaticTask_t tcb;
  static StackType_t stack[1024];
  TaskRecord record;
  ASSERT_NE(xTaskCreateStatic(&FiveTickTask, "five", 1024, &record, 2, stack, &tcb), nullptr);
  std::thread scheduler([] { vTaskStartScheduler(); });
  while (!record.done) std::this_thread::yield();
  vek_freertos_host_WaitUntilIdle();
  vek_freertos_host_StopScheduler();
  scheduler.join();
  Clock().StopRealTime();
  SetBoardDevices({nullptr, nullptr, nullptr});

  // Each wait ends after its sleep and the 15 ticks announced after it.
  EXPECT_EQ(record.wakes, (std::vector<TickType_t>{20, 40, 60}));
  EXPECT_TRUE(log.Contains("Woke 15 ticks late on the host: expected 5, elapsed 20"));
  EXPECT_TRUE(log.Contains("More than 1 tick elapsed: 15"));
}

TEST_F(PortTest, ThreadClockOutsideATaskIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(chrono::ThreadClock::now(),
               "Check failed: xTaskGetSchedulerState\\(\\) != taskSCHEDULER_NOT_STARTED\\.");
  EXPECT_DEATH(hostsim::RunAsInterrupt([] { chrono::ThreadClock::now(); }),
               "Check failed: !pw::interrupt::InInterruptContext\\(\\)\\.");
}

}  // namespace
}  // namespace vek::freertos_port
