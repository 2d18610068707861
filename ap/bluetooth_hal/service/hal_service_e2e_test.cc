// bt_hal_service across processes: the controller simulator on the UART (a
// pseudo-terminal under a fresh path root), the service on it, and
// bt_hci_tool as the stack. The tool initialises the HAL: rfkill power, the
// controller's bring-up with its firmware and address, low-power mode, then
// initializationComplete 0; HCI Reset is answered. A root-inflammation
// report from the controller then gives a coredump and the service's end;
// started again, as the watch does, the service comes up once more. With
// the Thread dispatcher on, the test is the Thread host: its frames go
// through the service to the simulated Thread radio and come back.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bluetooth_hal/testing/process_waits.h"
#include "bt_controller/vendor_files.h"
#include "bt_controller/wire.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr char kUart[] = "/dev/ttySAC16";

using bluetooth_hal::testing::Read;
using bluetooth_hal::testing::WaitUntil;

class HalServiceE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/bt_hal_service_e2e_XXXXXX";
    root_ = mkdtemp(pattern);
    ASSERT_TRUE(bt_sim::LayOutVendorFiles(VEK_BT_VENDOR_DIR, root_));
    // The service runs the common HAL generation, as on the watch.
    fs::create_directories(root_ / "dev/__properties__");
    std::ofstream(root_ / "dev/__properties__/persist.vendor.bluetooth.bluetooth_hal.enabled")
        << "true";
    socket_ = (root_ / "dev/bt_controller.sock").string();
    simulator_ = Spawn({VEK_BT_CONTROLLER_SIMD, socket_, "--uart", kUart}, "simulator.log");
    ASSERT_TRUE(WaitUntil(
        [this] { return fs::exists(socket_) && fs::exists(root_ / "dev/ttySAC16"); }, 5000ms));
  }

  void TearDown() override {
    for (pid_t* pid : {&tool_, &service_, &simulator_}) Stop(*pid);
    if (tool_input_ >= 0) close(tool_input_);
    if (::testing::Test::HasFailure()) {
      for (const char* log : {"service.log", "tool.log", "simulator.log"}) {
        std::fprintf(stderr, "--- %s\n%s\n", log, Read(root_ / log).c_str());
      }
    }
    std::error_code error;
    fs::remove_all(root_, error);
  }

  // Starts a program under the root with its output in `log` (in the
  // root); `input` receives the write end of a pipe on its standard input.
  pid_t Spawn(const std::vector<std::string>& args, const char* log, int* input = nullptr) {
    int pipe_fds[2] = {-1, -1};
    if (input != nullptr && pipe(pipe_fds) != 0) return -1;
    const std::string log_path = (root_ / log).string();
    const pid_t pid = fork();
    if (pid == 0) {
      setenv("VEK_SIM_ROOT", root_.c_str(), 1);
      const int out = open(log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      dup2(out, STDOUT_FILENO);
      dup2(out, STDERR_FILENO);
      if (input != nullptr) {
        dup2(pipe_fds[0], STDIN_FILENO);
        close(pipe_fds[1]);
      } else {
        const int null = open("/dev/null", O_RDONLY);
        dup2(null, STDIN_FILENO);
      }
      std::vector<char*> argv;
      for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    if (input != nullptr) {
      close(pipe_fds[0]);
      *input = pipe_fds[1];
    }
    return pid;
  }

  static void Stop(pid_t& pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    pid = -1;
  }

  // Waits for a program to end; its wait status, or -1 after `limit`.
  static int WaitExit(pid_t& pid, std::chrono::milliseconds limit) {
    int status = -1;
    const bool ended = WaitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, limit);
    if (!ended) return -1;
    pid = -1;
    return status;
  }

  void StartService() {
    service_ = Spawn({VEK_BT_HAL_SERVICE}, "service.log");
    ASSERT_GT(service_, 0);
  }

  // The tool's output so far.
  std::string ToolOutput() { return Read(root_ / "tool.log"); }

  // The simulator's status frame.
  std::vector<uint8_t> SimulatorStatus() {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, socket_.c_str(), socket_.size() + 1);
    std::vector<uint8_t> status;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
        bt_sim::wire::WriteFrame(fd, bt_sim::wire::Kind::kControl,
                                 {static_cast<uint8_t>(bt_sim::wire::ControlOp::kStatus)})) {
      bt_sim::wire::FrameReader reader;
      uint8_t buffer[256];
      while (status.empty()) {
        const ssize_t n = read(fd, buffer, sizeof(buffer));
        if (n <= 0) break;
        reader.Append(buffer, static_cast<size_t>(n));
        if (auto frame = reader.Next()) status = frame->bytes;
      }
    }
    close(fd);
    return status;
  }

  // One control frame to the simulator (sleep, wake, ...).
  void Control(std::vector<uint8_t> frame) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, socket_.c_str(), socket_.size() + 1);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    EXPECT_TRUE(bt_sim::wire::WriteFrame(fd, bt_sim::wire::Kind::kControl, frame));
    std::this_thread::sleep_for(200ms);  // the simulator reads it before the close
    close(fd);
  }

  void Inject(uint8_t report_id, std::vector<uint8_t> payload) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, socket_.c_str(), socket_.size() + 1);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    payload.insert(
        payload.begin(),
        {static_cast<uint8_t>(bt_sim::wire::ControlOp::kInjectQualityReport), report_id});
    EXPECT_TRUE(bt_sim::wire::WriteFrame(fd, bt_sim::wire::Kind::kControl, payload));
    std::this_thread::sleep_for(200ms);  // the simulator reads it before the close
    close(fd);
  }

  fs::path root_;
  std::string socket_;
  pid_t simulator_ = -1;
  pid_t service_ = -1;
  pid_t tool_ = -1;
  int tool_input_ = -1;
};

