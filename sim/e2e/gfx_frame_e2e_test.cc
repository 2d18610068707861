// The Skia engine's frame of every drawing end to end: with the simulated
// watch running, an application-processor program draws the frame (shapes,
// gradients, a tinted masked texture, particles, straight and circular text,
// native drawing through the embedded renderer) and leaves it as a PNG under
// the simulation root; it matches the checked-in reference per channel, away
// from anti-aliased edges.

#include <filesystem>
#include <string>
#include <vector>

#include "e2e_processes.h"
#include "gl/testing/everything_frame.h"

namespace vek::e2e {
namespace {

class GfxFrameE2eTest : public SimulatedWatchTest {};

TEST_F(GfxFrameE2eTest, AProgramBesideTheWatchDrawsTheReferenceFrame) {
  StartFirmware(VEK_MCU_FIRMWARE);
  StartDriver(VEK_LINK_DRIVER);
  ASSERT_TRUE(WaitForNode("pellak_rpc0")) << "the link driver serves no RPC node";
  std::filesystem::create_directories(pathroot::Resolve("/data/vendor/gfx"));

  auto [status, output] = RunProgram(VEK_GFX_FRAME_TOOL, "/data/vendor/gfx/frame.png");
  ASSERT_EQ(status, 0) << output;
  EXPECT_EQ(output, "frame written\n");

  std::vector<uint8_t> got, want;
  ASSERT_TRUE(gfx_testing::ReadFramePng(pathroot::Resolve("/data/vendor/gfx/frame.png"), &got));
  ASSERT_TRUE(gfx_testing::ReadFramePng(GFX_FRAME_REFERENCE, &want));
  int compared = 0;
  EXPECT_EQ(gfx_testing::CountFrameDifferences(got, want, 8, &compared), 0);
  EXPECT_GT(compared, gfx_testing::kEverythingFrameSize * gfx_testing::kEverythingFrameSize / 2);

  // Without a place to write, the program says so and fails.
  auto [failed, message] = RunProgram(VEK_GFX_FRAME_TOOL, "/data/vendor/missing/frame.png");
  EXPECT_EQ(failed, 1);
  EXPECT_EQ(message, "cannot write /data/vendor/missing/frame.png\n");
}

}  // namespace
}  // namespace vek::e2e
