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
//   frame; a hand an animation turns turns on the MCU as on the AP;
// - with an idle time, the AP goes to sleep by itself, and a touch wakes it;
// - with a pulse of 100 bpm and a walk played in, the face shows the live
//   heart rate (within 5 bpm of the pulse, as the health service reads it)
//   and steps, from the health service on the AP and from the MCU's UI data
//   when offloaded.
//
// The processes run on the wall clock; the waits only bound how long a
// broken watch may take to fail.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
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

// A text of the watch's own face (sim/faces/watch/watch.svgml) on a 480 x
// 480 frame: its box and the solid pixels of its colour, which the hands
// (other colours, drawn below the texts) and the anti-aliased edges never
// are.
struct TextBox {
  const char* what;
  int x0, y0, x1, y1;
  bool (*ink)(uint8_t r, uint8_t g, uint8_t b);
};
bool White(uint8_t r, uint8_t g, uint8_t b) { return std::min({r, g, b}) > 230; }
const TextBox kHours{"hours", 150, 150, 236, 205, White};
const TextBox kMinutes{"minutes", 244, 150, 330, 205, White};
const TextBox kHeartRate{
    "heart rate", 130,
    350,          350,
    392,          [](uint8_t r, uint8_t g, uint8_t b) { return r > 230 && g < 140 && b < 140; }};
const TextBox kSteps{
    "steps", 130, 398,
    350,     438, [](uint8_t r, uint8_t g, uint8_t b) { return g > 230 && r < 140 && b < 170; }};

// How much the text of `box` differs between two frames: the share of the
// two frames' ink pixels in it that have no ink pixel of the other frame
// within one pixel (so that one text drawn by either engine, a sub-pixel
// apart, is 0); -1 when either frame has no text there. Measured: one text
// on both processors 0; "02" and "03" 0.10; "295 steps" and "307 steps"
// 0.11; "0 bpm" and "100 bpm" 0.34.
double TextDifference(const std::string& a, const std::string& b, const TextBox& box) {
  const auto inked = [&](const std::string& frame, int x, int y) {
    if (x < box.x0 || x >= box.x1 || y < box.y0 || y >= box.y1) return false;
    const size_t at = (static_cast<size_t>(y) * 480 + static_cast<size_t>(x)) * 3;
    return at + 2 < frame.size() &&
           box.ink(static_cast<uint8_t>(frame[at]), static_cast<uint8_t>(frame[at + 1]),
                   static_cast<uint8_t>(frame[at + 2]));
  };
  long ink = 0, alone = 0, ink_a = 0;
  for (int y = box.y0; y < box.y1; ++y) {
    for (int x = box.x0; x < box.x1; ++x) {
      for (const auto& [mine, other] : {std::pair{&a, &b}, std::pair{&b, &a}}) {
        if (!inked(*mine, x, y)) continue;
        ++ink;
        if (mine == &a) ++ink_a;
        bool near = false;
        for (int dy = -1; dy <= 1 && !near; ++dy)
          for (int dx = -1; dx <= 1 && !near; ++dx) near = inked(*other, x + dx, y + dy);
        if (!near) ++alone;
      }
    }
  }
  if (ink_a == 0 || ink_a == ink) return -1;
  return static_cast<double>(alone) / static_cast<double>(ink);
}
// At most this: the same text; at least this: another.
constexpr double kSameText = 0.02, kOtherText = 0.05;

