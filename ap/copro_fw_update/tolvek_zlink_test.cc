// ZLINK channel endpoints against a device node the test serves (a
// SOCK_SEQPACKET socket under a test root, as the simulator lays them out),
// with the open, write and response waits on the virtual clock.
#include <android/log_capture.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "copro_fw_update/dfu_frame.h"
#include "copro_fw_update/tolvek_log.h"
#include "copro_fw_update/tolvek_zlink.h"
#include "hostsim/clock.h"
#include "pathroot/pathroot.h"
#include "pw_chrono_stl/time_source.h"
#include "testing/run_on_clock.h"

namespace {

using namespace std::chrono_literals;

// The co-processor's end of one channel node.
class Node {
 public:
  explicit Node(const std::string& name) {
    const std::string path = "/dev/" + name;
    vek::pathroot::MakeParentDirs(path);
    const std::string resolved = vek::pathroot::Resolve(path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, resolved.c_str(), resolved.size() + 1);
    listener_ = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    EXPECT_EQ(::listen(listener_, 4), 0);
  }
  ~Node() {
    if (peer_ >= 0) ::close(peer_);
    ::close(listener_);
  }
  // Takes the next connection (bounded real-time wait).
  bool Accept() {
    pollfd fd = {listener_, POLLIN, 0};
    if (::poll(&fd, 1, 10000) != 1) return false;
    if (peer_ >= 0) ::close(peer_);
    peer_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    return peer_ >= 0;
  }
  void Send(const std::vector<uint8_t>& packet) {
    ASSERT_EQ(::send(peer_, packet.data(), packet.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(packet.size()));
  }
  void HangUp() {
    ::close(peer_);
    peer_ = -1;
  }

 private:
  int listener_ = -1;
  int peer_ = -1;
};

// What the endpoint's callbacks were given.
struct Delivered {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::vector<uint8_t>> packets;
  std::vector<zlink_interface_error> errors;

  void Register(tolvek_zlink& channel) {
    channel.register_cb(
        [this](const uint8_t* data, size_t length) {
          std::lock_guard<std::mutex> guard(mutex);
          packets.emplace_back(data, data + length);
          changed.notify_all();
        },
        [this](zlink_interface_error error) {
          std::lock_guard<std::mutex> guard(mutex);
          errors.push_back(error);
          changed.notify_all();
        });
  }
  // A bound for a broken endpoint, not a synchronisation.
  template <typename Done>
  bool WaitFor(Done done) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, 10s, done);
  }
};

// A channel endpoint on a node the test serves, with its callbacks recorded.
struct Endpoint {
  Endpoint(const char* name, uint32_t read_length) : node(name), channel({name, read_length}) {
    delivered.Register(channel);
  }
  // Connects (with a reader or not) and takes the connection at the node.
  ::testing::AssertionResult Open(bool reader) {
    if (channel.connect_interface(reader) != 0) return ::testing::AssertionFailure() << "connect";
    if (!node.Accept()) return ::testing::AssertionFailure() << "accept";
    return ::testing::AssertionSuccess();
  }
  Node node;
  tolvek_zlink channel;
  Delivered delivered;
};

std::vector<uint8_t> Frame(uint32_t type, uint32_t word) {
  std::vector<uint8_t> payload(28, 0);
  dfu_write_le32(payload.data(), word);
  return *build_dfu_frame(type, payload.data(), payload.size());
}

class ZlinkTest : public ::testing::Test {
 protected:
  ZlinkTest() { tolvek_deamon_log::set_level(kTolvekLogVerbose); }

  template <typename Call>
  int RunOnClock(Call call, uint64_t step) {
    return copro_testing::RunOnClock(log_, step, call);
  }

  size_t Count(const std::string& text) const {
    size_t n = 0;
    for (const auto& entry : log_.Entries()) n += entry.text.find(text) != std::string::npos;
    return n;
  }

  vek::pathroot::TempRoot root_{"copro_zlink_"};
  pw::chrono::stl::ScopedVirtualClock clock_;
  vek::android_log::ScopedCapture log_;
};