TEST_F(HalServiceE2eTest, ToolInitialisesTheHalOnTheUartAndTheServiceRestartsAfterACoredump) {
  StartService();
  // The stack: HCI Reset, then the vendor capabilities (the quality-report
  // version), and the HAL stays open.
  tool_ = Spawn({VEK_BT_HCI_TOOL, "--hold", "030C00", "53FD00"}, "tool.log", &tool_input_);
  ASSERT_TRUE(
      WaitUntil([this] { return ToolOutput().find("holding") != std::string::npos; }, 20000ms));
  const std::string output = ToolOutput();
  const size_t initialised = output.find("initializationComplete 0");
  ASSERT_NE(initialised, std::string::npos) << output;
  EXPECT_NE(output.find("event 0E 04 01 03 0C 00", initialised), std::string::npos) << output;

  // Power, low-power mode and the bring-up as the nodes and the controller
  // saw them.
  EXPECT_EQ(Read(root_ / "sys/class/rfkill/rfkill0/state"), "1");
  EXPECT_EQ(Read(root_ / "proc/bluetooth/sleep/lpm"), "1");
  EXPECT_EQ(Read(root_ / "proc/bluetooth/sleep/btwrite").substr(0, 2), "11");
  EXPECT_EQ(Read(root_ / "proc/bluetooth/sleep/wakelock_ctrl"), std::string("\xF4\x01\x00\x00", 4));
  const std::vector<uint8_t> status = SimulatorStatus();
  ASSERT_GE(status.size(), 13u);
  EXPECT_EQ(status[1], 1);  // powered
  const uint32_t baud =
      status[3] | (status[4] << 8) | (status[5] << 16) | (static_cast<uint32_t>(status[6]) << 24);
  EXPECT_EQ(baud, 4000000u);
  EXPECT_EQ(status[11], 1);  // firmware launched once
  EXPECT_EQ(status[12], 1);  // sleep mode on
  const std::string log = Read(root_ / "service.log");
  for (const char* step :
       {"Executing provisioning state: ReadChipId (2)",
        "Executing provisioning state: WriteFirmware (7)", "Prepared VSC <0101fc06554433221100>",
        "Low power mode setup succeeded.", "Firmware download completed successfully."}) {
    EXPECT_NE(log.find(step), std::string::npos) << step;
  }

  // Root inflammation (vendor error 0x10): the coredump, then the
  // service's own end.
  Inject(0x05, {0x00, 0x10, 0xAB});
  const fs::path coredumps = root_ / "data/vendor/ssrdump/coredump";
  fs::path coredump;
  EXPECT_TRUE(WaitUntil(
      [&] {
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(coredumps, error)) {
          if (entry.path().filename().string().rfind("coredump_bt_", 0) == 0) {
            coredump = entry.path();
            return true;
          }
        }
        return false;
      },
      5000ms));
  const int ended = WaitExit(service_, 15000ms);
  ASSERT_NE(ended, -1) << "the service did not end";
  EXPECT_TRUE(WIFSIGNALED(ended));
  EXPECT_NE(Read(coredump).find("DUMP REASON: Controller Root Inflamed (vendor_error: 0x10)"),
            std::string::npos);
  close(tool_input_);
  tool_input_ = -1;
  WaitExit(tool_, 5000ms);

  // Started again, the service brings the controller up once more.
  fs::remove(root_ / "tool.log");
  StartService();
  tool_ = Spawn({VEK_BT_HCI_TOOL, "030C00"}, "tool.log");
  const int tool_status = WaitExit(tool_, 20000ms);
  EXPECT_TRUE(WIFEXITED(tool_status) && WEXITSTATUS(tool_status) == 0) << ToolOutput();
  EXPECT_NE(ToolOutput().find("initializationComplete 0"), std::string::npos) << ToolOutput();
  const std::vector<uint8_t> again = SimulatorStatus();
  ASSERT_GE(again.size(), 13u);
  EXPECT_EQ(again[11], 2);  // the firmware downloaded a second time

  // The tool's --dump reaches the service's Binder dump.
  fs::remove(root_ / "tool.log");
  tool_ = Spawn({VEK_BT_HCI_TOOL, "--dump"}, "tool.log");
  const int dump_status = WaitExit(tool_, 20000ms);
  EXPECT_TRUE(WIFEXITED(dump_status) && WEXITSTATUS(dump_status) == 0) << ToolOutput();
  EXPECT_NE(ToolOutput().find("Bluetooth HAL DUMP"), std::string::npos) << ToolOutput();
}

