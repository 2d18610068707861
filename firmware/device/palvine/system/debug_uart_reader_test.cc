// Bytes on the debug UART reach the shell while a wake lock is held; without
// one the UART is not read.

#include "vek/device/palvine/debug_uart_reader.h"

#include <array>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "am_sim/sim.h"
#include "freertos_host.h"
#include "freertos_test_port.h"
#include "gtest/gtest.h"
#include "hardware/ambiq/apollo5/uart_blocking.h"
#include "recording_tty_out.h"

namespace vek::device::palvine::system {
namespace {

using RecordingOut = xrb::testing::RecordingTtyOut;

std::string g_said;
pw::Status Say(xrb::rpc::Context& context, const char* text) {
  g_said = text;
  return pw::OkStatus();
}
const xrb::rpc::Info kSay = xrb::rpc::MakeInfo("Say\0\0Says its text", &Say);
const std::array<const xrb::rpc::Info*, 1> kCommands = {&kSay};
const xrb::rpc::Table kTable(kCommands);

std::vector<uint8_t> Bytes(const std::string& text) {
  return std::vector<uint8_t>(text.begin(), text.end());
}

TEST(DebugUartReaderTest, ReadsIntoTheShellOnlyWhileAWakeLockIsHeld) {
  am_sim::PowerOnReset();
  freertos::test::ResetPort();
  RecordingOut out;
  const std::array<xrb::Tty::Output, 1> outputs = {{{&out, 10}}};
  xrb::Tty tty(outputs);
  static xrb::os::TaskWithContext<4096, xrb::rpc::AsynchronousHandler> shell(&tty, kTable);
  ASSERT_EQ(shell.Start("rpc", 3), pw::OkStatus());
  freertos::test::SchedulerThread scheduler;
  scheduler.Start();

  hardware::ambiq::apollo5::UartBlocking uart(0, {}, hardware::ambiq::apollo5::kUartDefaultConfig);
  ASSERT_EQ(uart.Enable(), pw::OkStatus());
  hardware::cpu::CoreWakeLock wake_lock("test");
  DebugUartReader reader(uart, hardware::cpu::CoreWakeManager::Instance(), shell);

  am_sim::UartReceive(0, Bytes("Say hi\n"));
  ASSERT_FALSE(hardware::cpu::CoreWakeManager::Instance().IsAnyHeld());
  EXPECT_EQ(reader.Step(), DebugUartReader::kIdleCheckPeriod);

  wake_lock.lock();
  for (int i = 0; i < 7; ++i) EXPECT_EQ(reader.Step().count(), 0) << i;
  // Nothing more arrived: the read waits its 10 ms, then the next pass follows at once.
  std::atomic<bool> done{false};
  pw::chrono::SystemClock::duration wait(1);
  std::thread step([&] {
    wait = reader.Step();
    done = true;
  });
  while (!done) freertos::test::Tick();
  step.join();
  EXPECT_EQ(wait.count(), 0);
  wake_lock.unlock();
  vek_freertos_host_WaitUntilIdle();
  EXPECT_EQ(g_said, "hi");
  EXPECT_EQ(out.text,
            "\x02{\"type\": \"ack\", \"name\": \"Say\", \"status\": 0}\r\n\x03"
            "\x02{\"type\": \"rpc\", \"name\": \"Say\", \"status\": 0, \"value\": null}\r\n\x03");
  scheduler.Stop();
}

}  // namespace
}  // namespace vek::device::palvine::system