TEST_F(ZlinkTest, SecondConnectIsRefused) {
  Node node(kZlinkCustomDataChannel);
  tolvek_zlink channel({kZlinkCustomDataChannel, kZlinkCustomDataReadLength});
  ASSERT_EQ(channel.connect_interface(false), 0);
  EXPECT_EQ(channel.connect_interface(false), -1);
  EXPECT_EQ(Count("ZLINK_int channel is already opened"), 1u);
}

TEST_F(ZlinkTest, MissingNodeIsTriedThreeTimesASecondApart) {
  tolvek_zlink channel({kZlinkDfuChannel, kZlinkDfuReadLength});
  Delivered delivered;
  delivered.Register(channel);
  int result = 0;
  const int seconds =
      RunOnClock([&] { result = channel.connect_interface(true); }, hostsim::kTicksPerSecond);
  EXPECT_EQ(result, -1);
  EXPECT_EQ(seconds, 3);
  EXPECT_EQ(Count("ZLINK_int about to open zlink channel on dev node = /dev/zlink_pkt_tolvek_dfu"),
            3u);
  EXPECT_EQ(delivered.errors, std::vector<zlink_interface_error>{ZLINK_OPEN_FAILED});
  EXPECT_LT(channel.descriptor(), 0);
}

TEST_F(ZlinkTest, HangUpReopensOnTheSameReader) {
  Endpoint e(kZlinkDfuChannel, kZlinkDfuReadLength);
  ASSERT_TRUE(e.Open(true));
  const std::thread::id reader = e.channel.reader_id();
  e.node.Send(Frame(IMG_INFO_REQ, 1));
  ASSERT_TRUE(e.delivered.WaitFor([&] { return e.delivered.packets.size() == 1; }));

  e.node.HangUp();
  ASSERT_TRUE(e.node.Accept());  // the reopen reaches the node again
  ASSERT_TRUE(e.delivered.WaitFor([&] { return !e.delivered.errors.empty(); }));
  EXPECT_EQ(e.delivered.errors, std::vector<zlink_interface_error>{ZLINK_RECONNECTED});
  EXPECT_EQ(e.channel.reader_id(), reader);
  EXPECT_GE(e.channel.descriptor(), 1);
  e.node.Send(Frame(IMG_INFO_REQ, 2));
  ASSERT_TRUE(e.delivered.WaitFor([&] { return e.delivered.packets.size() == 2; }));
  EXPECT_EQ(dfu_read_le32(&e.delivered.packets[1][16]), 2u);
  EXPECT_EQ(Count("ZLINK_int POLLHUP event is received, AON CLIENT SSR occured"), 1u);
}

TEST_F(ZlinkTest, PacketSizeComesFromTheHeaderOnTheDfuChannel) {
  Endpoint e(kZlinkDfuChannel, kZlinkDfuReadLength);
  ASSERT_TRUE(e.Open(true));

  // 44 bytes whose length word says 30: 30 are delivered.
  std::vector<uint8_t> short_claim = Frame(IMG_INFO_REQ, 1);
  dfu_write_le32(&short_claim[8], 30);
  e.node.Send(short_claim);
  // A 60-byte frame arrives whole, though the first read asks for 44.
  std::vector<uint8_t> payload(44, 0x5A);
  e.node.Send(*build_dfu_frame(IMG_OFFSET_REQ, payload.data(), payload.size()));
  // A claim of 1 GiB is dropped with an error; the next frame still comes.
  std::vector<uint8_t> huge_claim = Frame(IMG_INFO_REQ, 3);
  dfu_write_le32(&huge_claim[8], 1u << 30);
  e.node.Send(huge_claim);
  e.node.Send(Frame(SESSION_END_REQ, 4));
  // A 44-byte packet claiming 200 ends with itself: the two frames after it
  // arrive as their own packets, not inside it.
  std::vector<uint8_t> long_claim = Frame(IMG_INFO_REQ, 5);
  dfu_write_le32(&long_claim[8], 200);
  e.node.Send(long_claim);
  e.node.Send(Frame(IMG_INFO_REQ, 6));
  e.node.Send(Frame(SESSION_END_REQ, 7));

  ASSERT_TRUE(e.delivered.WaitFor([&] { return e.delivered.packets.size() == 6; }));
  EXPECT_EQ(e.delivered.packets[0].size(), 30u);
  EXPECT_EQ(e.delivered.packets[1].size(), 60u);
  EXPECT_TRUE(parse_dfu_frame(e.delivered.packets[1].data(), 60).ok());
  EXPECT_EQ(dfu_read_le32(e.delivered.packets[2].data()), static_cast<uint32_t>(SESSION_END_REQ));
  EXPECT_EQ(e.delivered.packets[3], long_claim);
  ASSERT_EQ(e.delivered.packets[4].size(), 44u);
  EXPECT_EQ(dfu_read_le32(&e.delivered.packets[4][16]), 6u);
  EXPECT_EQ(dfu_read_le32(e.delivered.packets[5].data()), static_cast<uint32_t>(SESSION_END_REQ));
  EXPECT_EQ(e.delivered.errors, std::vector<zlink_interface_error>{ZLINK_IO_ERROR});
  EXPECT_EQ(Count("ZLINK_int packet of 44 bytes claims 200, delivered as it came"), 1u);
}

