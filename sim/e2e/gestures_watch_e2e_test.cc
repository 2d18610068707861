// One-handed gestures end to end, in the watch as sim/run-watch.sh starts it
// (the image, the link driver, vek_sensor_service, gestures_service):
// gestures_tool, a person's client, subscribes to the wrist turn whatever
// the screen ("2:0"); the watch is worn and off the charger, its gesture
// model scripted (VEK_SIM_ML_SCRIPT: a wrist-turn score) and its IMU
// (VEK_SIM_IMU_SCRIPT) turns the wrist up with a jolt, as in
// gss_ohg_e2e_test: the turn reaches the tool as gesture 2 with the screen
// off. Then "1:1 2:1" (both only while the screen is on) sets the MCU's
// "petc_enabled" of "/algo/ohg" to 1, as vud_tool reads it, and after an
// MCU crash and restart it is 1 again with no call of the client's.
//
// The processes run on the wall clock; the waits only bound how long a
// broken watch may take to fail.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_processes.h"
#include "wrist_scripts.h"

extern char** environ;

namespace vek::e2e {
namespace {

using namespace std::chrono_literals;

constexpr char kImuScript[] = "/imu_script.txt";
constexpr char kMlScript[] = "/ml_script.txt";

// gestures_tool with `args` under the root, its output appended to the
// file `log`, its input a pipe (closed: it unsubscribes and ends).
class Tool {
 public:
  Tool(const std::string& root, const std::string& log, std::vector<std::string> args) {
    int in[2];
    if (::pipe2(in, O_CLOEXEC) != 0) return;
    const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out, STDERR_FILENO);
    std::vector<std::string> env_strings;
    for (char** e = environ; *e != nullptr; ++e) {
      if (std::string(*e).rfind("VEK_SIM_ROOT=", 0) != 0) env_strings.emplace_back(*e);
    }
    env_strings.push_back("VEK_SIM_ROOT=" + root);
    std::vector<char*> env;
    for (std::string& s : env_strings) env.push_back(s.data());
    env.push_back(nullptr);
    args.insert(args.begin(), VEK_GESTURES_TOOL);
    std::vector<char*> argv;
    for (std::string& s : args) argv.push_back(s.data());
    argv.push_back(nullptr);
    if (::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), env.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out);
    in_ = in[1];
  }
  ~Tool() { Stop(); }
  Tool(const Tool&) = delete;
  Tool& operator=(const Tool&) = delete;

  bool running() {
    if (pid_ <= 0) return false;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == 0) return true;
    pid_ = -1;
    return false;
  }
  // Closes its input and waits (at most 10 s, then kills it).
  void Stop() {
    if (in_ >= 0) ::close(in_);
    in_ = -1;
    for (int i = 0; i < 200 && running(); ++i) std::this_thread::sleep_for(50ms);
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
  }

 private:
  pid_t pid_ = -1;
  int in_ = -1;
};

class GesturesWatchTest : public RunWatchScriptTest {
 protected:
  void SetUp() override {
    RunWatchScriptTest::SetUp();
    ::setenv("VEK_SIM_IMU_SCRIPT", kImuScript, 1);
    ::setenv("VEK_SIM_ML_SCRIPT", kMlScript, 1);
  }
  void TearDown() override {
    tool_.reset();
    RunWatchScriptTest::TearDown();
    ::unsetenv("VEK_SIM_IMU_SCRIPT");
    ::unsetenv("VEK_SIM_ML_SCRIPT");
  }

  std::string State() {
    return ReadFile(pathroot::Resolve("/dev/__properties__/vendor.vek.state"));
  }
  bool WaitForState(const std::string& state, std::chrono::milliseconds limit) {
    return WaitUntil([&] { return State() == state; }, limit, 20ms);
  }
  std::string ToolOutput() { return ReadFile(tool_log_); }
  // The watch's lines of the two services.
  std::string ServiceLines() {
    std::istringstream in(WatchLog());
    std::string out;
    for (std::string line; std::getline(in, line);) {
      if (line.find("GestureHal") != std::string::npos ||
          line.find("vek_sensor_service") != std::string::npos) {
        out += line + "\n";
      }
    }
    return Tail(out);
  }

  // vud_tool on channel 3 (1 is the supervisor's, 2 the script's, 4 the
  // gestures service's): its exit status and output.
  std::pair<int, std::string> VudTool(const std::string& args) {
    return RunProgram(VEK_VUD_TOOL, "--channel 3 " + args);
  }

