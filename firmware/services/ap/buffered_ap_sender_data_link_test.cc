// The debug log's buffered sender over a real MCU data link, with the
// application processor's end of the link scripted: records queued before
// the session exists reach the peer as whole packets, in order, once the
// handshake completes, and a restarted peer session is followed.

#include <cstddef>
#include <vector>

#include "gtest/gtest.h"
#include "idle_timer.h"
#include "link_doubles.h"
#include "pw_log/host_sink.h"
#include "vek/data_link/mcu_pellak_data_link.h"
#include "vek/mf_services/ap/buffered_ap_sender.h"
#include "vek/mf_services/pellak_data_link/pellak_data_link_worker_service.h"
#include "vek/msgframework/message_types.h"
#include "vek/shared/data_link/links.h"

using vek::shared::data_link::kLogPacketBytes;

namespace vek::mf_services::ap {
namespace {

using shared::data_link::McuPellakDataLinkWithStorage;
using shared::data_link::testing::FakeTransport;
using shared::data_link::testing::QueueRouter;
using shared::data_link::testing::ScriptedPeer;
using Bytes = std::vector<std::byte>;

Bytes Record(size_t size, int seed) {
  Bytes bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::byte>(seed * 7 + i);
  return bytes;
}

class DebugLogSenderTest : public ::testing::Test {
 protected:
  DebugLogSenderTest() {
    router_.Add(worker_);
    router_.Add(sender_);
    sender_.Setup();  // opens the link
  }
  ~DebugLogSenderTest() override {
    // Teardown waits for the link's close, which this thread dispatches.
    router_.PumpWhile([this] { sender_.Teardown(); });
  }

  void Settle() {
    for (int i = 0; i < 20; ++i) {
      router_.Pump();
      peer_.Pump();
    }
  }
  void Enqueue(const Bytes& record) {
    sender_.Enqueue(record.data(), record.size());
    router_.Pump();
  }

  pw::log_host::ScopedCapture log_;
  FakeTransport transport_;
  std::array<shared::data_link::McuPellakDataLinkWorker::Client*, 7> slots_{};
  pellak_data_link::PellakDataLinkWorkerService worker_{slots_};
  McuPellakDataLinkWithStorage<kLogPacketBytes, 0, 0> link_{
      worker_, transport_, MessageService::kDebugLogDataLink, 32, [] { return uint16_t{100}; }};
  ScriptedPeer peer_{transport_, 18, 32, 7, 8, kLogPacketBytes};
  QueueRouter router_;
  test::IdleTimer timer_;
  pw::metric::Group group_{"buffered_ap_sender"};
  pw::InlineQueue<BufferedApSenderInterface::Packet, 4> packets_;
  BufferedApSenderOverDataLink sender_{7,
                                       "BufferedApSenderOverDataLink",
                                       link_,
                                       packets_,
                                       timer_,
                                       chrono::SteadyClock::duration(29491200),
                                       messages::debug_log_sender::kEnqueue,
                                       messages::debug_log_sender::kFlush,
                                       messages::debug_log_sender::kDataLinkEvent,
                                       nullptr,
                                       group_};
};

TEST_F(DebugLogSenderTest, RecordsQueuedBeforeTheSessionArriveInOrderAfterTheHandshake) {
  const Bytes a = Record(252, 1);
  const Bytes b = Record(100, 2);
  const Bytes c = Record(60, 3);
  Enqueue(a);
  Enqueue(b);
  Enqueue(c);  // joins b's packet
  sender_.RequestFlush();
  router_.Pump();
  EXPECT_TRUE(peer_.packets().empty());

  ASSERT_TRUE(peer_.Handshake());
  Settle();
  Bytes bc = b;
  bc.insert(bc.end(), c.begin(), c.end());
  ASSERT_EQ(peer_.packets().size(), 2u);
  EXPECT_EQ(peer_.packets()[0], a);
  EXPECT_EQ(peer_.packets()[1], bc);
  EXPECT_EQ(sender_.queued_packets(), 0u);
}

TEST_F(DebugLogSenderTest, ANewPeerSessionClosesTheLinkAndTheSenderOpensItAgain) {
  ASSERT_TRUE(peer_.Handshake());
  Settle();
  EXPECT_TRUE(sender_.link_open());

  // The application processor restarts its end with a new session id.
  peer_.SendInit(uint16_t{8});
  Settle();
  EXPECT_TRUE(peer_.connected());
  EXPECT_TRUE(sender_.link_open());

  const Bytes d = Record(30, 4);
  Enqueue(d);
  sender_.RequestFlush();
  Settle();
  ASSERT_FALSE(peer_.packets().empty());
  EXPECT_EQ(peer_.packets().back(), d);
}

}  // namespace
}  // namespace vek::mf_services::ap
