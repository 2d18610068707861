// The simulated watch as sim/run-watch.sh starts it outlives the death of
// its MCU's process and of its supervisor, as a watch outlives a stopped MCU
// and a crashed daemon:
//   - mcu_firmware killed (SIGKILL): the MCU has stopped, without a crash
//     report; mcu_supervisord's watchdog (one attempt: a time-out of 10 s)
//     finds it silent, reports the crash and ends; started again, it resets
//     the MCU, the board starts it again, the state is "running" again and
//     the MCU's debug shell answers through the supervisor;
//   - mcu_supervisord ended by SIGTERM and then by SIGKILL: each time it is
//     started again, boots the MCU and the shell answers;
//   - a daemon that has run for over a minute, killed five times within a
//     minute: started again after each of the first four ends and left
//     stopped after the fifth, with a line saying so.
//
// The processes run on the wall clock; the waits only bound how long a
// broken system may take to fail.

#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "e2e_processes.h"

namespace vek::e2e {
namespace {

using namespace std::chrono_literals;

class WatchRestartTest : public RunWatchScriptTest {
 protected:
  void StartWatch() { RunWatchScriptTest::StartWatch(VEK_RUN_WATCH, VEK_BUILD_DIR); }

  // A property of the watch, set before it starts.
  void SetProperty(const std::string& name, const std::string& value) {
    const std::filesystem::path dir = root_ / "dev/__properties__";
    std::filesystem::create_directories(dir);
    std::ofstream(dir / name) << value;
  }
  std::string State() {
    return ReadFile(pathroot::Resolve("/dev/__properties__/vendor.vek.state"));
  }
  bool WaitForState(const std::string& state, std::chrono::milliseconds limit) {
    return WaitUntil([&] { return State() == state; }, limit, 50ms);
  }
  // Waits until the watch's log holds `text` at or after `from`.
  bool WaitForLog(const std::string& text, size_t from, std::chrono::milliseconds limit) {
    return WaitUntil([&] { return WatchLog().find(text, from) != std::string::npos; }, limit,
                     100ms);
  }

  // The pids of this watch's processes whose program is `name` (the
  // basename of their first argument): those whose simulation root is this
  // test's, so that another watch on the machine is never touched.
  std::vector<pid_t> ProcessesOf(const std::string& name) {
    namespace fs = std::filesystem;
    constexpr std::string_view kRootVariable = "VEK_SIM_ROOT=";
    std::error_code error;
    const fs::path root = fs::weakly_canonical(root_, error);
    std::vector<pid_t> pids;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
      const std::string pid = entry.path().filename().string();
      if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
      const std::string cmdline = ReadFile(entry.path() / "cmdline");
      const std::string program = cmdline.substr(0, cmdline.find('\0'));
      if (fs::path(program).filename() != name) continue;
      const std::string environ = ReadFile(entry.path() / "environ");
      bool ours = false;
      for (size_t at = 0; at < environ.size() && !ours;) {
        size_t end = environ.find('\0', at);
        if (end == std::string::npos) end = environ.size();
        const std::string_view variable(environ.data() + at, end - at);
        if (variable.substr(0, kRootVariable.size()) == kRootVariable) {
          const fs::path value(variable.substr(kRootVariable.size()));
          ours = fs::weakly_canonical(value, error) == root;
        }
        at = end + 1;
      }
      if (ours) pids.push_back(static_cast<pid_t>(std::stol(pid)));
    }
    return pids;
  }
  // The one process of this watch running `name` (waited for while there
  // is none: the boot chain becomes the firmware once its answer to the
  // supervisor's last boot step has left), or -1.
  pid_t ProcessOf(const std::string& name) {
    std::vector<pid_t> pids;
    WaitUntil([&] { return !(pids = ProcessesOf(name)).empty(); }, 30s, 100ms);
    return pids.size() == 1 ? pids.front() : -1;
  }

  // The MCU's debug shell through the supervisor answers "help".
  ::testing::AssertionResult ShellAnswers() {
    std::string output;
    const bool answered = WaitUntil(
        [&] {
          int status = 0;
          std::tie(status, output) = RunProgram(
              "python3", std::string(VEK_MCU_SHELL) + " --root " + root_.string() + " help");
          return status == 0 &&
                 output.find("\"type\": \"ack\", \"name\": \"help\", \"status\": 0") !=
                     std::string::npos;
        },
        60s, 1000ms);
    if (answered) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the shell did not answer: " << output;
  }

