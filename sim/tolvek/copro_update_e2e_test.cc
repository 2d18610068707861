// The co-processor and its daemon as the watch runs them: tolvek_simd and
// copro_fw_updated as processes under a root laid out as sim/ap-root.sh lays
// out the co-processor's side (sim/tolvek/tolvek-root.sh, with the image set
// of the build). A flash co-processor older than the image set is updated
// (through a restart in the middle of the session) and then matches it;
// copro_fw_update_tool reads its boot mode. A co-processor without flash
// gets its misc data at boot and again after its power comes back, and its
// dump region is written and read back.
#include <signal.h>
#include <sys/stat.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <tuple>

#include "e2e_processes.h"
#include "gtest/gtest.h"

namespace {

using namespace std::chrono_literals;

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class CoproUpdateE2eTest : public vek::e2e::SimulatedWatchTest {
 protected:
  void TearDown() override {
    daemon_.reset();
    simulator_.reset();
    SimulatedWatchTest::TearDown();
  }
  void LayOut() {
    auto [status, output] =
        RunProgram("bash", std::string(VEK_SOURCE_DIR) + "/sim/tolvek/tolvek-root.sh " +
                               root_.string() + " " + VEK_BUILD_DIR);
    ASSERT_EQ(status, 0) << output;
  }
  void StartSimulator(const std::string& options) {
    const std::string log = log_;
    simulator_ =
        std::make_unique<vek::e2e::Process>(VEK_TOLVEK_SIMD, root_.string(), [log, options] {
          FILE* out = std::freopen(log.c_str(), "a", stdout);
          if (out != nullptr) ::dup2(::fileno(stdout), STDERR_FILENO);
          ::setenv("VEK_TOLVEK_SIM_OPTIONS", options.c_str(), 1);
        });
    ASSERT_TRUE(simulator_->started());
    ASSERT_TRUE(WaitForFile("/dev/tolvek_com_dev", 30s));
  }
  void StartDaemon() {
    daemon_ = std::make_unique<vek::e2e::Process>(VEK_COPRO_FW_UPDATED, root_.string(), log_);
    ASSERT_TRUE(daemon_->started());
  }
  bool WaitForFile(const std::string& path, std::chrono::milliseconds limit) {
    return WaitUntil(
        [&] {
          struct stat info {};
          return ::stat(vek::pathroot::Resolve(path).c_str(), &info) == 0;
        },
        limit);
  }
  bool WaitForCount(const std::string& text, size_t count, std::chrono::milliseconds limit = 60s) {
    return WaitUntil([&] { return Count(Output(), text) >= count; }, limit);
  }

  std::unique_ptr<vek::e2e::Process> simulator_;
  std::unique_ptr<vek::e2e::Process> daemon_;
};

TEST_F(CoproUpdateE2eTest, OlderFlashFirmwareIsUpdatedToTheImageSet) {
  LayOut();
  StartSimulator("--restart-after 2");
  StartDaemon();
  ASSERT_TRUE(WaitForOutput("### Tolvek Firmware Update finished. ###", 120s));
  EXPECT_TRUE(WaitForOutput("tolvek_simd: restarting in the middle of the session", 1s));
  EXPECT_TRUE(WaitForOutput(
      "tolvek_simd: session ended, flash written (20480 bytes), firmware TOLVEK.APPS.2.2-00057",
      10s));
  // The daemon boots it from its flash again.
  ASSERT_TRUE(WaitForOutput("Tolvek boot complete in FLASH Mode!", 60s));
  daemon_->Kill(SIGTERM);
  EXPECT_EQ(Count(Output(), "Tolvek firmware versions are MATHCHED, skip fw_update"), 0u);
  const size_t sessions = Count(Output(), "tolvek_simd: session ended");
  // Run again, the daemon finds the firmware it installed and updates nothing.
  StartDaemon();
  EXPECT_TRUE(WaitForOutput("Tolvek firmware versions are MATHCHED, skip fw_update", 60s));
  EXPECT_EQ(Count(Output(), "tolvek_simd: session ended"), sessions);
  // The tool from a shell while the daemon runs.
  auto [status, output] = RunProgram(VEK_COPRO_FW_UPDATE_TOOL, "-g");
  EXPECT_EQ(status, 0) << output;
  EXPECT_NE(
      output.find("Current Tolvek Boot from Flash \nSuccess :: Closing copro_fw_update_tool...."),
      std::string::npos)
      << output;
  std::tie(status, output) = RunProgram(VEK_COPRO_FW_UPDATE_TOOL, "-v");
  EXPECT_EQ(status, 0) << output;
  EXPECT_NE(output.find("apps_kx4100: TOLVEK.APPS.2.2-00057\n"), std::string::npos) << output;
  EXPECT_NE(output.find("DFU Response = apps_cochip version: TOLVEK.APPS.2.2-00057"),
            std::string::npos)
      << output;
  EXPECT_EQ(output.find("There is mis-match in version"), std::string::npos) << output;
  // The DFU state is asked only of a co-processor booted from the host;
  // with the daemon stopped (it holds the dfu channel), the tool boots it so.
  std::tie(status, output) = RunProgram(VEK_COPRO_FW_UPDATE_TOOL, "-s");
  EXPECT_EQ(status, 0) << output;
  EXPECT_NE(output.find("Current Tolvek Booted from Flash \n"), std::string::npos) << output;
  daemon_->Kill(SIGTERM);
  std::tie(status, output) = RunProgram(VEK_COPRO_FW_UPDATE_TOOL, "-h -s");
  EXPECT_EQ(status, 0) << output;
  EXPECT_NE(output.find("***** Tolvek Boot completed from HOST ***** "), std::string::npos)
      << output;
  EXPECT_NE(output.find("Tolvek DFU in init state. We can perform firmware update "),
            std::string::npos)
      << output;
}

TEST_F(CoproUpdateE2eTest, NoFlashVariantGetsItsMiscDataAndDumpRegion) {
  LayOut();
  StartSimulator("--no-flash");
  StartDaemon();
  ASSERT_TRUE(WaitForOutput("tolvek_simd: misc data finished", 60s));
  EXPECT_EQ(Count(Output(), ", CRC good"), 2u);
  ASSERT_TRUE(WaitForOutput("tolvek_simd: rma dump written and read back (512 bytes)", 60s));
  struct stat info {};
  ASSERT_EQ(::stat(vek::pathroot::Resolve("/data/vendor/aon/202").c_str(), &info), 0);
  EXPECT_EQ(info.st_size, 65536);
  // Two power cycles: the first power-up marks the variant, the second
  // power-down clears the misc-data mark and the power-up pushes them again.
  ::kill(simulator_->pid(), SIGUSR1);
  ASSERT_TRUE(WaitForCount("tolvek_simd: rma dump written and read back", 2));
  ::kill(simulator_->pid(), SIGUSR1);
  EXPECT_TRUE(WaitForCount("tolvek_simd: misc data finished", 2));
  EXPECT_EQ(Count(Output(), ", CRC bad"), 0u);
}

}  // namespace
