// The application processor's end of the wire against a scripted MCU end.

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "../src/bus_messages.h"
#include "gtest/gtest.h"
#include "hostsim/clock.h"
#include "pellak/socket_bus.h"

namespace {

class SocketPortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    hostsim::VirtualClock::Get().Reset();
    char dir[] = "/tmp/pellak_port_XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    dir_ = dir;
    path_ = dir_ + "/wire.sock";
    bool ok;
    const sockaddr_un address = pellak::bus::Address(path_, ok);
    ASSERT_TRUE(ok);
    listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(::bind(listen_fd_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(::listen(listen_fd_, 1), 0);
    ASSERT_TRUE(port_.Connect(path_));
    mcu_fd_ = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(mcu_fd_, 0);
  }
  void TearDown() override {
    port_.Close();
    if (mcu_fd_ >= 0) ::close(mcu_fd_);
    if (listen_fd_ >= 0) ::close(listen_fd_);
    std::filesystem::remove_all(dir_);
  }

  // The next transfer's bytes as the MCU's end receives them.
  std::vector<uint8_t> ReceiveTransfer() {
    char type = 0;
    std::vector<uint8_t> payload;
    while (pellak::bus::Receive(mcu_fd_, type, payload)) {
      if (type == 'T') return payload;
    }
    ADD_FAILURE() << "the wire closed";
    return {};
  }
  void Answer(const std::vector<uint8_t>& miso) {
    ASSERT_TRUE(pellak::bus::Send(mcu_fd_, write_mutex_, 'X', miso.data(), miso.size()));
  }

  std::future<bool> StartTransfer(std::vector<uint8_t> tx, std::vector<uint8_t>& rx) {
    return std::async(std::launch::async,
                      [this, tx, &rx] { return port_.Transfer(tx.data(), rx.data(), tx.size()); });
  }

  std::string dir_;
  std::string path_;
  int listen_fd_ = -1;
  int mcu_fd_ = -1;
  std::mutex write_mutex_;
  pellak::SocketInitiatorPort port_;
};

TEST_F(SocketPortTest, TransferGetsTheMcusAnswer) {
  std::vector<uint8_t> rx(3);
  auto done = StartTransfer({1, 2, 3}, rx);
  EXPECT_EQ(ReceiveTransfer(), (std::vector<uint8_t>{1, 2, 3}));
  Answer({7, 8, 9});
  EXPECT_TRUE(done.get());
  EXPECT_EQ(rx, (std::vector<uint8_t>{7, 8, 9}));
}

// An MCU end that never answers fails the transfer once the MCU's own
// transaction time-out has passed; its late answer is not taken for the
// answer to the next transfer.
TEST_F(SocketPortTest, UnansweredTransferFailsAndItsLateAnswerIsDropped) {
  auto& clock = hostsim::VirtualClock::Get();
  std::vector<uint8_t> rx(2, 0);
  auto first = StartTransfer({1, 1}, rx);
  ReceiveTransfer();
  while (first.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
    clock.AdvanceBy(pellak::SocketInitiatorPort::kReplyTimeoutTicks / 4);
  }
  EXPECT_FALSE(first.get());
  EXPECT_GE(clock.Now(), pellak::SocketInitiatorPort::kReplyTimeoutTicks);

  Answer({0xAA, 0xAA});  // late
  auto second = StartTransfer({2, 2}, rx);
  EXPECT_EQ(ReceiveTransfer(), (std::vector<uint8_t>{2, 2}));
  Answer({0xBB, 0xBB});
  EXPECT_TRUE(second.get());
  EXPECT_EQ(rx, (std::vector<uint8_t>{0xBB, 0xBB}));
}

// The application processor's suspend-state line reaches the MCU's end as
// it changes, and a restarted MCU's end hears its level as it stands.
TEST_F(SocketPortTest, TheSuspendStateLineOutlivesTheMcusRestart) {
  auto next = [](int fd) {
    char type = 0;
    std::vector<uint8_t> payload;
    EXPECT_TRUE(pellak::bus::Receive(fd, type, payload));
    return std::string(1, type) + (payload.size() == 1 ? std::to_string(payload[0]) : "?");
  };
  port_.SetApAwake(true);
  EXPECT_EQ(next(mcu_fd_), "P1");
  port_.SetApAwake(false);
  EXPECT_EQ(next(mcu_fd_), "P0");
  port_.SetApAwake(true);
  EXPECT_EQ(next(mcu_fd_), "P1");
  ::close(mcu_fd_);  // the MCU's end goes; the port joins the wire again
  mcu_fd_ = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
  ASSERT_GE(mcu_fd_, 0);
  EXPECT_EQ(next(mcu_fd_), "P1");
}

// A port that joins a wire nobody serves yet fails its transfers at once
// and takes the wire once it is served.
TEST(SocketPortJoinTest, TheWireIsTakenOnceServed) {
  hostsim::VirtualClock::Get().Reset();
  char dir[] = "/tmp/pellak_join_XXXXXX";
  ASSERT_NE(::mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/wire.sock";
  pellak::SocketInitiatorPort port;
  port.Join(path);
  uint8_t tx[2] = {1, 2}, rx[2] = {};
  EXPECT_FALSE(port.Transfer(tx, rx, 2));

  bool ok;
  const sockaddr_un address = pellak::bus::Address(path, ok);
  ASSERT_TRUE(ok);
  const int listen_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_EQ(::bind(listen_fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
  ASSERT_EQ(::listen(listen_fd, 1), 0);
  const int mcu_fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
  ASSERT_GE(mcu_fd, 0);
  // The port takes the wire a moment after the MCU's end accepted it; until
  // then its transfers fail without a word on the wire.
  std::future<bool> done = std::async(std::launch::async, [&] {
    while (!port.Transfer(tx, rx, 2)) {
    }
    return true;
  });
  char type = 0;
  std::vector<uint8_t> payload;
  while (pellak::bus::Receive(mcu_fd, type, payload) && type != 'T') {
  }
  EXPECT_EQ(payload, (std::vector<uint8_t>{1, 2}));
  std::mutex write_mutex;
  const uint8_t answer[2] = {7, 9};
  ASSERT_TRUE(pellak::bus::Send(mcu_fd, write_mutex, 'X', answer, 2));
  EXPECT_TRUE(done.get());
  EXPECT_EQ(rx[0], 7);
  EXPECT_EQ(rx[1], 9);
  port.Close();
  ::close(mcu_fd);
  ::close(listen_fd);
  std::filesystem::remove_all(dir);
}

}  // namespace
