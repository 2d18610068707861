// The VSC glue end to end: the firmware's host image and the link driver
// run as two processes; the application processor's sensor tool completes
// the registry, then turns the glue off and on through "/vsc" "enable" and
// watches the fusion sensors leave the sensor manager's list and come back.
// Start-up meets "VSC Ready" before "VUD Ready".
//
// The processes run on the wall clock; the waits only bound how long a
// broken system may take to fail.

#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <utility>

#include "e2e_processes.h"

namespace vek::e2e {
namespace {

using namespace std::chrono_literals;

class VscE2eTest : public SimulatedWatchTest {
 protected:
  std::pair<int, std::string> Tool(const std::string& args) {
    return RunProgram(VEK_VUD_TOOL, args);
  }

  // Lists the sensors until `present` says whether "Rotation Vector Sensor" is
  // there (bounded); the last list.
  std::string WaitForFusionSensors(bool present) {
    std::string output;
    for (int i = 0; i < 100; ++i) {
      int status = 0;
      std::tie(status, output) = Tool("sensors");
      const bool listed = output.find("\"Rotation Vector Sensor\"") != std::string::npos;
      if (status == 0 && listed == present) return output;
      std::this_thread::sleep_for(100ms);
    }
    return output;
  }
};

TEST_F(VscE2eTest, EnableUnderVscRemovesAndRestoresTheFusionSensors) {
  StartFirmware(VEK_MCU_FIRMWARE);
  StartDriver(VEK_LINK_DRIVER);
  ASSERT_TRUE(WaitForNode("pellak"));
  ASSERT_TRUE(WaitForNode("pellak_vud2"));

  auto [status, output] = Tool("registry-set / loaded=1");
  for (int i = 0; i < 5 && status != 0; ++i)
    std::tie(status, output) = Tool("registry-set / loaded=1");
  ASSERT_EQ(status, 0) << output;
  ASSERT_TRUE(WaitForOutput("\"VUD Ready\"", 20s));
  const std::string log = Output();
  const size_t vsc_ready = log.find("\"VSC Ready\"");
  ASSERT_NE(vsc_ready, std::string::npos);
  EXPECT_LT(vsc_ready, log.find("\"VUD Ready\""));

  output = WaitForFusionSensors(true);
  EXPECT_NE(output.find("\"Rotation Vector Sensor\""), std::string::npos) << output;
  EXPECT_NE(output.find("\"Accelerometer\""), std::string::npos) << output;

  std::tie(status, output) = Tool("registry-set /vsc enable=0");
  ASSERT_EQ(status, 0) << output;
  output = WaitForFusionSensors(false);
  EXPECT_EQ(output.find("\"Rotation Vector Sensor\""), std::string::npos) << output;
  EXPECT_EQ(output.find("\"Gravity Sensor\""), std::string::npos) << output;
  EXPECT_NE(output.find("\"Accelerometer\""), std::string::npos) << output;

  std::tie(status, output) = Tool("registry-set /vsc enable=1");
  ASSERT_EQ(status, 0) << output;
  output = WaitForFusionSensors(true);
  EXPECT_NE(output.find("\"Rotation Vector Sensor\""), std::string::npos) << output;
  EXPECT_NE(output.find("\"Gravity Sensor\""), std::string::npos) << output;
}

}  // namespace
}  // namespace vek::e2e
