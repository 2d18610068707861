// The Bluetooth controller's debug channel: reports clocked in on the
// simulated pads, time-outs on the virtual clock, reports through the
// offload manager.

#include "hardware/ambiq/apollo5/bt_synaptics_debug_collector.h"

#include <cstdint>
#include <vector>

#include "am_sim/gpio.h"
#include "am_sim/sim.h"
#include "chre/bt_offload/platform_bt_offload_manager.h"
#include "gtest/gtest.h"
#include "hardware/ambiq/apollo5/gpio.h"
#include "hardware/ambiq/apollo5/pad_config.h"
#include "hardware/ambiq/apollo5/steady_clock_internal.h"
#include "hostsim/clock.h"
#include "hostsim/interrupts.h"
#include "pw_log/host_sink.h"

// Declared here with C linkage so that SetUp can install it as the handler of the GPIO interrupt
// lines.
extern "C" void am_gpio_interrupt(void);

namespace vek::hardware::ambiq::apollo5 {
namespace {

// The test's pads and their configurations.
constexpr uint32_t kBtDebugClkPad = 22;
constexpr uint32_t kBtDebugDataPad = 23;
constexpr am_hal_gpio_pincfg_t kBtDebugClkConfig = vek::hardware::ambiq::apollo5::pad::Input(true);
constexpr am_hal_gpio_pincfg_t kBtDebugDataConfig = vek::hardware::ambiq::apollo5::pad::Input(true);

using Collector = BtSynapticsDebugCollector;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t kClockPin = kBtDebugClkPad;
constexpr uint32_t kDataPin = kBtDebugDataPad;
// 984 ticks of the 32768 Hz clock are 30.03 ms. The tests step to one tick before this limit and
// onto it.
constexpr uint64_t kTimeoutTicks = Collector::kTimeout.count();

// A report: error code, length (both high byte first) and payload.
Bytes Report(uint16_t error, uint16_t length, const Bytes& payload) {
  // The length field is written as given and never compared with payload.size(), so a test can
  // announce more bytes than it sends. Report(0x1234, 3, {0xAA, 0xBB, 0xCC}) gives 12 34 00 03 AA
  // BB CC.
  Bytes bytes;
  bytes.reserve(4 + payload.size());
  for (uint16_t field : {error, length}) {
    bytes.push_back(static_cast<uint8_t>(field >> 8));
    bytes.push_back(static_cast<uint8_t>(field));
  }
  for (uint8_t byte : payload) bytes.push_back(byte);
  return bytes;
}

// Each byte equals its own index (modulo 256), so a hex dump shows at once whether a byte sits at
// the right offset.
Bytes Counting(size_t n) {
  Bytes bytes(n);
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(i);
  return bytes;
}

class BtDebugCollectorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Simulator, clock and timer state is shared by the whole process, so it is put back before
    // the clocks are enabled again; otherwise a test would inherit time and timers from the one
    // before.
    am_sim::PowerOnReset();
    SteadyClockInternal::ResetForTest();
    SteadyTimerCallbackStimer::ResetForTest();
    SteadyClockInternal::Enable(ClockSource::kXtal32kHz);
    SteadyTimerCallbackStimer::Enable(ClockSource::kXtal32kHz);
    // One handler serves all GPIO interrupt lines, so the clock edge is handled whichever line its
    // pad belongs to.
    for (uint32_t g = 0; g < AM_HAL_GPIO_IRQ_COUNT; ++g) {
      hostsim::SetIrqHandler(static_cast<int>(AM_HAL_GPIO_IRQ_BASE + g), &am_gpio_interrupt);
    }
    DigitalInterruptController::EnableInterrupts();
    // The manager is a singleton. Dropping an old one first makes btInit build a new one, whose
    // report count starts at 0.
    chre::BtOffloadManagerSingleton::deinit();
    chre::btInit();
    // Both lines are low before the collector starts listening, so the first pulse in Send is a
    // rising edge and no stray bit precedes it.
    am_sim::GpioDrive(kClockPin, false);
    am_sim::GpioDrive(kDataPin, false);
    ASSERT_EQ(collector_.Enable(), pw::OkStatus());
  }

  void TearDown() override {
    // The collector stops before the manager goes, because a report without a manager is fatal.
    // The status is not checked: one test has already disabled the collector by now.
    collector_.Disable().IgnoreError();
    chre::BtOffloadManagerSingleton::deinit();
  }

