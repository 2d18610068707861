// A watch face whole on both processors, in the watch sim/run-watch.sh
// starts with its watch-face host (--face): a face with colour emoji (in
// the system's colour-emoji font, which the face's own font lacks; a
// thumbs-up alone and with a skin tone, one glyph for two characters), a text
// with letter spacing, a text fitted to its width, a text in a font the face
// lacks (drawn in the system's fonts) and two pictures. The AP
// draws it ("run/ap_frame.rgb"); once the AP sleeps the MCU draws the
// offloaded face on the panel ("run/panel_frame.rgb"). The face has no
// clock, so both frames show the same face.
//
// The frames are compared as a person would look at them: at most 1 % of
// all pixels, and at most 5 % of the pixels of each text and picture box,
// differ by more than 24 levels in a channel. A bound that sees what it
// claims: the AP engine's frame of the same face without its pictures
// (drawn by svgml_render) differs from the MCU's by more than 5 % in each
// picture's box.
//
// A face whose offload fails (a picture far larger than the screen, whose
// many messages the display offload service cannot all queue, so that the
// MCU never answers): the face host says so once and stays up, the face
// drawn on the AP; a sleep asked then is refused once, and only after a
// wake does a sleep try the offload again.
//
// The processes run on the wall clock; the waits only bound how long a
// broken watch may take to fail.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "display_offload_service/rgb_png.h"
#include "e2e_processes.h"

namespace vek::e2e {
namespace {

using namespace std::chrono_literals;
namespace rgb_png = vendor::norvale_hathwick::displayoffload3;

constexpr int kSize = 480;
constexpr size_t kFrameBytes = static_cast<size_t>(kSize) * kSize * 3;
constexpr int kLevels = 24;
constexpr int kPicture = 48;

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

struct Box {
  const char* what;
  int x, y, width, height;
};

// The face's texts and pictures, where they stand.
const Box kBoxes[] = {
    {"emoji", 100, 100, 280, 100},
    {"spaced", 40, 190, 400, 50},
    {"fitted", 140, 260, 200, 40},
    {"missing font", 120, 405, 240, 45},
    {"first picture", 120, 330, kPicture, kPicture},
    {"second picture", 312, 330, kPicture, kPicture},
};

// A picture of four coloured quarters, as RGB rows.
std::vector<uint8_t> Quarters(uint8_t tint) {
  std::vector<uint8_t> rgb(kPicture * kPicture * 3);
  for (int y = 0; y < kPicture; ++y) {
    for (int x = 0; x < kPicture; ++x) {
      uint8_t* p = rgb.data() + (y * kPicture + x) * 3;
      const bool right = x >= kPicture / 2, low = y >= kPicture / 2;
      p[0] = right ? 255 : tint;
      p[1] = low ? 200 : 60;
      p[2] = right != low ? 220 : 30;
    }
  }
  return rgb;
}

// Pixels of the box (all of the frame without one) differing by more than
// the levels in a channel.
long Differing(const std::string& a, const std::string& b, const Box* box = nullptr) {
  const Box whole{"frame", 0, 0, kSize, kSize};
  const Box& r = box != nullptr ? *box : whole;
  long n = 0;
  for (int y = r.y; y < r.y + r.height; ++y) {
    for (int x = r.x; x < r.x + r.width; ++x) {
      const size_t at = (static_cast<size_t>(y) * kSize + x) * 3;
      for (int c = 0; c < 3; ++c) {
        if (std::abs(static_cast<uint8_t>(a[at + c]) - static_cast<uint8_t>(b[at + c])) > kLevels) {
          ++n;
          break;
        }
      }
    }
  }
  return n;
}

class WholeFaceWatchTest : public RunWatchScriptTest {
 protected:
  // The face (with or without its pictures) in the folder, with its font
  // and pictures.
  static void WriteFace(const std::filesystem::path& folder, const std::string& name,
                        bool pictures) {
    std::filesystem::create_directories(folder / "Resources/fonts");
    std::filesystem::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                               folder / "Resources/fonts/Sans.ttf",
                               std::filesystem::copy_options::overwrite_existing);
    ASSERT_TRUE(
        rgb_png::WriteRgbPng((folder / "first.png").string(), {kPicture, kPicture, Quarters(40)}));
    ASSERT_TRUE(rgb_png::WriteRgbPng((folder / "second.png").string(),
                                     {kPicture, kPicture, Quarters(160)}));
    std::ofstream(folder / name)
        << "<svg id='face' width='480' height='480'>"
           "<rect id='bg' x='0' y='0' width='480' height='480' fill='black'/>"
           "<text id='emoji' x='240' y='150' font-family='Sans' font-size='40' fill='white' "
           "text-anchor='middle'>A\xF0\x9F\x91\x8D"
           "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD"
           "\xF0\x9F\x8E\x89"
           "C</text>"
           "<text id='spaced' x='240' y='230' font-family='Sans' font-size='30' "
           "letter-spacing='12' fill='#FFCC00' "
           "text-anchor='middle'>Hello world</text>"
           "<text id='fitted' x='140' y='290' font-family='Sans' font-size='40' min-font-size='10' "
           "width='200' "
           "fill='#80C0FF'>A long text fitted to its box</text>"
           "<text id='gone' x='240' y='440' font-family='Gone' font-size='30' fill='white' "
           "text-anchor='middle'>No such font</text>"
        << (pictures
                ? "<image id='first' x='120' y='330' width='48' height='48' href='first.png'/>"
                  "<image id='second' x='312' y='330' width='48' height='48' href='second.png'/>"
                : "")
        << "</svg>";
  }

