// The simulated MCU's boot chain as its own process (mcu_boot_chain behind
// mcu_uart_sim_bridge, whose pty is the MCU UART) under the supervisor's
// stage loaders, on the link driver's boot-line nodes: a broken SBL is
// recovered through the boot ROM over the pty, the tiny bootloader and the
// VBL are loaded from the simulated watch's MCU image and the VBL runs; the
// next reset starts what RAM holds.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "e2e_processes.h"
#include "gtest/gtest.h"
#include "mcu_supervisord/mcu_lines.h"
#include "mcu_supervisord/stage_loaders.h"

namespace vek::e2e {
namespace {

using namespace std::chrono_literals;

constexpr char kImage[] = "/vendor/firmware/mcu_firmware.elf";

class McuBootChainE2eTest : public SimulatedWatchTest {
 protected:
  void StartWatch() {
    auto [status, output] = RunProgram("bash", std::string(VEK_SOURCE_DIR) + "/sim/ap-root.sh " +
                                                   root_.string() + " " + VEK_BUILD_DIR);
    ASSERT_EQ(status, 0) << output;
    StartDriver(VEK_LINK_DRIVER);
    ASSERT_TRUE(WaitForFile(mcu_supervisord::kResetNode));
    // Process runs a program without arguments: a script names the chain.
    script_ = (root_ / "boot_chain_on_uart.sh").string();
    {
      std::ofstream out(script_);
      out << "#!/bin/sh\nexec " << VEK_UART_BRIDGE << " /dev/ttyMCU0 " << VEK_MCU_BOOT_CHAIN
          << " --broken-sbl /bin/true\n";
    }
    std::filesystem::permissions(script_, std::filesystem::perms::owner_all);
    StartFirmware(script_.c_str());
    ASSERT_TRUE(WaitForFile("/dev/ttyMCU0"));
  }
  bool WaitForFile(const char* system_path) {
    for (int i = 0; i < 300; ++i) {
      if (std::filesystem::exists(pathroot::Resolve(system_path))) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

  std::string script_;
};

TEST_F(McuBootChainE2eTest, ABrokenSblIsRecoveredOverThePtyAndTheStagesReachTheVbl) {
  ASSERT_NO_FATAL_FAILURE(StartWatch());
  mcu_supervisord::apollo_sbl_loader::ApolloSblLoader sbl(nullptr);
  mcu_supervisord::vbl_loader::VblLoader vbl(nullptr);
  ASSERT_EQ(sbl.ProcessImageFile(kImage), pw::OkStatus());
  ASSERT_EQ(vbl.ProcessImageFile(kImage), pw::OkStatus());

  mcu_supervisord::ResetMcu();
  ASSERT_TRUE(WaitForOutput("mcu_boot_chain: boot ROM"));
  ASSERT_TRUE(sbl.ImageRecoveryNeeded());
  ASSERT_EQ(sbl.LoadImage(), pw::OkStatus());
  vbl.MarkImageUpdateNeeded();
  ASSERT_EQ(vbl.LoadImage(), pw::OkStatus());
  EXPECT_TRUE(WaitForOutput("mcu_boot_chain: VBL"));

  // The next attempt: the SBL is sound and starts what RAM holds; a normal
  // load writes the tiny bootloader only and the VBL runs again.
  mcu_supervisord::ResetMcu();
  EXPECT_FALSE(sbl.ImageRecoveryNeeded());
  ASSERT_EQ(vbl.LoadImage(), pw::OkStatus());
  EXPECT_FALSE(HasFailure()) << Output();
}

}  // namespace
}  // namespace vek::e2e
