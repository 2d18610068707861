// The ECG end to end: the firmware's host image (the simulated AFE4510 on
// its bus) and the link driver run as two processes; an
// application-processor program subscribes to "ECG Sensor" over
// "/dev/pellak" and checks every sample's checksum itself.
//
// The processes run on the wall clock; the waits only bound how long a
// broken system may take to fail.

#include <chrono>
#include <string>
#include <tuple>

#include "e2e_processes.h"

namespace vek::e2e {
namespace {

using namespace std::chrono_literals;

class EcgE2eTest : public SimulatedWatchTest {};

TEST_F(EcgE2eTest, ApProgramChecksEveryEcgSamplesChecksum) {
  StartFirmware(VEK_MCU_FIRMWARE);
  StartDriver(VEK_LINK_DRIVER);
  ASSERT_TRUE(WaitForNode("pellak"));
  auto [status, output] = RunProgram(VEK_VUD_TOOL, "registry-set / loaded=1");
  for (int i = 0; i < 5 && status != 0; ++i) {
    std::tie(status, output) = RunProgram(VEK_VUD_TOOL, "registry-set / loaded=1");
  }
  ASSERT_EQ(status, 0) << output;
  ASSERT_TRUE(WaitForOutput("Switched to acquisition mode 1", 20s)) << Output();

  std::tie(status, output) = RunProgram(VEK_ECG_AP_CLIENT, "2");
  EXPECT_EQ(status, 0) << output << Output();
  EXPECT_NE(output.find("ecg: samples="), std::string::npos) << output;
  EXPECT_NE(output.find("crc_bad=0 "), std::string::npos) << output;
  EXPECT_NE(output.find(" gaps=0"), std::string::npos) << output;
  // ECG runs in the mixed mode under its operation.
  EXPECT_NE(Output().find("Starting op106"), std::string::npos);
  EXPECT_NE(Output().find("Switched to acquisition mode 2"), std::string::npos);
  EXPECT_EQ(Output().find("Low sample rate"), std::string::npos) << Output();
}

}  // namespace
}  // namespace vek::e2e
