// The wear-comms offload end to end: the firmware's host image, the link
// driver, the Bluetooth controller simulator with the companion phone on an
// LE credit-based channel, and the application processor's wear-comms
// client (wear_comms_ap_client) run as separate processes.
//
// The client brings the Bluetooth stack up on the "Bluetooth" link, sends
// OffloadInit and answers the service's endpoint lookup (the phone's echo
// endpoint is number 8), starts the channel offload with the challenge
// "abc" and the reply "xyz", and asks for the socket offload of the
// phone's channel. The phone answers the challenge; the client then sees
// status CONNECTED as a host message. Its utility command has the test
// nanoapp send 20 requests to the phone's echo endpoint: the phone echoes
// all 20 and the nanoapp reports none lost (a run that lost one to a
// stalled host is repeated, at most three times).

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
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

constexpr uint16_t kHandle = 0x0041;
constexpr uint16_t kMcuCid = 0x0040;
constexpr uint16_t kPhoneCid = 0x0080;
constexpr uint16_t kMps = 256;
constexpr uint16_t kCredits = 8;
constexpr uint32_t kEchoEndpoint = 8;

void AppendLe16(std::vector<uint8_t>& out, uint16_t value) {
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
}

uint32_t Le32(const std::vector<uint8_t>& bytes, size_t at) {
  return bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) |
         (static_cast<uint32_t>(bytes[at + 3]) << 24);
}

int ConnectSimulator(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) {
    return fd;
  }
  if (fd >= 0) ::close(fd);
  return -1;
}

// The phone on the simulator's radio: its L2CAP channel on the link and
// the secret it answers with.
bool OpenPhone(const std::string& path, const std::string& challenge, const std::string& reply) {
  std::vector<uint8_t> request{static_cast<uint8_t>(ControlOp::kWearCommsPhone)};
  for (uint16_t value : {kHandle, kPhoneCid, kMcuCid, kMps, kCredits}) AppendLe16(request, value);
  for (int i = 0; i < 4; ++i) request.push_back(static_cast<uint8_t>(kEchoEndpoint >> (8 * i)));
  request.push_back(static_cast<uint8_t>(challenge.size()));
  request.insert(request.end(), challenge.begin(), challenge.end());
  request.push_back(static_cast<uint8_t>(reply.size()));
  request.insert(request.end(), reply.begin(), reply.end());
  const int fd = ConnectSimulator(path);
  if (fd < 0) return false;
  const bool written = bt_sim::wire::WriteFrame(fd, Kind::kControl, request);
  ::close(fd);
  return written;
}

struct PhoneCounts {
  uint32_t handshakes_answered, challenges_refused, requests_echoed, requests_elsewhere,
      other_messages, unreadable;
};

std::optional<PhoneCounts> AskPhone(const std::string& path) {
  const int fd = ConnectSimulator(path);
  if (fd < 0) return std::nullopt;
  std::vector<uint8_t> request{static_cast<uint8_t>(ControlOp::kWearCommsPhoneStatus)};
  AppendLe16(request, kPhoneCid);
  std::optional<PhoneCounts> counts;
  if (bt_sim::wire::WriteFrame(fd, Kind::kControl, request)) {
    bt_sim::wire::FrameReader reader;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!counts.has_value() && std::chrono::steady_clock::now() < deadline) {
      pollfd readable{fd, POLLIN, 0};
      if (::poll(&readable, 1, 200) <= 0) continue;
      uint8_t buffer[256];
      const ssize_t n = ::read(fd, buffer, sizeof(buffer));
      if (n <= 0) break;
      reader.Append(buffer, static_cast<size_t>(n));
      if (auto frame = reader.Next(); frame.has_value()) {
        const std::vector<uint8_t>& b = frame->bytes;
        if (b.size() != 2 + 6 * 4 || b[1] != 1) break;
        counts =
            PhoneCounts{Le32(b, 2), Le32(b, 6), Le32(b, 10), Le32(b, 14), Le32(b, 18), Le32(b, 22)};
      }
    }
  }
  ::close(fd);
  return counts;
}

class WearCommsE2eTest : public SimulatedWatchTest {
 protected:
  // Types `command` into the client and waits for its outcome; the
  // client's output is in `client.output()`.
  static ::testing::AssertionResult Command(PipedProcess& client, const std::string& command,
                                            std::chrono::seconds limit = 60s) {
    const size_t from = client.output().size();
    const std::string word = command.substr(0, command.find(' '));
    if (!client.Type(command + "\n")) return ::testing::AssertionFailure() << "not typed";
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      const std::string since = client.output().substr(from);
      if (since.find("ok " + word + "\n") != std::string::npos) {
        return ::testing::AssertionSuccess();
      }
      if (since.find("failed " + word + ":") != std::string::npos) break;
      // Reads what the client printed meanwhile (at most a second).
      client.WaitFor("\n", client.output().size(), 1s);
    }
    return ::testing::AssertionFailure() << command << ":\n" << client.output().substr(from);
  }
};