  void SetApPower(const char* state) { std::ofstream(root_ / "run/ap_power") << state << "\n"; }

  static size_t Count(const std::string& text, const std::string& what) {
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
      ++count;
    return count;
  }

  // A whole frame of the file under the root that stays the same for a
  // second.
  bool SteadyFrame(const char* frame, std::string* out) {
    std::string last;
    return WaitUntil(
        [&] {
          const std::string now = ReadFile(root_ / frame);
          const bool steady = now.size() == kFrameBytes && now == last &&
                              now.find_first_not_of('\0') != std::string::npos;
          last = now;
          if (steady) *out = now;
          return steady;
        },
        120s, 1000ms);
  }
};

TEST_F(WholeFaceWatchTest, TheMcuDrawsTheWholeFaceAsTheApDoes) {
  const std::filesystem::path source = root_ / "face-source";
  ASSERT_NO_FATAL_FAILURE(WriteFace(source, "face.svgml", true));
  ASSERT_NO_FATAL_FAILURE(
      StartWatch(VEK_RUN_WATCH, VEK_BUILD_DIR, {"--face", (source / "face.svgml").string()}));
  ASSERT_TRUE(
      WaitUntil([&] { return WatchLog().find("offload ready") != std::string::npos; }, 300s))
      << Tail(WatchLog());
  std::string ap;
  ASSERT_TRUE(SteadyFrame("run/ap_frame.rgb", &ap)) << "the AP drew nothing\n" << Tail(WatchLog());

  // Asleep: a sleep the face host refuses while the offload is not
  // finalized is asked for again.
  constexpr char kRefused[] = "ap sleep: the offload is not finalized";
  size_t refused = Count(WatchLog(), kRefused);
  SetApPower("sleep");
  ASSERT_TRUE(WaitUntil(
      [&] {
        const std::string log = WatchLog();
        if (const size_t seen = Count(log, kRefused); seen > refused) {
          refused = seen;
          SetApPower("sleep");
        }
        return log.find("ap sleep (control)") != std::string::npos;
      },
      180s))
      << Tail(WatchLog());
  std::string mcu;
  ASSERT_TRUE(SteadyFrame("run/panel_frame.rgb", &mcu)) << "the MCU drew nothing\n"
                                                        << Tail(WatchLog());

  // The two frames stay in the build folder.
  for (const auto& [name, frame] :
       {std::pair{"whole_face_ap.png", &ap}, std::pair{"whole_face_mcu.png", &mcu}}) {
    rgb_png::WriteRgbPng(std::string(WHOLE_FACE_FRAMES) + "/" + name,
                         {kSize, kSize, std::vector<uint8_t>(frame->begin(), frame->end())});
  }
  const long differing = Differing(ap, mcu);
  std::printf("whole face: %ld of %d pixels differ by more than %d levels\n", differing,
              kSize * kSize, kLevels);
  EXPECT_LE(differing, kSize * kSize / 100);
  for (const Box& box : kBoxes) {
    const long in_box = Differing(ap, mcu, &box);
    std::printf("  %s: %ld of %d\n", box.what, in_box, box.width * box.height);
    EXPECT_LE(in_box * 20, box.width * box.height) << box.what;
  }
  // The bound sees a missing picture: the AP engine's frame of the face
  // without its pictures differs in each picture's box.
  ASSERT_NO_FATAL_FAILURE(WriteFace(source, "bare.svgml", false));
  const std::string bare_png = (root_ / "bare.png").string();
  const auto [status, output] =
      RunProgram(("/usr/bin/env -C '" + source.string() + "' " + SVGML_RENDER).c_str(),
                 "bare.svgml 480 480 " + bare_png);
  ASSERT_EQ(status, 0) << output;
  const rgb_png::RgbImage bare = rgb_png::ReadRgbPng(bare_png);
  ASSERT_EQ(bare.rgb.size(), kFrameBytes);
  const std::string bare_frame(bare.rgb.begin(), bare.rgb.end());
  for (const Box& box : kBoxes) {
    if (std::string(box.what).find("picture") == std::string::npos) continue;
    EXPECT_GT(Differing(bare_frame, mcu, &box) * 20, box.width * box.height) << box.what;
  }

  // Nothing failed on the way, and nothing was started again; the font
  // the face lacks was said once (its loader's "Draw error" line with it).
  const std::string log = WatchLog();
  for (const char* failure : {"Offload push failed", "cannot be drawn", "debugbreak"}) {
    EXPECT_EQ(log.find(failure), std::string::npos) << failure << "\n" << Tail(log);
  }
  EXPECT_EQ(Count(log, "font ./Resources/fonts/Gone.ttf of family Gone cannot be loaded"), 1u);
  EXPECT_EQ(Count(log, "Draw error"), 1u) << Tail(log);
}

TEST_F(WholeFaceWatchTest, AFailedOffloadIsSaidOnceAndTriedAgainAfterAWake) {
  constexpr int kLarge = 1400;
  const std::filesystem::path source = root_ / "large-source";
  std::filesystem::create_directories(source);
  std::vector<uint8_t> rgb(static_cast<size_t>(kLarge) * kLarge * 3);
  for (size_t i = 0; i < rgb.size(); ++i)
    rgb[i] = static_cast<uint8_t>(i * 7 + i / (kLarge * 3) * 13);
  ASSERT_TRUE(rgb_png::WriteRgbPng((source / "large.png").string(), {kLarge, kLarge, rgb}));
  std::ofstream(source / "face.svgml")
      << "<svg id='face' width='480' height='480'>"
         "<image id='large' x='0' y='0' width='1400' height='1400' href='large.png'/>"
         "<circle id='dot' cx='240' cy='300' r='50' fill='#FF0000'/></svg>";
  ASSERT_NO_FATAL_FAILURE(
      StartWatch(VEK_RUN_WATCH, VEK_BUILD_DIR, {"--face", (source / "face.svgml").string()}));
  constexpr char kFailed[] = "offload failed (reason";
  ASSERT_TRUE(WaitUntil([&] { return WatchLog().find(kFailed) != std::string::npos; }, 300s))
      << Tail(WatchLog());
  // The face stays on the AP: its dot is drawn.
  std::string ap;
  ASSERT_TRUE(SteadyFrame("run/ap_frame.rgb", &ap)) << "the AP drew nothing\n" << Tail(WatchLog());
  const size_t dot = (static_cast<size_t>(300) * kSize + 240) * 3;
  EXPECT_EQ(static_cast<uint8_t>(ap[dot]), 255);
  EXPECT_EQ(static_cast<uint8_t>(ap[dot + 1]), 0);

  // A sleep is refused, said once (the host asks again each second).
  constexpr char kRefused[] = "ap sleep: the offload failed";
  SetApPower("sleep");
  ASSERT_TRUE(WaitUntil([&] { return WatchLog().find(kRefused) != std::string::npos; }, 60s))
      << Tail(WatchLog());
  std::string log = WatchLog();
  EXPECT_EQ(Count(log, kFailed), 1u);
  EXPECT_EQ(Count(log, "Offload timeout triggered") + Count(log, "Offload push failed"), 1u)
      << Tail(log);
  // One offload started: none again before the wake.
  EXPECT_EQ(Count(log, "\nstate 7\n"), 1u) << Tail(log);

  // Woken, a sleep tries the offload again.
  SetApPower("wake");
  ASSERT_TRUE(WaitUntil(
      [&] {
        return WatchLog().find("offload: tried again at the next sleep") != std::string::npos;
      },
      60s))
      << Tail(WatchLog());
  SetApPower("sleep");
  ASSERT_TRUE(WaitUntil([&] { return Count(WatchLog(), "\nstate 7\n") == 2; }, 60s))
      << Tail(WatchLog());
  log = WatchLog();
  EXPECT_EQ(Count(log, kRefused), 1u);
  // One face host all along.
  EXPECT_EQ(Count(log, "session 11 opened"), 1u);
  EXPECT_EQ(log.find("WatchFaceHost ended"), std::string::npos) << Tail(log);
}

}  // namespace
}  // namespace vek::e2e
