// The watch's screen as a person looks at it: sim/run-watch.sh starts the
// watch with its watch-face host (a clock face offloaded to the MCU) and the
// screen page (sim/screen); a headless Chromium, a fresh profile each time
// (screen_page.py drives it over its DevTools protocol), loads the page:
// - awake, the page names the application processor as the panel's driver
//   and shows the face as the AP draws it ("run/ap_frame.rgb"), every pixel;
// - once the AP sleeps (run/ap_power) it names the MCU, and the picture it
//   shows is the MCU's panel frame in every pixel;
// - a click on the page's side-button button reaches the firmware, which
//   logs the side button's motion, and wakes the AP; asleep again, a click
//   on the picture reaches the firmware as the touch controller's reports
//   of a finger down and up, and wakes the AP too; the face host goes
//   through both sleeps and wakes (the offload finalized, the face handed
//   back) without a fault;
// - the MCU's face moves on at the next minute, and the page shows the new
//   frame;
// - with an idle time, the AP goes to sleep by itself, and a touch wakes it.
//
// The processes run on the wall clock; the waits only bound how long a
// broken watch may take to fail.

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "e2e_processes.h"

namespace vek::e2e {
namespace {

using namespace std::chrono_literals;

constexpr size_t kFrameBytes = 480 * 480 * 3;

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class ScreenPageTest : public RunWatchScriptTest {
 protected:
  // A clock face (hour and minute hands, a text) with its font, in a folder
  // of its own for run-watch.sh's --face.
  std::string WriteFace() {
    const std::filesystem::path folder = root_ / "face-source";
    std::filesystem::create_directories(folder / "Resources/fonts");
    std::filesystem::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                               folder / "Resources/fonts/Sans.ttf");
    std::ofstream(folder / "face.svgml")
        << "<svg id='face' width='480' height='480'>"
           "<rect id='bg' x='0' y='0' width='480' height='480' fill='black'/>"
           "<circle id='ring' cx='240' cy='240' r='200' fill='none' stroke='white' stroke-width='8'/>"
           "<Clock id='clock' type='Clock' system-events='all' Clock.clock-type='24h' width='100%' "
           "height='100%'>"
           "<HourHand id='hour' type='Hand' system-events='all' x='50%' y='50%' width='12' height='35%'>"
           "<rect x='-6' y='-110' width='12' height='110' fill='white'/></HourHand>"
           "<MinuteHand id='minute' type='Hand' system-events='all' x='50%' y='50%' width='8' "
           "height='45%'><rect x='-4' y='-170' width='8' height='170' fill='#a0e0ff'/></MinuteHand>"
           "</Clock>"
           "<text id='label' x='240' y='380' font-family='Sans' font-size='36' fill='white' "
           "text-anchor='middle'>watch</text></svg>";
    return (folder / "face.svgml").string();
  }

  // The page's address, once the screen server printed it.
  std::string Url() {
    std::string url;
    WaitUntil([&] {
      std::smatch m;
      const std::string log = WatchLog();
      if (std::regex_search(log, m, std::regex(R"(screen: (http://127\.0\.0\.1:\d+/))"))) url = m[1];
      return !url.empty();
    }, 60s);
    return url;
  }

  // screen_page.py on the page with `steps`: its exit status and output.
  std::pair<int, std::string> Page(const std::string& steps) {
    return RunProgram((std::string("python3 ") + SCREEN_PAGE).c_str(), url_ + " " + steps);
  }

  // The page's picture after it names `driver`, with the driver's frame
  // (`frame` under the root) written just before and just after it was
  // read: a frame that changed in between is read again (at most five
  // times).
  bool PictureIsFrame(const std::string& driver, const char* frame, std::string* page_out, std::string* why) {
    const std::filesystem::path picture = root_ / "page.rgb";
    for (int i = 0; i < 5; ++i) {
      const std::string before = ReadFile(root_ / frame);
      const auto [status, output] = Page("driver " + driver + " picture " + picture.string());
      const std::string after = ReadFile(root_ / frame);
      *why = output;
      if (status != 0) return false;
      const std::string page = ReadFile(picture);
      *page_out = page;
      if (page.size() == kFrameBytes && page == after) return true;
      if (before == after) {
        *why += std::string("the page's picture differs from ") + frame;
        return false;
      }
    }
    *why += "the panel frame kept changing";
    return false;
  }