// Transport 101: the same controller on the UART, RTS voted by software
// through the serial driver's node and host wake arriving as SIGIO from the
// simulator's sleep driver.
TEST_F(HalServiceE2eTest, SoftwareRtsTransportVotesRtsAndFollowsHostWake) {
  std::ofstream(root_ / "vendor/etc/bluetooth/hal_config.json", std::ios::trunc)
      << R"({"uart_device_port": "/dev/ttySAC16", "transport_type_priority": [101],)"
      << R"( "low_power_mode_enabled": true, "kernel_rx_wakelock_time_ms": 500})";
  const fs::path rts = root_ / "sys/class/tty/ttyHS0/device/hs_uart_operation";
  const auto last_vote = [&rts] {
    const std::string votes = Read(rts);
    return votes.size() >= 4 ? votes.substr(votes.size() - 4) : std::string();
  };
  StartService();
  tool_ = Spawn({VEK_BT_HCI_TOOL, "--hold", "030C00"}, "tool.log", &tool_input_);
  ASSERT_TRUE(
      WaitUntil([this] { return ToolOutput().find("holding") != std::string::npos; }, 20000ms));
  const auto answered = std::chrono::steady_clock::now();
  const std::string output = ToolOutput();
  const size_t initialised = output.find("initializationComplete 0");
  ASSERT_NE(initialised, std::string::npos) << output;
  EXPECT_NE(output.find("event 0E 04 01 03 0C 00", initialised), std::string::npos) << output;
  EXPECT_NE(Read(rts).find("67ty"), std::string::npos) << Read(rts);
  const std::string log = Read(root_ / "service.log");
  for (const char* step :
       {"Executing provisioning state: WriteFirmware (7)", "Low power mode setup succeeded.",
        "Firmware download completed successfully."}) {
    EXPECT_NE(log.find(step), std::string::npos) << step;
  }
  EXPECT_FALSE(Read(root_ / "proc/bluetooth/sleep/btpid").empty());

  // Off about a second after the last packet (its transmit window, then
  // the unvote delay).
  ASSERT_TRUE(WaitUntil([&] { return last_vote() == "81ky"; }, 5000ms)) << Read(rts);
  EXPECT_GE(std::chrono::steady_clock::now() - answered, 500ms);

  // The controller sleeps and wakes: host wake through SIGIO votes on.
  Control({static_cast<uint8_t>(bt_sim::wire::ControlOp::kSleep)});
  std::this_thread::sleep_for(700ms);
  EXPECT_EQ(last_vote(), "81ky");
  Control({static_cast<uint8_t>(bt_sim::wire::ControlOp::kWake)});
  EXPECT_TRUE(WaitUntil([&] { return last_vote() == "67ty"; }, 5000ms)) << Read(rts);
  EXPECT_NE(Read(root_ / "service.log").find("VoteUartRts: vote On"), std::string::npos);

  // The dump names the transport and the firmware version the controller
  // gave as its local name.
  const pid_t holder = tool_;
  tool_ = Spawn({VEK_BT_HCI_TOOL, "--dump"}, "dump.log");
  const int dump_status = WaitExit(tool_, 20000ms);
  const std::string dump = Read(root_ / "dump.log");
  EXPECT_TRUE(WIFEXITED(dump_status) && WEXITSTATUS(dump_status) == 0) << dump;
  EXPECT_NE(dump.find("Transport Type: Software RTS UART"), std::string::npos) << dump;
  EXPECT_NE(dump.find("VEK-SIM-BT 1.4.2"), std::string::npos) << dump;
  tool_ = holder;
}

