// A client of the shell bridge ("mcu_xrb_rpc") that writes more than the
// MCU's shell holds, in the watch as sim/run-watch.sh starts it: 25 KB of
// commands in one write, then a flood of commands for 10 s. What the bridge
// takes is held back along the way (the bridge, the link driver's node, the
// link's console channel) instead of holding the link's receive thread: every
// command is answered, in order; the sensor framework on another channel
// answers within 2 s throughout; the link driver's memory stays under 16 MB;
// and the MCU is never reset.
//
// The processes run on the wall clock; the waits only bound how long a
// broken system may take to fail.

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "e2e_processes.h"
#include "gtest/gtest.h"

namespace vek::e2e {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A command that changes nothing, with a short answer.
constexpr std::string_view kCommand = "McuTrimVer\r\n";
constexpr std::string_view kAck = R"({"type": "ack", "name": "McuTrimVer", "status": 0})";

size_t Count(const std::string& text, std::string_view what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class ShellFloodTest : public RunWatchScriptTest {
 protected:
  void TearDown() override {
    StopProbe();
    if (client_ >= 0) ::close(client_);
    RunWatchScriptTest::TearDown();
  }

  int Connect() {
    const std::string path = pathroot::Resolve("/dev/socket/mcu_xrb_rpc");
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
      ::close(fd);
      return -1;
    }
    return fd;
  }
  bool SendAll(const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
      const ssize_t n = ::send(client_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += static_cast<size_t>(n);
    }
    return true;
  }
  // Reads the answers until `acks` of the command have come or the time
  // is up; the answers so far.
  size_t ReadAcks(size_t acks, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    timeval wait{0, 200000};
    ::setsockopt(client_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait));
    while (Count(answers_, kAck) < acks && Clock::now() < deadline) {
      char buffer[65536];
      const ssize_t n = ::recv(client_, buffer, sizeof(buffer), 0);
      if (n == 0) break;
      if (n > 0) answers_.append(buffer, static_cast<size_t>(n));
    }
    return Count(answers_, kAck);
  }

  // The pid of this watch's process running `name` (its simulation root is
  // this test's), or -1.
  pid_t ProcessOf(const std::string& name) {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path root = fs::weakly_canonical(root_, error);
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
      const std::string pid = entry.path().filename().string();
      if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
      const std::string cmdline = ReadFile(entry.path() / "cmdline");
      if (fs::path(cmdline.substr(0, cmdline.find('\0'))).filename() != name) continue;
      const std::string environ = ReadFile(entry.path() / "environ");
      const std::string variable = "VEK_SIM_ROOT=";
      for (size_t at = 0; at < environ.size();) {
        size_t end = environ.find('\0', at);
        if (end == std::string::npos) end = environ.size();
        if (environ.compare(at, variable.size(), variable) == 0 &&
            fs::weakly_canonical(environ.substr(at + variable.size(), end - at - variable.size()),
                                 error) == root) {
          return static_cast<pid_t>(std::stol(pid));
        }
        at = end + 1;
      }
    }
    return -1;
  }
  static size_t RssKb(pid_t pid) {
    const std::string status = ReadFile("/proc/" + std::to_string(pid) + "/status");
    const size_t at = status.find("VmRSS:");
    return at == std::string::npos ? 0 : std::stoul(status.substr(at + 6));
  }

  // Until stopped: the sensor framework on channel 3 asked for its sensors
  // again and again, each answer's time kept; the link driver's memory
  // sampled.
  void StartProbe() {
    driver_ = ProcessOf("pellak_link_driverd");
    ASSERT_GT(driver_, 0);
    probe_ = std::thread([this] {
      while (!stop_probe_) {
        const auto start = Clock::now();
        const int status = RunProgram(VEK_VUD_TOOL, "--channel 3 sensors").first;
        const auto took =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
        ++probes_;
        if (status != 0) ++failed_probes_;
        if (took.count() > slowest_probe_ms_) slowest_probe_ms_ = took.count();
        const size_t rss = RssKb(driver_);
        if (rss > largest_rss_kb_) largest_rss_kb_ = rss;
        std::this_thread::sleep_for(200ms);
      }
    });
  }
  void StopProbe() {
    stop_probe_ = true;
    if (probe_.joinable()) probe_.join();
  }

  int client_ = -1;
  std::string answers_;
  pid_t driver_ = -1;
  std::thread probe_;
  std::atomic<bool> stop_probe_{false};
  std::atomic<int> probes_{0}, failed_probes_{0};
  std::atomic<long> slowest_probe_ms_{0};
  std::atomic<size_t> largest_rss_kb_{0};
};