  bool PictureIsPanelFrame(const std::string& driver, std::string* page_out, std::string* why) {
    return PictureIsFrame(driver, "run/panel_frame.rgb", page_out, why);
  }

  void SetApPower(const char* state) { std::ofstream(root_ / "run/ap_power") << state << "\n"; }

  static size_t Count(const std::string& text, const std::string& what) {
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
    return count;
  }

  // Waits until the watch's log holds `line` `count` times.
  bool Logged(const std::string& line, size_t count = 1, std::chrono::seconds limit = 60s) {
    return WaitUntil([&] { return Count(WatchLog(), line) >= count; }, limit);
  }

  // The watch with the face and the page (and `more` options); the face
  // offloaded.
  void StartWatchWithFace(std::vector<std::string> more = {}) {
    std::vector<std::string> options = {"--face", WriteFace(), "--screen"};
    options.insert(options.end(), more.begin(), more.end());
    ASSERT_NO_FATAL_FAILURE(StartWatch(VEK_RUN_WATCH, VEK_BUILD_DIR, options));
    url_ = Url();
    ASSERT_FALSE(url_.empty()) << Tail(WatchLog());
    ASSERT_TRUE(WaitUntil([&] { return WatchLog().find("offload ready") != std::string::npos; }, 300s))
        << Tail(WatchLog());
  }

  // The AP asleep (the `count`th time), the MCU's first frame of the face
  // drawn.
  void Sleep(size_t count = 1) {
    SetApPower("sleep");
    ASSERT_TRUE(Logged("ap sleep (control)", count)) << Tail(WatchLog());
    WaitForMcuFrame();
  }

  void WaitForMcuFrame() {
    ASSERT_TRUE(WaitUntil([&] {
      return std::filesystem::exists(root_ / "run/panel_frame.rgb") &&
             ReadFile(root_ / "run/panel_frame.rgb").find_first_not_of('\0') != std::string::npos;
    }, 60s)) << "the MCU drew nothing";
  }

