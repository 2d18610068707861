// Partial updates in a started engine: with feature 41 on, a frame after a
// change redraws only the area the change damaged and sends only those rows
// to the GPU, and what the framebuffer then shows equals, pixel for pixel,
// the same state drawn whole; a frame after no change draws and sends
// nothing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "gl/testing/view_frames.h"
#include "pruliapi/pruliapi.h"
#include "svgml/svgml.h"

namespace {

namespace fs = std::filesystem;
constexpr int kSize = 240;

// A face: a dial, a hand, the time as text, a coloured dot and a badge that
// is shown and hidden.
constexpr char kFace[] =
    "<svg id='face' viewport-fill='#102030'>"
    "<rect id='dial' x='20' y='20' width='200' height='200' rx='20' fill='#203040'/>"
    "<circle id='dot' cx='60' cy='60' r='10' fill='#ff0000'/>"
    "<rect id='badge' x='150' y='150' width='40' height='30' fill='#30c060' display='none'/>"
    "<text id='time' x='60' y='200' font-size='20' fill='#ffffff'>10:09</text>"
    "<line id='hand' x1='120' y1='120' x2='120' y2='40' stroke='#ffffff' stroke-width='4'/>"
    "<g id='turned' transform='rotate(30, 120, 120)'>"
    "<rect x='116' y='30' width='8' height='20' fill='#ffc000'/>"
    "<text id='mark' x='112' y='70' font-size='14' fill='#c0ffc0'>12</text></g>"
    "<circle id='spot' cx='190' cy='60' r='12' fill='#ff00ff'/>"
    "<section id='panel' x='30' y='130' width='80' height='40'>"
    "<g transform='translate(5, 5)'><line x1='0' y1='0' x2='60' y2='20' stroke='#ffff00' "
    "stroke-width='3'/>"
    "<text id='label' x='4' y='30' font-size='12' fill='#ffffff'>Mon 4</text></g></section>"
    "</svg>";

int Set(svgml* view, const char* id, const char* name, const char* value) {
  uint32_t element = pruliFindElementByIdPath(view, 0, id, nullptr);
  if (element == 0) return 2;
  return pruliSetElementAttributeValue(view, element, name, value);
}

struct Change {
  const char* what;
  const char* id;
  const char* name;
  const char* value;
  int (*apply)(svgml* view) = nullptr;  // a change other than an attribute's
};

// In frame order; each frame after the first applies one change (null id:
// none).
const Change kChanges[] = {
    {"first frame", nullptr, nullptr, nullptr},
    {"hand moved", "hand", "x2", "180"},
    {"nothing changed", nullptr, nullptr, nullptr},
    {"text changed", "time", "text-buffer", "12:45"},
    {"shorter text", "time", "text-buffer", "1:5"},
    {"colour changed", "dot", "fill", "#0000ff"},
    {"element shown", "badge", "display", "inline"},
    {"element moved", "badge", "x", "100"},
    {"element hidden", "badge", "display", "none"},
    {"hand moved again", "hand", "y2", "200"},
    {"text in a turned group", "mark", "text-buffer", "3"},
    {"hand over the turned group", "hand", "x2", "160"},
    {"section moved", "panel", "x", "50"},
    {"text in a moved section", "label", "text-buffer", "Tue 5"},
    {"element removed", "spot", "display", "discard"},
    // The setter asks for no frame itself; its caller does.
    {"view turned", nullptr, nullptr, nullptr,
     [](svgml* view) {
       return pruliSetViewportRotate(view, 90) != 0 ? 22 : pruliPostRedisplay(view);
     }},
    {"nothing changed after the turn", nullptr, nullptr, nullptr},
    {"dot moved after the turn", "dot", "cx", "100"},
};

bool Changes(const Change& c) { return c.id != nullptr || c.apply != nullptr; }

class PartialFrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("pruli_partial_frame_" + std::to_string(getpid()));
    fs::create_directories(folder_);
    std::ofstream(folder_ / "face.svgml") << kFace;
  }
  void TearDown() override { fs::remove_all(folder_); }

  // Runs the change table; false when there is no GL context.
  // With `viewport` the views are drawn scaled into part of the window.
  bool Draw(bool partial, bool whole_after, bool viewport = false) {
    std::vector<int64_t> times;
    for (size_t i = 0; i < std::size(kChanges); ++i) times.push_back(static_cast<int64_t>(i) * 20);
    gfx_testing::FrameOptions options;
    options.partial = partial;
    options.whole_after = whole_after;
    options.change = [viewport](gluecontext* ctx, svgml* view, size_t i) {
      if (viewport && i == 0 && glueSetViewport(ctx, 30, 20, 180, 200) != 0) return 22;
      const Change& c = kChanges[i];
      if (c.apply != nullptr) return c.apply(view);
      return c.id == nullptr ? 0 : Set(view, c.id, c.name, c.value);
    };
    int result = gfx_testing::DrawViewFrames((folder_ / "face.svgml").string(), kSize, kSize, times,
                                             false, options, &frames_);
    if (result == -1 && frames_.error.find("EGL") != std::string::npos) return false;
    EXPECT_EQ(result, 0) << frames_.error;
    return true;
  }

  fs::path folder_;
  gfx_testing::ViewFrames frames_;
};