  // gestures_tool subscribed with `subs`, started again until the service
  // (which answers "not initialized" until it reached the MCU) takes it.
  ::testing::AssertionResult Subscribe(const std::vector<std::string>& subs) {
    for (int attempt = 0; attempt < 60; ++attempt) {
      tool_.reset();
      const size_t from = ToolOutput().size();
      std::vector<std::string> args = {"subscribe"};
      args.insert(args.end(), subs.begin(), subs.end());
      tool_ = std::make_unique<Tool>(root_.string(), tool_log_, args);
      const bool ended = !WaitUntil(
          [&] {
            return ToolOutput().find("subscribed\n", from) != std::string::npos ||
                   !tool_->running();
          },
          30s);
      if (!ended && ToolOutput().find("subscribed\n", from) != std::string::npos) {
        return ::testing::AssertionSuccess();
      }
      std::this_thread::sleep_for(2s);
    }
    return ::testing::AssertionFailure() << "gestures_tool never subscribed:\n" << ToolOutput();
  }

  // Whether registry-get /algo/ohg shows petc_enabled=`value`.
  bool PetcIs(const std::string& value) {
    const auto [status, output] = VudTool("registry-get /algo/ohg");
    return status == 0 && output.find("petc_enabled=" + value + "\n") != std::string::npos;
  }

  std::string tool_log_ = "/tmp/unused";
  std::unique_ptr<Tool> tool_;
};

TEST_F(GesturesWatchTest, AWristTurnReachesTheClientAndPetcFollowsItsSubscriptions) {
  // Quantised scores of none, double pinch and wrist turn (0.0, 0.0, 0.996).
  WriteInPlace(kMlScript, "# model 13: one-handed gestures\n13 s8 -128 -128 127\n");
  WriteInPlace(kImuScript, kHangingScript);
  tool_log_ = (root_ / "gestures_tool.log").string();
  ASSERT_NO_FATAL_FAILURE(StartWatch(VEK_RUN_WATCH, VEK_BUILD_DIR));
  ASSERT_TRUE(WaitForState("running", 300s)) << Tail(Output());
  ASSERT_TRUE(WaitForOutput("models scripted", 60s)) << Tail(Output());

  // Off the charger, worn (forced on the body).
  auto set = [&](const std::string& args) {
    for (int i = 0; i < 10; ++i) {
      if (VudTool("registry-set " + args).first == 0) return true;
      std::this_thread::sleep_for(1s);
    }
    return false;
  };
  ASSERT_TRUE(set("/settings charger_online=0")) << Tail(WatchLog());
  ASSERT_TRUE(set("/algo/obd forced_state=2")) << Tail(WatchLog());

  // The wrist turn, whatever the screen: the service starts the sensor's
  // sampling on the MCU.
  ASSERT_TRUE(Subscribe({"2:0"})) << Tail(WatchLog());
  ASSERT_TRUE(WaitUntil(
      [&] { return WatchLog().find("Sampling One Handed Gestures") != std::string::npos; }, 30s))
      << Tail(WatchLog());
  std::this_thread::sleep_for(1s);
  WriteInPlace(kImuScript, TurnUpScript(600));
  ASSERT_TRUE(WaitUntil(
      [&] { return ToolOutput().find("gesture 2 screen off at ") != std::string::npos; }, 60s))
      << ToolOutput() << Tail(WatchLog());
  EXPECT_EQ(ToolOutput().find("gesture 1 "), std::string::npos) << ToolOutput();
  EXPECT_TRUE(PetcIs("0")) << VudTool("registry-get /algo/ohg").second;

  // Both gestures only while the screen is on: PETC on.
  ASSERT_TRUE(Subscribe({"1:1", "2:1"})) << Tail(WatchLog());
  EXPECT_TRUE(WaitUntil([&] { return PetcIs("1"); }, 10s))
      << VudTool("registry-get /algo/ohg").second << ServiceLines();

  // The MCU crashes and the watch starts it again: the service sends the
  // switch again by itself.
  RunProgram("python3", std::string(VEK_MCU_SHELL) + " --root " + root_.string() + " McuFault");
  ASSERT_TRUE(WaitForState("booting", 60s)) << Tail(WatchLog());
  ASSERT_TRUE(WaitForState("running", 180s)) << Tail(WatchLog());
  EXPECT_TRUE(WaitUntil([&] { return PetcIs("1"); }, 60s, 2000ms))
      << VudTool("registry-get /algo/ohg").second << ServiceLines();
  EXPECT_TRUE(tool_->running()) << "the client was not asked again";
}

}  // namespace
}  // namespace vek::e2e
