// The data nanoapps end to end: the firmware's host image and the link
// driver run as two processes; the image's built-in list starts the offload
// data provider and the wear-comms bridge (over the image's stand-ins of the
// wear-comms offload and UI data services) and the sensor compression
// nanoapp (over the sensor-compression library).
// Streaming to an application-processor reader follows once the wear-comms
// offload service lands.
//
// The processes run on the wall clock; the waits only bound how long a
// broken system may take to fail.

#include <chrono>
#include <string>

#include "e2e_processes.h"

namespace vek::e2e {
namespace {

using namespace std::chrono_literals;

class DataNanoappsE2eTest : public SimulatedWatchTest {};

TEST_F(DataNanoappsE2eTest, TheImageStartsTheOffloadDataProvider) {
  StartFirmware(VEK_MCU_FIRMWARE);
  StartDriver(VEK_LINK_DRIVER);
  ASSERT_TRUE(WaitForNode("pellak"));
  // The context hub's loop runs once the framework is ready, which waits
  // for the registry.
  ASSERT_TRUE(LoadRegistry(VEK_VUD_TOOL));
  EXPECT_TRUE(WaitForOutput("nanoappStart: initialized", 20s));
  EXPECT_EQ(Output().find("nanoappStart: initialization failed"), std::string::npos);
}

// The sensor compression nanoapp starts over the sensor-compression library.
TEST_F(DataNanoappsE2eTest, TheImageStartsTheSensorCompressionNanoapp) {
  StartFirmware(VEK_MCU_FIRMWARE);
  StartDriver(VEK_LINK_DRIVER);
  ASSERT_TRUE(WaitForNode("pellak"));
  ASSERT_TRUE(LoadRegistry(VEK_VUD_TOOL));
  EXPECT_TRUE(WaitForOutput("[SensorCompression] Initialized successfully.", 20s));
  const std::string output = Output();
  EXPECT_NE(output.find("[SensorCompression] Compression model 10: windows of 30 samples"),
            std::string::npos);
  EXPECT_EQ(output.find("Error when initializing sensors."), std::string::npos);
}

}  // namespace
}  // namespace vek::e2e