int DifferentPixels(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size()) return -1;
  int n = 0;
  for (size_t i = 0; i < a.size(); i += 4) n += std::memcmp(&a[i], &b[i], 4) != 0 ? 1 : 0;
  return n;
}

TEST_F(PartialFrameTest, APartialFrameShowsWhatTheWholeFrameShows) {
  if (!Draw(true, true)) GTEST_SKIP() << frames_.error;
  ASSERT_EQ(frames_.shown.size(), std::size(kChanges));
  ASSERT_EQ(frames_.whole.size(), std::size(kChanges));
  for (size_t i = 0; i < std::size(kChanges); ++i) {
    SCOPED_TRACE(kChanges[i].what);
    EXPECT_EQ(DifferentPixels(frames_.shown[i], frames_.whole[i]), 0);
    if (i > 0 && kChanges[i].id != nullptr) {
      // Only the rows the change reached went to the GPU.
      EXPECT_EQ(frames_.uploads[i], 1);
      EXPECT_GT(frames_.rows[i], 0);
      EXPECT_LT(frames_.rows[i], kSize);
    } else if (kChanges[i].apply != nullptr) {
      // A turned view is drawn whole once.
      EXPECT_EQ(frames_.uploads[i], 1);
      EXPECT_EQ(frames_.rows[i], kSize);
    }
  }
  // Every change is seen: its frame differs from the one before.
  for (size_t i = 1; i < std::size(kChanges); ++i) {
    SCOPED_TRACE(kChanges[i].what);
    if (Changes(kChanges[i])) {
      EXPECT_GT(DifferentPixels(frames_.shown[i - 1], frames_.shown[i]), 0);
    }
  }
  // The changes are seen: the frames differ from the first one.
  EXPECT_GT(DifferentPixels(frames_.shown[0], frames_.shown[1]), 0);
  EXPECT_GT(DifferentPixels(frames_.shown[4], frames_.shown[5]), 0);
}

// The same with the views drawn scaled into part of the window: the area a
// change damaged is mapped to the window's pixels.
TEST_F(PartialFrameTest, APartialFrameInAViewportShowsWhatTheWholeFrameShows) {
  if (!Draw(true, true, true)) GTEST_SKIP() << frames_.error;
  ASSERT_EQ(frames_.shown.size(), std::size(kChanges));
  ASSERT_EQ(frames_.whole.size(), std::size(kChanges));
  for (size_t i = 0; i < std::size(kChanges); ++i) {
    SCOPED_TRACE(kChanges[i].what);
    EXPECT_EQ(DifferentPixels(frames_.shown[i], frames_.whole[i]), 0);
    if (i > 0 && kChanges[i].id != nullptr) {
      EXPECT_GT(frames_.rows[i], 0);
      EXPECT_LT(frames_.rows[i], kSize);
    }
  }
}

