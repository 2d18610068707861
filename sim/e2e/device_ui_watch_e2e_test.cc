// The device UI layer in the simulated watch: the firmware's host image (its
// test configuration with a rotation-vector source at the UI data service),
// the link driver and the application processor's render program run as
// processes. The program sends the time, offloads a face with the live space
// and an IMU data handler to an Ostel session, hands the panel to the MCU
// and, while the MCU draws, moves the sessions to ambient through the render
// session diagnostics. The firmware's log shows what the MCU's engine made
// of it: the face loaded with the device layer, the rolled wrist turned into
// the centre of influence in the engine's trove, and "toAmbient" reaching
// the face's widgets.
//
// The processes run on the wall clock, so the waits only bound how long a
// broken system may take to fail.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <utility>

#include "e2e_processes.h"
#include "gtest/gtest.h"
#include "tivro/widgets/sysui/live_space_test_face.h"

namespace vek::e2e {
namespace {

using namespace std::chrono_literals;

class DeviceUiWatchE2eTest : public SimulatedWatchTest {
 protected:
  std::pair<int, std::string> RunUntilDone(const char* program, const char* args) {
    auto [status, output] = RunProgram(program, args);
    for (int i = 0; i < 5 && status != 0; ++i) std::tie(status, output) = RunProgram(program, args);
    return {status, output};
  }
};

TEST_F(DeviceUiWatchE2eTest, TheImageRunsTheDeviceLayerOnTheRotationVectorAndGoesToAmbient) {
  const std::filesystem::path faces = root_ / "data/vendor/faces";
  std::filesystem::create_directories(faces);
  // The live space's face with an IMU data handler that follows the wrist
  // (interactive state) with a sensitivity of 30 degrees.
  std::string markup = sysui_testing::LiveSpaceFace();
  markup.insert(
      markup.rfind("</svg>"),
      "<IMUDataHandler id='imu' type='IMUDataHandler' system-events='all' IMUDataHandler.state='2' "
      "IMUDataHandler.tilt_sensitivity_degrees='30' IMUDataHandler.tilt_offset_degrees='0'/>");
  std::ofstream(faces / "device_ui_face.svgml") << markup;

  StartFirmware(VEK_DEVICE_UI_FIRMWARE);
  StartDriver(VEK_LINK_DRIVER);
  ASSERT_TRUE(WaitForNode("pellak"));
  ASSERT_TRUE(WaitForNode("pellak_render"));
  ASSERT_TRUE(WaitForNode("pellak_display"));
  // The context hub's loop runs once the sensor framework has its registry.
  ASSERT_TRUE(LoadRegistry(VEK_VUD_TOOL));
  ASSERT_TRUE(WaitForOutput("Live rotation-vector nanoapp started: 1", 20s)) << Tail(Output());
  const auto [sync_status, sync_output] = RunUntilDone(VEK_VUD_TOOL, "sync-time");
  ASSERT_EQ(sync_status, 0) << sync_output;

  const auto [status, output] =
      RunProgram(VEK_RENDER_AP_CLIENT,
                 "ostel-device-ui /data/vendor/faces/device_ui_face.svgml 37815500 1700000000000");
  EXPECT_EQ(status, 0) << output << Tail(Output());
  for (const char* line : {"time reference sent\n", "face offloaded\n", "begin control SUCCESS\n",
                           "begin updates SUCCESS\n", "to ambient 1\n"}) {
    EXPECT_NE(output.find(line), std::string::npos) << line << output;
  }
  // The received face is loaded in the MCU's engine with the device layer's
  // widgets: its IMU data handler starts.
  EXPECT_TRUE(WaitForOutput("complication \"imu\": LOAD EVENT!!!!!")) << Tail(Output());
  // Ambient: the lopower event reaches the topmost element, which sends
  // "toAmbient" to the face's widgets; the IMU data handler's dump shows the
  // point it last wrote to the trove's "oem.center_of_influence.x": the
  // right edge for a roll of 40 degrees (sensitivity 30, 480 wide).
  EXPECT_TRUE(WaitForOutput("pruliLoPowerEvent received")) << Tail(Output());
  EXPECT_TRUE(WaitForOutput("LiveSpace \"ls\": Received event 'toAmbient'")) << Tail(Output());
  EXPECT_TRUE(WaitForOutput("complication \"imu\": toAmbient:")) << Tail(Output());
  EXPECT_TRUE(WaitForOutput("complication \"imu\": current_influence_x: 480.000000"))
      << Tail(Output());
  const std::string log = Output();
  EXPECT_EQ(log.find("Trove update failed"), std::string::npos) << Tail(log);
  EXPECT_EQ(log.find("Custom events not installed"), std::string::npos) << Tail(log);
  EXPECT_TRUE(firmware_->running());
  EXPECT_TRUE(driver_->running());
}

}  // namespace
}  // namespace vek::e2e
