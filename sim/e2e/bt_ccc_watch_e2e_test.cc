// Digital-key support in the watch that sim/run-watch.sh starts: the
// firmware's host image with its motion-gating nanoapp, the controller
// simulator joined to the image, bt_hal_service on transport 100 (the
// controller behind the MCU), the context-hub daemon, and as processes of
// their own bt_hci_tool (the stack, which turns Bluetooth on),
// lmp_event_client (a platform client of the LMP-event service) and
// carkey_client (the car key service on the context hub).
//  - lmp_event_client's registration reaches the controller through the MCU
//    and is answered: onRegistered true; a link-layer event of its peer
//    comes back with the time the time-sync node latched at the toggle,
//    less the event's offset.
//  - carkey_client's start_proximity_monitor goes to the nanoapp, which
//    relays it to the HAL; the HAL's presence command reaches the
//    controller (which sends a peer's presence report only once its
//    reports are started); the report makes the image log "Received
//    PresenceReport event (4) from BT HAL" and reaches carkey_client as a
//    dck.Event.

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "bt_controller/wire.h"
#include "e2e_processes.h"
#include "gtest/gtest.h"

namespace vek::e2e {
namespace {

using namespace std::chrono_literals;
using bt_sim::wire::ControlOp;
using bt_sim::wire::Kind;
namespace fs = std::filesystem;

// A program with arguments under the simulation root whose standard input
// stays open until it is stopped and whose output goes to a file.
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
  bool running() { return pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0; }
  std::string Output() const { return ReadFile(output_.string()); }

 private:
  fs::path output_;
  pid_t pid_ = -1;
  int input_ = -1;
};

// One control frame to the controller simulator.
bool Control(const fs::path& socket, const std::vector<uint8_t>& frame) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, socket.c_str(), socket.string().size() + 1);
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    if (fd >= 0) ::close(fd);
    return false;
  }
  const bool written = bt_sim::wire::WriteFrame(fd, Kind::kControl, frame);
  ::close(fd);
  return written;
}

uint64_t BootTimeMs() {
  timespec now{};
  clock_gettime(CLOCK_BOOTTIME, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
}

using BtCccWatchTest = RunWatchScriptTest;

TEST_F(BtCccWatchTest, LmpEventsAndPresenceReportsThroughTheMcu) {
  ASSERT_NO_FATAL_FAILURE(StartWatch(VEK_RUN_WATCH, VEK_BUILD_DIR));
  const auto mcu_console = [] { return ReadFile(pathroot::Resolve("/run/mcu_console.log")); };
  ASSERT_TRUE(WaitUntil(
      [&] {
        return mcu_console().find("Bluetooth controller joined over its socket") !=
               std::string::npos;
      },
      300s, 200ms))
      << Tail(WatchLog());

  // The stack turns Bluetooth on (the HAL restarts with the watch's
  // programs: each try is bounded) and keeps the HAL open.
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
      << stack->Output() << Tail(WatchLog());

  HeldProgram platform({VEK_LMP_EVENT_CLIENT, "11:22:33:44:55:66", "1"}, root_,
                       root_ / "lmp_event_client.out");
  ASSERT_TRUE(WaitUntil(
      [&] { return platform.Output().find("onRegistered true") != std::string::npos; }, 60s))
      << platform.Output() << Tail(WatchLog());
  EXPECT_NE(platform.Output().find("registerForLmpEvents ok"), std::string::npos);

  // A PHY update received from the peer, counter 7, 5 ms before the toggle.
  const fs::path socket = root_ / bt_sim::wire::kSocketName;
  const uint64_t before = BootTimeMs();
  ASSERT_TRUE(Control(socket, {static_cast<uint8_t>(ControlOp::kReportLinkEvent), 0x66, 0x55, 0x44,
                               0x33, 0x22, 0x11, 0x01, 0x01, 0x18, 0x07, 0x00, 0x05, 0x00}));
  ASSERT_TRUE(WaitUntil(
      [&] { return platform.Output().find("onEventGenerated") != std::string::npos; }, 30s))
      << platform.Output() << Tail(WatchLog());
  const uint64_t after = BootTimeMs();
  const std::string output = platform.Output();
  const std::string prefix = "onEventGenerated 1 11:22:33:44:55:66 1 1 7 ";
  const size_t at = output.find(prefix);
  ASSERT_NE(at, std::string::npos) << output;
  char* rest = nullptr;
  const uint64_t system_time = std::strtoull(output.c_str() + at + prefix.size(), &rest, 10);
  EXPECT_GT(std::strtoull(rest, nullptr, 10), 0u) << "no Bluetooth time: " << output;
  // Latched between the two readings of the clock (32 bits of milliseconds).
  EXPECT_GE(system_time, (before - 5) & 0xFFFFFFFFu) << output;
  EXPECT_LE(system_time, (after - 5) & 0xFFFFFFFFu) << output;

  // The car key service asks the nanoapp for the peer's presence once the
  // HAL's bridge is on the context-hub daemon's socket (the daemon serves it
  // once it found the hub; a relay before the bridge joined would be lost).
  ASSERT_TRUE(WaitUntil(
      [&] {
        return WatchLog().find("veder.extensions.ccc.chre: Socket (re)connected") !=
               std::string::npos;
      },
      120s, 200ms))
      << Tail(WatchLog());
  const fs::path event_file = root_ / "carkey_event.bin";
  auto carkey = std::async(std::launch::async, [&] {
    return RunProgram(VEK_CARKEY_CLIENT, "112233445566 0 " + event_file.string() + " 120");
  });
  // The controller sends the peer's report once the HAL started its
  // reports (it refuses before).
  const std::vector<uint8_t> presence{static_cast<uint8_t>(ControlOp::kReportPresence),
                                      0x66,
                                      0x55,
                                      0x44,
                                      0x33,
                                      0x22,
                                      0x11,
                                      0x00,
                                      0x02};
  ASSERT_TRUE(WaitUntil(
      [&] {
        if (WatchLog().find("bt_controller_simd: presence report sent") != std::string::npos) {
          return true;
        }
        Control(socket, presence);
        return false;
      },
      120s, 1000ms))
      << Tail(WatchLog());
  const auto [carkey_exit, carkey_output] = carkey.get();
  EXPECT_EQ(carkey_exit, 0) << carkey_output << Tail(WatchLog());
  EXPECT_NE(carkey_output.find("requested"), std::string::npos) << carkey_output;
  EXPECT_TRUE(WaitUntil(
      [&] {
        return mcu_console().find("Received PresenceReport event (4) from BT HAL") !=
               std::string::npos;
      },
      30s))
      << Tail(mcu_console());
  const auto [decode_exit, decoded] =
      RunProgram("protoc", std::string("--proto_path=") + VEK_DCK_PROTO_DIR +
                               " --decode=dck.Event dck.proto < " + event_file.string());
  EXPECT_EQ(decode_exit, 0) << decoded;
  EXPECT_NE(decoded.find("proximity_presence_report"), std::string::npos) << decoded;
  EXPECT_NE(decoded.find("address: 18838586676582"), std::string::npos) << decoded;
  EXPECT_NE(decoded.find("presence_code: PRESENCE_PRESENT"), std::string::npos) << decoded;
}

}  // namespace
}  // namespace vek::e2e
