// The controller's UART driver on the simulated controller: buffers,
// unknown and oversized packets, write time-outs, sleep and wake, power.

#include "chre/bt/platform_bt_uart_driver.h"

#include <atomic>
#include <thread>
#include <vector>

#include "chre/bt/testing/offload_bench.h"
#include "freertos_test_port.h"
#include "gtest/gtest.h"
#include "pw_log/host_sink.h"

namespace chre {
namespace {

using bt_test::Bytes;
constexpr uint64_t kTicksPerSecond = 32768;

class UartDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vek::freertos::test::ResetPort();
    bt_test::StartSteadyClock();
    bench_ = std::make_unique<bt_test::OffloadBench>();
    bench_->PowerOn();
  }
  void TearDown() override { bench_.reset(); }

  bt_test::OffloadBench& bench() { return *bench_; }
  std::unique_ptr<bt_test::OffloadBench> bench_;
};

TEST_F(UartDriverTest, PowerOnStartsReadingAndPowerOffStops) {
  EXPECT_EQ(bench().uart.readingState(), ReadingState::kReadingType);
  EXPECT_TRUE(bench().sim.controller().powered());
  EXPECT_EQ(bench().collector.state(), BtDebugCollector::State::COLLECTING);
  bench().PowerOff();
  EXPECT_EQ(bench().uart.readingState(), ReadingState::kIdle);
  EXPECT_FALSE(bench().sim.uart().IsEnabled());
  EXPECT_TRUE(bench().board.idle(BtBoard::IdleFlag::kController));
}

TEST_F(UartDriverTest, ThreeUnprocessedPacketsParkTheReader) {
  const Bytes event{0x04, 0x0E, 0x04, 0x01, 0x03, 0x0C, 0x00};
  for (int i = 0; i < 4; ++i) bench().sim.controller().InjectRaw(event);
  // processUartData has not run: three buffers are full.
  EXPECT_EQ(bench().uart.readingState(), ReadingState::kWaitingForAvailableBuffers);
  bt_test::AdvanceTicks(2 * kTicksPerSecond + 1);
  EXPECT_EQ(bench().uart.recentError(), std::optional<uint8_t>(0xF8));

  bench().Pump();  // buffers come back; the fourth packet is read
  EXPECT_EQ(bench().TakeHostPackets().size(), 4u);
  EXPECT_EQ(bench().uart.readingState(), ReadingState::kReadingType);
}

TEST_F(UartDriverTest, UnknownTypeOrOversizedHeaderStopsReadingUntilPowerCycles) {
  bench().sim.controller().InjectRaw({0x09});
  bench().Pump();
  auto packets = bench().TakeHostPackets();
  ASSERT_EQ(packets.size(), 1u);
  EXPECT_EQ(packets[0].bytes, (Bytes{0xFF, 0x04, 0x58, 0x05, 0x00, 0xE0}));
  bench().sim.controller().InjectRaw({0x04, 0x0E, 0x04, 0x01, 0x03, 0x0C, 0x00});
  bench().Pump();
  EXPECT_TRUE(bench().TakeHostPackets().empty());  // nothing read any more

  bench().PowerOff();
  bench().PowerOn();
  // An ACL header announcing 4095 bytes: never read into a 2769-byte buffer.
  pw::log_host::ScopedCapture logs;
  bench().sim.controller().InjectRaw({0x02, 0x40, 0x00, 0xFF, 0x0F});
  bench().Pump();
  EXPECT_TRUE(logs.Contains("announces 4099 bytes, more than 2769"));
  packets = bench().TakeHostPackets();
  ASSERT_EQ(packets.size(), 1u);
  EXPECT_EQ(packets[0].bytes.back(), 0xE0);
  EXPECT_FALSE(bench().sim.uart().read_pending());

  // The largest packet that fits goes through whole.
  bench().PowerOff();
  bench().PowerOn();
  Bytes acl{0x02, 0x40, 0x00, 0xCD, 0x0A};  // 4 + 2765 = 2769
  acl.resize(5 + 2765, 0x5A);
  bench().sim.controller().InjectRaw(acl);
  bench().Pump();
  packets = bench().TakeHostPackets();
  ASSERT_EQ(packets.size(), 1u);
  EXPECT_EQ(packets[0].bytes.size(), 2769u);
}

