// The high-resolution clock, the power manager and the watchdog on the
// simulated MCU.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "am_mcu_apollo.h"
#include "am_sim/sim.h"
#include "cmsis_core.h"
#include "gtest/gtest.h"
#include "hardware/ambiq/apollo5/high_resolution_clock.h"
#include "hardware/ambiq/apollo5/power_manager.h"
#include "hardware/ambiq/apollo5/steady_clock_internal.h"
#include "hardware/ambiq/apollo5/watchdog.h"
#include "hostsim/clock.h"
#include "hostsim/interrupts.h"

namespace vek::hardware::ambiq::apollo5 {
namespace {

// TIMER0 counts in 32 bits, so it starts again from 0 after this many counts, about 716 seconds at
// 6 MHz.
constexpr uint64_t kWrap = uint64_t{1} << 32;

// Moves virtual time on by steady ticks, 32768 to the second, and not by TIMER0 counts.
void Advance(uint64_t ticks) { hostsim::VirtualClock::Get().AdvanceBy(ticks); }

// TIMER0 counts of `ticks` steady ticks at 6 MHz.
constexpr uint64_t Counts(uint64_t ticks) { return ticks * 46875 / 256; }
// The first steady tick at which TIMER0 has counted at least `counts`.
constexpr uint64_t TicksFor(uint64_t counts) { return (counts * 256 + 46874) / 46875; }

// The clocks are singletons that outlive a test, so SetUp resets the simulated MCU and then each
// clock's own state before enabling them again. The steady clock is enabled ahead of the
// high-resolution clock, which relies on steady time to account for deep sleep.
class ClocksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    am_sim::PowerOnReset();
    SteadyClockInternal::ResetForTest();
    SteadyTimerCallbackStimer::ResetForTest();
    clock().ResetForTest();
    SteadyClockInternal::Enable(ClockSource::kXtal32kHz);
    SteadyTimerCallbackStimer::Enable(ClockSource::kXtal32kHz);
    clock().Enable();
  }

  static HighResolutionClockInternal& clock() { return HighResolutionClockInternal::Instance(); }
};

TEST_F(ClocksTest, HighResolutionClockCountsAt6MHz) {
  EXPECT_EQ(clock().GetTicks(), 0u);
  // One second: 32768 * 46875 / 256 is exactly 6000000, so no rounding enters the check.
  Advance(32768);
  EXPECT_EQ(clock().GetTicks(), 6000000u);
  EXPECT_EQ(NVIC_GetPriority(TIMER0_IRQn), kClockInterruptPriority);
  EXPECT_EQ(NVIC_GetEnableIRQ(TIMER0_IRQn), 1u);
}

TEST_F(ClocksTest, HighResolutionClockCountsEveryWrap) {
  // Samples before half range, past it, just past the wrap and past the
  // second wrap: the clock keeps counting 6 MHz from Enable.
  for (const uint64_t counts :
       {uint64_t{0x7FFFFFF0}, uint64_t{0x80000100}, kWrap + 0x1000, 2 * kWrap + 0x1000}) {
    // The targets are absolute and ascending, so subtracting the current time below gives the
    // remaining step and cannot underflow.
    const uint64_t ticks = TicksFor(counts);
    Advance(ticks - hostsim::VirtualClock::Get().Now());
    // One steady tick is about 183 counts, so the tick chosen by TicksFor can lie a little past
    // the wanted count. The expected value is therefore worked out from the tick and not from
    // counts.
    EXPECT_EQ(clock().GetTicks(), Counts(ticks)) << "at tick " << ticks;
  }
}

TEST_F(ClocksTest, WrapNotYetHandledIsCounted) {
  Advance(TicksFor(0xC0000000));  // past half range: compare 0 handled
  {
    // While the mask is held the wrap interrupt cannot run, so GetTicks has to notice the wrap
    // from the counter and the pending interrupt state.
    hostsim::InterruptMask mask;  // compare 1 stays pending
    const uint64_t ticks = TicksFor(kWrap + 0x100);
    Advance(ticks - hostsim::VirtualClock::Get().Now());
    EXPECT_EQ(NVIC_GetPendingIRQ(TIMER0_IRQn), 1u);
    EXPECT_EQ(clock().GetTicks(), Counts(ticks));
  }
  // The mask is gone and the wrap interrupt can be handled. An unchanged reading shows that the
  // wrap is counted once, not once by GetTicks and again by the handler.
  EXPECT_EQ(clock().GetTicks(), Counts(hostsim::VirtualClock::Get().Now()));
}

