// The health service's nanoapp side against the firmware: the host image's
// health-metrics test nanoapp, the link driver, the context-hub daemon
// stand-in relaying to "ChreMsg", and a program with the connections
// manager and a heart-rate HmoClient. The nanoapp is listed, gets the host
// id, announces its canonical type, and its heart rates with their workout
// statistics come back as events.
//
// The processes run on the wall clock; the waits only bound how long a
// broken system may take to fail.

#include <chrono>
#include <string>

#include "e2e_processes.h"
#include "vek/shared/nanoapp_ids.h"

namespace vek::e2e {
namespace {

using namespace std::chrono_literals;

class HmoRoadFirmwareE2eTest : public SimulatedWatchTest {};

TEST_F(HmoRoadFirmwareE2eTest, HeartRatesReachTheHmoClientThroughTheDaemon) {
  StartFirmware(VEK_HMO_FIRMWARE);
  StartDriver(VEK_LINK_DRIVER);
  ASSERT_TRUE(WaitForNode("pellak"));
  ASSERT_TRUE(LoadRegistry(VEK_VUD_TOOL));
  ASSERT_TRUE(WaitForOutput("Health metrics test nanoapp started: 1", 20s));

  PipedProcess daemon(VEK_CHRE_DAEMON, root_.string());
  ASSERT_TRUE(daemon.started());
  ASSERT_NE(daemon.WaitFor("ready"), std::string::npos) << Output();

  auto [status, output] = RunProgram(VEK_HMO_ROAD_CLIENT, "80");
  EXPECT_EQ(status, 0) << output << Output();
  EXPECT_NE(
      output.find("capabilities: canonical type 102 from " + AppIdText(nanoapp_ids::kHmoTest)),
      std::string::npos)
      << output;
  EXPECT_NE(output.find("event kHeartRate value 60"), std::string::npos) << output;
  EXPECT_NE(output.find("event kHeartRateStats min 60 max 80 average 70"), std::string::npos)
      << output;
}

}  // namespace
}  // namespace vek::e2e
