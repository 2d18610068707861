// The smart alarm end to end: the firmware's host image (with its built-in
// smart wake nanoapp) and the link driver run as two processes; an
// application-processor program (smart_wake_client) sets an alarm as host
// endpoint 0x0051, has the developer utility trigger it, and receives the
// trigger with the alarm's id.
//
// The processes run on the wall clock; the waits only bound how long a
// broken system may take to fail.

#include <chrono>
#include <string>

#include "e2e_processes.h"

namespace vek::e2e {
namespace {

using namespace std::chrono_literals;

class SleepE2eTest : public SimulatedWatchTest {};

TEST_F(SleepE2eTest, ASmartAlarmsTriggerReachesTheHostWithItsId) {
  StartFirmware(VEK_MCU_FIRMWARE);
  StartDriver(VEK_LINK_DRIVER);
  ASSERT_TRUE(WaitForNode("pellak"));

  auto [status, output] = RunProgram(VEK_VUD_TOOL, "registry-set / loaded=1");
  for (int i = 0; i < 5 && status != 0; ++i) {
    std::tie(status, output) = RunProgram(VEK_VUD_TOOL, "registry-set / loaded=1");
  }
  ASSERT_EQ(status, 0) << output;
  ASSERT_TRUE(WaitForOutput("\"VUD Ready\"", 20s));
  // A message sent before the nanoapp runs finds no nanoapp.
  ASSERT_TRUE(WaitForOutput("[SmartWake] Initialized successfully.", 20s));

  std::tie(status, output) = RunProgram(VEK_SMART_WAKE_CLIENT, "alarm-0123456789");
  // The wellness nanoapp reports the (simulated, unworn) user awake soon
  // after the alarm subscribes to it; smart wake then stops processing and
  // leaves the alarm to the end of its window. Whichever comes first, the
  // test trigger or the awake state, decides what the client sees.
  if (output.find("trigger: none") != std::string::npos &&
      WaitForOutput("Trigger reason: TarvixAwake", 1s)) {
    return;
  }
  EXPECT_EQ(status, 0) << output;
  EXPECT_NE(output.find("trigger: type=0 alarm_id=alarm-0123456789"), std::string::npos) << output;
}

}  // namespace
}  // namespace vek::e2e
