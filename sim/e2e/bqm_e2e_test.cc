// The breathing-quality nanoapp end to end: the host image runs it beside
// the breathing AFE control nanoapp; an application-processor program names
// itself the health service to it through "ChreMsg", has the developer
// utility loop one output through the nanoapp's metric path and decodes the
// opaque metric 907 it receives.
//
// The processes run on the wall clock; the waits only bound how long a
// broken system may take to fail.

#include <chrono>
#include <string>

#include "e2e_processes.h"

namespace vek::e2e {
namespace {

using namespace std::chrono_literals;

class BqmE2eTest : public SimulatedWatchTest {};

TEST_F(BqmE2eTest, TheHealthServiceReceivesABreathingQualityOutput) {
  StartFirmware(VEK_MCU_FIRMWARE);
  StartDriver(VEK_LINK_DRIVER);
  ASSERT_TRUE(WaitForNode("pellak"));
  ASSERT_TRUE(LoadRegistry(VEK_VUD_TOOL));
  // The event loop runs once every built-in nanoapp has started.
  ASSERT_TRUE(WaitForOutput("[CHRE] EventLoop start", 120s)) << Output();

  auto [status, output] = RunProgram(VEK_BQM_AP_CLIENT, "");
  EXPECT_EQ(status, 0) << output << Output();
  EXPECT_NE(output.find("ack loop-back: err=0"), std::string::npos) << output;
  EXPECT_NE(output.find("breathing quality bytes: 08 ac 02 10 01 18 00"), std::string::npos)
      << output;
  EXPECT_NE(output.find("breathing quality: score=300 sleep=1 signal_quality=0"), std::string::npos)
      << output;
}

}  // namespace
}  // namespace vek::e2e
