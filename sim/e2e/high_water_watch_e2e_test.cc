// The high-water marks of the MCU's pools and queues in the watch
// sim/run-watch.sh starts, under a day of use: sim/scenes/busy-day.scene
// (walks, runs, stairs, a lift, desk work with skin-conductance responses, a
// car, a swim) played on the chips at five times the wall clock, a watch
// face offloaded to the MCU with the application processor asleep (the MCU
// draws it), health_tool tracking heart rate in a running workout, bt_hci_tool
// as the Bluetooth stack (on, the HAL held open) and dynamic_sample loaded through
// the context-hub daemon. Once all of them have run for ten minutes of the
// MCU's own clock, tools/mcu/high_water.py reads the kernel heap's and the
// pools' and queues' marks through the debug shell; a buffer whose peak
// passes 80 % of its size, or a mark the watch does not report, fails.
// The table is written to VEK_HIGH_WATER_FILE (outside the host build, which
// CI removes after its tests), which CI's mcu step prints beside the size
// report.
//
// The processes run on the wall clock; the waits only bound how long a
// broken system may take to fail.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e_processes.h"

namespace vek::e2e {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Simulated seconds a wall-clock second, and the simulated time everything
// runs together before the marks are read (the scene lasts 40 minutes from
// the firmware's start, its first ten covering the start-up).
constexpr int kSpeed = 5;
constexpr int kSimulatedSeconds = 10 * 60;
constexpr char kSampleId[] = "0000564B00000096";

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A program whose standard input stays open until it is dropped (killed
// then), its output in a file.
class HeldProgram {
 public:
  HeldProgram(const std::vector<std::string>& argv, const fs::path& root, const fs::path& output)
      : output_(output) {
    int in[2];
    if (::pipe2(in, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], STDIN_FILENO);
      const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(out, STDOUT_FILENO);
      ::dup2(out, STDERR_FILENO);
      ::setenv("VEK_SIM_ROOT", root.c_str(), 1);
      std::vector<char*> args;
      for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
      args.push_back(nullptr);
      ::execv(args[0], args.data());
      std::_Exit(127);
    }
    ::close(in[0]);
    input_ = in[1];
  }
  ~HeldProgram() {
    if (input_ >= 0) ::close(input_);
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  HeldProgram(const HeldProgram&) = delete;
  HeldProgram& operator=(const HeldProgram&) = delete;

  bool running() { return pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0; }
  std::string Output() const { return ReadFile(output_); }

 private:
  fs::path output_;
  pid_t pid_ = -1;
  int input_ = -1;
};

class HighWaterWatchTest : public RunWatchScriptTest {
 protected:
  void TearDown() override {
    ::unsetenv("VEK_SIM_SPEED");
    RunWatchScriptTest::TearDown();
  }

  // A clock face (hands and a text) with its font, in a folder of its own
  // for run-watch.sh's --face.
  std::string WriteFace() {
    const fs::path folder = root_ / "face-source";
    fs::create_directories(folder / "Resources/fonts");
    fs::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                  folder / "Resources/fonts/Sans.ttf");
    std::ofstream(folder / "face.svgml")
        << "<svg id='face' width='480' height='480'>"
           "<rect id='bg' x='0' y='0' width='480' height='480' fill='black'/>"
           "<Clock id='clock' type='Clock' system-events='all' Clock.clock-type='24h' "
           "width='100%' height='100%'>"
           "<HourHand id='hour' type='Hand' system-events='all' x='50%' y='50%' width='12' "
           "height='35%'><rect x='-6' y='-110' width='12' height='110' fill='white'/></HourHand>"
           "<MinuteHand id='minute' type='Hand' system-events='all' x='50%' y='50%' width='8' "
           "height='45%'><rect x='-4' y='-170' width='8' height='170' fill='#a0e0ff'/>"
           "</MinuteHand></Clock>"
           "<text id='label' x='240' y='380' font-family='Sans' font-size='36' fill='white' "
           "text-anchor='middle'>watch</text></svg>";
    return (folder / "face.svgml").string();
  }

  static size_t Count(const std::string& text, const std::string& what) {
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
      ++count;
    }
    return count;
  }