  // The controller shifts bytes out, most significant bit first, one rising
  // clock edge per bit.
  static void Send(const Bytes& bytes) {
    for (uint8_t byte : bytes) {
      for (int bit = 7; bit >= 0; --bit) {
        // The data level must be set before the pulse, since the collector samples the pin on the
        // edge. For 0x12 the pin takes the levels 0 0 0 1 0 0 1 0 and keeps the final 0 after the
        // call.
        am_sim::GpioDrive(kDataPin, ((byte >> bit) & 1) != 0);
        am_sim::GpioPulse(kClockPin, true);
      }
    }
  }

  // Time passes only on the virtual clock, and a time-out that falls due has run by the time this
  // returns.
  static void Advance(uint64_t ticks) { hostsim::VirtualClock::Get().AdvanceBy(ticks); }

  // Dereferences the singleton, so it may only be used between btInit and deinit.
  static chre::PlatformBtOffloadManager& manager() { return *chre::GetBtOffloadManager(); }

  // The collector keeps a reference to the clock line, so the line must be declared first: it is
  // then built before the collector and destroyed after it.
  DigitalInInterrupt clock_{kClockPin, kBtDebugClkConfig};
  Collector collector_{clock_, kDataPin, kBtDebugDataConfig};
};

TEST_F(BtDebugCollectorTest, ACompleteReportIsLoggedAndReportedOffInterrupt) {
  pw::log_host::ScopedCapture logs;
  Send(Report(0x1234, 3, {0xAA, 0xBB, 0xCC}));
  EXPECT_TRUE(logs.Contains("Error=0x1234"));
  EXPECT_TRUE(logs.Contains("Len=0x3"));
  EXPECT_TRUE(logs.Contains("Received complete payload:"));
  EXPECT_TRUE(logs.Contains("0000: aa bb cc"));
  EXPECT_EQ(collector_.state(), Collector::State::kIdle);

  // The report waits for the offload worker.
  EXPECT_EQ(manager().mBtDebugCollector.reportCount(), 0u);
  // The collector only queues the report; running the one queued work item is what raises the
  // count from 0 to 1.
  EXPECT_EQ(manager().mWorkEnqueuer.runPendingWork(), 1u);
  ASSERT_EQ(manager().mBtDebugCollector.reportCount(), 1u);
  EXPECT_EQ(manager().mBtDebugCollector.lastReport()->code,
            chre::ArbitratorErrorCode::kControllerDebugReport);
  EXPECT_FALSE(manager().mBtDebugCollector.lastReport()->has_message);
  EXPECT_TRUE(logs.Contains("BQR error 0x1234 reported"));

  // Nothing is pending: the time-out was cancelled with the reset.
  Advance(10 * kTimeoutTicks);
  EXPECT_FALSE(logs.Contains("Timeout error!"));
}

TEST_F(BtDebugCollectorTest, AReportWithoutPayloadEndsAtItsLength) {
  pw::log_host::ScopedCapture logs;
  // Four bytes, or 32 edges, make the whole report. It ends on the last bit of the length, so the
  // test needs no Advance.
  Send(Report(0x0042, 0, {}));
  EXPECT_TRUE(logs.Contains("No payload, transmission complete"));
  EXPECT_TRUE(logs.Contains("No msg payload available"));
  EXPECT_EQ(manager().mWorkEnqueuer.runPendingWork(), 1u);
  EXPECT_TRUE(logs.Contains("BQR error 0x42 reported"));
}

TEST_F(BtDebugCollectorTest, AnOversizedPayloadIsCutTo128Bytes) {
  pw::log_host::ScopedCapture logs;
  // The announced 0x200 is 512 bytes, but only 128 are sent. The report completes without a
  // time-out because the collector waits for the cut length and not for the announced one.
  Send(Report(0x0007, 0x0200, Counting(128)));
  EXPECT_TRUE(logs.Contains("Truncate oversized payload: 0x200"));
  EXPECT_TRUE(logs.Contains("Len=0x80"));
  EXPECT_TRUE(logs.Contains("Received complete payload:"));
  // The dump prints 16 bytes a row, so 128 bytes fill offsets 0x00 to 0x7f. The last row starts at
  // 0070, and a row at 0080 would mean that the cut had failed.
  EXPECT_TRUE(logs.Contains("0070: 70 71 72 73 74 75 76 77 78 79 7a 7b 7c 7d 7e 7f"));
  EXPECT_FALSE(logs.Contains("0080:"));
  EXPECT_EQ(collector_.state(), Collector::State::kIdle);
  EXPECT_EQ(manager().mWorkEnqueuer.runPendingWork(), 1u);
}