TEST_F(PartialFrameTest, AFrameWithoutAChangeDrawsAndSendsNothing) {
  if (!Draw(true, false)) GTEST_SKIP() << frames_.error;
  ASSERT_EQ(frames_.uploads.size(), std::size(kChanges));
  EXPECT_EQ(frames_.uploads[0], 1);
  EXPECT_EQ(frames_.rows[0], kSize);  // the first frame is drawn whole
  for (size_t i = 1; i < std::size(kChanges); ++i) {
    if (Changes(kChanges[i])) continue;
    SCOPED_TRACE(kChanges[i].what);
    EXPECT_EQ(frames_.uploads[i], 0);
    EXPECT_EQ(frames_.rows[i], 0);
    EXPECT_EQ(DifferentPixels(frames_.shown[i - 1], frames_.shown[i]), 0);
  }
}

TEST_F(PartialFrameTest, WithoutPartialUpdatesEveryFrameIsSentWhole) {
  if (!Draw(false, false)) GTEST_SKIP() << frames_.error;
  for (size_t i = 0; i < frames_.rows.size(); ++i) {
    SCOPED_TRACE(kChanges[i].what);
    EXPECT_EQ(frames_.rows[i], kSize);
  }
}

// Each change asks the host for a frame, also after frames have answered
// the changes before it; a frame without a change is not asked for.
TEST_F(PartialFrameTest, EveryChangeAsksTheHostForAFrame) {
  if (!Draw(true, false)) GTEST_SKIP() << frames_.error;
  ASSERT_EQ(frames_.redisplays.size(), std::size(kChanges));
  for (size_t i = 1; i < std::size(kChanges); ++i) {
    SCOPED_TRACE(kChanges[i].what);
    if (Changes(kChanges[i])) {
      EXPECT_EQ(frames_.redisplays[i], 1);
    } else {
      EXPECT_EQ(frames_.redisplays[i], 0);
    }
  }
}

// Partial updates turned off and on again while the face runs (as the
// shell's toggle does): frames drawn while they are off are sent whole, and
// the first partial frame after they are back on shows what the whole frame
// shows, though the changes made meanwhile were never tracked.
TEST_F(PartialFrameTest, PartialUpdatesTurnedOffAndOnAgainKeepTheFrameRight) {
  struct Step {
    const char* what;
    int partial;  // feature 41 before the change: 0, 1, or -1 as it is
    Change change;
    int rows;  // the rows sent: -1 some but not all
  };
  constexpr int kAny = -2;
  static const Step kSteps[] = {
      {"first frame", -1, {}, kSize},
      {"turned off, hand moved", 0, {"", "hand", "x2", "60"}, kSize},
      {"dot moved while off", -1, {"", "dot", "cx", "150"}, kSize},
      {"badge shown while off", -1, {"", "badge", "display", "inline"}, kSize},
      // What was marked while they were off may be drawn whole once.
      {"turned on, text changed", 1, {"", "time", "text-buffer", "7:30"}, kAny},
      {"nothing changed after turning on", -1, {}, kAny},
      {"badge hidden", -1, {"", "badge", "display", "none"}, -1},
      {"nothing changed", -1, {}, 0},
  };
  gfx_testing::FrameOptions options;
  options.partial = true;
  options.whole_after = true;
  options.change = [](gluecontext* ctx, svgml* view, size_t i) {
    const Step& step = kSteps[i];
    if (step.partial >= 0) glueEnable(ctx, kGlueFeaturePartialUpdate, step.partial);
    const Change& c = step.change;
    return c.id == nullptr ? 0 : Set(view, c.id, c.name, c.value);
  };
  std::vector<int64_t> times;
  for (size_t i = 0; i < std::size(kSteps); ++i) times.push_back(static_cast<int64_t>(i) * 20);
  int result = gfx_testing::DrawViewFrames((folder_ / "face.svgml").string(), kSize, kSize, times,
                                           false, options, &frames_);
  if (result == -1 && frames_.error.find("EGL") != std::string::npos) GTEST_SKIP() << frames_.error;
  ASSERT_EQ(result, 0) << frames_.error;
  ASSERT_EQ(frames_.shown.size(), std::size(kSteps));
  for (size_t i = 0; i < std::size(kSteps); ++i) {
    SCOPED_TRACE(kSteps[i].what);
    EXPECT_EQ(DifferentPixels(frames_.shown[i], frames_.whole[i]), 0);
    if (kSteps[i].rows >= 0) {
      EXPECT_EQ(frames_.rows[i], kSteps[i].rows);
    } else if (kSteps[i].rows == -1) {
      EXPECT_GT(frames_.rows[i], 0);
      EXPECT_LT(frames_.rows[i], kSize);
    }
  }
}

