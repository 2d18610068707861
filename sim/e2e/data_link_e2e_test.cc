// Data links end to end, against the firmware's host image and the link
// driver as separate processes:
// - the application processor's link pool opens a session per call, so a
//   thousand calls in a row are a thousand sessions on "RPC0";
// - a program that announces a receive window of one datagram on the log
//   stream's node and then only sends SYNCs, never reading, leaves the
//   firmware running and serving.

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "e2e_processes.h"
#include "gtest/gtest.h"
#include "mcu_supervisord/rpc_pool/data_link_pool.h"
#include "vek/shared/data_link/datagram.h"

namespace vek::e2e {
namespace {

using namespace std::chrono_literals;
using mcu_supervisord::DataLinkPool;
using shared::data_link::DatagramType;
using shared::data_link::VekDataLink;
using Clock = std::chrono::steady_clock;

class DataLinkE2eTest : public SimulatedWatchTest {
 protected:
  void StartWatch() {
    StartFirmware(VEK_MCU_FIRMWARE);
    StartDriver(VEK_LINK_DRIVER);
    ASSERT_TRUE(WaitForNode("pellak_rpc0")) << "the link driver serves no RPC node";
  }
};

TEST_F(DataLinkE2eTest, AThousandSessionsInARowOnRpc0EachEcho) {
  ASSERT_NO_FATAL_FAILURE(StartWatch());
  DataLinkPool pool({VekDataLink::kRpc0});
  // A session that gets no connection is tried again and counted: on a
  // loaded machine both processes run late, and a count tells a slow
  // session from a link that stopped. None are expected.
  int sessions_held_back = 0;
  for (int call = 0; call < 1000; ++call) {
    const std::string text = "call " + std::to_string(call);
    std::string answer = Echo(pool, text);
    for (int again = 0; answer == "no connection" && again < 3; ++again) {
      ++sessions_held_back;
      answer = Echo(pool, text);
    }
    ASSERT_EQ(answer, text) << "session " << call;
  }
  std::printf("sessions held back: %d\n", sessions_held_back);
  EXPECT_LE(sessions_held_back, 6);
  EXPECT_TRUE(firmware_->running());
  EXPECT_TRUE(driver_->running());
}

// A program on a channel node that speaks the datagrams itself.
class RawNode {
 public:
  explicit RawNode(const std::string& path) : fd_(ConnectNode(path, SOCK_NONBLOCK)) {}
  ~RawNode() {
    if (fd_ >= 0) ::close(fd_);
  }
  RawNode(const RawNode&) = delete;
  RawNode& operator=(const RawNode&) = delete;

  bool open() const { return fd_ >= 0; }

  // Sends one datagram, waiting (until `deadline`) while the driver holds
  // the ones before it.
  bool Send(const std::vector<uint8_t>& datagram, Clock::time_point deadline) {
    for (;;) {
      if (::send(fd_, datagram.data(), datagram.size(), MSG_NOSIGNAL) ==
          static_cast<ssize_t>(datagram.size())) {
        return true;
      }
      if (errno != EAGAIN && errno != EWOULDBLOCK && errno != ENOBUFS) return false;
      if (!Wait(POLLOUT, deadline)) return false;
    }
  }

