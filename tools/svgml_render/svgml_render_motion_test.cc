// svgml_render as its own process on a face with a Lottie player and an
// animated hand, at 0, 500 and 1000 ms: the three PNGs it writes differ,
// and in each the player's square and the hand stand where their
// animations put them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "gl/testing/everything_frame.h"

namespace {

constexpr int kSize = 400;

// The centroid of the pixels that `match` picks, as an angle about a
// centre (degrees, clockwise from the right as the screen shows it).
template <typename Match>
double AngleOf(const std::vector<uint8_t>& rgba, double cx, double cy, Match match, int* count) {
  double x = 0, y = 0;
  *count = 0;
  for (int row = 0; row < kSize; ++row) {
    for (int column = 0; column < kSize; ++column) {
      const uint8_t* p = &rgba[(static_cast<size_t>(row) * kSize + column) * 4];
      if (!match(p)) continue;
      x += column + 0.5;
      y += row + 0.5;
      ++*count;
    }
  }
  if (*count == 0) return NAN;
  return std::atan2(y / *count - cy, x / *count - cx) * 180.0 / M_PI;
}

// How far apart two angles are, in -180..180 degrees.
double Apart(double a, double b) { return std::remainder(a - b, 360.0); }

TEST(SvgmlRenderMotion, ThreeFramesShowThePlayerAndTheHandMoving) {
  const std::string out = std::string(SVGML_RENDER_OUT) + "/motion.png";
  const std::string command = std::string(SVGML_RENDER) + " --at 0,500,1000 " +
                              SVGML_RENDER_TESTDATA + "/animated_face.svgml 400 400 " + out +
                              " > " + SVGML_RENDER_OUT + "/motion.txt 2>&1";
  int status = std::system(command.c_str());
  std::vector<uint8_t> first;
  if (!gfx_testing::ReadFramePng(std::string(SVGML_RENDER_OUT) + "/motion_0.png", &first, kSize,
                                 kSize) &&
      status != 0) {
    GTEST_SKIP() << "svgml_render drew nothing (no EGL context?)";
  }
  ASSERT_EQ(status, 0);
  // spinner.json turns its red square 6 degrees a frame at 30 frames a
  // second, about the centre of the player's box (100, 100); the hand turns
  // 360 degrees in 2 s about (300, 300), pointing up at 0.
  const int times[] = {0, 500, 1000};
  std::vector<std::vector<uint8_t>> frames;
  for (int ms : times) {
    SCOPED_TRACE("at " + std::to_string(ms) + " ms");
    std::vector<uint8_t> rgba;
    ASSERT_TRUE(gfx_testing::ReadFramePng(
        std::string(SVGML_RENDER_OUT) + "/motion_" + std::to_string(ms) + ".png", &rgba, kSize,
        kSize));
    int square = 0, hand = 0;
    double spun = AngleOf(
        rgba, 100, 100, [](const uint8_t* p) { return p[0] + p[2] > 96 && p[1] < 64; }, &square);
    double turned = AngleOf(
        rgba, 300, 300, [](const uint8_t* p) { return p[1] > 128 && p[0] < 64; }, &hand);
    EXPECT_GT(square, 600);
    EXPECT_GT(hand, 400);
    EXPECT_NEAR(Apart(spun, ms * 0.18), 0, 4.0) << spun;
    EXPECT_NEAR(Apart(turned, -90 + ms * 0.18), 0, 4.0) << turned;
    frames.push_back(rgba);
  }
  EXPECT_NE(frames[0], frames[1]);
  EXPECT_NE(frames[1], frames[2]);
  EXPECT_NE(frames[0], frames[2]);
}

}  // namespace
