// The Thread dispatcher through the router: the scripted controller behind
// the test transport, the handler the router makes, and the test as the
// Thread host's client on the real socket under a scratch path root.
#include "bluetooth_hal/thread/thread_handler.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "android/log_capture.h"
#include "bluetooth_hal/config/hal_config_loader.h"
#include "bluetooth_hal/hci/hci_router.h"
#include "bluetooth_hal/testing/virtual_time.h"
#include "bluetooth_hal/transport/transport_factory.h"
#include "bluetooth_hal/util/android_base_wrapper.h"
#include "bluetooth_hal/util/system_call_wrapper.h"
#include "pathroot/pathroot.h"
#include "router_test_support.h"

namespace bluetooth_hal::thread {
namespace {

using bluetooth_hal::testing::Eventually;
using hci::HalPacket;
using hci::HciRouter;
using hci::testing::DrainRouter;
using hci::testing::ScriptedController;
using Bytes = std::vector<uint8_t>;

constexpr char kTag[] = "bluetooth_hal.thread_dispatcher.daemon";

bool Contains(const std::vector<std::string>& lines, const std::string& part) {
  for (const std::string& line : lines) {
    if (line.find(part) != std::string::npos) return true;
  }
  return false;
}

// Makes a single connection attempt and returns the descriptor, which the caller owns, or -1. A
// failed attempt closes its socket, so callers can retry in a loop without using up descriptors.
int Connect(SocketMode mode) {
  // The mode's numeric value is passed directly as the socket type, so the enumerators have to
  // match the system's SOCK_ constants.
  const int fd = socket(AF_UNIX, static_cast<int>(mode) | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string resolved = vek::pathroot::Resolve(kThreadSocketPath);
  std::strcpy(address.sun_path, resolved.c_str());
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// What arrives on `fd` within a few seconds (empty: nothing, or closed).
Bytes Receive(int fd, size_t want) {
  Bytes got;
  while (got.size() < want) {
    pollfd p{fd, POLLIN, 0};
    // The five seconds apply to each wait, not to the whole call. On a timeout, the bytes gathered
    // so far are returned.
    if (poll(&p, 1, 5000) != 1) break;
    uint8_t buffer[512];
    const ssize_t n = recv(fd, buffer, sizeof(buffer), 0);
    if (n <= 0) break;
    // One read may bring more than was still missing, so the result can be longer than `want`; an
    // exact comparison by the caller then fails.
    got.insert(got.end(), buffer, buffer + n);
  }
  return got;
}

// Runs every case against a full router with a scripted controller, once per socket mode. SetUp
// leaves a running router, a live handler and a connected client_; the tests then only push
// packets or break something.
class ThreadHandlerTest : public ::testing::TestWithParam<SocketMode> {
 protected:
  void SetUp() override {
    // A writable array is needed because mkdtemp replaces the X characters in place.
    char scratch[] = "/tmp/thdXXXXXX";
    ASSERT_NE(mkdtemp(scratch), nullptr);
    root_ = scratch;
    scoped_root_.emplace(root_);
    ASSERT_TRUE(vek::pathroot::MakeParentDirs(kThreadSocketPath));
    util::SystemCallWrapper::SetWrapperForTesting(&no_wake_locks_);
    util::ClearPropertiesForTesting();
    // Set before the router starts, because the daemon must serve the same socket type that
    // Connect(GetParam()) will ask for.
    util::SetPropertyForTesting(kSocketModeProperty, std::to_string(static_cast<int>(GetParam())));
    ASSERT_TRUE(config::HalConfigLoader::GetLoader().LoadConfigFromString(
        R"({"transport_type_priority": [150], "thread_dispatcher_enabled": true})"));
    transport::TransportFactory::ResetForTesting();
    hci::testing::RegisterTestTransport();
    ScriptedController::Get().Reset();
    HciRouter::RegisterChipProvisioner(
        [] { return std::make_unique<hci::testing::ScriptedChipProvisioner>(); });
    static_cast<hci::HciRouterClientAgentImpl&>(hci::HciRouterClientAgent::GetAgent())
        .ResetStateForTesting();
    HciRouter::ResetForTesting();
    DrainRouter();
    // The hooks must be in place before Initialize, since it is through them that the router makes
    // the handler expected below.
    ThreadHandler::RegisterRouterHooks();

    ASSERT_TRUE(HciRouter::GetRouter().Initialize(stack_));
    ASSERT_TRUE(
        Eventually([] { return HciRouter::GetRouter().GetHalState() == HalState::kRunning; }));
    DrainRouter();
    ASSERT_TRUE(ThreadHandler::IsHandlerRunning());
    // The server listens once the daemon runs (its file may come first).
    ASSERT_TRUE(Eventually([this] {
      client_ = Connect(GetParam());
      return client_ >= 0;
    }));
    // Accepted once the controller's frames reach the client.
    ASSERT_TRUE(Eventually([] { return HciRouter::IsThreadDaemonRunning(); }));
  }
  void TearDown() override {
    if (client_ >= 0) close(client_);
    // Runs while the hooks are still registered, because the router ends the handler through them;
    // the expectation below checks that it did.
    HciRouter::GetRouter().Cleanup();
    DrainRouter();
    EXPECT_FALSE(ThreadHandler::IsHandlerRunning());
    HciRouter::RegisterThreadHandlerHooks({});
    // The wrapper points at a member of this fixture, so it is taken out before the fixture is
    // destroyed.
    util::SystemCallWrapper::SetWrapperForTesting(nullptr);
    scoped_root_.reset();
    std::filesystem::remove_all(root_);
  }
  bool Stream() const { return GetParam() == SocketMode::kStream; }
  // Gives the bytes as they appear on the client's socket. Sequenced packets keep message
  // boundaries, so the frame travels bare; a stream needs a header to mark where each frame ends.
  Bytes Framed(const Bytes& frame) const {
    if (!Stream()) return frame;
    // The length is two bytes, low byte first: AA BB CC becomes 40 03 00 AA BB CC.
    Bytes framed{0x40, static_cast<uint8_t>(frame.size()), static_cast<uint8_t>(frame.size() >> 8)};
    framed.insert(framed.end(), frame.begin(), frame.end());
    return framed;
  }
  // Delivers controller packets until the client gets `frame` (the accept
  // may come after the first ones).
  bool ClientGets(const Bytes& frame) {
    const Bytes want = Framed(frame);
    // The controller's header carries the length in its fourth and fifth bytes. Only the fourth is
    // filled here, so frames must stay below 256 bytes; AA BB CC is delivered as 70 00 00 03 00 AA
    // BB CC.
    HalPacket packet{0x70, 0x00, 0x00, static_cast<uint8_t>(frame.size()), 0x00};
    packet.insert(packet.end(), frame.begin(), frame.end());
    packet.SetDirection(hci::PacketDirection::kControllerToHost);
    for (int attempt = 0; attempt < 50; ++attempt) {
      ScriptedController::Get().Deliver(packet);
      DrainRouter();
      pollfd p{client_, POLLIN, 0};
      // The first bytes to arrive decide the result: a different frame fails at once instead of
      // being skipped. With no data, 50 waits of 100 ms give up after about five seconds.
      if (poll(&p, 1, 100) == 1) return Receive(client_, want.size()) == want;
    }
    return false;
  }
  std::vector<HalPacket> ThreadPacketsSent() {
    std::vector<HalPacket> found;
    for (const HalPacket& packet : ScriptedController::Get().Sent()) {
      if (!packet.empty() && packet[0] == 0x70) found.push_back(packet);
    }
    return found;
  }

  std::string root_;
  std::optional<vek::pathroot::ScopedRoot> scoped_root_;
  hci::testing::NoWakeLocks no_wake_locks_;
  std::shared_ptr<hci::testing::RecordingStack> stack_ =
      std::make_shared<hci::testing::RecordingStack>();
  int client_ = -1;
};

TEST_P(ThreadHandlerTest, FramesCrossBothWaysAndNeverReachTheStack) {
  ASSERT_TRUE(ClientGets({0xAA, 0xBB, 0xCC}));

  // In stream mode this is 40 02 00 DE AD, in packet mode just DE AD. Both must reach the
  // controller as the same packet, with the socket header gone and the controller's header in
  // front.
  const Bytes sent = Framed({0xDE, 0xAD});
  ASSERT_EQ(send(client_, sent.data(), sent.size(), 0), static_cast<ssize_t>(sent.size()));
  ASSERT_TRUE(Eventually([this] { return !ThreadPacketsSent().empty(); }));
  EXPECT_EQ(ThreadPacketsSent()[0], (Bytes{0x70, 0x00, 0x00, 0x02, 0x00, 0xDE, 0xAD}));

  for (const HalPacket& packet : stack_->Packets()) EXPECT_NE(packet[0], 0x70);
}

TEST_P(ThreadHandlerTest, MalformedControllerPacketsReachNoClient) {
  // A first good exchange proves that the client is accepted, so silence after the bad packet
  // cannot come from a missing connection.
  ASSERT_TRUE(ClientGets({0x01}));
  vek::android_log::ScopedCapture capture;
  // Length field 5 with 3 bytes.
  HalPacket cut{0x70, 0x00, 0x00, 0x05, 0x00, 0xAA, 0xBB, 0xCC};
  cut.SetDirection(hci::PacketDirection::kControllerToHost);
  ScriptedController::Get().Deliver(cut);
  DrainRouter();
  EXPECT_TRUE(Contains(capture.Texts(kTag), "Data size does not match with the actual data."));
  // The next good frame is the first thing the client reads.
  ASSERT_TRUE(ClientGets({0x02, 0x03}));
  for (const HalPacket& packet : stack_->Packets()) EXPECT_NE(packet[0], 0x70);
}

TEST_P(ThreadHandlerTest, ASecondClientIsClosed) {
  ASSERT_TRUE(ClientGets({0x01}));
  vek::android_log::ScopedCapture capture;
  // The connect itself succeeds, as the kernel completes it from the listen queue. The refusal
  // shows only afterwards, when the daemon closes its end and the read finds end of file.
  const int second = Connect(GetParam());
  ASSERT_GE(second, 0);
  EXPECT_TRUE(Receive(second, 1).empty());  // closed by the daemon
  close(second);
  EXPECT_TRUE(Eventually([&capture] {
    return Contains(capture.Texts(kTag), "Already connected to another client.");
  }));
  EXPECT_TRUE(ClientGets({0x02}));  // the first one still served
}

TEST_P(ThreadHandlerTest, ADeletedSocketFileIsRebuiltAtTheSamePath) {
  ASSERT_TRUE(ClientGets({0x01}));
  const std::string path = vek::pathroot::Resolve(kThreadSocketPath);
  ASSERT_EQ(unlink(path.c_str()), 0);
  // The old client is closed with the old server.
  EXPECT_TRUE(Receive(client_, 1).empty());
  close(client_);
  // Marks the old descriptor as gone, so that TearDown cannot close its number a second time.
  client_ = -1;
  // Connecting fails until the rebuilt server listens at the path again, hence the retries.
  ASSERT_TRUE(Eventually([&] {
    client_ = Connect(GetParam());
    return client_ >= 0;
  }));
  EXPECT_TRUE(ClientGets({0x04, 0x05}));
}

TEST_P(ThreadHandlerTest, ClosingTheControllerStopsTheDaemonAndCleanupEndsTheHandler) {
  ASSERT_TRUE(ClientGets({0x01}));
  // Calls the handler directly, leaving the router up. Only the daemon stops; the instance stays,
  // which is why GetHandler can still be used on the next line. The end of the handler itself is
  // checked in TearDown.
  ThreadHandler::GetHandler().OnBluetoothChipClosed();
  EXPECT_FALSE(ThreadHandler::GetHandler().IsDaemonRunning());
  // Asks through the registered hook, which must report false although the handler still exists.
  EXPECT_FALSE(HciRouter::IsThreadDaemonRunning());
  EXPECT_TRUE(Receive(client_, 1).empty());
}

INSTANTIATE_TEST_SUITE_P(Modes, ThreadHandlerTest,
                         ::testing::Values(SocketMode::kStream, SocketMode::kSequencedPacket),
                         [](const auto& info) {
                           // The returned text becomes the suffix of each test's name, so a
                           // failure shows which socket mode it belongs to.
                           return info.param == SocketMode::kStream ? std::string("Stream")
                                                                    : std::string("Packet");
                         });

}  // namespace
}  // namespace bluetooth_hal::thread
