// The simulated co-processor and the check program as processes of their
// own under a fresh root: the check program resets the co-processor, reads
// its boot mode, loads it and queries its version record through the control
// device, then sends an update request on the dfu channel and receives the
// co-processor's answer and its first image request.
#include <fstream>
#include <memory>
#include <string>

#include "e2e_processes.h"
#include "gtest/gtest.h"

namespace {

using namespace std::chrono_literals;

class TolvekE2eTest : public vek::e2e::SimulatedWatchTest {};

TEST_F(TolvekE2eTest, ControlDeviceAndDfuFramesAcrossProcesses) {
  auto simulator = std::make_unique<vek::e2e::Process>(VEK_TOLVEK_SIMD, root_.string(), log_);
  ASSERT_TRUE(simulator->started());
  ASSERT_TRUE(WaitForOutput("tolvek_simd: ready", 30s));
  ASSERT_TRUE(WaitForFile("/dev/zlink_pkt_tolvek_dfu", 30s));

  auto [status, output] = RunProgram(VEK_TOLVEK_CHECK, "");
  EXPECT_EQ(status, 0) << output;
  EXPECT_NE(output.find("boot mode 1\n"), std::string::npos) << output;
  EXPECT_NE(output.find("OVAPI Ver: 1.2.3"), std::string::npos) << output;
  EXPECT_NE(output.find("version 1.2.3 apps TOLVEK.APPS.2.1-00042\n"), std::string::npos) << output;
  EXPECT_NE(output.find("sent 36 bytes\n"), std::string::npos) << output;
  EXPECT_NE(output.find("received type 2\nreceived type 3\n"), std::string::npos) << output;

  // The simulator saw the reset's register write, the load and the frame.
  EXPECT_TRUE(WaitForOutput("tolvek_simd: request 0xc0205605 command 20 -> 0", 10s));
  EXPECT_TRUE(WaitForOutput("tolvek_simd: request 0xc0205609 command 3 -> 0", 10s));
  EXPECT_TRUE(WaitForOutput("tolvek_simd: dfu frame type 1\n", 10s));
  EXPECT_EQ(Output().find("dropped"), std::string::npos);
  std::ifstream state(vek::pathroot::Resolve("/sys/class/remoteproc/remoteproc0/state"));
  std::string text;
  std::getline(state, text);
  EXPECT_EQ(text, "running");
  simulator->Kill(SIGTERM);
}

}  // namespace
