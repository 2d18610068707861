// Display offload on both links end to end: the firmware's host image, the
// link driver and an application-processor program on the "Renderer" and
// "DisplayControl" data links run as processes. The program opens a testing
// session, takes the panel for the MCU, lets it run low-power updates, then
// reads the framebuffer back in run-length chunks and expands them with its
// own reader of the format; the picture must come whole, as the panel shows
// it, and the hand-back must be answered.
//
// The processes run on the wall clock, so the waits only bound how long a
// broken system may take to fail.

#include <fstream>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include "e2e_processes.h"
#include "gtest/gtest.h"

namespace vek::e2e {
namespace {

class DisplayE2eTest : public SimulatedWatchTest {};

TEST_F(DisplayE2eTest, ApReadsBackWhatTheMcuDrives) {
  StartFirmware(VEK_MCU_FIRMWARE);
  StartDriver(VEK_LINK_DRIVER);
  ASSERT_TRUE(WaitForNode("pellak"));
  ASSERT_TRUE(WaitForNode("pellak_render"));
  ASSERT_TRUE(WaitForNode("pellak_display"));
  // The render service opens its end once the AP's time is synchronised.
  auto [sync_status, sync_output] = RunProgram(VEK_VUD_TOOL, "sync-time");
  for (int i = 0; i < 5 && sync_status != 0; ++i) {
    std::tie(sync_status, sync_output) = RunProgram(VEK_VUD_TOOL, "sync-time");
  }
  ASSERT_EQ(sync_status, 0) << sync_output;

  const std::string picture = (root_ / "read_back.rgb").string();
  const auto [status, output] = RunProgram(VEK_DISPLAY_AP_CLIENT, ("read-back " + picture).c_str());
  EXPECT_EQ(status, 0) << output << Tail(Output());
  EXPECT_NE(output.find("session 4 status SUCCESS\n"), std::string::npos) << output;
  EXPECT_NE(output.find("begin control SUCCESS\n"), std::string::npos) << output;
  EXPECT_NE(output.find("begin updates SUCCESS\n"), std::string::npos) << output;
  EXPECT_NE(output.find("header 480 x 480 stride 480 rle 1\n"), std::string::npos) << output;
  // The testing session's frame: opaque black with its cyan 50 x 50 marker.
  EXPECT_NE(output.find("chunks 2 bytes 707\n"), std::string::npos) << output;
  EXPECT_NE(output.find("decoded 691200 black 227900 cyan 2500\n"), std::string::npos) << output;
  EXPECT_NE(output.find("end control DOZE\n"), std::string::npos) << output;
  EXPECT_TRUE(WaitForOutput("kDisplayTakeControl: brightness_dbv=100, refresh_rate_hz=60, mode=AoD"))
      << Tail(Output());
  std::ifstream in(picture, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(bytes.size(), 691200u);
  EXPECT_TRUE(firmware_->running());
  EXPECT_TRUE(driver_->running());
}

}  // namespace
}  // namespace vek::e2e