TEST_F(ShellFloodTest, ABurstAndAFloodAreAllAnsweredWhileTheOtherChannelsGoOn) {
  ASSERT_NO_FATAL_FAILURE(StartWatch(VEK_RUN_WATCH, VEK_BUILD_DIR));
  const auto running = [&] {
    return ReadFile(pathroot::Resolve("/dev/__properties__/vendor.vek.state")) == "running";
  };
  ASSERT_TRUE(WaitUntil(running, 240s, 200ms)) << Tail(WatchLog());
  // The sensor framework is up (the registry marked loaded).
  ASSERT_TRUE(WaitUntil([&] { return RunProgram(VEK_VUD_TOOL, "--channel 3 sensors").first == 0; },
                        120s, 1000ms))
      << Tail(WatchLog());
  const size_t boots = Count(WatchLog(), "MCU boot actions completed");
  ASSERT_NO_FATAL_FAILURE(StartProbe());

  client_ = Connect();
  ASSERT_GE(client_, 0);
  // 25 KB of commands in one write (the socket takes it as the bridge
  // reads); all are answered.
  std::string burst;
  size_t commands = 0;
  while (burst.size() + kCommand.size() <= 25 * 1024) {
    burst += kCommand;
    ++commands;
  }
  std::thread writer([&] { EXPECT_TRUE(SendAll(burst)); });
  EXPECT_EQ(ReadAcks(commands, 120s), commands) << Tail(answers_);
  writer.join();

  // A flood for 10 s, read as it is answered.
  std::atomic<bool> flooding{true};
  std::atomic<size_t> flooded{0};
  std::thread flood([&] {
    const std::string lines = [] {
      std::string text;
      for (int i = 0; i < 16; ++i) text += kCommand;
      return text;
    }();
    const auto end = Clock::now() + 10s;
    while (Clock::now() < end && SendAll(lines)) flooded += 16;
    flooding = false;
  });
  while (flooding) ReadAcks(commands + flooded, 500ms);
  flood.join();
  EXPECT_GT(flooded.load(), 0u);
  EXPECT_EQ(ReadAcks(commands + flooded, 120s), commands + flooded) << Tail(answers_);
  StopProbe();

  EXPECT_GT(probes_.load(), 5);
  EXPECT_EQ(failed_probes_.load(), 0);
  // Under the sanitizers every process runs about three times slower and
  // carries the sanitizer's own memory (the driver alone about 12 MB more
  // there): the bounds stand for the same figures (an unbounded driver grew
  // past 100 MB in this flood).
#if defined(__SANITIZE_ADDRESS__)
  constexpr int kSlowestProbeMs = 6000;
  constexpr size_t kLargestRssKb = 32u * 1024;
#else
  constexpr int kSlowestProbeMs = 2000;
  constexpr size_t kLargestRssKb = 16u * 1024;
#endif
  EXPECT_LT(slowest_probe_ms_.load(), kSlowestProbeMs) << "the sensor framework answered late";
  EXPECT_LT(largest_rss_kb_.load(), kLargestRssKb) << "the link driver's memory";
  // No watchdog reset: the MCU booted once and is running.
  const std::string log = WatchLog();
  EXPECT_EQ(Count(log, "MCU boot actions completed"), boots);
  EXPECT_EQ(log.find("MCU_WATCHDOG : failed"), std::string::npos);
  EXPECT_EQ(log.find("MCU watchdog on AP triggered"), std::string::npos);
  EXPECT_TRUE(running());
  std::printf(
      "flood: %zu commands in one write, %zu in 10 s; %d probes, slowest %ld ms; link "
      "driver at most %zu kB\n",
      commands, flooded.load(), probes_.load(), slowest_probe_ms_.load(), largest_rss_kb_.load());
}

}  // namespace
}  // namespace vek::e2e