  std::string url_;
};

TEST_F(ScreenPageTest, PageShowsTheDriverAndItsFrameAndTheInputsWakeTheAp) {
  ASSERT_NO_FATAL_FAILURE(StartWatchWithFace());

  // Awake: the application processor drives the panel, and the page shows
  // the face as the AP draws it (the white ring: not a dark screen).
  std::string picture, why;
  ASSERT_TRUE(Logged("state 9")) << Tail(WatchLog());
  ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(root_ / "run/ap_frame.rgb"); }, 60s))
      << "the AP drew nothing\n" << Tail(WatchLog());
  ASSERT_TRUE(PictureIsFrame("AP", "run/ap_frame.rgb", &picture, &why)) << why;
  EXPECT_NE(picture.find_first_not_of('\0'), std::string::npos) << "the AP's frame is dark";

  // Asleep: the MCU drives it with the offloaded face, and the page shows
  // its frame, every pixel.
  ASSERT_NO_FATAL_FAILURE(Sleep());
  ASSERT_TRUE(PictureIsPanelFrame("MCU", &picture, &why)) << why;

  // The side button, clicked on the page: the firmware takes its motion,
  // and the AP wakes.
  auto [status, output] = Page("click up");
  EXPECT_EQ(status, 0) << output;
  EXPECT_TRUE(Logged("Input script /run/input_stimulus.txt: side button motion 5", 1, 30s)) << Tail(WatchLog());
  ASSERT_TRUE(Logged("ap wake (input)")) << Tail(WatchLog());
  std::tie(status, output) = Page("driver AP");
  EXPECT_EQ(status, 0) << output;

  // Asleep again (the offload started anew), then a touch on the picture:
  // the touch controller reports a finger down and up at the click's place
  // (the picture's centre), the firmware reads both reports, and the AP
  // wakes.
  ASSERT_NO_FATAL_FAILURE(Sleep(2));
  ASSERT_TRUE(PictureIsPanelFrame("MCU", &picture, &why)) << why;
  std::tie(status, output) = Page("click screen");
  EXPECT_EQ(status, 0) << output;
  EXPECT_TRUE(Logged("Input script /run/input_stimulus.txt: touch report of 14 bytes", 2, 30s)) << Tail(WatchLog());
  ASSERT_TRUE(Logged("ap wake (input)", 2)) << Tail(WatchLog());
  ASSERT_TRUE(PictureIsFrame("AP", "run/ap_frame.rgb", &picture, &why)) << why;

  // The control file's wake, after its sleep: the AP has the panel back.
  ASSERT_NO_FATAL_FAILURE(Sleep(3));
  SetApPower("wake");
  ASSERT_TRUE(Logged("ap wake (control)")) << Tail(WatchLog());
  std::tie(status, output) = Page("driver AP");
  EXPECT_EQ(status, 0) << output;

  // Each handing over went through the offload's states: finalized and
  // offloaded on sleep, handed back and de-offloaded on wake; the face
  // host raised nothing.
  const std::string log = WatchLog();
  EXPECT_EQ(log.find("Exception"), std::string::npos) << Tail(log);
  EXPECT_EQ(log.find("ap wake: "), std::string::npos) << Tail(log);
  EXPECT_EQ(log.find("ap sleep: "), std::string::npos) << Tail(log);
  EXPECT_GE(Count(log, "state 6\n"), 3u) << Tail(log);
  EXPECT_GE(Count(log, "state 5\n"), 4u) << Tail(log);
}

// The MCU's face moves on at the next minute and the page shows the new
// frame.
TEST_F(ScreenPageTest, McuFaceMovesOnAtTheNextMinute) {
  ASSERT_NO_FATAL_FAILURE(StartWatchWithFace());
  ASSERT_NO_FATAL_FAILURE(Sleep());
  std::string first, why;
  ASSERT_TRUE(PictureIsPanelFrame("MCU", &first, &why)) << why;
  // The next minute: the MCU's face moves on and the page follows.
  const std::time_t now = std::time(nullptr);
  const std::time_t next_minute = now - now % 60 + 60;
  std::string later;
  EXPECT_TRUE(WaitUntil([&] {
    if (std::time(nullptr) < next_minute + 3) return false;
    return PictureIsPanelFrame("MCU", &later, &why) && later != first;
  }, 150s, 1s)) << why;
}

// Left alone for its idle time, the AP goes to sleep by itself; a touch on
// the page wakes it, and idle again it sleeps again.
TEST_F(ScreenPageTest, IdleApGoesToSleepAndATouchWakesIt) {
  ASSERT_NO_FATAL_FAILURE(StartWatchWithFace({"--sleep-after", "5"}));
  ASSERT_TRUE(Logged("ap sleep (idle)")) << Tail(WatchLog());
  ASSERT_NO_FATAL_FAILURE(WaitForMcuFrame());
  std::string picture, why;
  ASSERT_TRUE(PictureIsPanelFrame("MCU", &picture, &why)) << why;
  auto [status, output] = Page("click screen");
  EXPECT_EQ(status, 0) << output;
  ASSERT_TRUE(Logged("ap wake (input)")) << Tail(WatchLog());
  ASSERT_TRUE(Logged("ap sleep (idle)", 2)) << Tail(WatchLog());
  EXPECT_EQ(WatchLog().find("Exception"), std::string::npos) << Tail(WatchLog());
}

}  // namespace
}  // namespace vek::e2e
