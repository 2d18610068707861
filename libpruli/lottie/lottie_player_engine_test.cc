// The player in a started engine: a face with a "LottiePlayer" is read from
// its folder and the engine's event loop runs it (its "load", its timer
// ticks, its frames drawn by the engine), as the host runs it; the frames
// are looked at as pixels.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "gl/testing/everything_frame.h"
#include "gl/testing/view_frames.h"

namespace {

namespace fs = std::filesystem;
constexpr int kSize = 400;
// The player's box is 200 x 200 at (100, 100): the animation's centre is
// the view's.
constexpr double kCentre = 200;

struct Frame {
  std::vector<uint8_t> rgba;
  // Of the pixels brighter than the black background.
  int lit = 0;
  double x = 0, y = 0;  // centroid
  double red = 0, green = 0, blue = 0;
};

Frame Decode(const std::vector<uint8_t>& png) {
  Frame f;
  fs::path file = fs::temp_directory_path() / ("lottie_frame_" + std::to_string(getpid()) + ".png");
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  EXPECT_TRUE(gfx_testing::ReadFramePng(file.string(), &f.rgba, kSize, kSize));
  fs::remove(file);
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      const uint8_t* p = &f.rgba[(static_cast<size_t>(y) * kSize + x) * 4];
      if (p[0] + p[1] + p[2] < 96) continue;
      ++f.lit;
      f.x += x + 0.5;
      f.y += y + 0.5;
      f.red += p[0];
      f.green += p[1];
      f.blue += p[2];
    }
  }
  if (f.lit > 0) {
    f.x /= f.lit;
    f.y /= f.lit;
    f.red /= f.lit;
    f.green /= f.lit;
    f.blue /= f.lit;
  }
  return f;
}

int Lines(const gfx_testing::ViewFrames& frames, const std::string& text) {
  int n = 0;
  for (const std::string& line : frames.log) n += line.find(text) != std::string::npos ? 1 : 0;
  return n;
}

std::string Testdata(const char* name) { return std::string(LOTTIE_TESTDATA) + "/" + name; }

class LottiePlayerEngineTest : public ::testing::Test {
 protected:
  // The frames of a face at the times; skips without a GL context.
  std::vector<Frame> Draw(const std::string& face, const std::vector<int64_t>& times) {
    int result = gfx_testing::DrawViewFrames(face, kSize, kSize, times, false, &frames_);
    if (result == -1 && frames_.error.find("EGL") != std::string::npos) skipped_ = true;
    EXPECT_EQ(result, 0) << frames_.error;
    std::vector<Frame> decoded;
    for (const auto& png : frames_.png) decoded.push_back(Decode(png));
    return decoded;
  }
  gfx_testing::ViewFrames frames_;
  bool skipped_ = false;
};

// spin.json turns a square about the centre once in 60 frames at 30 frames
// a second (6 degrees a frame), 60 units right of the centre at frame 0,
// while its fill goes from red to blue; without a repeat count the player
// starts again at its end frame (2000 ms).
TEST_F(LottiePlayerEngineTest, APlayerTurnsItsShapeAsTheAnimationSays) {
  const std::vector<int64_t> times{500, 1000, 1989, 2500};
  std::vector<Frame> frames = Draw(Testdata("player.svgml"), times);
  if (skipped_) GTEST_SKIP() << frames_.error;
  ASSERT_EQ(frames.size(), times.size());
  for (size_t i = 0; i < frames.size(); ++i) {
    const double frame = std::fmod(times[i] * 30.0 / 1000.0, 60.0);
    const double degrees = frame * 6.0;
    SCOPED_TRACE("at " + std::to_string(times[i]) + " ms, " + std::to_string(degrees) + " degrees");
    const Frame& f = frames[i];
    ASSERT_GT(f.lit, 600);  // the 30 x 30 square
    double angle = std::atan2(f.y - kCentre, f.x - kCentre) * 180.0 / M_PI;
    if (angle < 0) angle += 360;
    // Ticks come every 10 ms: the frame may be a third of a frame behind.
    EXPECT_NEAR(angle, degrees - 1, 3.0);
    EXPECT_NEAR(std::hypot(f.x - kCentre, f.y - kCentre), 60, 3.0);
    EXPECT_NEAR(f.red, 255 * (1 - frame / 60), 12);
    EXPECT_NEAR(f.blue, 255 * frame / 60, 12);
    EXPECT_LT(f.green, 12);
  }
}