  // The supervisor has booted the MCU once more since `from`, the watch is
  // "running" again and the shell answers.
  void ExpectBootedAgain(size_t from) {
    ASSERT_TRUE(WaitForLog("I/mcu_supervisord: MCU boot actions completed", from, 180s))
        << Tail(WatchLog().substr(from));
    ASSERT_TRUE(WaitForState("running", 120s)) << Tail(WatchLog().substr(from));
    EXPECT_TRUE(ShellAnswers()) << Tail(WatchLog().substr(from));
  }
};

TEST_F(WatchRestartTest, AKilledFirmwareIsAStoppedMcuThatTheWatchdogResets) {
  // One watchdog attempt: the first silent check reports the MCU dead.
  SetProperty("persist.vendor.mcu_watchdog_timeout_val", "10");
  ASSERT_NO_FATAL_FAILURE(StartWatch());
  ASSERT_TRUE(WaitForState("running", 240s)) << Tail(WatchLog());
  const pid_t firmware = ProcessOf("mcu_firmware");
  ASSERT_GT(firmware, 0) << ProcessesOf("mcu_firmware").size() << " mcu_firmware processes";
  const size_t killed_at = WatchLog().size();
  ASSERT_EQ(::kill(firmware, SIGKILL), 0);

  // The user is told; the watch goes on.
  EXPECT_TRUE(WaitForLog(
      "mcu_uart_sim_bridge: the MCU stopped (mcu_firmware was killed by signal 9)", killed_at, 60s))
      << Tail(WatchLog().substr(killed_at));
  // The watchdog, not the UART, finds the MCU gone.
  ASSERT_TRUE(WaitForLog("F/CRASH: Abort message: MCU crash (WDT: MCU watchdog on AP triggered)",
                         killed_at, 120s))
      << Tail(WatchLog().substr(killed_at));
  EXPECT_EQ(WatchLog().find("McuUart: Unexpected events", killed_at), std::string::npos);
  ASSERT_TRUE(
      WaitForLog("run-watch: mcu_supervisord ended (status 0); starting it again", killed_at, 30s))
      << Tail(WatchLog().substr(killed_at));
  // Its boot resets the MCU, which the board starts again.
  EXPECT_TRUE(WaitForLog("mcu_uart_sim_bridge: the MCU's reset line starts mcu_boot_chain again",
                         killed_at, 60s))
      << Tail(WatchLog().substr(killed_at));
  ASSERT_NO_FATAL_FAILURE(ExpectBootedAgain(killed_at));
  const pid_t again = ProcessOf("mcu_firmware");
  EXPECT_GT(again, 0);
  EXPECT_NE(again, firmware);
}

TEST_F(WatchRestartTest, AnEndedSupervisorIsStartedAgainAndBootsTheMcu) {
  ASSERT_NO_FATAL_FAILURE(StartWatch());
  ASSERT_TRUE(WaitForState("running", 240s)) << Tail(WatchLog());
  struct Case {
    int signal;
    const char* ended;
  };
  for (const Case& c : {Case{SIGTERM, "run-watch: mcu_supervisord ended (status 143, TERM)"},
                        Case{SIGKILL, "run-watch: mcu_supervisord ended (status 137, KILL)"}}) {
    SCOPED_TRACE(c.ended);
    const pid_t supervisor = ProcessOf("mcu_supervisord");
    ASSERT_GT(supervisor, 0) << ProcessesOf("mcu_supervisord").size() << " supervisors";
    const size_t killed_at = WatchLog().size();
    ASSERT_EQ(::kill(supervisor, c.signal), 0);
    ASSERT_TRUE(WaitForLog(c.ended, killed_at, 30s)) << Tail(WatchLog().substr(killed_at));
    ASSERT_NO_FATAL_FAILURE(ExpectBootedAgain(killed_at));
    const pid_t again = ProcessOf("mcu_supervisord");
    EXPECT_GT(again, 0);
    EXPECT_NE(again, supervisor);
  }
}

TEST_F(WatchRestartTest, ADaemonEndingAFifthTimeWithinAMinuteIsLeftStopped) {
  const auto started = std::chrono::steady_clock::now();
  ASSERT_NO_FATAL_FAILURE(StartWatch());
  ASSERT_TRUE(WaitForState("running", 240s)) << Tail(WatchLog());
  // Its first start more than a minute ago: the five ends are all that count.
  std::this_thread::sleep_until(started + 65s);
  const std::string restarted = "run-watch: vek_stats_service ended (status 137, KILL); starting";
  const std::string left =
      "run-watch: vek_stats_service ended (status 137, KILL), the fifth time within a minute; not "
      "starting it again";
  const size_t first_kill_at = WatchLog().size();
  pid_t killed = -1;
  for (int end = 1; end <= 5; ++end) {
    SCOPED_TRACE(end);
    const pid_t service = ProcessOf("vek_stats_service");
    ASSERT_GT(service, 0) << ProcessesOf("vek_stats_service").size() << " stats services";
    ASSERT_NE(service, killed);
    const size_t killed_at = WatchLog().size();
    ASSERT_EQ(::kill(service, SIGKILL), 0);
    killed = service;
    ASSERT_TRUE(WaitForLog(end < 5 ? restarted : left, killed_at, 30s))
        << Tail(WatchLog().substr(killed_at));
  }
  EXPECT_EQ(WatchLog().find(left, first_kill_at), WatchLog().rfind(left));
  std::this_thread::sleep_for(3s);
  EXPECT_TRUE(ProcessesOf("vek_stats_service").empty());
}

}  // namespace
}  // namespace vek::e2e