// The Thread host on the service's socket: a frame goes to the controller
// as a type-0x70 packet and the simulated radio's echo comes back, never
// shown to the stack; the host's hardware-reset request (the test runs as
// root or as the configured Thread host) ends the service at once.
TEST_F(HalServiceE2eTest, AThreadHostGetsItsFrameBackFromTheController) {
  std::ofstream(root_ / "vendor/etc/bluetooth/hal_config.json", std::ios::trunc)
      << R"({"uart_device_port": "/dev/ttySAC16", "transport_type_priority": [1],)"
      << R"( "low_power_mode_enabled": true, "kernel_rx_wakelock_time_ms": 500,)"
      << R"( "thread_dispatcher_enabled": true})";
  // The device's folder of Bluetooth data, where the Thread socket lives.
  fs::create_directories(root_ / "data/vendor/bluetooth");
  std::ofstream(root_ / "dev/__properties__/ro.vendor.bluetooth.thread_dispatcher.host_uid")
      << getuid();
  StartService();
  tool_ = Spawn({VEK_BT_HCI_TOOL, "--hold", "030C00"}, "tool.log", &tool_input_);
  ASSERT_TRUE(
      WaitUntil([this] { return ToolOutput().find("holding") != std::string::npos; }, 20000ms))
      << ToolOutput();

  const std::string path = (root_ / "data/vendor/bluetooth/thread_dispatcher_socket").string();
  int host = -1;
  ASSERT_TRUE(WaitUntil(
      [&] {
        host = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        if (connect(host, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) return true;
        close(host);
        host = -1;
        return false;
      },
      10000ms))
      << Read(root_ / "service.log");
  // The first frame may come before the daemon took the connection: it is
  // sent again until the echo arrives.
  const std::vector<uint8_t> frame = {0x12, 0x34, 0x56, 0x78};
  std::vector<uint8_t> echo;
  ASSERT_TRUE(WaitUntil(
      [&] {
        send(host, frame.data(), frame.size(), MSG_NOSIGNAL);
        pollfd ready{host, POLLIN, 0};
        if (poll(&ready, 1, 500) != 1) return false;
        echo.assign(64, 0);
        const ssize_t n = recv(host, echo.data(), echo.size(), 0);
        echo.resize(n > 0 ? static_cast<size_t>(n) : 0);
        return true;
      },
      10000ms))
      << Read(root_ / "service.log");
  EXPECT_EQ(echo, frame);

  const std::vector<uint8_t> reset = {0x80, 0x01, 0x04};
  ASSERT_EQ(send(host, reset.data(), reset.size(), MSG_NOSIGNAL), 3);
  const int ended = WaitExit(service_, 10000ms);
  close(host);
  ASSERT_NE(ended, -1) << "the service did not end";
  EXPECT_TRUE(WIFSIGNALED(ended) && WTERMSIG(ended) == SIGKILL) << ended;
  EXPECT_NE(Read(root_ / "service.log").find("Hardware reset from Thread HAL."), std::string::npos);
}

}  // namespace
