// A night's sleep end to end: the firmware's host image and the link driver
// run as two processes, the watch worn on a wrist lying still. An
// application-processor program (bedtime_client) asks the auto bedtime mode
// nanoapp to run its algorithm over the context hub's host socket; it
// subscribes to the sleep nanoapp, whose classifications (the sleep model,
// 11, answered with no script by the image's reference model from the
// accelerometer's movement) are marked unreliable for the first 20 minutes
// and then say still sleep; after 20 minutes of that the nanoapp recommends
// bedtime mode to the program.
//
// The simulated clock runs at up to twenty times the wall clock (the
// night's first 40 minutes in two, when the image keeps up); the waits only
// bound how long a broken system may take to fail.

#include <chrono>
#include <cstdlib>
#include <future>
#include <regex>
#include <string>

#include "e2e_processes.h"

namespace vek::e2e {
namespace {

using namespace std::chrono_literals;

class BedtimeE2eTest : public SimulatedWatchTest {
 protected:
  void SetUp() override {
    SimulatedWatchTest::SetUp();
    ::setenv("VEK_SIM_SPEED", "20", 1);
  }
  void TearDown() override {
    ::unsetenv("VEK_SIM_SPEED");
    SimulatedWatchTest::TearDown();
  }
};

TEST_F(BedtimeE2eTest, AStillNightsSleepReachesTheHostAsABedtimeRecommendation) {
#if defined(__SANITIZE_ADDRESS__)
  // The night needs the simulated clock far ahead of the wall clock, which
  // the image under the sanitizers, every sensor running, does not keep.
  GTEST_SKIP() << "the plain build runs the night; the sanitizer build is too slow for it";
#endif
  StartFirmware(VEK_MCU_FIRMWARE);
  StartDriver(VEK_LINK_DRIVER);
  ASSERT_TRUE(WaitForNode("pellak"));
  ASSERT_TRUE(LoadRegistry(VEK_VUD_TOOL));
  auto [worn, worn_output] = RunProgram(VEK_VUD_TOOL, "registry-set /algo/obd forced_state=2");
  ASSERT_EQ(worn, 0) << worn_output;
  // A message sent before the nanoapp runs finds no nanoapp.
  ASSERT_TRUE(WaitForOutput("Starting Auto Bedtime Mode Nanoapp", 20s)) << Output();

  // 40 minutes of the night: two of the wall clock's when the image keeps
  // the speed, far more on a loaded machine.
  auto [status, output] = RunProgram(VEK_BEDTIME_CLIENT, "1200");
  EXPECT_EQ(status, 0) << output << Output();
  EXPECT_NE(output.find("recommendation: 2 at "), std::string::npos) << output;
  EXPECT_EQ(output.find("recommendation: 1 at "), std::string::npos) << output;
  // The classifications it rests on: the sleep model's still sleep.
  const std::string log = Output();
  EXPECT_NE(log.find("Registered to the sleep nanoapp"), std::string::npos);
  EXPECT_TRUE(std::regex_search(log, std::regex("Group masks: 0x1, High;"))) << log;
}

}  // namespace
}  // namespace vek::e2e
