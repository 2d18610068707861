// mcu_supervisord in the simulated watch: the running daemon receives the
// records that the running firmware's debug-log service sends over the
// "DebugLogService" link and writes them to "debug_log.tag<N>" under the
// root. The records are asked for with the console command "TraceBufferRaw"
// on the MCU console node, which makes the firmware send its trace buffer
// (tag 2, then the end marker, tag 3). The node is held open until the
// records are in: the link driver stand-in drops what a program wrote when
// it closes the channel before the MCU took it.
//
// The daemon boots the MCU (the simulated boot chain, whose main image is the
// firmware's host image) behind mcu_uart_sim_bridge, so its debug UART is the
// tty the daemon reads; its logs, sent over the "Logs" link, come out of the
// daemon as decoded "MCU" lines.

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <android/binder_manager.h>
#include <android/binder_process.h>

#include "aidl/com/norvale/android/wearable/zandrel/vek/aidl/IVekManagementService.h"
#include "android-base/properties.h"
#include "e2e_processes.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "mcu_supervisord/base/mcu_lines.h"
#include "mcu_supervisord/base/process_utils.h"
#include "pw_rpc/channel.h"
#include "pw_rpc/internal/packet.h"

namespace vek::e2e {
namespace {

using namespace std::chrono_literals;

class McuSupervisordE2eTest : public SimulatedWatchTest {
 protected:
  void TearDown() override {
    StopWatchingState();
    supervisor_.reset();
    SimulatedWatchTest::TearDown();
  }
  std::string Read(const std::string& system_path) const {
    std::ifstream in(pathroot::Resolve(system_path), std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }

  // Lays out the root, starts the link driver, the MCU from its reset (the
  // boot chain behind the UART bridge, whose main image is the firmware's
  // host image, its memory kept under the root) and the daemon, which boots
  // it.
  void StartWatch() {
    auto [status, output] = RunProgram("bash", std::string(VEK_SOURCE_DIR) + "/sim/ap-root.sh " +
                                                   root_.string() + " " + VEK_BUILD_DIR);
    ASSERT_EQ(status, 0) << output;
    StartDriver(VEK_LINK_DRIVER);
    ASSERT_TRUE(WaitForFile(mcu_supervisord::kResetNode));
    // Process runs a program without arguments: a script names the chain.
    const std::string script = (root_ / "mcu_on_uart.sh").string();
    {
      std::ofstream out(script);
      out << "#!/bin/sh\nexec " << VEK_UART_BRIDGE << " /dev/ttyMCU0 " << VEK_MCU_BOOT_CHAIN
          << " --memory " << (root_ / "mcu_memory").string() << " " << VEK_MCU_FIRMWARE << "\n";
    }
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    firmware_script_ = script;
    ASSERT_NO_FATAL_FAILURE(StartMcuBehindUart(firmware_script_));
    StartSupervisor();
  }
  // Starts the daemon, recording every value "vendor.vek.state" takes from
  // then on.
  void StartSupervisor() {
    StopWatchingState();
    {
      std::lock_guard lock(states_mutex_);
      states_.clear();
    }
    watching_ = true;
    // What an earlier daemon left is not recorded.
    state_watcher_ =
        std::thread([this, last = android::base::GetProperty("vendor.vek.state", "")]() mutable {
          while (watching_) {
            const std::string state = android::base::GetProperty("vendor.vek.state", "");
            if (!state.empty() && state != last) {
              std::lock_guard lock(states_mutex_);
              states_.push_back(state);
              last = state;
            }
            std::this_thread::sleep_for(200us);
          }
        });
    supervisor_ = std::make_unique<Process>(VEK_MCU_SUPERVISORD, root_.string(), log_);
    ASSERT_TRUE(supervisor_->started());
  }
  void StopWatchingState() {
    watching_ = false;
    if (state_watcher_.joinable()) state_watcher_.join();
  }
  // The values "vendor.vek.state" took since the daemon started, once the
  // last of them is "running" (bounded: a boot on a loaded machine, four
  // watches at once beside the unit tests, has taken over 30 s).
  std::vector<std::string> StatesUntilRunning() {
    for (int i = 0; i < 2400; ++i) {
      {
        std::lock_guard lock(states_mutex_);
        if (!states_.empty() && states_.back() == "running") break;
      }
      std::this_thread::sleep_for(50ms);
    }
    std::lock_guard lock(states_mutex_);
    return states_;
  }
  // The pid of the program that `bridge` (mcu_uart_sim_bridge) runs, or -1.
  static pid_t BridgedProgram(pid_t bridge) {
    std::ifstream children("/proc/" + std::to_string(bridge) + "/task/" + std::to_string(bridge) +
                           "/children");
    pid_t child = -1;
    children >> child;
    return child;
  }
  size_t Count(const std::string& text) const {
    const std::string output = Output();
    size_t n = 0;
    for (size_t at = output.find(text); at != std::string::npos; at = output.find(text, at + 1)) {
      ++n;
    }
    return n;
  }

  // A client of the daemon's control socket `name`, or -1.
  int ConnectControlSocket(const std::string& name) const {
    const std::string path = pathroot::Resolve("/dev/socket/" + name);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
      ::close(fd);
      return -1;
    }
    timeval limit{30, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
    return fd;
  }
  // Reads until `done` holds for what came, or the socket's time-out.
  template <typename Done>
  static std::string ReadUntil(int fd, Done done) {
    std::string bytes;
    char buffer[1024];
    while (!done(bytes)) {
      const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
      if (n <= 0) break;
      bytes.append(buffer, static_cast<size_t>(n));
    }
    return bytes;
  }

  std::string firmware_script_;
  std::unique_ptr<Process> supervisor_;
  std::atomic<bool> watching_{false};
  std::thread state_watcher_;
  std::mutex states_mutex_;
  std::vector<std::string> states_;
};

// A platform component configures the MCU's runtime flags over the
// management service, across processes: the package is saved (0600) and the
// flag reaches the firmware, whose flag callback logs its new value.
TEST_F(McuSupervisordE2eTest, DynamicConfigurationReachesTheFirmware) {
  // Every outcome is reported to the statistics service, waited for.
  Process stats(VEK_STATS_SERVICE, root_.string(), log_);
  ASSERT_NO_FATAL_FAILURE(StartWatch());
  ASSERT_TRUE(WaitForOutput("AidlVekManagementService joining thread pool", 60s))
      << "the management service did not start";
  using aidl::com::norvale::android::wearable::zandrel::vek::aidl::DynamicConfiguration;
  using aidl::com::norvale::android::wearable::zandrel::vek::aidl::IVekManagementService;
  ABinderProcess_startThreadPool();
  auto service = IVekManagementService::fromBinder(ndk::SpAIBinder(AServiceManager_waitForService(
      "com.norvale.android.wearable.zandrel.vek.aidl.IVekManagementService/default")));
  ASSERT_NE(service, nullptr);
  DynamicConfiguration configuration;
  configuration.packageName = "com.norvale.android.zandrel.vek.at_runtime";
  configuration.flags.putBoolean("VekAtRuntimeFlags__example_bool", false);
  configuration.flags.putLong("VekAtRuntimeFlags__example_int", 7);
  const ndk::ScopedAStatus status = service->updateDynamicConfiguration(configuration);
  EXPECT_TRUE(status.isOk()) << status.getDescription();
  EXPECT_TRUE(WaitForOutput("VekAtRuntimeFlags__example_bool callback triggered value=false", 30s));
  EXPECT_TRUE(WaitForOutput("VekAtRuntimeFlags__example_int callback triggered value=7", 10s));
  const std::string package = "/data/vendor/mcu_kolvar/kolvar_package_at_runtime.pb";
  EXPECT_FALSE(Read(package).empty());
  EXPECT_EQ(std::filesystem::status(pathroot::Resolve(package)).permissions() &
                std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_TRUE(supervisor_->running());
}

// A "mcu_xrb_rpc" client runs a debug-shell command and reads back the
// firmware's framed answers; a "mcu_rpc" client calls the firmware's echo
// service through the tunnel.
TEST_F(McuSupervisordE2eTest, ControlSocketsReachTheFirmware) {
  ASSERT_NO_FATAL_FAILURE(StartWatch());
  ASSERT_TRUE(WaitForOutput("Serving RPC DataLink Socket Tunnel on mcu_rpc with 2 link", 30s));
  ASSERT_TRUE(WaitForOutput("I/MCU: banner.cc:", 30s)) << "the firmware did not start";
  EXPECT_THAT(StatesUntilRunning(), ::testing::ElementsAre("booting", "running"));

  const int shell = ConnectControlSocket("mcu_xrb_rpc");
  ASSERT_GE(shell, 0);
  ASSERT_TRUE(WaitForOutput("Accepted incoming RPC connection", 10s));
  const std::string command = "SablenBuildInfo\n";
  ASSERT_EQ(::send(shell, command.data(), command.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(command.size()));
  const std::string answers = ReadUntil(shell, [](const std::string& bytes) {
    return bytes.find(R"("type": "rpc")") != std::string::npos &&
           bytes.find('\x03', bytes.find(R"("type": "rpc")")) != std::string::npos;
  });
  ::close(shell);
  EXPECT_NE(
      answers.find("\x02{\"type\": \"ack\", \"name\": \"SablenBuildInfo\", \"status\": 0}\r\n\x03"),
      std::string::npos)
      << answers;
  EXPECT_NE(answers.find(R"("application": "diagnostic")"), std::string::npos) << answers;

  const int tunnel = ConnectControlSocket("mcu_rpc");
  ASSERT_GE(tunnel, 0);
  using pw::rpc::internal::Packet;
  using pw::rpc::internal::PacketType;
  const std::vector<std::byte> message = EchoMessage("through the tunnel");
  Packet request(PacketType::kRequest, 22, pw::rpc::internal::Hash("pw.rpc.EchoService"),
                 pw::rpc::internal::Hash("Echo"), 1, message);
  std::vector<std::byte> encoded(request.EncodedSize());
  ASSERT_TRUE(request.Encode(encoded).ok());
  std::string frame(2, '\0');
  frame[0] = static_cast<char>(encoded.size() & 0xff);
  frame[1] = static_cast<char>(encoded.size() >> 8);
  frame.append(reinterpret_cast<const char*>(encoded.data()), encoded.size());
  // The link forms its session once the MCU end answers: send, and again
  // while nothing came back.
  std::string reply;
  for (int attempt = 0; attempt < 3 && reply.empty(); ++attempt) {
    ASSERT_EQ(::send(tunnel, frame.data(), frame.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(frame.size()));
    reply = ReadUntil(tunnel, [](const std::string& bytes) {
      return bytes.size() >= 2 && bytes.size() >= 2u + (static_cast<uint8_t>(bytes[0]) |
                                                        static_cast<uint8_t>(bytes[1]) << 8);
    });
  }
  ::close(tunnel);
  ASSERT_GE(reply.size(), 2u);
  auto response = Packet::FromBuffer(
      pw::ConstByteSpan(reinterpret_cast<const std::byte*>(reply.data()) + 2, reply.size() - 2));
  ASSERT_TRUE(response.ok());
  EXPECT_EQ(response->type(), PacketType::kResponse);
  const std::string payload(reinterpret_cast<const char*>(response->payload().data()),
                            response->payload().size());
  EXPECT_NE(payload.find("through the tunnel"), std::string::npos);
  EXPECT_TRUE(supervisor_->running());
}

TEST_F(McuSupervisordE2eTest, FirmwareDebugLogRecordsLandInTheTagFiles) {
  ASSERT_NO_FATAL_FAILURE(StartWatch());
  // The boot's own links form sessions too: wait for the debug-log link's.
  bool connected = false;
  for (int i = 0; i < 600 && !connected; ++i) {
    std::istringstream lines(Output());
    for (std::string line; !connected && std::getline(lines, line);) {
      connected = line.find("connected remote session ID") != std::string::npos &&
                  line.find("(channel DebugLogService)") != std::string::npos;
    }
    if (!connected) std::this_thread::sleep_for(50ms);
  }
  ASSERT_TRUE(connected) << "the debug-log link formed no session";
  EXPECT_EQ(android::base::GetProperty("vendor.vek.state", ""), "running");
  EXPECT_EQ(android::base::GetProperty("vendor.vek_last_boot_fw_path", ""),
            "/vendor/firmware/mcu_firmware.elf");
  EXPECT_NE(Read("/sys/power/wake_lock").find("mcu_supervisord"), std::string::npos);

  const int console = OpenNode(mcu_supervisord::kMcuConsoleNode);
  ASSERT_GE(console, 0);
  const std::string command = "TraceBufferRaw\n";
  ASSERT_EQ(::send(console, command.data(), command.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(command.size()));
  const std::string end_marker = "/data/vendor/log/mcu/debug_log.tag3";
  for (int i = 0; i < 300 && Read(end_marker).empty(); ++i) std::this_thread::sleep_for(100ms);
  ::close(console);
  EXPECT_EQ(Read(end_marker).size(), 1u);
  EXPECT_FALSE(Read("/data/vendor/log/mcu/debug_log.tag2").empty());
  EXPECT_EQ(std::filesystem::status(pathroot::Resolve(end_marker)).permissions() &
                std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                std::filesystem::perms::group_read);
  EXPECT_TRUE(supervisor_->running());
}

TEST_F(McuSupervisordE2eTest, FirmwareLogsAppearAsDecodedMcuLines) {
  ASSERT_NO_FATAL_FAILURE(StartWatch());
  // The start-up banner's tokenized entry, detokenized with the image's
  // database and split into file, line, module and message.
  EXPECT_TRUE(WaitForOutput("I/MCU: banner.cc:", 30s) &&
              WaitForOutput("BOOT Application Name: diagnostic", 30s))
      << "no decoded MCU log line";
  EXPECT_FALSE(WaitForOutput("Failed opening MCU UART", 100ms));
  EXPECT_TRUE(supervisor_->running());
}

// "McuFault" on the console node crashes the firmware; it raises its crash
// line (the image's manifest puts the crash signal there; the link driver
// serves the line's GPIO chip), and the daemon ends with status 0 (reset on
// crash is on by default) so that the watch starts it again. The crashed
// firmware left its snapshot and core dump in the MCU's memory: the next
// boot fetches them from the VBL and reports the crash from the snapshot.
TEST_F(McuSupervisordE2eTest, McuFaultCrashIsReportedAndEndsTheDaemon) {
  ASSERT_NO_FATAL_FAILURE(StartWatch());
  ASSERT_TRUE(WaitForOutput("Listening to GPIO for crash signal", 30s));
  ASSERT_TRUE(WaitForOutput("I/MCU: banner.cc:", 30s)) << "the firmware did not start";
  const int console = OpenNode(mcu_supervisord::kMcuConsoleNode);
  ASSERT_GE(console, 0);
  const std::string command = "McuFault\n";
  ASSERT_EQ(::send(console, command.data(), command.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(command.size()));
  int status = -1;
  pid_t ended = 0;
  for (int i = 0; i < 300 && ended == 0; ++i) {
    ended = ::waitpid(supervisor_->pid(), &status, WNOHANG);
    if (ended == 0) std::this_thread::sleep_for(100ms);
  }
  ::close(console);
  ASSERT_EQ(ended, supervisor_->pid()) << "the daemon still runs after the MCU crash";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_TRUE(WaitForOutput("VEK system crash detected via GPIO signal", 1s));
  EXPECT_TRUE(WaitForOutput("MCU_CRASH :  MCU reset triggered", 1s));

  // The watch starts the MCU and the daemon again, which boots it and
  // reports the crash from the snapshot the VBL served.
  ASSERT_TRUE(WaitUntil([&] { return !firmware_->running(); }, 30s));
  ASSERT_NO_FATAL_FAILURE(StartMcuBehindUart(firmware_script_));
  supervisor_ = std::make_unique<Process>(VEK_MCU_SUPERVISORD, root_.string(), log_);
  ASSERT_TRUE(supervisor_->started());
  EXPECT_TRUE(WaitForOutput("F/CRASH: Crash report successfully sent", 180s));
  EXPECT_TRUE(WaitForOutput("F/CRASH: Abort message: MCU crash (Crash: McuFault Test)", 1s));
  const std::string crash_log = Read("/data/vendor/log/mcu/crash");
  EXPECT_NE(crash_log.find("Abort message: MCU crash (Crash: McuFault Test)"), std::string::npos)
      << crash_log;
  size_t dumps = 0;
  for (const auto& entry :
       std::filesystem::directory_iterator(pathroot::Resolve("/data/vendor/ssrdump"))) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("crash_vek_", 0) == 0 && entry.path().extension() == ".binaryproto") ++dumps;
  }
  EXPECT_EQ(dumps, 1u);
  EXPECT_TRUE(WaitForOutput("MCU boot actions completed", 60s));
  EXPECT_TRUE(supervisor_->running());
}

// With watchdog time-out 5 (one echo attempt), a firmware that stops
// answering is declared dead at the first failed echo: the status collection
// gives up after 10 s, the crash is reported and the daemon exits 0; the
// watch starts the MCU (from its reset) and the daemon again, the daemon
// boots it and the firmware runs.
TEST_F(McuSupervisordE2eTest, TheWatchdogDeclaresAStoppedFirmwareDeadAndTheWatchStartsItAgain) {
  android::base::SetProperty("persist.vendor.mcu_watchdog_timeout_val", "5");
  ASSERT_NO_FATAL_FAILURE(StartWatch());
  // The first check comes after 10 s; it connects to the test server 30 s
  // later and echoes at once.
  ASSERT_TRUE(WaitForOutput("MCU_WATCHDOG: Enabled", 90s)) << "the watchdog never connected";
  EXPECT_FALSE(WaitForOutput("MCU_WATCHDOG: Test echo request error", 3s))
      << "the running firmware did not answer the echo";
  const pid_t firmware = BridgedProgram(firmware_->pid());
  ASSERT_GT(firmware, 0);
  ASSERT_EQ(::kill(firmware, SIGSTOP), 0);

  int status = -1;
  pid_t ended = 0;
  for (int i = 0; i < 600 && ended == 0; ++i) {
    ended = ::waitpid(supervisor_->pid(), &status, WNOHANG);
    if (ended == 0) std::this_thread::sleep_for(100ms);
  }
  ::kill(firmware, SIGKILL);
  ASSERT_EQ(ended, supervisor_->pid()) << "the daemon still runs with the firmware stopped";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_TRUE(WaitForOutput("MCU_WATCHDOG: MCU nonresponsive for 10 seconds", 1s));
  EXPECT_TRUE(WaitForOutput("Timed out trying to retrieve MCU status", 1s));
  const std::string crash_log = Read("/data/vendor/log/mcu/crash");
  EXPECT_NE(crash_log.find("Abort message: MCU crash (WDT: MCU watchdog on AP triggered)"),
            std::string::npos)
      << crash_log;
  EXPECT_NE(crash_log.find("TIMEOUT: 10 sec"), std::string::npos) << crash_log;
  EXPECT_NE(crash_log.find("VUD TEST SERVER INITIALIZED: Yes"), std::string::npos) << crash_log;
  EXPECT_EQ(android::base::GetProperty("vendor.debug.ssrdump.subsys", ""), "vek");

  // The watch starts the MCU and the daemon again: the daemon boots it
  // (from "booting" to "running" once more) and the firmware runs.
  const size_t banners = Count("I/MCU: banner.cc:");
  ASSERT_NO_FATAL_FAILURE(StartMcuBehindUart(firmware_script_));
  ASSERT_NO_FATAL_FAILURE(StartSupervisor());
  EXPECT_THAT(StatesUntilRunning(), ::testing::ElementsAre("booting", "running"));
  EXPECT_EQ(Count("MCU boot actions completed"), 2u);
  for (int i = 0; i < 1200 && Count("I/MCU: banner.cc:") <= banners; ++i) {
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_GT(Count("I/MCU: banner.cc:"), banners) << "the restarted firmware logged nothing";
  EXPECT_TRUE(supervisor_->running());
}

}  // namespace
}  // namespace vek::e2e