TEST_F(UartDriverTest, AWriteThatTimesOutBlocksSendsUntilPowerIsCycled) {
  pw::log_host::ScopedCapture logs;
  bench().sim.uart().StallWrites(true);
  const Bytes reset{0x01, 0x03, 0x0C, 0x00};
  std::atomic<bool> done{false};
  std::thread sender([&] {
    bench().host.sendHciMessage(reset.data(), 4, true);
    done = true;
  });
  while (!bench().sim.uart().write_pending()) std::this_thread::yield();
  // Kernel ticks one at a time until the sender gives up: never before
  // more than 2000 ms.
  int ticks = 0;
  while (!done && ticks < 100000) {
    vek::freertos::test::Tick(1);
    ++ticks;
    std::this_thread::yield();
  }
  sender.join();
  EXPECT_GT(ticks, 2000);
  bench().Pump();
  EXPECT_TRUE(logs.Contains("UART send timed out! 0 of 4 bytes sent"));
  EXPECT_TRUE(logs.Contains("MCU Pin States: before uart.tx()"));
  EXPECT_TRUE(bench().uart.txBlocked());
  const auto packets = bench().TakeHostPackets();
  ASSERT_EQ(packets.size(), 1u);
  EXPECT_EQ(packets[0].bytes.back(), 0xE2);

  bench().sim.uart().StallWrites(false);
  const size_t writes = bench().sim.uart().writes();
  const Bytes version{0x01, 0x01, 0x10, 0x00};
  bench().uart.sendH4HciPacketToController(version.data(), 4);
  EXPECT_TRUE(logs.Contains("Drop data since Tx was blocked. num bytes: 4"));
  EXPECT_EQ(bench().sim.uart().writes(), writes);

  bench().PowerOff();
  bench().PowerOn();
  EXPECT_FALSE(bench().uart.txBlocked());
  EXPECT_TRUE(bench().SendFromHost(version));
  EXPECT_EQ(bench().TakeHostPackets().size(), 1u);
}

TEST_F(UartDriverTest, TheControllerSleepsAndWakesUnderLowPowerMode) {
  bench().host.enableLpm(true, 0);
  bench().Pump();
  EXPECT_EQ(bench().uart.powerControl().lpmState(), LpmPowerState::Active);

  bench().sim.controller().Sleep();
  bench().Pump();
  EXPECT_EQ(bench().uart.powerControl().lpmState(), LpmPowerState::Inactive);
  EXPECT_EQ(bench().uart.readingState(), ReadingState::kIdle);
  EXPECT_EQ(bench().sim.uart().wake_state(),
            vek::hardware::uart::UartBtSynaptics::BtControllerWakeState::kAsleep);

  // Sending wakes the controller (device wake); its answer wakes the reader.
  EXPECT_TRUE(bench().SendFromHost({0x01, 0x03, 0x0C, 0x00}));
  EXPECT_EQ(bench().uart.powerControl().lpmState(), LpmPowerState::Active);
  EXPECT_EQ(bench().TakeHostPackets().size(), 1u);
  EXPECT_EQ(bench().uart.readingState(), ReadingState::kReadingType);
  EXPECT_FALSE(bench().sim.dev_wake().active());  // released after the send

  // No type byte within 2 s while LPM is on: kept as the recent error.
  bt_test::AdvanceTicks(2 * kTicksPerSecond + 1);
  EXPECT_EQ(bench().uart.recentError(), std::optional<uint8_t>(0xFC));
  bench().host.triggerDebugInfoDump();
  bench().Pump();
  const auto packets = bench().TakeHostPackets();
  ASSERT_FALSE(packets.empty());
  EXPECT_EQ(packets[0].bytes, (Bytes{0xFF, 0x04, 0x58, 0x05, 0x00, 0xFC}));

  // A recent error older than 60 s is no longer sent.
  bench().collector.start();
  bt_test::AdvanceTicks(61 * kTicksPerSecond);
  bench().host.triggerDebugInfoDump();
  bench().Pump();
  for (const auto& packet : bench().TakeHostPackets()) {
    EXPECT_NE(packet.bytes[3], 0x05) << "an error report was sent";
  }
}

}  // namespace
}  // namespace chre
