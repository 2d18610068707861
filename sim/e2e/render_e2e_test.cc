// Display offload's render link end to end: the firmware's host image, the
// link driver and an application-processor program on the "Renderer" data
// link run as processes. The render service opens its end of the link once
// the application processor's time is synchronised, so the sensor tool
// gives the time manager its first sync point; then the program walks a
// testing session and an Ostel session through the link, and the firmware's
// log shows what the MCU made of each message.
//
// The processes run on the wall clock, so the waits only bound how long a
// broken system may take to fail.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>

#include "e2e_processes.h"
#include "gtest/gtest.h"

namespace vek::e2e {
namespace {

using namespace std::chrono_literals;

class RenderE2eTest : public SimulatedWatchTest {
 protected:
  // Runs `program` with `args`, asked again while the link comes up.
  std::pair<int, std::string> RunUntilDone(const char* program, const char* args) {
    auto [status, output] = RunProgram(program, args);
    for (int i = 0; i < 5 && status != 0; ++i) std::tie(status, output) = RunProgram(program, args);
    return {status, output};
  }
};

TEST_F(RenderE2eTest, ApWalksATestingSessionThroughTheRenderLink) {
  StartFirmware(VEK_MCU_FIRMWARE);
  StartDriver(VEK_LINK_DRIVER);
  ASSERT_TRUE(WaitForNode("pellak"));
  ASSERT_TRUE(WaitForNode("pellak_render"));

  const auto [sync_status, sync_output] = RunUntilDone(VEK_VUD_TOOL, "sync-time");
  ASSERT_EQ(sync_status, 0) << sync_output;

  const auto [status, output] = RunProgram(VEK_RENDER_AP_CLIENT, "session-walk");
  EXPECT_EQ(status, 0) << output;
  ASSERT_NE(output.find("render link connected\n"), std::string::npos) << output;
  // The renderers on offer: the testing and brightness sessions' factories
  // and the Ostel renderer's stand-in, with the engine's offload version and
  // largest message header.
  EXPECT_NE(output.find("renderer RENDERER_TYPE_TESTING version 0.1 max_header 128\n"),
            std::string::npos)
      << output;
  EXPECT_NE(output.find("renderer RENDERER_TYPE_BRIGHTNESS version 1.0 max_header 0\n"),
            std::string::npos)
      << output;
  EXPECT_NE(output.find("renderer RENDERER_TYPE_OSTEL version 1376276 max_header 100\n"),
            std::string::npos)
      << output;
  EXPECT_NE(output.find("session 7 status SUCCESS version 0.1 max_header 128\n"),
            std::string::npos)
      << output;
  EXPECT_TRUE(WaitForOutput("Set selected render session IDs: [7]")) << Tail(Output());

  // A header datagram and three pieces, each datagram within the link's
  // 4096 bytes, and the testing session holds the message whole.
  const std::string sent = "session message 10000 bytes: datagrams ";
  const size_t at = output.find(sent);
  ASSERT_NE(at, std::string::npos) << output;
  const std::string line = output.substr(at, output.find('\n', at) - at);
  const std::string pieces = ", pieces 4061 4061 1878, digest ";
  const size_t pieces_at = line.find(pieces);
  ASSERT_NE(pieces_at, std::string::npos) << line;
  std::istringstream sizes(line.substr(sent.size(), pieces_at - sent.size()));
  int datagrams = 0;
  for (size_t size = 0; sizes >> size; ++datagrams) EXPECT_LE(size, 4096u) << line;
  EXPECT_EQ(datagrams, 4) << line;
  const std::string digest = line.substr(pieces_at + pieces.size());
  EXPECT_TRUE(WaitForOutput("Testing session 7 received a message: header 18 bytes, payload "
                            "10000 bytes, digest " +
                            digest))
      << Tail(Output());

  // CLOSE_SESSION ends the session: the manager removes it, and the z-order
  // sent after it finds none.
  EXPECT_NE(output.find("walk done\n"), std::string::npos) << output;
  EXPECT_TRUE(WaitForOutput("Removing render session with ID 7")) << Tail(Output());
  EXPECT_TRUE(WaitForOutput("Unknown session id 7, ignore this SetSessionZOrder."))
      << Tail(Output());

  // The UI engine's session starts its engine in the low-power role,
  // refuses a message whose header is no engine offload header before any
  // payload is taken, and goes on a close.
  EXPECT_NE(output.find("session 8 status SUCCESS version 1376276 max_header 100\n"),
            std::string::npos)
      << output;
  EXPECT_NE(output.find("session message 600 bytes: datagrams "), std::string::npos) << output;
  EXPECT_TRUE(WaitForOutput("[8]: OstelRenderSession::start()")) << Tail(Output());
  EXPECT_TRUE(WaitForOutput("Render session (id: 8) beginReceiveMessage failed")) << Tail(Output());
  EXPECT_TRUE(WaitForOutput("Removing render session with ID 8")) << Tail(Output());
  const std::string log = Output();
  EXPECT_EQ(log.find("Render session (id: 7)"), std::string::npos) << Tail(log);
  EXPECT_TRUE(firmware_->running());
  EXPECT_TRUE(driver_->running());
}

// The high-power engine offloads a watch face over the render link: the
// MCU's Ostel session rebuilds it in its engine, whose low-power machine
// walks from NoView through ReceivingView and ReceivingAssets to
// readyToRender, and the LOPOWER_READY it answers brings the AP engine's
// machine to OffloadReady.
TEST_F(RenderE2eTest, ApEngineOffloadsAWatchFaceToTheOstelSession) {
  const std::filesystem::path faces = root_ / "data/vendor/faces";
  std::filesystem::create_directories(faces);
  std::ofstream(faces / "e2e_face.svgml")
      << "<svg id='face' width='480' height='480'>"
         "<rect id='bg' x='0' y='0' width='480' height='480' fill='black'/>"
         "<g id='dial' opacity='0.8'>"
         "<circle id='ring' cx='240' cy='240' r='200' fill='none' stroke='white' "
         "stroke-width='8'/>"
         "<rect id='hand' x='234' y='60' width='12' height='180' fill='red'/>"
         "</g>"
         "<circle id='pin' cx='240' cy='240' r='16' fill='#FFCC00'/>"
         "</svg>";

  StartFirmware(VEK_MCU_FIRMWARE);
  StartDriver(VEK_LINK_DRIVER);
  ASSERT_TRUE(WaitForNode("pellak"));
  ASSERT_TRUE(WaitForNode("pellak_render"));
  const auto [sync_status, sync_output] = RunUntilDone(VEK_VUD_TOOL, "sync-time");
  ASSERT_EQ(sync_status, 0) << sync_output;

  const auto [status, output] =
      RunProgram(VEK_RENDER_AP_CLIENT, "ostel-face /data/vendor/faces/e2e_face.svgml");
  EXPECT_EQ(status, 0) << output;
  EXPECT_NE(output.find("session 9 status SUCCESS version 1376276 max_header 100\n"),
            std::string::npos)
      << output;
  EXPECT_NE(output.find("ostel message "), std::string::npos) << output;
  EXPECT_NE(output.find("hipower: state OffloadReady\n"), std::string::npos) << output;
  EXPECT_NE(output.find("face offloaded\n"), std::string::npos) << output;

  EXPECT_TRUE(WaitForOutput("[9]: OstelRenderSession::start()")) << Tail(Output());
  // The low-power machine's states, in order.
  const std::string log = Output();
  size_t at = 0;
  for (const char* state : {"NoView", "ReceivingView", "ReceivingAssets", "readyToRender"}) {
    at = log.find(std::string("Lopower offload state: ") + state, at);
    EXPECT_NE(at, std::string::npos) << state << "\n" << Tail(log);
    if (at == std::string::npos) break;
  }
  EXPECT_EQ(log.find("Render session (id: 9) beginReceiveMessage failed"), std::string::npos)
      << Tail(log);
  EXPECT_TRUE(WaitForOutput("Removing render session with ID 9")) << Tail(Output());
  EXPECT_TRUE(firmware_->running());
  EXPECT_TRUE(driver_->running());
}

// The AP's time reference reaches the UI data service on the MCU: the
// render service forwards the time of day and the Unix time at boot to it
// (ServiceId 35 on "service_queue"), which takes both on the synchronised
// clock.
TEST_F(RenderE2eTest, TimeReferenceReachesTheUiDataService) {
  StartFirmware(VEK_MCU_FIRMWARE);
  StartDriver(VEK_LINK_DRIVER);
  ASSERT_TRUE(WaitForNode("pellak"));
  ASSERT_TRUE(WaitForNode("pellak_render"));
  const auto [sync_status, sync_output] = RunUntilDone(VEK_VUD_TOOL, "sync-time");
  ASSERT_EQ(sync_status, 0) << sync_output;

  // 10:30:15.500.
  const auto [status, output] =
      RunProgram(VEK_RENDER_AP_CLIENT, "time-reference 37815500 1700000000000");
  EXPECT_EQ(status, 0) << output;
  EXPECT_NE(output.find("time reference sent\n"), std::string::npos) << output;
  EXPECT_TRUE(WaitForOutput("Unix Time set: 1700000000000")) << Tail(Output());
  // The time of day came first on the same queue and found the clock set.
  EXPECT_EQ(Output().find("SetDurationSinceLastMidnight: now is invalid"), std::string::npos)
      << Tail(Output());
  EXPECT_TRUE(firmware_->running());
}

}  // namespace
}  // namespace vek::e2e
