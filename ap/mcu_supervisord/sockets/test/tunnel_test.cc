/*
 * Drives a DataLinkSocketConnection from both sides: the test plays the client on one end of a
 * socket pair and the MCU through a FakeDataLink. The fixture connects both before each test. Send
 * writes client bytes and polls the loop once, after which the fake's records show what was
 * forwarded. Link events are raised by hand, so a write stays unfinished and a close unconfirmed
 * until the test says otherwise.
 */
#include <android/log_capture.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "fake_data_link.h"
#include "mcu_supervisord/sockets/data_link_socket_tunnel.h"

namespace mcu_supervisord {
namespace {

using internal::DataLinkSocketConnection;
using testing::FakeDataLink;
using testing::FakeLoan;

// Puts a 16-bit length, low byte first, before the payload: "hello rpc" has 9 bytes, so its frame
// starts with 09 00 and is 11 bytes long.
std::string Framed(const std::string& payload) {
  std::string frame(2, '\0');
  frame[0] = static_cast<char>(payload.size() & 0xff);
  frame[1] = static_cast<char>(payload.size() >> 8);
  return frame + payload;
}

std::string Text(const std::vector<std::byte>& bytes) {
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

class TunnelTest : public ::testing::Test {
 protected:
  TunnelTest() {
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds_), 0);
    connection_.emplace(loop_, std::make_unique<FakeLoan>(link_));
    connection_->Init(fds_[1]);
    // Comes after the connection is set up, since Connect calls the client that the link got
    // through Open.
    link_.Connect(true);
  }
  ~TunnelTest() override {
    connection_.reset();
    close(fds_[0]);
  }
  void Send(const std::string& bytes) {
    ASSERT_EQ(write(fds_[0], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    loop_.PollOnce();
  }
  bool ClientEnded() {
    char byte;
    // Zero means end of stream. An open but idle socket gives -1 instead, and waiting data gives 1
    // and loses a byte to this check.
    return recv(fds_[0], &byte, 1, MSG_DONTWAIT) == 0;
  }

  vek::android_log::ScopedCapture log_;
  IoLoop loop_;
  FakeDataLink link_;
  int fds_[2] = {-1, -1};
  // Declared last, so it is destroyed before the loop and the link it refers to.
  std::optional<DataLinkSocketConnection> connection_;
};

TEST_F(TunnelTest, FramesGoBothWays) {
  // A frame in two pieces is forwarded once whole.
  const std::string frame = Framed("hello rpc");
  // The first 5 bytes hold the length and "hel", so the frame is still incomplete.
  Send(frame.substr(0, 5));
  EXPECT_TRUE(link_.written.empty());
  Send(frame.substr(5));
  ASSERT_EQ(link_.written.size(), 1u);
  EXPECT_EQ(Text(link_.written[0]), "hello rpc");

  // The next frame waits until the link has taken the first.
  Send(Framed("second"));
  EXPECT_EQ(link_.written.size(), 1u);
  // Completing the first write is enough to send the waiting frame; the loop isn't polled again.
  link_.client->HandleWriteResult(pw::OkStatus());
  ASSERT_EQ(link_.written.size(), 2u);
  EXPECT_EQ(Text(link_.written[1]), "second");

  // From the MCU: the length, then the packet.
  link_.Deliver("answer");
  char buffer[64];
  const ssize_t n = recv(fds_[0], buffer, sizeof(buffer), MSG_DONTWAIT);
  EXPECT_EQ(std::string(buffer, n > 0 ? static_cast<size_t>(n) : 0), Framed("answer"));
  // One read for the buffer that Deliver filled, and one more for the next packet.
  EXPECT_EQ(link_.reads, 2);
}

TEST_F(TunnelTest, BadLengthsCloseTheConnection) {
  // The lengths tried are 0 and 0x02ef = 751. The strings are built with an explicit size because
  // a zero byte would otherwise end them early.
  for (const std::string& header : {std::string("\0\0", 2), std::string("\xef\x02", 2)}) {
    SCOPED_TRACE(static_cast<int>(static_cast<uint8_t>(header[0])));
    Send(header);
    EXPECT_TRUE(log_.Contains("invalid payload size"));
    EXPECT_TRUE(ClientEnded());
    EXPECT_EQ(link_.closes, 1);
    // The client's socket is already closed here, but the connection ends only once the link
    // confirms with Connect(false).
    EXPECT_EQ(connection_->link_state(), DataLinkSocketConnection::LinkState::kClosePending);
    link_.Connect(false);
    EXPECT_TRUE(connection_->Ended());
    // A fresh connection for the next case.
    close(fds_[0]);
    connection_.reset();
    // Reset so that the expected count of 1 holds for the next header too.
    link_.closes = 0;
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds_), 0);
    connection_.emplace(loop_, std::make_unique<FakeLoan>(link_));
    connection_->Init(fds_[1]);
    link_.Connect(true);
  }
}

TEST_F(TunnelTest, HangUpMidFrameDropsIt) {
  // Sends 4 of the frame's 9 bytes: the length and "pa".
  Send(Framed("partial").substr(0, 4));
  close(fds_[0]);
  fds_[0] = socket(AF_UNIX, SOCK_STREAM, 0);  // closed again by the fixture
  loop_.PollOnce();
  EXPECT_TRUE(link_.written.empty());
  EXPECT_EQ(link_.closes, 1);
}

TEST_F(TunnelTest, LinkDisconnectClosesTheSocket) {
  link_.Connect(false);
  EXPECT_TRUE(log_.Contains("Link RPC0 data link disconnected"));
  EXPECT_TRUE(ClientEnded());
  EXPECT_TRUE(connection_->Ended());
}

// Uses its own objects instead of the fixture, which has already connected its link. EXPECT_DEATH
// runs the second Connect in a child process, so the parent's connection is left as it was.
TEST(TunnelDeathTest, SecondOpenWithoutCloseIsFatal) {
  IoLoop loop;
  FakeDataLink link;
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  DataLinkSocketConnection connection(loop, std::make_unique<FakeLoan>(link));
  connection.Init(fds[1]);
  link.Connect(true);
  EXPECT_DEATH(link.Connect(true), "unexpected data link open callback");
  close(fds[0]);
}

}  // namespace
}  // namespace mcu_supervisord
