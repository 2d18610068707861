// The device UI layer across the offload link, in two processes joined by a
// socketpair: the AP's offload peer loads a face with the live space and
// the IMU data handler and offloads it; the MCU's frame tool runs an Ostel
// session with the firmware's engine configuration over the other end, its
// UI data given a rotation-vector sample once the face runs. The MCU's
// engine runs with the device layer's five widget definitions and custom
// events 224-235; the received face is loaded there, so its IMU data handler
// turns the sample into the centre of influence in the MCU engine's trove;
// going to ambient then sends the face "toAmbient".
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "peer_processes.h"
#include "tivro/widgets/sysui/live_space_test_face.h"

namespace {

using ostel_e2e::Process;
using ostel_e2e::Read;
using ostel_e2e::Spawn;
using ostel_e2e::Wait;

TEST(DeviceUiE2eTest, TheMcuRunsTheDeviceLayerAndItsTroveHoldsTheRotationVector) {
  const std::string dir = ::testing::TempDir();
  const std::string face = dir + "device_ui_face.svgml";
  // The live space's face with an IMU data handler that follows the wrist
  // (interactive state) with a sensitivity of 30 degrees.
  std::string markup = sysui_testing::LiveSpaceFace();
  markup.insert(
      markup.rfind("</svg>"),
      "<IMUDataHandler id='imu' type='IMUDataHandler' system-events='all' IMUDataHandler.state='2' "
      "IMUDataHandler.tilt_sensitivity_degrees='30' IMUDataHandler.tilt_offset_degrees='0'/>");
  std::ofstream(face) << markup;
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  // A roll of -30 degrees (the quaternion's y = -sin 15 degrees), reaching
  // the face once it runs; then the watch goes to ambient.
  Process mcu = Spawn({VEK_OSTEL_FRAME_TOOL, "--png=" + dir + "device_ui_mcu.png",
                       "--rotation-vector=0,-0.258819,0,0.965926", "--time-of-day-ms=37815500",
                       "--device-layer", "--ambient"},
                      fds[1], fds[0], dir + "device_ui_mcu.txt");
  Process ap = Spawn({VEK_OFFLOAD_PEER, "--role=hipower", "--face=" + face, "--size=480",
                      "--png=" + dir + "device_ui_ap.png"},
                     fds[0], fds[1], dir + "device_ui_ap.txt");
  close(fds[0]);
  close(fds[1]);
  ASSERT_GT(mcu.pid, 0);
  ASSERT_GT(ap.pid, 0);
  const int ap_status = Wait(ap);
  const int mcu_status = Wait(mcu);
  const std::string ap_log = Read(ap.output), mcu_log = Read(mcu.output);
  ASSERT_EQ(ap_status, 0) << ap_log;
  ASSERT_EQ(mcu_status, 0) << mcu_log;
  EXPECT_NE(mcu_log.find("lopower: state readyToRender"), std::string::npos) << mcu_log;
  for (const char* line :
       {"widget ComplicationLinear\n", "widget DistanceColorAndScale\n", "widget IMUDataHandler\n",
        "widget SysUI_LiveSpace\n", "widget SysUI_LiveSpaceItem\n", "event 228 expressionBegin\n",
        "event 229 expressionEnd\n", "event 232 forceOffload\n", "event 230 resize\n",
        "event 231 showIconOnly\n", "event 224 toAmbient\n", "event 225 toInteractive\n",
        "event 233 widgetAnimationEnd\n", "event 234 widgetIsBusy\n",
        "event 235 widgetValidationError\n", "event 227 wristDown\n", "event 226 wristUp\n",
        "trove oem.rotation_vector_sensor.y -0.258819\n",
        // The received face was loaded: its IMU data handler listens to the
        // rotation vector and moves the centre of influence to the right
        // edge for that roll (sensitivity 30 degrees, 480 wide).
        "complication \"imu\": LOAD EVENT!!!!!", "trove oem.center_of_influence.x 480\n",
        // Ambient: the lopower event reaches the topmost element, which
        // sends "toAmbient" to the face's widgets.
        "pruliLoPowerEvent received", "complication \"imu\": toAmbient:"}) {
    EXPECT_NE(mcu_log.find(line), std::string::npos) << line << mcu_log;
  }
}

}  // namespace