TEST_F(ClocksTest, DeepSleepCountsTheSleptSteadyTime) {
  Advance(1000);
  const uint64_t before = clock().GetTicks();
  PowerManager::Instance().EnterSleep();
  Advance(32768);
  // TIMER0 is stopped: the clock holds still until the wake-up.
  EXPECT_EQ(clock().GetTicks(), before);
  // The hardware counter reads 0 during sleep, so the value GetTicks returns above must come from
  // what was saved on the way into sleep.
  EXPECT_EQ(am_hal_timer_read(0), 0u);
  PowerManager::Instance().ExitSleep();
  // The counter did not run, so the slept time is taken from the steady clock: 32768 ticks add
  // exactly 6000000 counts.
  EXPECT_EQ(clock().GetTicks(), before + 6000000);
  Advance(100);
  EXPECT_EQ(clock().GetTicks(), before + 6000000 + Counts(100));
}

TEST_F(ClocksTest, SleepPastHalfRangeAddsNoWrap) {
  // The counter stops in its upper half and restarts from 0 on waking. That looks like a wrap, and
  // counting it as one would put the clock 2^32 counts ahead.
  Advance(TicksFor(0x90000000));  // compare 0 handled, no wrap yet
  const uint64_t before = clock().GetTicks();
  PowerManager::Instance().EnterSleep();
  EXPECT_EQ(clock().GetTicks(), before);
  Advance(10);
  PowerManager::Instance().ExitSleep();
  // Ten slept ticks add 1831 counts (1831.05 rounded down) and nothing else.
  EXPECT_EQ(clock().GetTicks(), before + Counts(10));
  // After the wake the counter restarts from 0; its half range and wrap
  // are counted as usual.
  Advance(TicksFor(kWrap + 5));
  // Counts rounds down, so the slept part and the running part are converted separately, as the
  // clock does, and not as one sum of ticks.
  EXPECT_EQ(clock().GetTicks(), before + Counts(10) + Counts(TicksFor(kWrap + 5)));
}

// --- Power manager ------------------------------------------------------------------

class FakeDevice final : public PowerManagedDevice {
 public:
  // The device only borrows the log, which must outlive it. Constructing the base class is enough
  // to register with the power manager.
  explicit FakeDevice(std::vector<std::string>* log, std::string_view name = "fake")
      : PowerManagedDevice(name), log_(log) {}
  void EnterSleep() override { log_->push_back(std::string(name()) + " sleep"); }
  void WakeUp() override { log_->push_back(std::string(name()) + " wake"); }

 private:
  std::vector<std::string>* log_;
};

TEST_F(ClocksTest, HighResolutionClockIsAPowerManagedDevice) {
  EXPECT_EQ(clock().name(), "high_res_clk");
  EXPECT_TRUE(clock().slot().has_value());
}

TEST_F(ClocksTest, HeldDeviceStaysAwakeUntilReleased) {
  std::vector<std::string> log;
  FakeDevice uart(&log, "uart"), i2c(&log, "i2c");
  PowerManager& manager = PowerManager::Instance();
  {
    std::lock_guard hold(uart.active_lock());
    EXPECT_EQ(manager.QueryLocks(), 1u);
    manager.EnterSleep();
    manager.ExitSleep();
  }
  // A held device is left out of both calls: uart is not put to sleep, so it gets no wake-up
  // either.
  EXPECT_EQ(log, (std::vector<std::string>{"i2c sleep", "i2c wake"}));
  EXPECT_EQ(manager.QueryLocks(), 0u);
  log.clear();
  manager.EnterSleep();
  manager.ExitSleep();
  // Devices wake in the same order in which they went to sleep, not in reverse.
  EXPECT_EQ(log, (std::vector<std::string>{"uart sleep", "i2c sleep", "uart wake", "i2c wake"}));
}

TEST_F(ClocksTest, RegistrationBeyondTheLastSlotIsRefused) {
  std::vector<std::string> log;
  std::vector<std::unique_ptr<FakeDevice>> devices;
  while (true) {
    devices.push_back(std::make_unique<FakeDevice>(&log));
    // The clock already holds one slot, so kMaxDevices - 1 devices succeed and the refused one
    // brings the vector to kMaxDevices.
    if (!devices.back()->slot().has_value()) break;
  }
  // Every slot but the clock's was taken; the next device has none.
  EXPECT_EQ(devices.size(), PowerManager::kMaxDevices);
  EXPECT_EQ(PowerManager::Instance().Alloc(devices.back().get()).status(),
            pw::Status::ResourceExhausted());
  // Without a slot there is no count to change. The unlock below is ignored as well, where a
  // registered device with a count of zero would crash.
  devices.back()->active_lock().lock();  // ignored: no slot
  EXPECT_EQ(PowerManager::Instance().QueryLocks(), 0u);
  devices.back()->active_lock().unlock();

  EXPECT_EQ(PowerManager::Instance().Alloc(nullptr).status(), pw::Status::InvalidArgument());
  // Slot 32 is outside the range and gives InvalidArgument; a slot within the range that nobody
  // holds gives NotFound, as the last check shows.
  EXPECT_EQ(PowerManager::Instance().Free(32), pw::Status::InvalidArgument());
  // The slot number is read first because erasing the device destroys it.
  const uint32_t slot = *devices.front()->slot();
  devices.erase(devices.begin());  // frees its slot
  EXPECT_EQ(PowerManager::Instance().Free(slot), pw::Status::NotFound());
}

