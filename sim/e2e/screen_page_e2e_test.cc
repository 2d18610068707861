// The watch's screen as a person looks at it: sim/run-watch.sh starts the
// watch with its watch-face host (a clock face offloaded to the MCU) and the
// screen page (sim/screen); a headless Chromium, a fresh profile each time
// (screen_page.py drives it over its DevTools protocol), loads the page:
// - awake, the page names the application processor as the panel's driver;
// - once the AP sleeps (run/ap_power) it names the MCU, and the picture it
//   shows is the MCU's panel frame in every pixel;
// - a click on the page's side-button button reaches the firmware, which
//   logs the side button's motion, and a click on the picture reaches it as
//   the touch controller's reports of a finger down and up;
// - the MCU's face moves on at the next minute, and the page shows the new
//   frame (disabled: the MCU does not redraw the face at the minute);
// - after wake the page names the AP again.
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

  // The page's picture after it names `driver`, with the panel frame
  // written just before and just after it was read: a frame that changed in
  // between is read again (at most five times).
  bool PictureIsPanelFrame(const std::string& driver, std::string* page_out, std::string* why) {
    const std::filesystem::path picture = root_ / "page.rgb";
    for (int i = 0; i < 5; ++i) {
      const std::string before = ReadFile(root_ / "run/panel_frame.rgb");
      const auto [status, output] = Page("driver " + driver + " picture " + picture.string());
      const std::string after = ReadFile(root_ / "run/panel_frame.rgb");
      *why = output;
      if (status != 0) return false;
      const std::string page = ReadFile(picture);
      *page_out = page;
      if (page.size() == kFrameBytes && page == after) return true;
      if (before == after) {
        *why += "the page's picture differs from the panel frame";
        return false;
      }
    }
    *why += "the panel frame kept changing";
    return false;
  }

  void SetApPower(const char* state) { std::ofstream(root_ / "run/ap_power") << state << "\n"; }

  // The watch with the face and the page; the face offloaded.
  void StartWatchWithFace() {
    ASSERT_NO_FATAL_FAILURE(StartWatch(VEK_RUN_WATCH, VEK_BUILD_DIR, {"--face", WriteFace(), "--screen"}));
    url_ = Url();
    ASSERT_FALSE(url_.empty()) << Tail(WatchLog());
    ASSERT_TRUE(WaitUntil([&] { return WatchLog().find("offload ready") != std::string::npos; }, 300s))
        << Tail(WatchLog());
  }

  // The AP asleep, the MCU's first frame of the face drawn.
  void Sleep() {
    SetApPower("sleep");
    ASSERT_TRUE(WaitUntil([&] { return WatchLog().find("ap sleep") != std::string::npos; }, 60s))
        << Tail(WatchLog());
    ASSERT_TRUE(WaitUntil([&] {
      return std::filesystem::exists(root_ / "run/panel_frame.rgb") &&
             ReadFile(root_ / "run/panel_frame.rgb").find_first_not_of('\0') != std::string::npos;
    }, 60s)) << "the MCU drew nothing";
  }

  std::string url_;
};

TEST_F(ScreenPageTest, PageShowsTheDriverThePanelFrameAndTakesTheSideButton) {
  ASSERT_NO_FATAL_FAILURE(StartWatchWithFace());

  // Awake: the application processor drives the panel.
  auto [status, output] = Page("driver AP");
  EXPECT_EQ(status, 0) << output;

  // Asleep: the MCU drives it with the offloaded face, and the page shows
  // its frame, every pixel.
  ASSERT_NO_FATAL_FAILURE(Sleep());
  std::string first, why;
  ASSERT_TRUE(PictureIsPanelFrame("MCU", &first, &why)) << why;

  // The side button, clicked on the page: the firmware takes its motion.
  std::tie(status, output) = Page("click up");
  EXPECT_EQ(status, 0) << output;
  EXPECT_TRUE(WaitUntil([&] {
    return WatchLog().find("Input script /run/input_stimulus.txt: side button motion 5") != std::string::npos;
  }, 30s)) << Tail(WatchLog());

  // A touch on the picture: the touch controller reports a finger down and
  // up at the click's place (the picture's centre), and the firmware reads
  // both reports.
  std::tie(status, output) = Page("click screen");
  EXPECT_EQ(status, 0) << output;
  EXPECT_TRUE(WaitUntil([&] {
    const std::string log = WatchLog();
    const size_t down = log.find("Input script /run/input_stimulus.txt: touch report of 14 bytes");
    return down != std::string::npos &&
           log.find("Input script /run/input_stimulus.txt: touch report of 14 bytes", down + 1) != std::string::npos;
  }, 30s)) << Tail(WatchLog());

  // Awake again: the AP has the panel back.
  SetApPower("wake");
  ASSERT_TRUE(WaitUntil([&] { return WatchLog().find("ap wake") != std::string::npos; }, 60s))
      << Tail(WatchLog());
  std::tie(status, output) = Page("driver AP");
  EXPECT_EQ(status, 0) << output;
}

// The MCU's face moves on at the next minute and the page shows the new
// frame. Disabled: the MCU's engine draws the offloaded clock face once
// when it takes the panel and not again (the panel frame was unchanged 90 s
// after the next minute, with low-power updates on and vsync enabled); this
// test shows it once the low-power engine redraws at the minute.
TEST_F(ScreenPageTest, DISABLED_McuFaceMovesOnAtTheNextMinute) {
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

}  // namespace
}  // namespace vek::e2e
