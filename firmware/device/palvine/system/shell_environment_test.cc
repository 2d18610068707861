// The debug shell's commands over the image's shell environment on the
// simulated board: the hooks reach the board's clock, power manager, MRAM
// recovery and Wi-Fi UART.

#include "vek/device/palvine/shell_environment.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "am_hal_mram.h"
#include "am_sim/mram.h"
#include "am_sim/sim.h"
#include "am_sim/uart.h"
#include "gtest/gtest.h"
#include "hardware/ambiq/apollo5/power_manager.h"
#include "hardware/ambiq/apollo5/steady_clock_internal.h"
#include "hostsim/clock.h"
#include "recording_tty_out.h"
#include "vek/msgframework/queue.h"
#include "vek/msgframework/service_registry.h"
#include "vud/platform/vud_shell_commands.h"
#include "xrb/board.h"
#include "xrb/rpc/sablen_commands.h"

namespace vek::device::palvine::system {
namespace {

using mf_services::ServiceId;
using msgframework::Message;

constexpr uint32_t kWifiUart = 1;
// What the display service's answer to a mode change takes on the wire.
constexpr uint64_t kDisplayTicks = 33;  // about 1 ms of the 32 768 Hz clock

// Stands for the image's router: records the shell's posts; a post to the
// display takes kDisplayTicks of virtual time.
class TimedRouter final : public msgframework::VirtualRouter, public msgframework::ServiceRegistry {
 public:
  static constexpr ServiceId kDisplayService = mf_services::kDisplayService;
  std::vector<uint16_t> posted;

  pw::Status DoPost(ServiceId destination, ServiceId, Message* message) override {
    posted.push_back(message->Type());
    if (destination == kDisplayService) hostsim::VirtualClock::Get().AdvanceBy(kDisplayTicks);
    return pw::OkStatus();
  }
  const char* GetServiceName(ServiceId) const override { return "test"; }
  pw::sync::InterruptSpinLock& lock() override { return lock_; }

 private:
  pw::sync::InterruptSpinLock lock_;
};

class ShellEnvironmentTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    am_sim::PowerOnReset();
    hardware::ambiq::apollo5::SteadyClockInternal::ResetForTest();
    hardware::ambiq::apollo5::SteadyTimerCallbackStimer::ResetForTest();
    xrb::Board& board = xrb::Board::Instance();
    board.Init();
    board.PostSchedulerInit();
    static msgframework::QueueLList queue(router_, "shell_queue");
    static mf_services::shell::ShellService shell(queue);
    shell.SetRouter(&router_);
    InstallShellEnvironment(shell);
  }

  std::string Run(const std::string& line) {
    handler_.ProcessInput(handler_.AddInput(line.data(), line.size()));
    const std::vector<std::string> lines = out_.TakeLines();
    return lines.empty() ? std::string() : lines.back();
  }

  static TimedRouter router_;
  xrb::testing::RecordingTtyOut out_;
  const std::array<xrb::Tty::Output, 1> outputs_ = {{{&out_, 10}}};
  xrb::Tty tty_{outputs_};
  const xrb::rpc::SablenRpcTable commands_ = xrb::rpc::MakeSablenRpcTable(vud::kShellCommands);
  const xrb::rpc::Table table_{commands_};
  xrb::rpc::Handler handler_{&tty_, table_};
};

TimedRouter ShellEnvironmentTest::router_;

TEST_F(ShellEnvironmentTest, InstallsTheHooksTheBoardHas) {
  const xrb::rpc::ShellEnvironment& environment = xrb::rpc::GetShellEnvironment();
  EXPECT_NE(environment.wifi_uart, nullptr);
  EXPECT_NE(environment.start_mram_recovery, nullptr);
  EXPECT_NE(environment.sleep_forever, nullptr);
  EXPECT_NE(environment.high_resolution_ticks, nullptr);
  EXPECT_EQ(environment.pmic_irq, &xrb::Board::Instance().pmic_irq());
}

TEST_F(ShellEnvironmentTest, DisplaySetModeTimesTheDisplayPostOnTheHighResolutionClock) {
  const std::string reply = Run("DisplaySetMode 4\n");
  const size_t at = reply.find("\"time_spent_usec\": ");
  ASSERT_NE(at, std::string::npos) << reply;
  const unsigned long usec = std::strtoul(reply.c_str() + at + 19, nullptr, 10);
  // 33 ticks of 1/32768 s: 1007 us, give or take the clocks' rounding.
  EXPECT_GE(usec, 1000u) << reply;
  EXPECT_LE(usec, 1010u) << reply;
}

TEST_F(ShellEnvironmentTest, SleepForeverArmsThePowerManagersFinalSleep) {
  ASSERT_FALSE(hardware::ambiq::apollo5::PowerManager::Instance().final_sleep());
  EXPECT_NE(Run("SleepForever\n").find("\"status\": 0"), std::string::npos);
  EXPECT_TRUE(hardware::ambiq::apollo5::PowerManager::Instance().final_sleep());
}

TEST_F(ShellEnvironmentTest, MramForceRecoveryStartsTheApplicationRecoveryAtOnce) {
  EXPECT_NE(Run("MramForceRecovery\n").find("\"status\": 0"), std::string::npos);
  const auto requests = am_sim::MramRecoveryRequests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].key, AM_HAL_MRAM_RECOVERY_KEY);
  EXPECT_FALSE(requests[0].immediate_reset);
}

TEST_F(ShellEnvironmentTest, WifiUartTestRunsOverTheBoardsUart1) {
  // A loop-back plug on the Wi-Fi chip's UART: every byte sent comes back.
  am_sim::UartSetTransmitSink(kWifiUart, [](const uint8_t* bytes, size_t size) {
    am_sim::UartReceive(kWifiUart, std::vector<uint8_t>(bytes, bytes + size));
  });
  am_sim::ClearUartOutput(kWifiUart);
  EXPECT_NE(Run("WifiUartTest\n").find("\"status\": 0"), std::string::npos);
  EXPECT_EQ(am_sim::UartOutput(kWifiUart).size(), 200u * 24u);

  // Unplugged, every read times out: the run fails.
  am_sim::UartSetTransmitSink(kWifiUart, {});
  EXPECT_NE(Run("WifiUartTest\n").find("\"status\": 15"), std::string::npos);
}

}  // namespace
}  // namespace vek::device::palvine::system
