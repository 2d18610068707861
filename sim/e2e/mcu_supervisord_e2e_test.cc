// mcu_supervisord in the simulated watch: the running daemon receives the
// records that the running firmware's debug-log service sends over the
// "DebugLogService" link and writes them to "debug_log.tag<N>" under the
// root. The records are asked for with the console command "TraceBufferRaw"
// on the MCU console node, which makes the firmware send its trace buffer
// (tag 2, then the end marker, tag 3). The node is held open until the
// records are in: the link driver stand-in drops what a program wrote when
// it closes the channel before the MCU took it.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "android-base/properties.h"
#include "e2e_processes.h"
#include "gtest/gtest.h"
#include "mcu_supervisord/process_utils.h"

namespace vek::e2e {
namespace {

using namespace std::chrono_literals;

class McuSupervisordE2eTest : public SimulatedWatchTest {
 protected:
  void TearDown() override {
    supervisor_.reset();
    SimulatedWatchTest::TearDown();
  }
  std::string Read(const std::string& system_path) const {
    std::ifstream in(pathroot::Resolve(system_path), std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }

  std::unique_ptr<Process> supervisor_;
};

TEST_F(McuSupervisordE2eTest, FirmwareDebugLogRecordsLandInTheTagFiles) {
  auto [status, output] = RunProgram("bash", std::string(VEK_SOURCE_DIR) + "/sim/ap-root.sh " +
                                                 root_.string() + " " + VEK_BUILD_DIR);
  ASSERT_EQ(status, 0) << output;
  StartFirmware(VEK_MCU_FIRMWARE);
  StartDriver(VEK_LINK_DRIVER);
  ASSERT_TRUE(WaitForNode("pellak_debug_log_data_link"));
  supervisor_ = std::make_unique<Process>(VEK_MCU_SUPERVISORD, root_.string(), log_);
  ASSERT_TRUE(supervisor_->started());
  ASSERT_TRUE(WaitForOutput("DataLink session ID", 30s) &&
              WaitForOutput("connected remote session ID", 30s))
      << "the debug-log link formed no session";
  EXPECT_EQ(android::base::GetProperty("vendor.vek.state", ""), "running");
  EXPECT_EQ(android::base::GetProperty("vendor.vek_last_boot_fw_path", ""),
            "/vendor/firmware/mcu_firmware.elf");
  EXPECT_NE(Read("/sys/power/wake_lock").find("mcu_supervisord"), std::string::npos);

  const int console = OpenNode(mcu_supervisord::kMcuConsoleNode);
  ASSERT_GE(console, 0);
  const std::string command = "TraceBufferRaw\n";
  ASSERT_EQ(::send(console, command.data(), command.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(command.size()));
  const std::string end_marker = "/data/vendor/log/mcu/debug_log.tag3";
  for (int i = 0; i < 300 && Read(end_marker).empty(); ++i) std::this_thread::sleep_for(100ms);
  ::close(console);
  EXPECT_EQ(Read(end_marker).size(), 1u);
  EXPECT_FALSE(Read("/data/vendor/log/mcu/debug_log.tag2").empty());
  EXPECT_EQ(std::filesystem::status(pathroot::Resolve(end_marker)).permissions() &
                std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                std::filesystem::perms::group_read);
  EXPECT_TRUE(supervisor_->running());
}

}  // namespace
}  // namespace vek::e2e
