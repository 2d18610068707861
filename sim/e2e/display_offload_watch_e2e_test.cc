// display_offload_service end to end on the simulated watch: the firmware's
// host image, the link driver, display_offload_service and its client tool
// run as processes under one path root, the service on the real "Renderer"
// and "DisplayControl" links. The tool reaches the service over
// cross-process Binder; what the MCU made of each call shows in the
// firmware's log or in the tool's answers.
//
// The processes run on the wall clock, so the waits only bound how long a
// broken system may take to fail.

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "display_offload_service/rgb_png.h"
#include "e2e_processes.h"
#include "gtest/gtest.h"

namespace vek::e2e {
namespace {

using namespace std::chrono_literals;

class DisplayOffloadWatchTest : public SimulatedWatchTest {
 protected:
  void TearDown() override {
    service_.reset();
    SimulatedWatchTest::TearDown();
  }

  // The image, the driver, the time sync that opens the MCU's render link,
  // then the service on a "userdebug" build (so its diagnostics extension
  // is registered) with the display driver's display-select node and the
  // panel's table.
  void StartWatch() {
    const std::filesystem::path select = root_ / "sys/devices/virtual/display/display_comms";
    std::filesystem::create_directories(select);
    std::ofstream(select / "display_select").close();
    std::filesystem::create_directories(root_ / "dev/__properties__");
    std::ofstream(root_ / "dev/__properties__/ro.build.type") << "userdebug";
    // The panel's brightness/DBV table, as sim/ap-root.sh installs it.
    std::filesystem::create_directories(root_ / "vendor/etc/display");
    std::filesystem::copy_file(DISPLAY_CONFIG_TABLE,
                               root_ / "vendor/etc/display/display_config.json");

    StartFirmware(VEK_MCU_FIRMWARE);
    StartDriver(VEK_LINK_DRIVER);
    ASSERT_TRUE(WaitForNode("pellak"));
    ASSERT_TRUE(WaitForNode("pellak_render"));
    ASSERT_TRUE(WaitForNode("pellak_display"));
    auto [status, output] = RunProgram(VEK_VUD_TOOL, "sync-time");
    for (int i = 0; i < 5 && status != 0; ++i)
      std::tie(status, output) = RunProgram(VEK_VUD_TOOL, "sync-time");
    ASSERT_EQ(status, 0) << output;

    service_ = std::make_unique<Process>(DISPLAY_OFFLOAD_SERVICE, root_.string(), log_);
    ASSERT_TRUE(service_->started());
    ASSERT_TRUE(WaitForOutput("Display Offload HAL v3 started")) << Tail(Output());
    EXPECT_EQ(Output().find("Failed to initialize display config"), std::string::npos)
        << Tail(Output());
  }

  // The tool with `args`; its exit status and output.
  std::pair<int, std::string> Tool(const std::string& args) {
    return RunProgram(DISPLAY_OFFLOAD_TOOL, args);
  }

  // The text after `prefix` up to the end of its line in `output`, or "".
  static std::string After(const std::string& output, const std::string& prefix) {
    const size_t at = output.find(prefix);
    if (at == std::string::npos) return "";
    const size_t from = at + prefix.size();
    return output.substr(from, output.find('\n', from) - from);
  }

  std::unique_ptr<Process> service_;
};

// A client's 10 000-byte session message crosses the service, is split into
// packets of at most 4096 bytes on the render link and reaches the
// firmware's testing renderer whole and in order.
TEST_F(DisplayOffloadWatchTest, SessionMessageReachesTheTestingRenderer) {
  ASSERT_NO_FATAL_FAILURE(StartWatch());

  const auto [status, output] = Tool("10000 4 3");
  ASSERT_EQ(status, 0) << output << Tail(Output());
  EXPECT_NE(output.find("opened 4\n"), std::string::npos) << output;
  EXPECT_NE(output.find("sent 10000\n"), std::string::npos) << output;
  const std::string digest = After(output, "payload digest ");
  ASSERT_EQ(digest.size(), 8u) << output;
  EXPECT_TRUE(
      WaitForOutput("Testing session 4 received a message: header 3 bytes, payload "
                    "10000 bytes, digest " +
                    digest))
      << Tail(Output());
  // No packet went over the link's limit.
  EXPECT_EQ(Output().find("exceeds max data link payload"), std::string::npos) << Tail(Output());
  EXPECT_TRUE(firmware_->running());
  EXPECT_TRUE(service_->running());
}

// `framebuffer` reads the panel's framebuffer back through the service
// (header, run-length chunks, decoded into a hardware buffer) and writes it
// as PNG; `select` and `diag` reach the render service's session manager
// and the display service.
TEST_F(DisplayOffloadWatchTest, ToolReadsTheFramebufferAndAsksTheDiagnostics) {
  ASSERT_NO_FATAL_FAILURE(StartWatch());

  const std::string png = (root_ / "out.png").string();
  const auto [status, output] = Tool("framebuffer " + png);
  ASSERT_EQ(status, 0) << output << Tail(Output());
  EXPECT_NE(output.find("framebuffer 480x480 " + png + "\n"), std::string::npos) << output;
  const vendor::norvale_hathwick::displayoffload3::RgbImage image =
      vendor::norvale_hathwick::displayoffload3::ReadRgbPng(png);
  ASSERT_EQ(image.width, 480u);
  ASSERT_EQ(image.height, 480u);
  ASSERT_EQ(image.rgb.size(), 480u * 480u * 3u);
  // Nothing draws outside the sessions' boxes: the corners keep the
  // framebuffer's black.
  for (const auto& [x, y] : std::vector<std::pair<size_t, size_t>>{{0, 0}, {479, 479}}) {
    const uint8_t* p = image.rgb.data() + (y * 480 + x) * 3;
    EXPECT_EQ(std::vector<uint8_t>(p, p + 3), (std::vector<uint8_t>{0, 0, 0})) << x << "," << y;
  }

  const auto [open_status, open_output] = Tool("100 4 3");
  ASSERT_EQ(open_status, 0) << open_output << Tail(Output());
  const auto [select_status, select_output] = Tool("select 4");
  ASSERT_EQ(select_status, 0) << select_output;
  EXPECT_TRUE(WaitForOutput("Set selected render session IDs: [4]")) << Tail(Output());

  const std::vector<std::pair<std::string, std::string>> questions = {
      {"diag selected", "selected 4\n"},
      {"diag session 4", "session id=4 type=3 "},
      {"diag surface", "surface hidden\n"},
  };
  for (const auto& [args, expected] : questions) {
    const auto [diag_status, diag_output] = Tool(args);
    EXPECT_EQ(diag_status, 0) << args << ": " << diag_output;
    EXPECT_NE(diag_output.find(expected), std::string::npos) << args << ": " << diag_output;
  }
  // A session the MCU does not have.
  const auto [missing_status, missing_output] = Tool("diag session 9");
  EXPECT_EQ(missing_status, 1) << missing_output;
  EXPECT_NE(missing_output.find("diag session failed"), std::string::npos) << missing_output;
  EXPECT_TRUE(firmware_->running());
  EXPECT_TRUE(service_->running());
}

}  // namespace
}  // namespace vek::e2e
