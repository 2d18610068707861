// A view's files in a started engine. Paths that climb out of the resource
// folder: each form, whatever attribute or load mode names it, is refused
// with the same single line and leaves its element undrawn, while the rest
// of the view draws frame after frame. Images the decoders refuse: one line
// each, with the file and the reason, however many frames ask for them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "gl/testing/everything_frame.h"
#include "gl/testing/view_frames.h"

namespace {

namespace fs = std::filesystem;
// Width and height of the frames. The white rect covers 40 by 40 of them at the origin, and the
// elements under test start at 100, 100, so the two cannot overlap.
constexpr int kSize = 200;

// Counts the lit pixels of a frame. The bytes take a detour through a temporary file because
// ReadFramePng reads from a path; the process id in its name keeps parallel runs apart.
int Lit(const std::vector<uint8_t>& png) {
  fs::path file = fs::temp_directory_path() / ("view_assets_" + std::to_string(getpid()) + ".png");
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  std::vector<uint8_t> rgba;
  EXPECT_TRUE(gfx_testing::ReadFramePng(file.string(), &rgba, kSize, kSize));
  fs::remove(file);
  int lit = 0;
  // The three colours are added up and compared with 96; alpha is ignored. White gives 765 and
  // counts, the black viewport gives 0 and does not. An empty image yields 0.
  for (size_t i = 0; i + 3 < rgba.size(); i += 4)
    lit += rgba[i] + rgba[i + 1] + rgba[i + 2] >= 96 ? 1 : 0;
  return lit;
}

TEST(ViewAssetsEngine, EveryOutOfFolderFormIsRefusedOnceAndTheViewDraws) {
  // The forms cover absolute paths, climbing at the start and in the middle of a path,
  // backslashes, a scheme and a drive letter. Some images load synchronously and some do not, and
  // two forms reach the path through a Lottie player's source.
  const char* const forms[] = {
      "<image x='100' y='100' width='32' height='32' href='/etc/passwd' load='sync'/>",
      "<image x='100' y='100' width='32' height='32' href='/etc/passwd'/>",
      "<image x='100' y='100' width='32' height='32' href='../../etc/passwd' load='sync'/>",
      "<image x='100' y='100' width='32' height='32' href='../../etc/passwd'/>",
      "<image x='100' y='100' width='32' height='32' href='$ASSETS/../tile.png' load='sync'/>",
      "<image x='100' y='100' width='32' height='32' href='sub/../../tile.png'/>",
      "<image x='100' y='100' width='32' height='32' href='..\\tile.png'/>",
      "<image x='100' y='100' width='32' height='32' href='disk://tile.png' load='sync'/>",
      "<image x='100' y='100' width='32' height='32' href='c:/tile.png'/>",
      "<LottiePlayer id='p' type='LottiePlayer' system-events='all' paint-events='before' x='100' "
      "y='100' "
      "width='50' height='50' LottiePlayer.source='../spin.json' LottiePlayer.anim-begin='load'/>",
      "<LottiePlayer id='p' type='LottiePlayer' system-events='all' paint-events='before' x='100' "
      "y='100' "
      "width='50' height='50' LottiePlayer.source='/etc/passwd' LottiePlayer.anim-begin='load'/>",
  };
  fs::path folder = fs::temp_directory_path() / ("view_assets_" + std::to_string(getpid()));
  for (const char* form : forms) {
    SCOPED_TRACE(form);
    // Rebuilt for each form, so nothing from the previous face is left to be found.
    fs::remove_all(folder);
    fs::create_directories(folder / "face");
    std::ofstream(folder / "face" / "face.svgml")
        << "<svg id='face' viewport-fill='#000000'><rect x='0' y='0' width='40' height='40' "
           "fill='#ffffff'/>"
        << form << "</svg>";
    gfx_testing::ViewFrames frames;
    // Three frames are drawn so that a refusal repeated in each frame would show up as three log
    // lines instead of one.
    int result = gfx_testing::DrawViewFrames((folder / "face" / "face.svgml").string(), kSize,
                                             kSize, {0, 100, 200}, false, &frames);
    // A machine without a usable EGL display cannot draw, which skips the test instead of failing
    // it.
    if (result == -1 && frames.error.find("EGL") != std::string::npos) GTEST_SKIP() << frames.error;
    ASSERT_EQ(result, 0) << frames.error;
    ASSERT_EQ(frames.png.size(), 3u);
    int refusals = 0, failures = 0;
    for (const std::string& line : frames.log) {
      refusals += line.find("Path outside the resource folder") != std::string::npos ? 1 : 0;
      // The widget tag's own markup line aside, nothing else fails.
      failures += line.find("Error") != std::string::npos &&
                          line.find("Path outside") == std::string::npos &&
                          line.find("Invalid value 'LottiePlayer'") == std::string::npos
                      ? 1
                      : 0;
    }
    EXPECT_EQ(refusals, 1);
    EXPECT_EQ(failures, 0);
    // 1600 lit pixels are the rect alone; one more would mean that the refused element drew
    // something.
    for (const auto& png : frames.png)
      EXPECT_EQ(Lit(png), 40 * 40);  // the rect, and nothing of the element
  }
  fs::remove_all(folder);
}

TEST(ViewAssetsEngine, EachImageTheDecodersRefuseIsLoggedOnceWithItsReason) {
  struct Case {
    const char* name;
    // Built with an explicit length where the content holds zero bytes, since a string made from a
    // plain literal would end at the first of them.
    std::string bytes;
  } const cases[] = {
      {"depth.bmp",
       std::string("BM\x46\0\0\0\0\0\0\0\x36\0\0\0\x28\0\0\0\2\0\0\0\2\0\0\0\1\0\x10\0", 30) +
           std::string(40, '\0')},
      {"short.bmp", "BM"},
      {"cut.jpg", std::string("\xff\xd8\xff\xe0\0\x10JFIF\0\1\1\0\0\1\0\1\0\0\xff\xdb\0", 23)},
      {"text.png", "not a picture at all"},
  };
  fs::path folder = fs::temp_directory_path() / ("view_assets_decode_" + std::to_string(getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  // One face holds all the bad images at once, so a refused image must not keep the following ones
  // from being tried and logged.
  std::string face =
      "<svg id='face' viewport-fill='#000000'><rect x='0' y='0' width='40' height='40' "
      "fill='#ffffff'/>";
  for (const Case& c : cases) {
    std::ofstream(folder / c.name, std::ios::binary) << c.bytes;
    face += std::string("<image x='100' y='100' width='32' height='32' href='") + c.name + "'/>";
  }
  std::ofstream(folder / "face.svgml") << face << "</svg>";
  std::vector<int64_t> times;
  // 50 frames, 16 apart, at times 0 to 784, give a decoder that tries again in each frame ample
  // chance to log twice.
  for (int i = 0; i < 50; ++i) times.push_back(i * 16);
  gfx_testing::ViewFrames frames;
  int result = gfx_testing::DrawViewFrames((folder / "face.svgml").string(), kSize, kSize, times,
                                           false, &frames);
  // Removed before the checks, because a skip or a failed assertion returns from the test at once.
  fs::remove_all(folder);
  if (result == -1 && frames.error.find("EGL") != std::string::npos) GTEST_SKIP() << frames.error;
  ASSERT_EQ(result, 0) << frames.error;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> lines;
    for (const std::string& line : frames.log) {
      // Both the message and the file name must match, so a line about one image is not counted
      // for another.
      if (line.find("Cannot decode file") != std::string::npos &&
          line.find(c.name) != std::string::npos) {
        lines.push_back(line);
      }
    }
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].find("no reason given"), std::string::npos) << lines[0];
  }
  // The last frame still shows the rect and none of the refused images.
  EXPECT_EQ(Lit(frames.png.back()), 40 * 40);
}

}  // namespace