// The minute of the wall clock (what the face's figures show).
int MinuteNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local.tm_hour * 60 + local.tm_min;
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
           "<circle id='ring' cx='240' cy='240' r='200' fill='none' stroke='white' "
           "stroke-width='8'/>"
           "<Clock id='clock' type='Clock' system-events='all' Clock.clock-type='24h' width='100%' "
           "height='100%'>"
           "<HourHand id='hour' type='Hand' system-events='all' x='50%' y='50%' width='12' "
           "height='35%'>"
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
    WaitUntil(
        [&] {
          std::smatch m;
          const std::string log = WatchLog();
          if (std::regex_search(log, m, std::regex(R"(screen: (http://127\.0\.0\.1:\d+/))")))
            url = m[1];
          return !url.empty();
        },
        60s);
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
  bool PictureIsFrame(const std::string& driver, const char* frame, std::string* page_out,
                      std::string* why) {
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
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
      ++count;
    return count;
  }

  // Waits until the watch's log holds `line` `count` times.
  bool Logged(const std::string& line, size_t count = 1, std::chrono::seconds limit = 60s) {
    return WaitUntil([&] { return Count(WatchLog(), line) >= count; }, limit);
  }

  // The watch with the face (WriteFace's unless `face` names another) and
  // the page (and `more` options); the face offloaded.
  void StartWatchWithFace(std::vector<std::string> more = {}, std::string face = "") {
    std::vector<std::string> options = {"--face", face.empty() ? WriteFace() : face, "--screen"};
    options.insert(options.end(), more.begin(), more.end());
    ASSERT_NO_FATAL_FAILURE(StartWatch(VEK_RUN_WATCH, VEK_BUILD_DIR, options));
    url_ = Url();
    ASSERT_FALSE(url_.empty()) << Tail(WatchLog());
    ASSERT_TRUE(
        WaitUntil([&] { return WatchLog().find("offload ready") != std::string::npos; }, 300s))
        << Tail(WatchLog());
  }

  // The AP asleep (the `count`th time), the MCU's first frame of the face
  // drawn.
  // A sleep the face host refuses because the offload is not finalized
  // (on a loaded machine the engine's offload timer can run out first, and
  // the offload starts again) is asked for again, as a power manager asks
  // again.
  void Sleep(size_t count = 1) {
    constexpr char kRefused[] = "ap sleep: the offload is not finalized";
    size_t refused = Count(WatchLog(), kRefused);
    SetApPower("sleep");
    auto again = std::chrono::steady_clock::time_point::max();
    ASSERT_TRUE(WaitUntil(
        [&] {
          const std::string log = WatchLog();
          if (Count(log, "ap sleep (control)") >= count) return true;
          const auto now = std::chrono::steady_clock::now();
          if (const size_t seen = Count(log, kRefused); seen > refused) {
            refused = seen;
            again = now + 2s;
          }
          if (now >= again) {
            again = std::chrono::steady_clock::time_point::max();
            SetApPower("sleep");
          }
          return false;
        },
        180s))
        << Tail(WatchLog());
    WaitForMcuFrame();
  }

  void WaitForMcuFrame() {
    ASSERT_TRUE(WaitUntil(
        [&] {
          return std::filesystem::exists(root_ / "run/panel_frame.rgb") &&
                 ReadFile(root_ / "run/panel_frame.rgb").find_first_not_of('\0') !=
                     std::string::npos;
        },
        60s))
        << "the MCU drew nothing";
  }

  // A face whose red hand turns with the heart rate (two degrees a beat a
  // minute) and whose green hand turns with the step count (six degrees a
  // step), both read from the engine's trove as the face binds them.
  std::string WriteLiveFace() {
    const std::filesystem::path folder = root_ / "live-face";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "live.svgml")
        << "<svg id='face' width='480' height='480'>"
           "<rect id='bg' x='0' y='0' width='480' height='480' fill='black'/>"
           "<g id='center' transform='translate(240,240)'>"
           "<g id='heart' transform='rotate(0)'><transform attributeName='transform' "
           "expression='fmt(\"rotate(%.1f)\", getDataBinding(\"hsvq.hr.bpm\", 0) * 2)'/>"
           "<rect x='-5' y='-200' width='10' height='200' fill='#ff4040'/></g>"
           "<g id='steps' transform='rotate(0)'><transform attributeName='transform' "
           "expression='fmt(\"rotate(%.1f)\", getDataBinding(\"hsvq.day.steps\", 0) * 6)'/>"
           "<rect x='-4' y='-120' width='8' height='120' fill='#40ff40'/></g></g></svg>";
    return (folder / "live.svgml").string();
  }

  // A face whose red hand an animation turns round once a minute (nothing
  // else moves it).
  std::string WriteTurningFace() {
    const std::filesystem::path folder = root_ / "turning-face";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "turning.svgml")
        << "<svg id='face' width='480' height='480'>"
           "<rect id='bg' x='0' y='0' width='480' height='480' fill='black'/>"
           "<g id='center' transform='translate(240,240)'>"
           "<g id='hand' transform='rotate(0)'><animateTransform attributeName='transform' "
           "attributeType='rotate' from='0' to='360' dur='60s' repeatCount='indefinite'/>"
           "<rect x='-5' y='-200' width='10' height='200' fill='#ff4040'/></g></g></svg>";
    return (folder / "turning.svgml").string();
  }

  // Whether the red hand of the frame file (under the root) turns on by 12
  // degrees or more from where it is first seen, within a minute.
  bool HandTurns(const char* frame, double* first_out, double* last_out) {
    const std::filesystem::path path = root_ / frame;
    double first = -1, last = -1;
    WaitUntil([&] { return (first = HandAngle(ReadFile(path), 0xff4040, 150)) >= 0; }, 60s);
    const auto moved_on = [&] {
      last = HandAngle(ReadFile(path), 0xff4040, 150);
      const double moved = std::fmod(last - first + 360.0, 360.0);
      return last >= 0 && moved >= 12 && moved <= 180;
    };
    const bool turned = first >= 0 && WaitUntil(moved_on, 60s, 500ms);
    *first_out = first;
    *last_out = last;
    return turned;
  }

  // The angle (degrees clockwise from 12) of the hand of colour `rgb` in a
  // frame, read on the circle of `radius`; -1 when no pixel of it is there.
  static double HandAngle(const std::string& frame, uint32_t rgb, double radius) {
    double sx = 0, sy = 0;
    int found = 0;
    for (int tenth = 0; tenth < 3600; ++tenth) {
      const double a = tenth / 10.0 * 3.14159265358979 / 180.0;
      const long x = std::lround(240 + radius * std::sin(a));
      const long y = std::lround(240 - radius * std::cos(a));
      const size_t at = (static_cast<size_t>(y) * 480 + static_cast<size_t>(x)) * 3;
      if (at + 2 >= frame.size()) continue;
      const uint32_t p = static_cast<uint8_t>(frame[at]) << 16 |
                         static_cast<uint8_t>(frame[at + 1]) << 8 |
                         static_cast<uint8_t>(frame[at + 2]);
      if (p != rgb) continue;
      sx += std::sin(a);
      sy += std::cos(a);
      ++found;
    }
    if (found == 0) return -1;
    double degrees = std::atan2(sx, sy) * 180.0 / 3.14159265358979;
    return degrees < 0 ? degrees + 360 : degrees;
  }

  // Every "live heart rate N" the face host printed, in order.
  std::vector<int> HeartRates() {
    std::vector<int> rates;
    const std::string log = WatchLog();
    const std::regex line(R"(live heart rate (\d+)\n)");
    for (std::sregex_iterator it(log.begin(), log.end(), line), end; it != end; ++it) {
      rates.push_back(std::stoi((*it)[1]));
    }
    return rates;
  }
  static std::string Joined(const std::vector<int>& rates) {
    std::string out;
    for (int r : rates) out += " " + std::to_string(r);
    return out;
  }
  // The last of them; -1 before one.
  int LastHeartRate() {
    const std::vector<int> rates = HeartRates();
    return rates.empty() ? -1 : rates.back();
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
      << "the AP drew nothing\n"
      << Tail(WatchLog());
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
  EXPECT_TRUE(Logged("Input script /run/input_stimulus.txt: side button motion 5", 1, 30s))
      << Tail(WatchLog());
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
  EXPECT_TRUE(Logged("Input script /run/input_stimulus.txt: touch report of 14 bytes", 2, 30s))
      << Tail(WatchLog());
  ASSERT_TRUE(Logged("ap wake (input)", 2)) << Tail(WatchLog());
  ASSERT_TRUE(PictureIsFrame("AP", "run/ap_frame.rgb", &picture, &why)) << why;

  // The control file's wake, after its sleep: the AP has the panel back.
  ASSERT_NO_FATAL_FAILURE(Sleep(3));
  SetApPower("wake");
  ASSERT_TRUE(Logged("ap wake (control)")) << Tail(WatchLog());
  std::tie(status, output) = Page("driver AP");
  EXPECT_EQ(status, 0) << output;

  // The face host raised nothing through the handing over and back.
  const std::string log = WatchLog();
  EXPECT_EQ(log.find("Exception"), std::string::npos) << Tail(log);
  EXPECT_GE(Count(log, "state 6\n"), 3u) << Tail(log);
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
  EXPECT_TRUE(WaitUntil(
      [&] {
        if (std::time(nullptr) < next_minute + 3) return false;
        return PictureIsPanelFrame("MCU", &later, &why) && later != first;
      },
      150s, 1s))
      << why;
}