// Anti-aliased edges: a face of complication circles (filled and stroked,
// at fractional centres and radii), a stroked arc, texts and a turned
// group, where a hand, a dot, a stroked ring, a bar and texts (with glyphs
// that overhang their advances) move by sub-pixel amounts every frame
// across and beside them; each partial frame equals, byte for byte, the
// same state drawn whole, edges included, over sixty frames.
TEST_F(PartialFrameTest, SubPixelMovesOverAntiAliasedEdgesEqualTheWholeFrames) {
  std::ofstream(folder_ / "edges.svgml")
      << "<svg id='face' viewport-fill='#000000'>"
         "<circle cx='70.3' cy='80.6' r='30.4' fill='#2060c0'/>"
         "<circle cx='170.7' cy='80.2' r='29.8' fill='none' stroke='#e0e0e0' stroke-width='3.5'/>"
         "<circle cx='120.5' cy='170.5' r='33.3' fill='#c04020' stroke='#ffffff' "
         "stroke-width='1.5'/>"
         "<path d='M 30.5 150.25 A 90 90 0 0 1 120.25 60.5' fill='none' stroke='#00c0ff' "
         "stroke-width='5'/>"
         "<text x='40.5' y='225.3' font-size='17' fill='#ffffff'>12:45</text>"
         "<line id='hand' x1='120.5' y1='120.5' x2='100' y2='40' stroke='#ffcc00' "
         "stroke-width='2.5'/>"
         "<circle id='dot' cx='100' cy='112' r='6.3' fill='#40ff40'/>"
         "<circle id='ring' cx='200' cy='170' r='15.2' fill='none' stroke='#ff40ff' "
         "stroke-width='2.2'/>"
         "<text id='label' x='150' y='222' font-size='15' fill='#c0c0ff'>jMon fj</text><g "
         "id='turn' transform='rotate(17, 60, 200)'><rect id='bar' x='40.3' y='190.6' width='30.2' "
         "height='6.7' fill='#80ff80'/><text id='tick' x='20' y='210' font-size='13' "
         "fill='#ffffff'>fjW</text></g>"
         "<rect id='box' x='180.4' y='20.6' width='30.3' height='20.2' fill='#303030' "
         "stroke='#ffffff' "
         "stroke-width='3.4'/>"
         "<path id='tri' d='M 20.5 20.5 L 50.3 25.7 L 30.6 45.2 Z' fill='none' stroke='#ff8000' "
         "stroke-width='2.6'/>"
         "</svg>";
  constexpr int kFrames = 60;
  gfx_testing::FrameOptions options;
  options.partial = true;
  options.whole_after = true;
  options.change = [](gluecontext*, svgml* view, size_t i) {
    if (i == 0) return 0;
    const float t = static_cast<float>(i);
    const std::string x2 = std::to_string(100 + 1.37f * t), y2 = std::to_string(40 + 0.29f * t);
    const std::string cx = std::to_string(100 + 0.31f * t), cy = std::to_string(112 - 0.43f * t);
    const std::string rx = std::to_string(200 - 0.23f * t), lx = std::to_string(150 - 0.17f * t);
    int rc = Set(view, "hand", "x2", x2.c_str());
    if (rc == 0) rc = Set(view, "hand", "y2", y2.c_str());
    if (rc == 0) rc = Set(view, "dot", "cx", cx.c_str());
    if (rc == 0) rc = Set(view, "dot", "cy", cy.c_str());
    if (rc == 0) rc = Set(view, "ring", "cx", rx.c_str());
    if (rc == 0) rc = Set(view, "label", "x", lx.c_str());
    const std::string bx = std::to_string(40.3f + 0.21f * t), tx = std::to_string(20 + 0.13f * t);
    if (rc == 0) rc = Set(view, "bar", "x", bx.c_str());
    if (rc == 0) rc = Set(view, "tick", "x", tx.c_str());
    const std::string box = std::to_string(180.4f + 0.27f * t);
    if (rc == 0) rc = Set(view, "box", "x", box.c_str());
    const float d = 0.19f * t;
    char tri[96];
    std::snprintf(tri, sizeof tri, "M %.2f 20.5 L %.2f 25.7 L %.2f 45.2 Z", 20.5f + d, 50.3f + d,
                  30.6f + d);
    if (rc == 0) rc = Set(view, "tri", "d", tri);
    return rc;
  };
  std::vector<int64_t> times;
  for (int i = 0; i < kFrames; ++i) times.push_back(static_cast<int64_t>(i) * 20);
  int result = gfx_testing::DrawViewFrames((folder_ / "edges.svgml").string(), kSize, kSize, times,
                                           false, options, &frames_);
  if (result == -1 && frames_.error.find("EGL") != std::string::npos) GTEST_SKIP() << frames_.error;
  ASSERT_EQ(result, 0) << frames_.error;
  ASSERT_EQ(frames_.shown.size(), static_cast<size_t>(kFrames));
  int differing_frames = 0;
  for (int i = 0; i < kFrames; ++i) {
    const int differing = DifferentPixels(frames_.shown[i], frames_.whole[i]);
    EXPECT_EQ(differing, 0) << "frame " << i;
    // Each frame is drawn in part.
    if (i > 0) {
      EXPECT_LT(frames_.rows[i], kSize) << "frame " << i;
    }
  }
  EXPECT_EQ(differing_frames, 0);
  EXPECT_GT(DifferentPixels(frames_.shown[0], frames_.shown[kFrames - 1]), 0);
}

