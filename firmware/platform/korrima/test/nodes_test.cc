// Programs on the application processor reach the MCU's channels through the
// link driver's nodes; here the driver runs on the socket wire, as it does
// in its own process.

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <thread>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "mcu_link.h"
#include "pathroot/pathroot.h"
#include "pellak/channel_nodes.h"
#include "pellak/link_driver.h"
#include "pellak/socket_bus.h"
#include "pw_log/host_sink.h"

namespace krm::test {
namespace {

using ::testing::ElementsAre;

constexpr auto kLimit = std::chrono::seconds(60);

// A program's connection to a node.
int OpenNode(const char* node) {
  const std::string path = vek::pathroot::Resolve(node);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
  const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

class NodesTest : public ::testing::Test {
 protected:
  NodesTest() {
    char dir[] = "/tmp/pellak_nodesXXXXXX";
    root_dir_ = ::mkdtemp(dir);
    root_ = std::make_unique<vek::pathroot::ScopedRoot>(root_dir_);
  }
  ~NodesTest() override { std::filesystem::remove_all(root_dir_); }

  void SetUp() override {
    ResetSimulatedMcu();
    mcu_.Start();
    const std::string bus = pellak::DefaultBusPath();
    vek::pathroot::MakeParentDirs("/run/pellak_spi.sock");
    ASSERT_TRUE(server_.Start(bus));
    ASSERT_TRUE(port_.Connect(bus));
    driver_ = std::make_unique<pellak::LinkDriver>(port_, pellak::LinkDriver::Options{});
    nodes_ = std::make_unique<pellak::ChannelNodes>(*driver_);
    driver_->Start();
    ASSERT_TRUE(nodes_->Start());
  }
  void TearDown() override {
    nodes_->Stop();
    driver_->Stop();
    port_.Close();
    server_.Stop();
    mcu_.Stop();
  }

  bool WaitMcu(const std::function<bool()>& condition) {
    std::unique_lock lock(mcu_.mutex());
    return mcu_.changed().wait_for(lock, kLimit, condition);
  }

  std::string root_dir_;
  std::unique_ptr<vek::pathroot::ScopedRoot> root_;
  pw::log_host::ScopedCapture log_;
  McuLink mcu_;
  pellak::McuBusServer server_;
  pellak::SocketInitiatorPort port_;
  std::unique_ptr<pellak::LinkDriver> driver_;
  std::unique_ptr<pellak::ChannelNodes> nodes_;
};

TEST_F(NodesTest, EveryChannelHasItsNode) {
  for (const char* node : pellak::kChannelNodes) {
    EXPECT_TRUE(std::filesystem::is_socket(vek::pathroot::Resolve(node))) << node;
  }
  EXPECT_STREQ(pellak::kChannelNodes[22], "/dev/pellak_rpc0");
  EXPECT_STREQ(pellak::kChannelNodes[28], "/dev/pellak_bt");
  EXPECT_STREQ(pellak::kChannelNodes[30], "/dev/pellak_vek_bootloader");
}

TEST_F(NodesTest, AProgramTalksToTheMcuThroughANode) {
  const int fd = OpenNode("/dev/pellak_rpc0");
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(WaitMcu([&] { return mcu_.client(22).open(); }));
  const uint8_t request[] = {0xF1, 0x42, 0x42, 5, 0xEE, 0x02};
  ASSERT_EQ(::send(fd, request, sizeof(request), 0), static_cast<ssize_t>(sizeof(request)));
  ASSERT_TRUE(WaitMcu([&] { return !mcu_.client(22).received().empty(); }));
  EXPECT_THAT(mcu_.client(22).received(), ElementsAre(Message(request, request + 6)));

  // Each message comes back as one packet.
  mcu_.client(22).Send({1, 2, 3});
  mcu_.client(22).Send(Message(255, 7));
  uint8_t buffer[300];
  EXPECT_EQ(::recv(fd, buffer, sizeof(buffer), 0), 3);
  EXPECT_EQ(::recv(fd, buffer, sizeof(buffer), 0), 255);
  EXPECT_EQ(buffer[254], 7);

  // A packet of more than 255 bytes is refused; the channel goes on.
  const std::vector<uint8_t> big(300, 1);
  ::send(fd, big.data(), big.size(), 0);
  const uint8_t after[] = {9};
  ::send(fd, after, 1, 0);
  ASSERT_TRUE(WaitMcu([&] { return mcu_.client(22).received().size() == 2; }));
  EXPECT_EQ(mcu_.client(22).received().back(), Message{9});

  // Closing the node closes the channel on the MCU (its owner then reopens it).
  const int closes = mcu_.client(22).closes();
  ::close(fd);
  ASSERT_TRUE(WaitMcu([&] { return mcu_.client(22).closes() > closes; }));
  EXPECT_FALSE(driver_->IsConnected(22));
}

TEST_F(NodesTest, OneProgramAtATime) {
  const int first = OpenNode("/dev/pellak_logs");
  ASSERT_GE(first, 0);
  const int second = OpenNode("/dev/pellak_logs");
  ASSERT_GE(second, 0);
  uint8_t byte;
  EXPECT_EQ(::recv(second, &byte, 1, 0), 0);  // closed by the driver
  ::close(second);
  ::close(first);
}

// A program that opens a node just after the last one closed it is served,
// whether or not the driver has seen the close yet.
TEST_F(NodesTest, TheNextProgramIsServedOnceTheLastHasClosed) {
  for (uint8_t round = 0; round < 20; ++round) {
    const int last = OpenNode("/dev/pellak_rpc1");
    ASSERT_GE(last, 0);
    const uint8_t goodbye[] = {round};
    ASSERT_EQ(::send(last, goodbye, 1, 0), 1);
    ::close(last);
    const int next = OpenNode("/dev/pellak_rpc1");
    ASSERT_GE(next, 0);
    const uint8_t hello[] = {static_cast<uint8_t>(round + 100)};
    ASSERT_EQ(::send(next, hello, 1, 0), 1) << "round " << int{round};
    ASSERT_TRUE(WaitMcu([&] {
      const auto& received = mcu_.client(23).received();
      return !received.empty() && received.back() == Message{hello[0]};
    })) << "round "
        << int{round};
    ::close(next);
  }
}

// The same with the MCU's callback thread held now and then, as a busy MCU
// holds it: the MCU's open may cross this end's close on the wire, and the
// next program's message must not land in the stream being closed.
TEST_F(NodesTest, TheNextProgramIsServedWhileTheMcuLags) {
  // (The loop stops at a failure rather than returning: the thread is joined.)
  std::atomic<bool> done{false};
  std::thread lag([&] {
    std::minstd_rand random(7);
    while (!done) {
      mcu_.HoldCallbacks();
      std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
      mcu_.ReleaseCallbacks();
      std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
    }
  });
  for (int round = 0; round < 400; ++round) {
    const int last = OpenNode("/dev/pellak_rpc1");
    EXPECT_GE(last, 0);
    if (last < 0) break;
    const uint8_t goodbye[] = {static_cast<uint8_t>(round % 100)};
    EXPECT_EQ(::send(last, goodbye, 1, 0), 1);
    ::close(last);
    const int next = OpenNode("/dev/pellak_rpc1");
    EXPECT_GE(next, 0);
    if (next < 0) break;
    const uint8_t hello[] = {static_cast<uint8_t>(round % 100 + 100)};
    EXPECT_EQ(::send(next, hello, 1, 0), 1) << "round " << round;
    EXPECT_TRUE(WaitMcu([&] {
      const auto& received = mcu_.client(23).received();
      return !received.empty() && received.back() == Message{hello[0]};
    })) << "round "
        << round;
    ::close(next);
    if (HasFailure()) break;
  }
  done = true;
  lag.join();
}

// A program that writes faster than the MCU reads a channel waits in its
// own socket: the driver holds a bounded amount for the MCU and stops
// reading the node, the other channels go on, and once the MCU reads again
// every packet arrives, in order.
TEST_F(NodesTest, AWriterFasterThanTheMcuWaitsInItsSocketAndLosesNothing) {
  const int fd = OpenNode("/dev/pellak_console");
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(WaitMcu([&] { return mcu_.client(21).open(); }));
  mcu_.client(21).PauseReading();
  // Packets until the socket refuses one (at most 16 MB).
  std::vector<Message> written;
  for (int i = 0; i < 65536; ++i) {
    Message packet(255, static_cast<uint8_t>(i));
    packet[0] = static_cast<uint8_t>(i >> 8);
    bool held = false;
    while (!held && ::send(fd, packet.data(), packet.size(), MSG_DONTWAIT) < 0) {
      ASSERT_TRUE(errno == EAGAIN || errno == EWOULDBLOCK) << std::strerror(errno);
      // Full for now: a driver that still reads the node makes room soon.
      pollfd room{fd, POLLOUT, 0};
      held = ::poll(&room, 1, 2000) == 0;
    }
    if (held) break;
    written.push_back(packet);
  }
  ASSERT_LT(written.size(), 65536u) << "the driver took every packet";
  // Another program's channel is served meanwhile.
  const int rpc = OpenNode("/dev/pellak_rpc0");
  ASSERT_GE(rpc, 0);
  ASSERT_TRUE(WaitMcu([&] { return mcu_.client(22).open(); }));
  const uint8_t request[] = {1, 2, 3};
  ASSERT_EQ(::send(rpc, request, sizeof(request), 0), 3);
  ASSERT_TRUE(WaitMcu([&] { return !mcu_.client(22).received().empty(); }));

  mcu_.client(21).ResumeReading();
  ASSERT_TRUE(WaitMcu([&] { return mcu_.client(21).received().size() >= written.size(); }))
      << mcu_.client(21).received().size() << " of " << written.size();
  EXPECT_TRUE(std::equal(written.begin(), written.end(), mcu_.client(21).received().begin(),
                         mcu_.client(21).received().end()));
  ::close(rpc);
  ::close(fd);
}

}  // namespace
}  // namespace krm::test