  // The application processor asleep, the MCU drawing the face: a sleep the
  // face host refuses while its offload is not finalized is asked for again.
  bool Sleep() {
    constexpr char kRefused[] = "ap sleep: the offload is not finalized";
    size_t refused = Count(WatchLog(), kRefused);
    std::ofstream(root_ / "run/ap_power") << "sleep\n";
    return WaitUntil(
        [&] {
          const std::string log = WatchLog();
          if (log.find("ap sleep (control)") != std::string::npos) return true;
          if (const size_t seen = Count(log, kRefused); seen > refused) {
            refused = seen;
            std::this_thread::sleep_for(2s);
            std::ofstream(root_ / "run/ap_power") << "sleep\n";
          }
          return false;
        },
        180s, 500ms);
  }

  // The MCU's clock in seconds: the time of its last log line in the
  // watch's log ("I/MCU: file.cc:12   0:10:10.177 text"), -1 before any.
  double McuSeconds() {
    static const std::regex kTime(R"(/MCU: \S+\s+(\d+):(\d\d):(\d\d)\.(\d\d\d) )");
    const std::string log = WatchLog();
    const size_t from = log.size() > 65536 ? log.size() - 65536 : 0;
    const std::string tail = log.substr(from);
    double seconds = -1;
    for (std::sregex_iterator it(tail.begin(), tail.end(), kTime), end; it != end; ++it) {
      seconds = std::stod((*it)[1]) * 3600 + std::stod((*it)[2]) * 60 + std::stod((*it)[3]) +
                std::stod((*it)[4]) / 1000;
    }
    return seconds;
  }

  std::pair<int, std::string> Drive(const std::string& steps) {
    return RunProgram("timeout",
                      "600 " + std::string(VEK_CHRE_DYNAMIC_CLIENT) + " --daemon " + steps);
  }
};