TEST_F(ClocksTest, ActiveCountOutOfRangeIsFatal) {
  // In this style the death test runs the test binary again for the child, which avoids forking a
  // process that may have other threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  std::vector<std::string> log;
  FakeDevice device(&log);
  // fetch_sub returns the value before the change, so an unlock at a count of 0 fails the check
  // instead of wrapping to 255.
  EXPECT_DEATH(device.active_lock().unlock(),
               "Check failed: active_counts_\\[index\\]\\.fetch_sub\\(1\\) > 0\\.");
  // The first 255 locks see earlier values of 0 to 254 and pass. The 256th sees 255 and crashes
  // before the wrapped count can make a held device look idle.
  EXPECT_DEATH(
      {
        for (int i = 0; i < 256; ++i) device.active_lock().lock();
      },
      "Check failed: active_counts_\\[index\\]\\.fetch_add\\(1\\) < "
      "std::numeric_limits<uint8_t>::max\\(\\)\\.");
}

// --- Watchdog ----------------------------------------------------------------------------

TEST_F(ClocksTest, WatchdogRaisesOnlyItsInterruptAndLocksWithoutBootTimeout) {
  Watchdog watchdog({Watchdog::Counts(59), std::nullopt});
  watchdog.Enable();
  const am_sim::State state = am_sim::GetState();
  ASSERT_TRUE(state.wdt_config.has_value());
  EXPECT_EQ(state.wdt_config->eClockSource, 3u);
  EXPECT_TRUE(state.wdt_config->bInterruptEnable);
  EXPECT_EQ(state.wdt_config->ui32InterruptValue, 59u);
  EXPECT_FALSE(state.wdt_config->bResetEnable);
  EXPECT_TRUE(state.wdt_started);
  // With no boot timeout the first configuration is the final one, so Enable can lock it at once.
  EXPECT_TRUE(state.wdt_locked);
  EXPECT_EQ(state.wdt_interrupt_enable, AM_HAL_WDT_INTERRUPT_MCU);
  EXPECT_EQ(NVIC_GetPriority(WDT_IRQn), 0x30u);
  EXPECT_EQ(NVIC_GetEnableIRQ(WDT_IRQn), 1u);
  watchdog.Pet();
  watchdog.SwitchToRuntimeMode();  // nothing to switch
  // The single restart comes from Pet; switching modes without a boot timeout neither restarts nor
  // reconfigures the watchdog.
  EXPECT_EQ(am_sim::GetState().wdt_restarts, 1u);
  EXPECT_EQ(am_sim::GetState().wdt_config->ui32InterruptValue, 59u);
}

TEST_F(ClocksTest, WatchdogBootTimeoutUntilRuntimeMode) {
  Watchdog watchdog({Watchdog::Counts(59), Watchdog::Counts(200)});
  watchdog.Enable();
  EXPECT_EQ(am_sim::GetState().wdt_config->ui32InterruptValue, 200u);
  // The watchdog must stay unlocked during boot, because a locked one could not take the runtime
  // timeout of 59 later.
  EXPECT_FALSE(am_sim::GetState().wdt_locked);
  watchdog.SwitchToRuntimeMode();
  EXPECT_EQ(am_sim::GetState().wdt_config->ui32InterruptValue, 59u);
  EXPECT_TRUE(am_sim::GetState().wdt_locked);
}

TEST_F(ClocksTest, WatchdogCountsBeyond8BitsAreFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // 255 is the largest count that fits the 8-bit limit, so 256 is the first value refused.
  EXPECT_DEATH(Watchdog({Watchdog::Counts(256), std::nullopt}).Enable(),
               "Check failed: config_\\.runtime_timeout_duration\\.count\\(\\) <= "
               "std::numeric_limits<uint8_t>::max\\(\\)\\.");
  // The runtime count of 59 is valid here, so the crash comes from the check of the boot count.
  EXPECT_DEATH(Watchdog({Watchdog::Counts(59), Watchdog::Counts(300)}).Enable(),
               "Check failed: config_\\.boot_timeout_duration->count\\(\\) <= "
               "std::numeric_limits<uint8_t>::max\\(\\)\\.");
}

}  // namespace
}  // namespace vek::hardware::ambiq::apollo5