TEST_F(ZlinkTest, MiscChannelPacketIsCompleteAfterOneRead) {
  Endpoint e(kZlinkCustomDataChannel, kZlinkCustomDataReadLength);
  ASSERT_TRUE(e.Open(true));
  std::vector<uint8_t> packet = Frame(IMG_INFO_REQ, 1);
  dfu_write_le32(&packet[8], 1u << 30);  // its header means nothing here
  packet.resize(20);
  e.node.Send(packet);
  ASSERT_TRUE(e.delivered.WaitFor([&] { return e.delivered.packets.size() == 1; }));
  EXPECT_EQ(e.delivered.packets[0], packet);
  EXPECT_TRUE(e.delivered.errors.empty());
}

TEST_F(ZlinkTest, BusyWritesGiveUpAfterAHundredTriesAndResendsStop) {
  Node node(kZlinkCustomDataChannel);
  tolvek_zlink channel({kZlinkCustomDataChannel, kZlinkCustomDataReadLength});
  std::atomic<int> callbacks{0};
  const std::vector<uint8_t> packet(4096, 0x11);
  // An error callback that sends again, as the updater's does.
  channel.register_cb(nullptr, [&](zlink_interface_error error) {
    if (error != ZLINK_IO_ERROR) return;
    ++callbacks;
    channel.send_request(packet.data(), packet.size());
  });
  ASSERT_EQ(channel.connect_interface(false), 0);
  ASSERT_TRUE(node.Accept());  // and never reads

  int result = 0;
  int sent = 0;
  const int steps = RunOnClock(
      [&] {
        while ((result = channel.send_request(packet.data(), packet.size())) > 0) ++sent;
      },
      (5 * hostsim::kTicksPerSecond + 999) / 1000);
  EXPECT_GT(sent, 0);
  EXPECT_EQ(result, -EAGAIN);
  // The first failed send and the resends of the callback: 99 pauses of 5 ms
  // (0.495 s) each, and the chain ends.
  EXPECT_EQ(callbacks.load(), kMaxNestedResends);
  EXPECT_EQ(steps, 99 * (kMaxNestedResends + 1));
  EXPECT_EQ(Count("write MAX_ZLINK_WRITE_RETRIES = 100 has finished"),
            static_cast<size_t>(kMaxNestedResends + 1));
  EXPECT_EQ(Count("error callback not called"), 1u);
}

TEST_F(ZlinkTest, ResponseReadWaitsTwoSecondsOnTheClock) {
  Node node(kZlinkRmaChannel);
  tolvek_zlink channel({kZlinkRmaChannel, kZlinkRmaReadLength});
  ASSERT_EQ(channel.connect_interface(false), 0);
  ASSERT_TRUE(node.Accept());
  uint8_t buffer[8];
  int result = 0;
  // Nothing comes: one move of the clock past the 2 s ends the wait.
  EXPECT_EQ(RunOnClock([&] { result = channel.read_response(buffer, sizeof(buffer)); },
                       2 * hostsim::kTicksPerSecond),
            1);
  EXPECT_EQ(result, -1);

  node.Send({1, 2, 3, 4, 5, 6, 7, 8});
  EXPECT_EQ(RunOnClock([&] { result = channel.read_response(buffer, sizeof(buffer)); },
                       2 * hostsim::kTicksPerSecond),
            0);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(buffer[7], 8);
}

}  // namespace