  // The next datagram, or none by `deadline`.
  std::optional<std::vector<uint8_t>> Receive(Clock::time_point deadline) {
    for (;;) {
      std::vector<uint8_t> datagram(256);
      const ssize_t size = ::recv(fd_, datagram.data(), datagram.size(), 0);
      if (size > 0) {
        datagram.resize(static_cast<size_t>(size));
        return datagram;
      }
      if (size == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return std::nullopt;
      if (!Wait(POLLIN, deadline)) return std::nullopt;
    }
  }

 private:
  bool Wait(short events, Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd ready{fd_, events, 0};
    return ::poll(&ready, 1, static_cast<int>(left)) > 0;
  }

  int fd_ = -1;
};

std::vector<uint8_t> Init(uint16_t session, uint8_t window, uint16_t max_receive) {
  return {static_cast<uint8_t>(DatagramType::kInit), static_cast<uint8_t>(session),
          static_cast<uint8_t>(session >> 8),        window,
          static_cast<uint8_t>(max_receive),         static_cast<uint8_t>(max_receive >> 8)};
}
std::vector<uint8_t> InitAck(uint16_t session) {
  return {static_cast<uint8_t>(DatagramType::kInitAck), static_cast<uint8_t>(session),
          static_cast<uint8_t>(session >> 8)};
}

// The peer's window is one datagram and its SYNCs grant nothing: the log
// stream's write stalls on its first datagram and stays stalled, and each
// SYNC asks the firmware to go on with it.
TEST_F(DataLinkE2eTest, SyncFloodOnTheLogStreamFromAPeerThatNeverReads) {
  ASSERT_NO_FATAL_FAILURE(StartWatch());
  ASSERT_TRUE(WaitForNode("pellak_logs"));
  DataLinkPool pool({VekDataLink::kRpc0});
  ASSERT_EQ(Echo(pool, "before"), "before");
  const long memory_before = firmware_->MemoryKiB("VmRSS");

  RawNode logs((root_ / "dev" / "pellak_logs").string());
  ASSERT_TRUE(logs.open());
  // Our INIT first; the firmware's INIT comes back once it has taken it.
  const Clock::time_point handshake_deadline = Clock::now() + 10s;
  ASSERT_TRUE(logs.Send(Init(0x5150, 1, 1012), handshake_deadline));
  std::optional<size_t> first_packet_size;
  while (!first_packet_size.has_value()) {
    std::optional<std::vector<uint8_t>> datagram = logs.Receive(handshake_deadline);
    ASSERT_TRUE(datagram.has_value()) << "the firmware's log stream sent no log";
    const auto type = static_cast<DatagramType>((*datagram)[0]);
    if (type == DatagramType::kInit && datagram->size() == 6) {
      const auto mcu_session = static_cast<uint16_t>((*datagram)[1] | ((*datagram)[2] << 8));
      ASSERT_TRUE(logs.Send(InitAck(mcu_session), handshake_deadline));
    } else if (type == DatagramType::kDataFirst && datagram->size() >= 4) {
      first_packet_size = static_cast<size_t>((*datagram)[1] | ((*datagram)[2] << 8));
    }
  }
  // A packet of one datagram went out whole; the stream's next flush (every
  // half second) is the one that stalls, with no token left.
  if (*first_packet_size <= shared::data_link::kMaxFirstPayload) std::this_thread::sleep_for(1s);

  // From here on nothing is read from the node.
  const Clock::time_point flood_deadline = Clock::now() + 20s;
  const std::vector<uint8_t> sync = {static_cast<uint8_t>(DatagramType::kSync), 0};
  for (int i = 0; i < 10000; ++i) {
    ASSERT_TRUE(logs.Send(sync, flood_deadline)) << "SYNC " << i << " not taken";
  }

  // Everything sent has gone through the firmware once RPC0 answers again.
  EXPECT_EQ(Echo(pool, "after the flood"), "after the flood");
  ASSERT_TRUE(firmware_->running()) << "the firmware died";
  EXPECT_EQ(Output().find("memory pool exhausted"), std::string::npos);
  const long memory_after = firmware_->MemoryKiB("VmRSS");
  ASSERT_GT(memory_before, 0);
  // The firmware allocates nothing per datagram; allow for pages the run
  // merely touches (logging, sanitizer bookkeeping).
  EXPECT_LT(memory_after - memory_before, 32 * 1024)
      << "VmRSS " << memory_before << " KiB before, " << memory_after << " KiB after";
  EXPECT_TRUE(driver_->running());
}

}  // namespace
}  // namespace vek::e2e