TEST_F(BtDebugCollectorTest, AClockStoppingMidPayloadTimesOutAndReportsWhatCame) {
  pw::log_host::ScopedCapture logs;
  Send(Report(0xBEEF, 20, Counting(10)));
  // One tick short of the limit the collector must still be waiting in the payload, with 10 of 20
  // bytes received; the single tick after these checks ends the report.
  Advance(kTimeoutTicks - 1);
  EXPECT_FALSE(logs.Contains("Timeout error!"));
  EXPECT_EQ(collector_.state(), Collector::State::kPayload);

  Advance(1);
  EXPECT_TRUE(logs.Contains("Timeout error!"));
  EXPECT_TRUE(logs.Contains("Only received 10 / 20 bytes"));
  EXPECT_TRUE(logs.Contains("0000: 00 01 02 03 04 05 06 07 08 09"));
  EXPECT_FALSE(logs.Contains("08 09 0a"));
  EXPECT_EQ(collector_.state(), Collector::State::kIdle);
  EXPECT_EQ(manager().mWorkEnqueuer.runPendingWork(), 1u);
  EXPECT_TRUE(logs.Contains("BQR error 0xbeef reported"));

  // The next report starts afresh.
  Send(Report(0x0001, 1, {0x55}));
  // The capture still holds the first report, but its code 0xBEEF cannot match this text, so the
  // match comes from the second one.
  EXPECT_TRUE(logs.Contains("Error=0x1"));
  EXPECT_EQ(manager().mWorkEnqueuer.runPendingWork(), 1u);
}

TEST_F(BtDebugCollectorTest, EachEdgeRestartsTheTimeout) {
  pw::log_host::ScopedCapture logs;
  Send({0x12});
  for (int bit = 0; bit < 8; ++bit) {
    // Eight gaps of 983 ticks add up to 7864, about eight times the limit, so the report survives
    // only if each edge restarts the timer. The data pin still holds the last 0 bit of 0x12, which
    // makes the second byte 0x00 and the code 0x1200.
    Advance(kTimeoutTicks - 1);
    am_sim::GpioPulse(kClockPin, true);
  }
  EXPECT_FALSE(logs.Contains("Timeout error!"));
  EXPECT_TRUE(logs.Contains("Error=0x1200"));
}

TEST_F(BtDebugCollectorTest, ATimeoutBeforeTheErrorCodeReportsNothing) {
  pw::log_host::ScopedCapture logs;
  // One byte is only half of the error code. Without a complete code there is nothing to report,
  // so the time-out must log but queue no work.
  Send({0x12});
  Advance(kTimeoutTicks);
  EXPECT_TRUE(logs.Contains("Timeout error!"));
  EXPECT_TRUE(logs.Contains("No error code available"));
  EXPECT_EQ(manager().mWorkEnqueuer.runPendingWork(), 0u);
}

TEST_F(BtDebugCollectorTest, DisabledCollectorIgnoresTheClock) {
  ASSERT_EQ(collector_.Disable(), pw::OkStatus());
  pw::log_host::ScopedCapture logs;
  Send(Report(0x1234, 0, {}));
  Advance(kTimeoutTicks);
  EXPECT_FALSE(logs.Contains("Error="));
  EXPECT_EQ(manager().mWorkEnqueuer.runPendingWork(), 0u);
}

TEST_F(BtDebugCollectorTest, AReportBeforeTheOffloadManagerExistsIsFatal) {
  chre::BtOffloadManagerSingleton::deinit();
  // EXPECT_DEATH runs Send in a child process, so the collector in this process sees no edges and
  // TearDown finds it idle.
  EXPECT_DEATH(Send(Report(0x1234, 0, {})),
               "Check failed: chre::btIsInitialized\\(\\).*BtOffloadManager singleton has not "
               "been initialized yet");
}

}  // namespace
}  // namespace vek::hardware::ambiq::apollo5
