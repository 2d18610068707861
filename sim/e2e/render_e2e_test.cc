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

#include <png.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "e2e_processes.h"
#include "gtest/gtest.h"

namespace vek::e2e {
namespace {

using namespace std::chrono_literals;

constexpr int kPanelSize = 480;
constexpr size_t kPanelBytes = size_t{kPanelSize} * kPanelSize * 3;

std::vector<uint8_t> ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
}

// Rows of 3-byte pixels from a PNG file; empty when it cannot be read.
std::vector<uint8_t> ReadPng(const std::string& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&image, path.c_str()) == 0) return {};
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr) == 0) return {};
  if (image.width != kPanelSize || image.height != kPanelSize) return {};
  return rgb;
}

void WritePng(const std::string& path, const std::vector<uint8_t>& rgb) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = kPanelSize;
  image.height = kPanelSize;
  image.format = PNG_FORMAT_RGB;
  EXPECT_NE(png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr), 0) << path;
}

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
  EXPECT_NE(output.find("session 7 status SUCCESS version 0.1 max_header 128\n"), std::string::npos)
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
  EXPECT_TRUE(
      WaitForOutput("Testing session 7 received a message: header 18 bytes, payload "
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

// Live data on the low-power face, in the host image's live-face
// configuration (the image's data nanoapps and a heart-rate consumer that
// gives the offload data provider 72 once the health service tracks it): the
// health service's program starts a run's heart-rate tracking, so 72 reaches
// the UI data service through the provider; the AP's time reference
// (10:30:15.500) reaches it too. The MCU's Ostel session shows an analog face
// whose hands are turned by expressions on the engine's trove values
// "time.hour24.deg", "time.min.deg" and "hsvq.hr.bpm" (its gauge at twice the
// rate), and once the MCU has the panel its picture has the hour hand of the
// 24-hour dial at 157.5 degrees, the minute hand at 181.5 (or a little past,
// as the watch's clock runs on) and the gauge at 144. The panel's picture is
// kept as a PNG file in the build folder and compared with the one of a
// passing run (testdata/render_e2e_live_face.png).
TEST_F(RenderE2eTest, TheOffloadedFaceShowsTheTimeAndTheHeartRate) {
  const std::filesystem::path faces = root_ / "data/vendor/faces";
  std::filesystem::create_directories(faces);
  std::ofstream(faces / "live_face.svgml")
      << "<svg id='face' width='480' height='480'>"
         "<rect id='bg' x='0' y='0' width='480' height='480' fill='#102040'/>"
         "<circle id='ring' cx='240' cy='240' r='200' fill='none' stroke='white' "
         "stroke-width='12'/>"
         "<g id='center' transform='translate(240,240)'>"
         "<g id='hour' transform='rotate(0)'><transform attributeName='transform' "
         "expression='fmt(\"rotate(%.1f)\", getDataBinding(\"time.hour24.deg\", 0))'/>"
         "<rect x='-12' y='-130' width='24' height='130' fill='#FFCC00'/></g>"
         "<g id='minute' transform='rotate(0)'><transform attributeName='transform' "
         "expression='fmt(\"rotate(%.1f)\", getDataBinding(\"time.min.deg\", 0))'/>"
         "<rect x='-8' y='-180' width='16' height='180' fill='#E03030'/></g>"
         "<g id='heart' transform='rotate(0)'><transform attributeName='transform' "
         "expression='fmt(\"rotate(%.1f)\", getDataBinding(\"hsvq.hr.bpm\", 0) * 2)'/>"
         "<rect x='-5' y='-100' width='10' height='100' fill='#40A0FF'/></g>"
         "</g>"
         "<circle id='pin' cx='240' cy='240' r='20' fill='#30C060'/>"
         "</svg>";

  StartFirmware(VEK_LIVE_FACE_FIRMWARE);
  StartDriver(VEK_LINK_DRIVER);
  ASSERT_TRUE(WaitForNode("pellak"));
  ASSERT_TRUE(WaitForNode("pellak_render"));
  ASSERT_TRUE(WaitForNode("pellak_display"));
  // The context hub's loop runs once the sensor framework has its registry.
  ASSERT_TRUE(LoadRegistry(VEK_VUD_TOOL));
  ASSERT_TRUE(WaitForOutput("Live heart-rate nanoapp started: 1", 20s)) << Tail(Output());
  const auto [sync_status, sync_output] = RunUntilDone(VEK_VUD_TOOL, "sync-time");
  ASSERT_EQ(sync_status, 0) << sync_output;
  const auto [hr_status, hr_output] = RunProgram(VEK_HMO_AP_CLIENT, "workout");
  ASSERT_EQ(hr_status, 0) << hr_output << Tail(Output());

  const auto [status, output] = RunProgram(
      VEK_RENDER_AP_CLIENT, "ostel-live /data/vendor/faces/live_face.svgml 37815500 1700000000000");
  EXPECT_EQ(status, 0) << output << Tail(Output());
  for (const char* line : {"time reference sent\n", "face offloaded\n", "begin control SUCCESS\n",
                           "begin updates SUCCESS\n"}) {
    EXPECT_NE(output.find(line), std::string::npos) << line << output;
  }
  EXPECT_TRUE(WaitForOutput("Unix Time set: 1700000000000")) << Tail(Output());
  EXPECT_EQ(Output().find("Empty expression result"), std::string::npos) << Tail(Output());

  std::vector<uint8_t> panel;
  for (int i = 0; i < 200 && panel.size() != kPanelBytes; ++i) {
    panel = ReadBytes(root_ / "run" / "panel_frame.rgb");
    if (panel.size() != kPanelBytes) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_EQ(panel.size(), kPanelBytes) << "the image kept no panel picture";
  WritePng(VEK_RENDER_E2E_LIVE_FACE_PNG, panel);
  // Along each hand at its angle (clockwise from 12), and at 12 o'clock,
  // where both stood before the time came: the dial's background.
  const auto pixel = [&](double degrees, double radius) {
    const double a = degrees * 3.14159265358979 / 180.0;
    const auto x = static_cast<size_t>(std::lround(240 + radius * std::sin(a)));
    const auto y = static_cast<size_t>(std::lround(240 - radius * std::cos(a)));
    const uint8_t* p = &panel[(y * kPanelSize + x) * 3];
    return static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2];
  };
  const struct {
    double degrees, radius;
    uint32_t rgb;
  } points[] = {{157.5, 60, 0xFFCC00}, {157.5, 115, 0xFFCC00}, {182, 140, 0xE03030},
                {182, 165, 0xE03030},  {144, 60, 0x40A0FF},    {144, 90, 0x40A0FF},
                {0, 100, 0x102040},    {0, 160, 0x102040}};
  for (const auto& p : points) {
    const uint32_t got = pixel(p.degrees, p.radius);
    for (int c = 0; c < 3; ++c) {
      EXPECT_NEAR(static_cast<int>((got >> (8 * c)) & 0xFF),
                  static_cast<int>((p.rgb >> (8 * c)) & 0xFF), 8)
          << p.degrees << " degrees at " << p.radius;
    }
  }
  // The reference within tolerance: at most 1% of the pixels (edges, and the
  // minute hand's progress while the test ran) differ by more than 24 in a
  // channel.
  const std::vector<uint8_t> want =
      ReadPng(std::string(VEK_RENDER_E2E_TESTDATA) + "/render_e2e_live_face.png");
  ASSERT_EQ(want.size(), kPanelBytes) << "reference missing";
  size_t differing = 0;
  for (size_t i = 0; i < kPanelBytes; i += 3) {
    for (size_t c = 0; c < 3; ++c) {
      if (std::abs(static_cast<int>(want[i + c]) - static_cast<int>(panel[i + c])) > 24) {
        ++differing;
        break;
      }
    }
  }
  EXPECT_LE(differing, kPanelBytes / 3 / 100) << VEK_RENDER_E2E_LIVE_FACE_PNG;
  EXPECT_TRUE(firmware_->running());
  EXPECT_TRUE(driver_->running());
}

}  // namespace
}  // namespace vek::e2e
