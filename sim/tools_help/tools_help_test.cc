// Every tool of the simulated watch answers --help without reaching the
// watch: under a root whose sensor-channel nodes and shell-bridge socket
// listen and whose service manager knows no service (a tool that looked a
// service up would wait for it), each prints its usage and exits 0, and no
// node or socket sees a connection.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "pathroot/pathroot.h"

namespace {

using namespace std::chrono_literals;

// A listening Unix socket at `system_path` under the current root.
int Listen(const std::string& system_path, int type) {
  EXPECT_TRUE(vek::pathroot::MakeParentDirs(system_path));
  const std::string path = vek::pathroot::Resolve(system_path);
  const int fd = ::socket(AF_UNIX, type | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
  EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0) << path;
  EXPECT_EQ(::listen(fd, 4), 0);
  return fd;
}

struct ToolRun {
  int status = -1;  // the exit status, -1 when it had to be killed
  std::string out;
};

// `argv` with the root as VEK_SIM_ROOT and its working folder; killed after
// `limit`. With `with_errors` its standard error is in `out` too.
ToolRun RunTool(const std::vector<std::string>& argv, std::chrono::milliseconds limit,
                bool with_errors = false) {
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    if (with_errors) ::dup2(out[1], STDERR_FILENO);
    ::setenv("VEK_SIM_ROOT", vek::pathroot::Root().c_str(), 1);
    if (::chdir(vek::pathroot::Root().c_str()) != 0) std::_Exit(126);
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    std::_Exit(127);
  }
  ::close(out[1]);
  ToolRun run;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd fd{out[0], POLLIN, 0};
    if (::poll(&fd, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[1024];
    const ssize_t n = ::read(out[0], buffer, sizeof(buffer));
    if (n <= 0) break;  // the tool has ended (or closed its output)
    run.out.append(buffer, static_cast<size_t>(n));
  }
  ::close(out[0]);
  int status = 0;
  if (::waitpid(pid, &status, WNOHANG) == 0) {
    // Its output is closed; give it until the deadline to exit.
    while (std::chrono::steady_clock::now() < deadline && ::waitpid(pid, &status, WNOHANG) == 0) {
      std::this_thread::sleep_for(10ms);
    }
    if (::waitpid(pid, &status, WNOHANG) == 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return run;
    }
  }
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

TEST(ToolsHelpTest, EachToolAnswersHelpWithoutReachingTheWatch) {
  vek::pathroot::TempRoot root("vek_tools_help_");
  std::vector<int> listening = {
      Listen("/dev/pellak", SOCK_SEQPACKET),
      Listen("/dev/pellak_vud14", SOCK_SEQPACKET),
      Listen("/dev/socket/mcu_xrb_rpc", SOCK_STREAM),
  };
  const std::vector<std::vector<std::string>> tools = {
      {VEK_VUD_TOOL, "--help"},
      {VEK_VUD_TOOL, "--channel", "2", "sample", "--help"},
      {VEK_DISPLAY_OFFLOAD_TOOL, "--help"},
      {VEK_DISPLAY_OFFLOAD_TOOL, "diag", "--help"},
      {VEK_BT_HCI_TOOL, "--help"},
      {VEK_SENSORS_HAL, "--help"},
      {VEK_HEALTH_TOOL, "--help"},
      {"python3", VEK_MCU_SHELL, "--help"},
      {VEK_DUMPSTATE_TOOL, "--help"},
      {VEK_SE_CLIENT_TA, "--help"},
      {VEK_VIBRATOR_TOOL, "--help"},
      {VEK_GESTURES_TOOL, "--help"},
      {VEK_CS40L26_CHECK, "--help"},
      {VEK_SCENE_TOOL, "--help"},
      {VEK_SERVICE_DUMP, "--help"},
      {VEK_SERVICE_DUMP, "mcu_supervisord", "--help"},
  };
  for (const std::vector<std::string>& tool : tools) {
    const ToolRun run = RunTool(tool, 10s);
    std::string name;
    for (const std::string& arg : tool) name += arg + " ";
    EXPECT_EQ(run.status, 0) << name << run.out;
    EXPECT_NE(run.out.find("usage"), std::string::npos) << name << run.out;
  }
  for (int fd : listening) {
    EXPECT_LT(::accept(fd, nullptr, nullptr), 0) << "a tool connected";
    EXPECT_EQ(errno, EAGAIN);
    ::close(fd);
  }
}

// Bad arguments are refused before the watch is reached: bad usage (exit 2)
// with a line that names it, no trace-back, no file made and no connection.
TEST(ToolsHelpTest, BadArgumentsAreRefusedWithoutReachingTheWatch) {
  vek::pathroot::TempRoot root("vek_tools_args_");
  std::vector<int> listening = {
      Listen("/dev/socket/mcu_xrb_rpc", SOCK_STREAM),
      Listen("/dev/xtee_tessl", SOCK_SEQPACKET),
      Listen("/dev/pellak", SOCK_SEQPACKET),
      Listen("/dev/pellak_vud14", SOCK_SEQPACKET),
  };
  const std::string made = root.path() + "/-x";
  struct Case {
    std::vector<std::string> argv;
    const char* named;  // a text the output holds
  };
  const std::vector<Case> cases = {
      {{"python3", VEK_MCU_SHELL, "--quiet", "-1", "help"}, "--quiet"},
      {{"python3", VEK_MCU_SHELL, "--quiet", "nan", "help"}, "--quiet"},
      {{"python3", VEK_MCU_SHELL, "--quiet", "0", "help"}, "--quiet"},
      {{VEK_DUMPSTATE_TOOL, "-x"}, "usage"},
      {{VEK_DUMPSTATE_TOOL, "report.txt", "--archive"}, "usage"},
      {{VEK_SE_CLIENT_TA, "bogus"}, "unknown command bogus"},
      {{VEK_SE_CLIENT_TA}, "usage"},
      {{VEK_VUD_TOOL, "registry-set", "", "a=1"}, "the PATH is empty"},
      // A session needs its renderer type: the MCU renders no type 0.
      {{VEK_DISPLAY_OFFLOAD_TOOL}, "usage"},
      {{VEK_DISPLAY_OFFLOAD_TOOL, "100", "4"}, "<renderer type>"},
      // Numbers past 32 bits would be cut down to another session, type or
      // a payload no array holds.
      {{VEK_DISPLAY_OFFLOAD_TOOL, "99999999999999999999", "4", "1"}, "<renderer type>"},
      {{VEK_DISPLAY_OFFLOAD_TOOL, "100", "4294967297", "1"}, "<renderer type>"},
      {{VEK_DISPLAY_OFFLOAD_TOOL, "select", "4294967297"}, "<renderer type>"},
      {{VEK_VIBRATOR_TOOL, "bogus"}, "usage"},
      {{VEK_VIBRATOR_TOOL, "on", "1s"}, "usage"},
      {{VEK_VIBRATOR_TOOL, "perform", "CLICK", "LOUD"}, "usage"},
      {{VEK_VIBRATOR_TOOL, "compose", "CLICK:x"}, "usage"},
      {{VEK_SERVICE_DUMP}, "usage"},
      {{VEK_SERVICE_DUMP, "mcu_supervisord", "bluetooth"}, "usage"},
      {{VEK_SERVICE_DUMP, "no-such-short-name"}, "is no service name"},
      {{VEK_SERVICE_DUMP, "an interface/default"}, "is no service name"},
  };
  for (const Case& c : cases) {
    const ToolRun run = RunTool(c.argv, 10s, true);
    std::string name;
    for (const std::string& arg : c.argv) name += arg + " ";
    EXPECT_EQ(run.status, 2) << name << run.out;
    EXPECT_NE(run.out.find(c.named), std::string::npos) << name << run.out;
    EXPECT_EQ(run.out.find("Traceback"), std::string::npos) << name << run.out;
  }
  EXPECT_NE(::access(made.c_str(), F_OK), 0) << "a dump was written to " << made;
  for (int fd : listening) {
    EXPECT_LT(::accept(fd, nullptr, nullptr), 0) << "a tool connected";
    EXPECT_EQ(errno, EAGAIN);
    ::close(fd);
  }
}

// A number that does not parse whole, is not finite or does not fit what the
// tool carries to the watch is a usage error (exit 2, the usage printed)
// before anything is reached: never a value cut down to another ("4294967297"
// as 1, "2.5" as channel 2), nor an undefined conversion ("nan" Hz, 1e30
// steps into 32 bits).
TEST(ToolsHelpTest, NumbersThatDoNotParseWholeOrDoNotFitAreUsageErrors) {
  vek::pathroot::TempRoot root("vek_tools_numbers_");
  std::vector<int> listening = {
      Listen("/dev/pellak", SOCK_SEQPACKET),
      Listen("/dev/pellak_vud2", SOCK_SEQPACKET),
      Listen("/dev/pellak_vud14", SOCK_SEQPACKET),
  };
  const std::vector<std::vector<std::string>> cases = {
      {VEK_VUD_TOOL, "sample", "--rate", "nan"},
      {VEK_VUD_TOOL, "sample", "--rate", "-5"},
      {VEK_VUD_TOOL, "sample", "--rate", "1e309"},
      {VEK_VUD_TOOL, "sample", "--rate", "inf"},
      {VEK_VUD_TOOL, "sample", "--rate", "2e9"},  // a period under 1 ns
      {VEK_VUD_TOOL, "sample", "--rate", "50", "--seconds", "1e300"},
      {VEK_VUD_TOOL, "sample", "--rate", "50", "--latency-ms", "1e18"},
      {VEK_VUD_TOOL, "sample", "--rate", "0x32"},
      {VEK_VUD_TOOL, "--channel", "2.5", "servers"},
      {VEK_VUD_TOOL, "--channel", "4294967298", "servers"},
      {VEK_VUD_TOOL, "bandwidth", "--count", "2.5"},
      {VEK_VUD_TOOL, "bandwidth", "--size", "1e3"},
      {VEK_HEALTH_TOOL, "goal", "PASSIVE_STEP_COUNT", "1e30"},
      {VEK_HEALTH_TOOL, "goal", "PASSIVE_STEP_COUNT", "inf"},
      {VEK_HEALTH_TOOL, "goal", "PASSIVE_STEP_COUNT", "2147483648"},
      {VEK_HEALTH_TOOL, "goal", "PASSIVE_STEP_COUNT", "1000.5"},
      {VEK_HEALTH_TOOL, "goal", "HEART_RATE_BPM", "nan"},
      {VEK_HEALTH_TOOL, "goal", "HEART_RATE_BPM", "1e39"},  // past a float
      {VEK_HEALTH_TOOL, "goal", "HEART_RATE_BPM", "120", "--id", "4294967297"},
      {VEK_HEALTH_TOOL, "wait", "9223372036854775807"},
      {VEK_HEALTH_TOOL, "--wait-s", "4294967297", "capabilities"},
      {VEK_HEALTH_TOOL, "--wait-s", " 5", "capabilities"},
      {VEK_HEALTH_TOOL, "start", "HEART_RATE_BPM", "--latency-ms", "99999999999999999999"},
      {VEK_VIBRATOR_TOOL, "on", "4294967297"},
      {VEK_VIBRATOR_TOOL, "on", "+20"},
      {VEK_VIBRATOR_TOOL, "compose", "CLICK:10:nan"},
      {VEK_VIBRATOR_TOOL, "compose", "CLICK:10:1e39"},
      {VEK_GESTURES_TOOL, "subscribe", "4294967298:0"},
      {VEK_GESTURES_TOOL, "subscribe", "2: 0"},
      {VEK_DISPLAY_OFFLOAD_TOOL, "select", "+5"},
      {VEK_DISPLAY_OFFLOAD_TOOL, "diag", "session", "1e3"},
      {VEK_SENSORS_HAL, "--channel", "4294967298"},  // channel 2 once cut to 32 bits
  };
  for (const std::vector<std::string>& argv : cases) {
    const ToolRun run = RunTool(argv, 10s, true);
    std::string name;
    for (const std::string& arg : argv) name += arg + " ";
    EXPECT_EQ(run.status, 2) << name << "(-1: still running after 10 s)\n" << run.out;
    EXPECT_NE(run.out.find("usage"), std::string::npos) << name << run.out;
  }
  for (int fd : listening) {
    EXPECT_LT(::accept(fd, nullptr, nullptr), 0) << "a tool connected";
    EXPECT_EQ(errno, EAGAIN);
    ::close(fd);
  }
}

// Without a watch (no service registered) a tool that asks a service waits
// a bounded time for it and then names what is missing, instead of waiting
// for good. (The tools run at once, each waiting its 30 s.)
TEST(ToolsHelpTest, AToolWhoseServiceIsNotThereSaysSoInsteadOfWaitingForGood) {
  vek::pathroot::TempRoot root("vek_tools_service_");
  const std::vector<std::vector<std::string>> tools = {
      {VEK_DISPLAY_OFFLOAD_TOOL, "framebuffer", "screen.png"},
      {VEK_VIBRATOR_TOOL, "capabilities"},
      {VEK_GESTURES_TOOL, "list"},
      {VEK_SERVICE_DUMP, "mcu_supervisord"},
  };
  std::vector<std::future<ToolRun>> runs;
  for (const std::vector<std::string>& tool : tools) {
    runs.push_back(std::async(std::launch::async, [tool] { return RunTool(tool, 50s, true); }));
  }
  for (size_t i = 0; i < tools.size(); ++i) {
    const ToolRun run = runs[i].get();
    EXPECT_EQ(run.status, 1) << tools[i][0] << " (-1: still waiting after 50 s)\n" << run.out;
    EXPECT_NE(run.out.find("is the watch running?"), std::string::npos) << tools[i][0] << run.out;
  }
}

}  // namespace
