// One 400x400 frame with every kind of drawing of the Skia engine (see
// testing/everything_frame.h) compared with a checked-in PNG: per channel
// within a tolerance, pixels on anti-aliased edges left out.
// VEK_UPDATE_REFERENCE=1 rewrites the reference.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "gl/testing/everything_frame.h"

namespace {

constexpr char kReference[] = GFX_PICTURE_REFERENCE;
constexpr int kTolerance = 8;

TEST(PictureTest, AFrameOfEverythingMatchesTheReference) {
  std::vector<uint8_t> got;
  std::string error;
  ASSERT_EQ(gfx_testing::DrawEverythingFrame(&got, &error), 0) << error;
  if (getenv("VEK_UPDATE_REFERENCE") != nullptr) {
    ASSERT_TRUE(gfx_testing::WriteFramePng(kReference, got));
  }
  std::vector<uint8_t> want;
  ASSERT_TRUE(gfx_testing::ReadFramePng(kReference, &want)) << "no reference at " << kReference;
  int compared = 0;
  EXPECT_EQ(gfx_testing::CountFrameDifferences(got, want, kTolerance, &compared), 0);
  EXPECT_GT(compared, gfx_testing::kEverythingFrameSize * gfx_testing::kEverythingFrameSize / 2);
}

}  // namespace
