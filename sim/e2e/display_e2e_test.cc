// Display offload on both links end to end: the firmware's host image, the
// link driver and an application-processor program on the "Renderer" and
// "DisplayControl" data links run as processes. The program opens a testing
// session at z-order 4, configures brightness (one point: the always-on
// display at 100, which the MCU's brightness service keeps as a manual
// brightness), takes the panel for the MCU, lets it run low-power
// updates, then reads the framebuffer back in run-length chunks and expands
// them with its own reader of the format. The picture must be the testing
// session's frame (opaque black with its cyan 50 x 50 marker at (140, 140))
// and equal what the panel shows (the image keeps the panel's picture under
// the simulation root); both are kept as PNG files in the build folder (a
// passing run's are testdata/display_e2e_read_back.png and
// testdata/display_e2e_panel.png).
//
// The processes run on the wall clock, so the waits only bound how long a
// broken system may take to fail.

#include <png.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "e2e_processes.h"
#include "gtest/gtest.h"

namespace vek::e2e {
namespace {

constexpr int kSize = 480;
constexpr size_t kFrameBytes = size_t{kSize} * kSize * 3;
// The testing session's marker at z-order 4: cyan, 50 x 50 at (140, 140).
constexpr int kMarkerFrom = 140;
constexpr int kMarkerTo = 190;

std::vector<uint8_t> ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
}

// The panel's picture once the image has written a whole one (bounded wait).
std::vector<uint8_t> AwaitPanelFrame(const std::filesystem::path& path) {
  using namespace std::chrono_literals;
  for (auto waited = 0ms; waited < 10s; waited += 50ms) {
    std::vector<uint8_t> bytes = ReadFile(path);
    if (bytes.size() == kFrameBytes) return bytes;
    std::this_thread::sleep_for(50ms);
  }
  return {};
}

// Picture elements (of 3 bytes, row by row) that differ from the expected
// frame: opaque black with the cyan marker.
size_t DifferencesFromTheExpectedFrame(const std::vector<uint8_t>& rgb) {
  size_t differences = 0;
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      const bool marker = x >= kMarkerFrom && x < kMarkerTo && y >= kMarkerFrom && y < kMarkerTo;
      const uint8_t* p = &rgb[(static_cast<size_t>(y) * kSize + x) * 3];
      const bool as_expected =
          p[0] == 0 && p[1] == (marker ? 0xFF : 0) && p[2] == (marker ? 0xFF : 0);
      differences += as_expected ? 0 : 1;
    }
  }
  return differences;
}

void WritePng(const std::string& path, const std::vector<uint8_t>& rgb) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = kSize;
  image.height = kSize;
  image.format = PNG_FORMAT_RGB;
  EXPECT_NE(png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr), 0) << path;
}

class DisplayE2eTest : public SimulatedWatchTest {};

TEST_F(DisplayE2eTest, ApReadsBackWhatThePanelShows) {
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

  const std::filesystem::path picture = root_ / "read_back.rgb";
  const auto [status, output] = RunProgram(VEK_DISPLAY_AP_CLIENT, "read-back " + picture.string());
  EXPECT_EQ(status, 0) << output << Tail(Output());
  EXPECT_NE(output.find("session 4 status SUCCESS\n"), std::string::npos) << output;
  EXPECT_NE(output.find("begin control SUCCESS\n"), std::string::npos) << output;
  EXPECT_NE(output.find("begin updates SUCCESS\n"), std::string::npos) << output;
  EXPECT_NE(output.find("header 480 x 480 stride 480 rle 1\n"), std::string::npos) << output;
  // One run for the rows above the marker, then a run of cyan and one of
  // black per marker row: 101 runs of 7 bytes, in two chunks of at most 475.
  EXPECT_NE(output.find("chunks 2 bytes 707\n"), std::string::npos) << output;
  EXPECT_NE(output.find("decoded 691200 black 227900 cyan 2500\n"), std::string::npos) << output;
  EXPECT_NE(output.find("end control DOZE\n"), std::string::npos) << output;
  EXPECT_TRUE(
      WaitForOutput("kDisplayTakeControl: brightness_dbv=100, refresh_rate_hz=60, mode=AoD"))
      << Tail(Output());
  // The brightness service keeps the panel in the always-on mode at the
  // configured brightness.
  EXPECT_TRUE(WaitForOutput("kBrightnessDisplayBrightnessConfigFromDOv3: AB_en=0, AOD_en=1"))
      << Tail(Output());
  EXPECT_TRUE(WaitForOutput("Requesting brightness [manual, AOD] dbv=100")) << Tail(Output());
  EXPECT_EQ(Output().find("Requesting display mode: OFF"), std::string::npos) << Tail(Output());

  const std::vector<uint8_t> read_back = ReadFile(picture);
  ASSERT_EQ(read_back.size(), kFrameBytes);
  WritePng(VEK_DISPLAY_E2E_READ_BACK_PNG, read_back);
  EXPECT_EQ(DifferencesFromTheExpectedFrame(read_back), 0u);
  const std::vector<uint8_t> panel = AwaitPanelFrame(root_ / "run" / "panel_frame.rgb");
  ASSERT_EQ(panel.size(), kFrameBytes) << "the image kept no panel picture";
  WritePng(VEK_DISPLAY_E2E_PANEL_PNG, panel);
  EXPECT_TRUE(panel == read_back) << "the read-back differs from the panel's picture";
  EXPECT_TRUE(firmware_->running());
  EXPECT_TRUE(driver_->running());
}

}  // namespace
}  // namespace vek::e2e