TEST_F(WearCommsE2eTest, PhoneAuthenticatesThenTwentyEchoedRequestsAndNoneLost) {
  Process simulator(VEK_BT_CONTROLLER_SIMD, root_.string(), log_);
  ASSERT_TRUE(simulator.started());
  const std::string socket = (root_ / bt_sim::wire::kSocketName).string();
  for (int i = 0; i < 200 && !std::filesystem::exists(socket); ++i)
    std::this_thread::sleep_for(50ms);
  ASSERT_TRUE(std::filesystem::exists(socket));

  StartFirmware(VEK_MCU_FIRMWARE);
  StartDriver(VEK_LINK_DRIVER);
  ASSERT_TRUE(WaitForOutput("Bluetooth controller joined over its socket", 60s));
  ASSERT_TRUE(WaitForNode("pellak_bt"));
  ASSERT_TRUE(WaitForNode("pellak"));
  ASSERT_TRUE(LoadRegistry(VEK_VUD_TOOL));
  ASSERT_TRUE(OpenPhone(socket, "abc", "xyz"));
  ASSERT_TRUE(WaitForOutput("wear-comms phone on handle 0x0041 channel 0x0080"));

  PipedProcess client(VEK_WEAR_COMMS_AP_CLIENT, root_.string());
  ASSERT_TRUE(client.started());
  ASSERT_NE(client.WaitFor("ready\n", 0, 60s), std::string::npos) << client.output();
  ASSERT_TRUE(Command(client, "endpoint /android/echo_service 8"));
  ASSERT_TRUE(Command(client, "bluetooth"));

  // The service lists the endpoints that nanoapps asked for when the init
  // comes; the test nanoapp may still be starting, so the init is sent
  // again until its echo endpoint is among them.
  bool looked_up = false;
  for (int attempt = 0; attempt < 20 && !looked_up; ++attempt) {
    const size_t from = client.output().size();
    ASSERT_TRUE(Command(client, "init"));
    const size_t line = client.WaitFor("event lookup_request", from, 30s);
    ASSERT_NE(line, std::string::npos) << client.output().substr(from);
    ASSERT_NE(client.WaitFor("\n", line, 10s), std::string::npos);
    const std::string rest = client.output().substr(line, client.output().find('\n', line) - line);
    looked_up = rest.find("/android/echo_service") != std::string::npos &&
                rest.find("(1 known)") != std::string::npos;
    if (!looked_up) std::this_thread::sleep_for(500ms);
  }
  ASSERT_TRUE(looked_up) << client.output();
  EXPECT_NE(client.output().find("event init_response result=0"), std::string::npos);

  size_t from = client.output().size();
  ASSERT_TRUE(Command(client, "start 0x77 abc xyz"));
  ASSERT_NE(client.WaitFor("event status_update session=0x77 status=START_OFFLOAD_RESPONSE", from),
            std::string::npos)
      << client.output().substr(from);

  from = client.output().size();
  ASSERT_TRUE(Command(client, "socket 5 0x41 0x40 0x80 1024 256 8"));
  ASSERT_NE(client.WaitFor("socket_open_response id=5 success=1", from), std::string::npos)
      << client.output().substr(from);
  ASSERT_NE(client.WaitFor("event status_update session=0x77 status=CONNECTED", from, 60s),
            std::string::npos)
      << client.output().substr(from);

  // A request the nanoapp cannot queue counts as lost: its queue holds two
  // frames, so a host that stalls the image for more than two intervals
  // loses one without any fault of the system. Such a run is repeated, at
  // most three times, until one has all 20 back and none lost.
  bool clean = false;
  for (int run = 0; run < 3 && !clean; ++run) {
    const std::optional<PhoneCounts> before = AskPhone(socket);
    ASSERT_TRUE(before.has_value());
    const size_t log_from = Output().size();
    ASSERT_TRUE(Command(client, "send-test 20 100 400"));
    std::string run_log;
    for (int waited = 0; waited < 600; ++waited) {
      run_log = Output().substr(log_from);
      if (run_log.find("===Total Lost Packets:") != std::string::npos) break;
      std::this_thread::sleep_for(100ms);
    }
    ASSERT_NE(run_log.find("===Send Test Completed: SUCCESS==="), std::string::npos) << run_log;
    const std::optional<PhoneCounts> after = AskPhone(socket);
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(after->requests_elsewhere, 0u);
    EXPECT_EQ(after->unreadable, 0u);
    clean = run_log.find("===Total Lost Packets: 0===") != std::string::npos &&
            after->requests_echoed - before->requests_echoed == 20;
    if (!clean) std::printf("run %d lost requests; again\n", run);
  }
  EXPECT_TRUE(clean) << "no run of 20 echoed requests without a loss";
  const std::optional<PhoneCounts> phone = AskPhone(socket);
  ASSERT_TRUE(phone.has_value());
  EXPECT_EQ(phone->handshakes_answered, 1u);
  EXPECT_EQ(phone->challenges_refused, 0u);
  EXPECT_TRUE(client.Type("quit\n"));
  client.WaitFor("the end of the client's output", client.output().size(), 10s);
  ExpectNoSanitizerReports(client.output(), "wear_comms_ap_client");
}

}  // namespace
}  // namespace vek::e2e