// A Lottie player's frames: each tick redraws the player, and the partial
// frame equals the whole one.
TEST_F(PartialFrameTest, APlayersFramesDrawnPartlyEqualTheWholeFrames) {
  fs::copy_file(fs::path(PARTIAL_LOTTIE_TESTDATA) / "player.svgml", folder_ / "player.svgml");
  fs::copy_file(fs::path(PARTIAL_LOTTIE_TESTDATA) / "spin.json", folder_ / "spin.json");
  gfx_testing::FrameOptions options;
  options.partial = true;
  options.whole_after = true;
  const std::vector<int64_t> times{0, 500, 530, 1000, 1989};
  int result = gfx_testing::DrawViewFrames((folder_ / "player.svgml").string(), 400, 400, times,
                                           false, options, &frames_);
  if (result == -1 && frames_.error.find("EGL") != std::string::npos) {
    GTEST_SKIP() << frames_.error;
  }
  ASSERT_EQ(result, 0) << frames_.error;
  ASSERT_EQ(frames_.shown.size(), times.size());
  for (size_t i = 0; i < times.size(); ++i) {
    SCOPED_TRACE("at " + std::to_string(times[i]) + " ms");
    EXPECT_EQ(DifferentPixels(frames_.shown[i], frames_.whole[i]), 0);
    if (i > 0) {
      EXPECT_GT(DifferentPixels(frames_.shown[i], frames_.shown[i - 1]), 0);
    }
  }
}

}  // namespace