// morph.json: an open line, stroked 8 wide and never filled, keyframed at
// y 40 (frame 0), 160 (frame 30) and 40 again (frame 60).
TEST_F(LottiePlayerEngineTest, AStrokedMorphingPathDrawsAtItsKeyframesAndBetween) {
  const std::vector<int64_t> times{0, 500, 1000, 1500};
  const double rows[] = {140, 200, 260, 200};  // 100 + y of the line
  std::vector<Frame> frames = Draw(Testdata("morph.svgml"), times);
  if (skipped_) GTEST_SKIP() << frames_.error;
  ASSERT_EQ(frames.size(), times.size());
  for (size_t i = 0; i < frames.size(); ++i) {
    SCOPED_TRACE("at " + std::to_string(times[i]) + " ms");
    EXPECT_NEAR(frames[i].lit, 120 * 8, 200);  // 120 long, 8 wide
    EXPECT_NEAR(frames[i].y, rows[i], 4.0);
    EXPECT_NEAR(frames[i].x, kCentre, 2.0);
  }
  EXPECT_EQ(Lines(frames_, "Error 22"), Lines(frames_, "Invalid value 'LottiePlayer'"));
}

// A document that is not JSON is refused once: the failed load is kept in
// mind, not tried again for every frame.
TEST_F(LottiePlayerEngineTest, ACorruptDocumentIsRefusedOncePerHundredFrames) {
  std::vector<int64_t> times;
  for (int i = 0; i < 100; ++i) times.push_back(i * 16);
  std::vector<Frame> frames = Draw(Testdata("bad.svgml"), times);
  if (skipped_) GTEST_SKIP() << frames_.error;
  ASSERT_EQ(frames.size(), times.size());
  EXPECT_EQ(Lines(frames_, "Failed to read Lottie cache file (empty animation) 'bad.json'"), 1);
  EXPECT_EQ(Lines(frames_, "bad.json"), 1);
  EXPECT_EQ(frames.back().lit, 0);
}

// A document past the bounds is refused at load, with one line that says
// why, and the rest of the face draws.
TEST_F(LottiePlayerEngineTest, DocumentsPastTheLayerOrKeyframeBoundAreRefused) {
  struct Case {
    const char* name;
    int layers, keyframes;
    const char* message;
  } const cases[] = {
      {"layers", 1001, 0, "more than 1000 layers"},
      {"keyframes", 1, 20001, "more than 20000 keyframes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path folder = fs::temp_directory_path() / ("lottie_bound_" + std::to_string(getpid()));
    fs::create_directories(folder);
    std::string doc = "{\"fr\":30,\"ip\":0,\"op\":60,\"w\":200,\"h\":200,\"layers\":[";
    for (int i = 0; i < c.layers; ++i) {
      doc += i > 0 ? "," : "";
      doc += "{\"ty\":4,\"ks\":{\"o\":{\"a\":1,\"k\":[";
      for (int k = 0; k < c.keyframes; ++k)
        doc += (k > 0 ? "," : "") + ("{\"t\":" + std::to_string(k) + ",\"s\":[100]}");
      doc += "]}},\"shapes\":[{\"ty\":\"rc\",\"p\":{\"k\":[100,100]},\"s\":{\"k\":[20,20]}},";
      doc += "{\"ty\":\"fl\",\"c\":{\"k\":[1,1,1]},\"o\":{\"k\":100}}]}";
    }
    doc += "]}";
    std::ofstream(folder / "big.json") << doc;
    std::ofstream(folder / "face.svgml")
        << "<svg id='face' viewport-fill='#000000'><rect x='0' y='0' width='40' height='40' "
           "fill='#ffffff'/>"
           "<LottiePlayer id='big' type='LottiePlayer' system-events='all' paint-events='before' "
           "x='100' y='100' "
           "width='200' height='200' LottiePlayer.source='big.json' "
           "LottiePlayer.anim-begin='load'/></svg>";
    frames_ = {};
    std::vector<Frame> frames = Draw((folder / "face.svgml").string(), {0, 100});
    fs::remove_all(folder);
    if (skipped_) GTEST_SKIP() << frames_.error;
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(Lines(frames_, c.message), 1);
    EXPECT_EQ(Lines(frames_, "Failed to read Lottie cache file (empty animation) 'big.json'"), 1);
    EXPECT_EQ(frames[1].lit, 40 * 40);  // the rect alone
  }
}

}  // namespace