// A hand an animation turns: the AP turns it, and once the face is
// offloaded the MCU turns it on (its panel's frames show it moving).
TEST_F(ScreenPageTest, McuFaceTurnsItsAnimatedHand) {
  ASSERT_NO_FATAL_FAILURE(StartWatchWithFace({}, WriteTurningFace()));
  double first = -1, last = -1;
  EXPECT_TRUE(HandTurns("run/ap_frame.rgb", &first, &last))
      << "the AP's hand from " << first << " to " << last << " degrees\n"
      << Tail(WatchLog());
  ASSERT_NO_FATAL_FAILURE(Sleep());
  EXPECT_TRUE(HandTurns("run/panel_frame.rgb", &first, &last))
      << "the MCU's hand from " << first << " to " << last << " degrees\n"
      << Tail(WatchLog());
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

// A pulse of 100 bpm and a walk played into the watch: the face host reads
// the heart rate and the all-day steps from the health service and the face
// shows them on the AP; offloaded, the MCU's face shows its own live data
// (its UI data service, fed by the health nanoapps), and its step hand
// moves on as the steps rise.
TEST_F(ScreenPageTest, FaceShowsTheLiveHeartRateAndStepsOnBothProcessors) {
  const std::filesystem::path scene = root_ / "walk.scene";
  std::ofstream(scene) << "scene pulse-and-walk\n0     10m   walk cadence=110 hr=100\n";
  ASSERT_NO_FATAL_FAILURE(StartWatchWithFace({"--scene", scene.string()}, WriteLiveFace()));
  ASSERT_TRUE(Logged("live heart rate", 1, 180s)) << Tail(WatchLog());
  ASSERT_TRUE(Logged("live steps", 3, 120s)) << Tail(WatchLog());
  // The walk's rate is the pulse's: once the health service's rate has come
  // within 5 bpm of 100 (the algorithm's first windows see less of the
  // walk), every later one stays there.
  constexpr int kPulse = 100, kWithin = 5;
  ASSERT_TRUE(WaitUntil([&] { return std::abs(LastHeartRate() - kPulse) <= kWithin; }, 180s, 1s))
      << "the health service's rates while walking (pulse 100 bpm):" << Joined(HeartRates());
  const size_t settled = HeartRates().size() - 1;
  std::printf("heart rate from the health service: %d bpm (the scene's pulse: 100 bpm)\n",
              LastHeartRate());
  // The AP's face: the red hand at twice the service's last rate (it may
  // have moved on by a beat or two meanwhile), within 5 bpm of the pulse.
  std::string ap, why;
  ASSERT_TRUE(WaitUntil(
      [&] {
        if (!PictureIsFrame("AP", "run/ap_frame.rgb", &ap, &why)) return false;
        const double shown = HandAngle(ap, 0xff4040, 170) / 2;
        return std::abs(shown - LastHeartRate()) <= 3 && std::abs(shown - kPulse) <= kWithin;
      },
      60s, 1s))
      << why << " the AP's heart hand at " << HandAngle(ap, 0xff4040, 170) << " degrees, the rate "
      << LastHeartRate();
  EXPECT_GE(HandAngle(ap, 0x40ff40, 100), 0) << "no step hand on the AP";

  // Offloaded: the MCU's face shows a heart rate and its step hand moves
  // (the page's picture, which follows the MCU's frames as they change).
  ASSERT_NO_FATAL_FAILURE(Sleep());
  const std::filesystem::path picture = root_ / "page.rgb";
  const auto mcu_picture = [&] {
    const auto [status, output] = Page("driver MCU picture " + picture.string());
    why = output;
    return status == 0 ? ReadFile(picture) : std::string();
  };
  const std::string first = mcu_picture();
  ASSERT_EQ(first.size(), kFrameBytes) << why;
  const double mcu_rate = HandAngle(first, 0xff4040, 170) / 2;
  std::printf("heart rate on the MCU's face: %.1f bpm\n", mcu_rate);
  EXPECT_NEAR(mcu_rate, LastHeartRate(), 8) << "the MCU's heart hand";
  const double first_steps = HandAngle(first, 0x40ff40, 100);
  EXPECT_GE(first_steps, 0) << "no step hand on the MCU";
  std::string later;
  EXPECT_TRUE(WaitUntil(
      [&] {
        later = mcu_picture();
        return later.size() == kFrameBytes && HandAngle(later, 0x40ff40, 100) >= 0 &&
               std::abs(HandAngle(later, 0x40ff40, 100) - first_steps) > 3;
      },
      60s, 1s))
      << "the MCU's step hand did not move: " << why;
  const std::vector<int> rates = HeartRates();
  int off = 0;
  for (size_t i = settled; i < rates.size(); ++i) off = std::max(off, std::abs(rates[i] - kPulse));
  EXPECT_LE(off, kWithin) << "the health service's rate went off the pulse while walking:"
                          << Joined(rates);
}

// The watch's own face (run-watch.sh --screen without --face) with a pulse
// and a walk played in: the page names the panel's driver, brightness and
// mode from the face's first frame on, asleep (the MCU) and awake again;
// the face shows the live heart rate and steps, and a second client of the
// health service (health_tool starting and stopping the heart rate twice,
// whose listener replaces the face's and whose end stops all tracking)
// leaves them flowing: the face host registers again. Offloaded, the MCU's
// figures, heart rate and steps move on as the minute and its own data do,
// its figures the AP's at the same minute (text boxes compared pixel by
// pixel).
TEST_F(ScreenPageTest, TheWatchsOwnFaceKeepsItsLiveDataBesideASecondHealthClient) {
  const std::filesystem::path scene = root_ / "walk.scene";
  // The heart rate climbs 10 beats a minute (its text changes while the
  // MCU draws the face).
  std::ofstream(scene) << "scene pulse-and-walk\n0     10m   walk cadence=110 hr=70..170\n"
                          "10m   20m   walk cadence=110 hr=170\n";
  ASSERT_NO_FATAL_FAILURE(
      StartWatch(VEK_RUN_WATCH, VEK_BUILD_DIR, {"--screen", "--scene", scene.string()}));
  url_ = Url();
  ASSERT_FALSE(url_.empty()) << Tail(WatchLog());
  // From the start (the MCU's image, which simulates the panel, boots for
  // half a minute and more), the screen names the panel's state as the AP's
  // display driver brought it up.
  {
    const bool image_started = WatchLog().find("mcu_boot_chain: main image") != std::string::npos;
    const std::string screen = std::filesystem::path(VEK_RUN_WATCH).parent_path() / "screen";
    const auto [code, output] =
        RunProgram(("python3 " + screen).c_str(), "--root '" + root_.string() + "' --png '" +
                                                      (root_ / "start.png").string() + "'");
    EXPECT_EQ(code, 0) << output;
    EXPECT_NE(output.find(": AP, brightness 1300, display on"), std::string::npos) << output;
    EXPECT_FALSE(image_started) << "the MCU's image had started already";
  }
  ASSERT_TRUE(Logged("offload ready", 1, 300s)) << Tail(WatchLog());
  ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(root_ / "run/ap_frame.rgb"); }, 60s))
      << "the AP drew nothing\n"
      << Tail(WatchLog());
  // The status line as the page shows it with the face's first frame.
  // "<driver> <brightness> on" as the page names them, or what it said.
  const std::regex status(R"(picture 480 (AP|MCU) (\d+) on\n)");
  const std::filesystem::path picture = root_ / "page.rgb";
  auto page_status = [&](const std::string& driver) {
    const auto [code, output] = Page("driver " + driver + " picture " + picture.string());
    std::smatch m;
    return code == 0 && std::regex_search(output, m, status) && m[1] == driver
               ? std::string(m[1]) + " " + std::string(m[2]) + " on"
               : "no status: " + output;
  };
  const std::string first = page_status("AP");
  EXPECT_EQ(first.rfind("AP ", 0), 0u) << first;
  EXPECT_NE(ReadFile(picture).find_first_not_of('\0'), std::string::npos) << "a dark screen";

  ASSERT_TRUE(Logged("health: tracking", 1, 180s)) << Tail(WatchLog());
  ASSERT_TRUE(Logged("live heart rate", 1, 180s)) << Tail(WatchLog());
  ASSERT_TRUE(Logged("live steps", 2, 120s)) << Tail(WatchLog());

  // A second client starts and stops the heart rate, twice.
  for (int run = 0; run < 2; ++run) {
    const auto [code, output] =
        RunProgram(VEK_HEALTH_TOOL, "subscribe start HEART_RATE_BPM wait 5 stop HEART_RATE_BPM");
    std::printf("health_tool run %d: exit %d\n", run + 1, code);
  }
  const size_t after_tool = WatchLog().size();
  // The face's lines come again after the tool's end.
  const auto lines_since = [&](const char* what, size_t from) {
    const std::string log = WatchLog();
    return from < log.size() ? Count(log.substr(from), what) : 0;
  };
  EXPECT_TRUE(
      WaitUntil([&] { return lines_since("health: registered again", after_tool) >= 1; }, 60s))
      << Tail(WatchLog());
  EXPECT_TRUE(WaitUntil(
      [&] {
        return lines_since("live steps", after_tool) >= 3 &&
               lines_since("live heart rate", after_tool) >= 1;
      },
      120s))
      << "the face's live data stopped after health_tool\n"
      << Tail(WatchLog());

  // Asleep, the MCU drives the lit panel; awake again, the AP. The MCU's
  // texts follow the time and its own data: at the AP's minute its figures
  // are the AP's, and as the minute, the heart rate (the scene's ramp) and
  // the steps move on, so do its texts; awake, the AP's figures are those
  // the MCU showed last.
  std::string before;
  int before_minute = -1;
  for (int tries = 0; tries < 3 && before_minute < 0; ++tries) {
    const int minute = MinuteNow();
    page_status("AP");
    before = ReadFile(picture);
    if (MinuteNow() == minute) before_minute = minute;
  }
  ASSERT_NO_FATAL_FAILURE(Sleep());
  const std::string asleep = page_status("MCU");
  EXPECT_EQ(asleep.rfind("MCU ", 0), 0u) << asleep;
  const std::string first_mcu = ReadFile(picture);
  ASSERT_EQ(first_mcu.size(), kFrameBytes) << asleep;
  if (MinuteNow() == before_minute) {
    for (const TextBox* box : {&kMinutes, &kHours}) {
      const double d = TextDifference(before, first_mcu, *box);
      EXPECT_TRUE(d >= 0 && d <= kSameText)
          << "the MCU's " << box->what << " is not the AP's: " << d;
    }
  }
  const auto mcu_picture = [&] {
    const auto [code, output] = Page("driver MCU picture " + picture.string());
    return code == 0 ? ReadFile(picture) : std::string();
  };
  std::string later;
  int later_minute = -1;
  double minutes = 0, heart_rate = 0, steps = 0;
  EXPECT_TRUE(WaitUntil(
      [&] {
        const int minute = MinuteNow();
        later = mcu_picture();
        later_minute = MinuteNow() == minute ? minute : -1;
        if (later.size() != kFrameBytes) return false;
        minutes = TextDifference(first_mcu, later, kMinutes);
        heart_rate = TextDifference(first_mcu, later, kHeartRate);
        steps = TextDifference(first_mcu, later, kSteps);
        return later_minute >= 0 && minutes >= kOtherText && heart_rate >= kOtherText &&
               steps >= kOtherText;
      },
      150s, 1s))
      << "the MCU's texts since its first frame: minutes " << minutes << ", heart rate "
      << heart_rate << ", steps " << steps << " (another text from " << kOtherText << ")";
  std::printf("the MCU's texts since its first frame: minutes %.2f, heart rate %.2f, steps %.2f\n",
              minutes, heart_rate, steps);
  SetApPower("wake");
  ASSERT_TRUE(Logged("ap wake (control)")) << Tail(WatchLog());
  const std::string awake = page_status("AP");
  EXPECT_EQ(awake.rfind("AP ", 0), 0u) << awake;
  // The AP draws the face again within seconds of its wake (before that the
  // page may still show its frame from before the sleep). The MCU's last
  // frame was read early in its minute: the AP's frames of that minute
  // follow (a watch so slow that the minute passes first is said).
  double awake_minutes = -1;
  bool minute_passed = false;
  EXPECT_TRUE(WaitUntil(
      [&] {
        page_status("AP");
        minute_passed = MinuteNow() != later_minute;
        if (minute_passed) return true;
        awake_minutes = TextDifference(later, ReadFile(picture), kMinutes);
        return awake_minutes >= 0 && awake_minutes <= kSameText;
      },
      30s, 1s))
      << "the AP's minute after the wake differs from the MCU's last: " << awake_minutes;
  if (minute_passed)
    std::printf("the minute passed before the AP drew the face again: not compared\n");
  std::printf("the page's status: first frame \"%s\", asleep \"%s\", awake \"%s\"\n", first.c_str(),
              asleep.c_str(), awake.c_str());
}

}  // namespace
}  // namespace vek::e2e