TEST_F(HighWaterWatchTest, PoolsAndQueuesStayUnderFourFifthsOfTheirSizeThroughADayOfUse) {
  fs::remove(VEK_HIGH_WATER_FILE);  // never an earlier run's table
  ::setenv("VEK_SIM_SPEED", std::to_string(kSpeed).c_str(), 1);
  const std::string scene = std::string(VEK_SCENES_DIR) + "/busy-day.scene";
  ASSERT_NO_FATAL_FAILURE(
      StartWatch(VEK_RUN_WATCH, VEK_BUILD_DIR, {"--face", WriteFace(), "--scene", scene}));
  ASSERT_TRUE(WaitUntil(
      [&] {
        return ReadFile(pathroot::Resolve("/dev/__properties__/vendor.vek.state")) == "running";
      },
      300s, 200ms))
      << Tail(WatchLog());

  // Health tracking, as a health client asks for it: heart rate through a
  // running workout, reported within a second.
  ASSERT_TRUE(WaitUntil(
      [&] {
        const auto [status, output] = RunProgram(
            "timeout", "60 " + std::string(VEK_HEALTH_TOOL) + " --wait-s 10 capabilities");
        return output.find("HEART_RATE_BPM\n") != std::string::npos;
      },
      240s, 2000ms))
      << Tail(WatchLog());
  // A start the service refuses while the metric's nanoapp is still coming
  // up is asked for again.
  const fs::path heard = root_ / "health.log";
  std::unique_ptr<HeldProgram> health;
  ASSERT_TRUE(WaitUntil(
      [&] {
        if (health != nullptr && health->running()) {
          return health->Output().find("start HEART_RATE_BPM ok") != std::string::npos;
        }
        if (health != nullptr) std::this_thread::sleep_for(3s);
        health = std::make_unique<HeldProgram>(
            std::vector<std::string>{VEK_HEALTH_TOOL, "subscribe", "start", "HEART_RATE_BPM",
                                     "--latency-ms", "1000", "listen"},
            root_, heard);
        return false;
      },
      240s, 500ms))
      << ReadFile(heard) << Tail(WatchLog());

  // Bluetooth on: the stack resets the controller and keeps the HAL open
  // (the HAL restarts with the watch's programs: each try is bounded).
  std::unique_ptr<HeldProgram> stack;
  ASSERT_TRUE(WaitUntil(
      [&] {
        if (stack != nullptr && stack->running()) {
          return stack->Output().find("event 0E 04 01 03 0C 00") != std::string::npos;
        }
        stack = std::make_unique<HeldProgram>(
            std::vector<std::string>{VEK_BT_HCI_TOOL, "--hold", "030C00"}, root_,
            root_ / "stack.out");
        return false;
      },
      300s, 1000ms))
      << (stack ? stack->Output() : "") << Tail(WatchLog());

  // A nanoapp loaded through the context-hub daemon, running on the
  // image's emulated core.
  ASSERT_TRUE(WaitUntil([&] { return fs::exists(pathroot::Resolve("/dev/socket/chre")); }, 120s))
      << Tail(WatchLog());
  const std::string sample = std::string(DYNAMIC_SAMPLE_DIR) + "/dynamic_sample.so.signed";
  const std::string header = std::string(DYNAMIC_SAMPLE_DIR) + "/dynamic_sample.header";
  const auto [load_status, loaded] =
      Drive("load:" + sample + ":" + header + " listed:" + std::string(kSampleId));
  ASSERT_EQ(load_status, 0) << loaded << Tail(WatchLog());

  // The face offloaded, the AP asleep: the MCU draws the face from here on
  // (the AP's programs asked for everything else while it was awake).
  ASSERT_TRUE(
      WaitUntil([&] { return WatchLog().find("offload ready") != std::string::npos; }, 300s))
      << Tail(WatchLog());
  ASSERT_TRUE(Sleep()) << Tail(WatchLog());

  // Ten minutes of the MCU's clock with all of it running (about two of the
  // wall clock; a slow machine takes longer, the bound is generous).
  const double from = McuSeconds();
  ASSERT_GT(from, 0) << Tail(WatchLog());
  double now = from;
  ASSERT_TRUE(WaitUntil(
      [&] {
        now = McuSeconds();
        return now >= from + kSimulatedSeconds;
      },
      std::chrono::seconds(4 * kSimulatedSeconds / kSpeed), 2000ms))
      << "the MCU's clock went from " << from << " s to " << now << " s\n"
      << Tail(WatchLog());

  // Still running all along: the tracking, the stack, the nanoapp.
  EXPECT_TRUE(health->running()) << ReadFile(heard);
  EXPECT_NE(ReadFile(heard).find("update HEART_RATE_BPM"), std::string::npos) << ReadFile(heard);
  EXPECT_TRUE(stack->running()) << stack->Output();
  const auto [list_status, listed] = Drive("listed:" + std::string(kSampleId));
  EXPECT_EQ(list_status, 0) << listed;

  const fs::path table = root_ / "high_water.txt";
  const auto [status, output] =
      RunProgram("python3", std::string(HIGH_WATER_SCRIPT) + " --root " + root_.string() +
                                " --fail-above 80 --output " + table.string());
  std::ofstream(VEK_HIGH_WATER_FILE)
      << "High-water marks of the running watch (the host image, sim/run-watch.sh with scene "
         "busy-day at "
      << kSpeed << " times the wall clock; from " << static_cast<int>(from) << " s to "
      << static_cast<int>(now)
      << " s of the MCU's clock the face offloaded and the AP asleep, heart rate tracked in a "
         "running workout, Bluetooth on, dynamic_sample loaded; a peak above 80 % of its "
         "size fails):\n"
      << ReadFile(table) << (status == 0 ? "" : output);
  EXPECT_EQ(status, 0) << output << Tail(WatchLog());
  EXPECT_NE(output.find("mf_pool_peak"), std::string::npos) << output;
  EXPECT_NE(output.find("vud_batch_peak"), std::string::npos) << output;
}

}  // namespace
}  // namespace vek::e2e
