// Every fault kind ends in the crash path with its reason; the delayed kinds
// one second later, in interrupt context; the watchdog kind through the
// watchdog.
#include "vek/rpc_services/mcu_fault_rpc_service.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <thread>

#include "am_sim/sim.h"
#include "freertos_test_port.h"
#include "hardware/ambiq/apollo5/steady_clock_internal.h"
#include "hardware/ambiq/apollo5/watchdog.h"
#include "hardware/fault/drop_box.h"
#include "hostsim/clock.h"
#include "hostsim/interrupts.h"
#include "pw_assert/handler.h"
#include "pw_cpu_exception/state.h"

namespace vek::rpc_services {
namespace {

// Ends the crash path's emergency loop with the recorded reason on stderr.
void EndWithReason() {
  std::fprintf(stderr, "reason=<%s>\n", hardware::fault::DropBox::Instance().record().reason);
  std::fflush(stderr);
  _exit(crash::kHostCrashExitCode);
}

class McuFaultDeathTest : public ::testing::Test {
 protected:
  static void Install() {
    pw::assert::SetFailureHandler(&crash::HandleAssertFailure);
    crash::SetHostEmergencyLoopEnd(1, &EndWithReason);
  }
  static void Inject(uint32_t type) {
    Install();
    McuFaultRpcService::InjectMcuFault(type, false).IgnoreError();
  }
  static void InjectDelayed(uint32_t type) {
    using namespace hardware::ambiq::apollo5;
    Install();
    am_sim::PowerOnReset();
    SteadyClockInternal::ResetForTest();
    SteadyTimerCallbackStimer::ResetForTest();
    SteadyClockInternal::Enable(ClockSource::kXtal32kHz);
    SteadyTimerCallbackStimer::Enable(ClockSource::kXtal32kHz);
    if (!McuFaultRpcService::InjectMcuFault(type, false).ok()) _exit(1);
    // Nothing happens before the second is up.
    hostsim::VirtualClock::Get().AdvanceBy(32767);
    std::fprintf(stderr, "still-running\n");
    hostsim::VirtualClock::Get().AdvanceBy(2);
    _exit(2);
  }
};

const auto kCrashed = ::testing::ExitedWithCode(crash::kHostCrashExitCode);

TEST_F(McuFaultDeathTest, ImmediateKindsEndInTheCrashPath) {
  EXPECT_EXIT(Inject(1), kCrashed, "reason=<.*McuFault Test");
  EXPECT_EXIT(Inject(5), kCrashed, "reason=<.*STKOF");
  EXPECT_EXIT(Inject(6), kCrashed, "reason=<.*DACCVIOL");
}

TEST_F(McuFaultDeathTest, SixtyFourBitDivisionsByZeroFaultLikeTheThirtyTwoBitOne) {
  constexpr const char* kDivisionByZero = "reason=<.*DIVBYZERO: Division by zero>";
  EXPECT_EXIT(Inject(8), kCrashed, kDivisionByZero);
  EXPECT_EXIT(Inject(10), kCrashed, kDivisionByZero);
  EXPECT_EXIT(Inject(12), kCrashed, kDivisionByZero);
}

TEST_F(McuFaultDeathTest, DelayedKindsFireASecondLaterInInterruptContext) {
  EXPECT_EXIT(InjectDelayed(2), kCrashed, "still-running(.|\n)*reason=<.*Delayed McuFault Test");
  EXPECT_EXIT(InjectDelayed(11), kCrashed, "still-running(.|\n)*reason=<.*DIVBYZERO");
  EXPECT_EXIT(InjectDelayed(13), kCrashed, "still-running(.|\n)*reason=<.*DIVBYZERO");
}

// The kinds that never return: run on their own thread while the test
// watches what they do, then end the process with `code`.
constexpr int kSpinning = 3;

// The watchdog kind spins in a critical section without petting: the
// board's watchdog (59 counts of one second) raises its interrupt, which
// pre-empts the critical section and enters the crash path.
TEST_F(McuFaultDeathTest, WatchdogKindEndsThroughTheWatchdogInterrupt) {
  EXPECT_EXIT(
      {
        Install();
        am_sim::PowerOnReset();
        // What start-up does: the vector table's handler of the watchdog
        // interrupt, the device's priorities.
        hostsim::SetIrqHandler(WDT_IRQn, &pw_cpu_exception_Entry);
        hostsim::SetPriorityMasking(true);
        hardware::ambiq::apollo5::Watchdog watchdog(
            {hardware::ambiq::apollo5::Watchdog::Counts(59), std::nullopt});
        watchdog.Enable();
        const uint32_t pets = am_sim::GetState().wdt_restarts;
        std::thread([] { McuFaultRpcService::InjectMcuFault(3, false).IgnoreError(); }).detach();
        while (McuFaultRpcService::WatchdogSpins() < 1000) std::this_thread::yield();
        auto& clock = hostsim::VirtualClock::Get();
        clock.AdvanceBy(59 * hostsim::kTicksPerSecond - 1);
        if (am_sim::GetState().wdt_restarts != pets) _exit(1);
        std::fprintf(stderr, "still-running\n");
        clock.AdvanceBy(1);
        _exit(kSpinning);
      },
      kCrashed, "still-running(.|\n)*reason=<Watchdog on Main Stack \\(Thread Mode\\) thread>");
}

TEST_F(McuFaultDeathTest, ApWatchdogKindKeepsPettingTheWatchdogForever) {
  EXPECT_EXIT(
      {
        freertos::test::ResetPort();
        std::thread([] { McuFaultRpcService::InjectMcuFault(4, false).IgnoreError(); }).detach();
        // The idle hook (which pets the watchdog) runs again and again.
        while (freertos::test::IdleHookCount() < 100000) std::this_thread::yield();
        _exit(kSpinning);
      },
      ::testing::ExitedWithCode(kSpinning), "");
}

TEST(McuFaultTest, UnknownTypesAreRefused) {
  EXPECT_EQ(McuFaultRpcService::InjectMcuFault(0, false), pw::Status::InvalidArgument());
  EXPECT_EQ(McuFaultRpcService::InjectMcuFault(14, true), pw::Status::InvalidArgument());
}

}  // namespace
}  // namespace vek::rpc_services
