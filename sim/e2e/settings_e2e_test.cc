// Settings and fault injection end to end: the firmware's host image and the
// link driver run as processes; an application-processor program walks the
// firmware's settings over "RPC0" and sets a feature flag, whose listener in
// the firmware reports the new value; then a fault request over "RPC0" ends
// the image with its crash record on the debug UART.
//
// Both processes run on the wall clock, so the waits only bound how long a
// broken system may take to fail.

#include <chrono>
#include <string>
#include <thread>

#include "e2e_processes.h"
#include "gtest/gtest.h"

namespace vek::e2e {
namespace {

using namespace std::chrono_literals;
using SettingsE2eTest = SimulatedWatchTest;

TEST_F(SettingsE2eTest, TheApWalksTheSettingsSetsAFlagThenAFaultEndsTheImage) {
  StartFirmware(VEK_MCU_FIRMWARE);
  StartDriver(VEK_LINK_DRIVER);
  ASSERT_TRUE(WaitForNode("pellak_rpc0")) << "the link driver serves no RPC node";

  const auto [status, output] =
      RunProgram(VEK_SETTINGS_AP_CLIENT, "walk-and-set VekAtRuntimeFlags__example_bool false");
  EXPECT_EQ(status, 0) << output;
  EXPECT_NE(output.find("setting VekAtRuntimeFlags__example_bool\n"), std::string::npos);
  EXPECT_NE(output.find("setting DynamicGnssOptOut\n"), std::string::npos);
  EXPECT_NE(output.find("listed 11 settings, next cursor 0"), std::string::npos) << output;
  EXPECT_TRUE(WaitForOutput("VekAtRuntimeFlags__example_bool callback triggered value=false"));

  const auto [fault_status, fault_output] = RunProgram(VEK_SETTINGS_AP_CLIENT, "fault 1");
  EXPECT_EQ(fault_status, 0) << fault_output;
  ASSERT_TRUE(WaitForOutput("\"type\": \"crash\"")) << "no crash record on the debug UART";
  EXPECT_TRUE(WaitForOutput("McuFault Test"));
  bool ended = false;
  for (int i = 0; i < 200 && !ended; ++i) {
    ended = !firmware_->running();
    if (!ended) std::this_thread::sleep_for(50ms);
  }
  EXPECT_TRUE(ended) << "the image still runs after its crash record";
}

}  // namespace
}  // namespace vek::e2e
