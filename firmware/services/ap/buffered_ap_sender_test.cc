// Buffered senders on a real router and queue, with the steady timers on
// the simulated STIMER driven by the virtual clock: packing into 252-byte
// packets, merging small records, flushes on the period, on a full queue and
// on AP wake-up, and the data-link sender's queueing while its link is down.

#include "vek/mf_services/ap/buffered_ap_sender.h"

#include <array>
#include <memory>
#include <numeric>
#include <vector>

#include "am_sim/sim.h"
#include "fake_ap_power_monitor.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "hardware/ambiq/apollo5/steady_clock_internal.h"
#include "hostsim/clock.h"
#include "pw_log/host_sink.h"
#include "vek/msgframework/message_types.h"
#include "vek/msgframework/router.h"
#include "vek/shared/data_link/links.h"

using vek::shared::data_link::kLogPacketBytes;

namespace vek::mf_services::ap {
namespace {

using Bytes = std::vector<uint8_t>;
using State = hardware::ap::ApPowerMonitor::ApPowerState;
using msgframework::QueueDispatcher;
using msgframework::QueueLList;
using msgframework::Router;
using msgframework::Service;
using ::testing::ElementsAre;

// Steady ticks run at 32768 per second: 300 * 32768 = 9830400, and the 900 s below give 900 *
// 32768 = 29491200.
constexpr chrono::SteadyClock::duration kStatsPeriod{9830400};      // 300 s
constexpr chrono::SteadyClock::duration kDebugLogPeriod{29491200};  // 900 s

// The bytes count up from first and wrap after 255, so byte 256 of Sequence(600) is 0 again. As
// 252 is not a multiple of 256, consecutive full packets of one sequence start with different
// values (0, 252, 248, ...), and a lost or swapped packet shows up in a comparison.
Bytes Sequence(size_t size, uint8_t first = 0) {
  Bytes bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(first + i);
  return bytes;
}

// Keeps a copy of each accepted message with its channel, in sending order, and can act as a
// channel whose send queue fills up after a set number of messages.
class RecordingTransport : public PellakTransport {
 public:
  pw::Status SendMessage(uint8_t channel, const uint8_t* bytes, uint32_t size) override {
    // A refused message is not recorded. The value -1 passes both tests without being counted
    // down, so it accepts without limit.
    if (accept == 0) return pw::Status::ResourceExhausted();
    if (accept > 0) --accept;
    sent.push_back({channel, Bytes(bytes, bytes + size)});
    return pw::OkStatus();
  }
  pw::Status AddMessageListener(MessageService, MessageListener*) override {
    return pw::OkStatus();
  }
  void RemoveMessageListener(MessageService, MessageListener*) override {}

  // Packet boundaries on one channel, in sending order; All() below drops the boundaries and joins
  // the bytes of all channels, so the two together check both packing and content.
  std::vector<size_t> Sizes(uint8_t channel) const {
    std::vector<size_t> sizes;
    for (const auto& [c, bytes] : sent) {
      if (c == channel) sizes.push_back(bytes.size());
    }
    return sizes;
  }
  Bytes All() const {
    Bytes all;
    for (const auto& [c, bytes] : sent) all.insert(all.end(), bytes.begin(), bytes.end());
    return all;
  }

  std::vector<std::pair<uint8_t, Bytes>> sent;
  int accept = -1;  // messages taken before the channel's queue is full (-1: all)
};

using test::FakeApPowerMonitor;

// Puts the simulated steady clock and its timer interrupt in place.
void ResetClock() {
  using namespace hardware::ambiq::apollo5;
  // The simulated hardware is reset before the static state of the clock and timer, and both are
  // enabled last, on the same 32 kHz source.
  am_sim::PowerOnReset();
  SteadyClockInternal::ResetForTest();
  SteadyTimerCallbackStimer::ResetForTest();
  SteadyClockInternal::Enable(ClockSource::kXtal32kHz);
  SteadyTimerCallbackStimer::Enable(ClockSource::kXtal32kHz);
}

// The tick count is handed over unscaled. The tests follow each call with Drain, because a flush
// is carried out as a message on the service queue.
void Advance(chrono::SteadyClock::duration ticks) {
  hostsim::VirtualClock::Get().AdvanceBy(static_cast<uint64_t>(ticks.count()));
}

// One sender on its own queue; Drain dispatches what is queued.
template <typename Sender>
class SenderFixture {
 public:
  explicit SenderFixture(Sender& sender) : services_{&sender} {}
  // The routes are added before Setup, so that whatever the sender posts from Setup onwards can
  // reach it.
  void Start(Sender& sender) {
    dispatcher_.AddServiceRoutes();
    sender.Setup();
  }
  size_t Depth() {
    QueueLList::Statistics s;
    dispatcher_.queue().GetStatistics(&s);
    return s.depth;
  }
  // Reads the depth again after each dispatch, so messages that a handler posts while draining are
  // handled too. It returns only when the queue is empty.
  void Drain() {
    while (Depth() > 0) dispatcher_.DispatchOne();
  }

 private:
  // The order of these members matters: dispatcher_ is constructed from router_ and services_.
  Router router_;
  std::array<Service*, 1> services_;
  QueueDispatcher dispatcher_{"service_queue", router_, services_};
};

// Runs a sender with room for 10 packets, sending on channel 20 with a 300 s period. The sender
// holds references to the queue, transport and monitor, so these are declared before it and
// outlive it.
class BufferedApSenderTest : public ::testing::Test {
 protected:
  BufferedApSenderTest() {
    // The message pool and the clock are reset before Setup runs, so no message or timer expiry is
    // carried over from an earlier test.
    QueueLList::ResetPoolForTest();
    ResetClock();
    fixture_.Start(sender_);
  }
  // The destructor body runs before the members are destroyed, so Teardown still finds the queue,
  // transport and monitor in place.
  ~BufferedApSenderTest() override { sender_.Teardown(); }

  std::vector<size_t> QueuedSizes() {
    std::vector<size_t> sizes;
    for (const auto& packet : queue_) sizes.push_back(packet.size());
    return sizes;
  }

  pw::log_host::ScopedCapture log_;
  RecordingTransport transport_;
  FakeApPowerMonitor monitor_;
  pw::InlineQueue<BufferedApSenderInterface::Packet, 10> queue_;
  BufferedApSender sender_{31,
                           "StatsBufferedApSender",
                           queue_,
                           kStatsPeriod,
                           20,
                           messages::stats_sender::kEnqueue,
                           messages::stats_sender::kFlush,
                           transport_,
                           &monitor_};
  SenderFixture<BufferedApSender> fixture_{sender_};
};

// 600 bytes make two full packets and a rest: 252 + 252 + 96. Enqueuing arms the timer, and the
// flush it brings empties the queue and leaves the timer disarmed.
TEST_F(BufferedApSenderTest, SplitsAnEnqueueInto252BytePacketsAndFlushesThemOnItsPeriod) {
  const Bytes data = Sequence(600);
  sender_.Enqueue(data.data(), data.size());
  EXPECT_EQ(fixture_.Depth(), 3u);  // one enqueue message per packet
  fixture_.Drain();
  EXPECT_THAT(QueuedSizes(), ElementsAre(252u, 252u, 96u));
  EXPECT_TRUE(sender_.timer_armed());

  // At exactly the period nothing has been sent yet; the flush comes with the next tick. Other
  // tests therefore advance by the period plus one tick.
  Advance(kStatsPeriod);
  fixture_.Drain();
  EXPECT_TRUE(transport_.sent.empty());

  Advance(chrono::SteadyClock::duration(1));
  fixture_.Drain();
  EXPECT_THAT(transport_.Sizes(20), ElementsAre(252u, 252u, 96u));
  EXPECT_EQ(transport_.All(), data);
  EXPECT_TRUE(queue_.empty());
  EXPECT_FALSE(sender_.timer_armed());
}

// Two records of 100 bytes fit together in one packet of 252. The second starts at value 100, so
// the joined packet must equal Sequence(200).
TEST_F(BufferedApSenderTest, SmallRecordsShareAPacketAndGoWhenTheApWakes) {
  const Bytes a = Sequence(100, 0);
  const Bytes b = Sequence(100, 100);
  sender_.Enqueue(a.data(), a.size());
  sender_.Enqueue(b.data(), b.size());
  fixture_.Drain();
  EXPECT_THAT(QueuedSizes(), ElementsAre(200u));

  monitor_.Report(State::kAsleep);  // going to sleep changes nothing
  EXPECT_EQ(fixture_.Depth(), 0u);
  // The report only queues work; the packet goes out when the queue is drained. No time passes in
  // this test, so the timer cannot be what sent it.
  monitor_.Report(State::kAwake);
  fixture_.Drain();
  EXPECT_THAT(transport_.Sizes(20), ElementsAre(200u));
  EXPECT_EQ(transport_.All(), Sequence(200));
  EXPECT_FALSE(sender_.timer_armed());
}

// Ten full packets just fill the queue, which sends nothing by itself. Only the eleventh packet,
// which finds no room, causes a flush; it is then queued alone behind the ten that left.
TEST_F(BufferedApSenderTest, APacketThatFindsTheQueueFullFlushesItFirst) {
  const Bytes data = Sequence(10 * 252);
  sender_.Enqueue(data.data(), data.size());
  fixture_.Drain();
  EXPECT_EQ(queue_.size(), 10u);
  EXPECT_TRUE(transport_.sent.empty());

  const Bytes one_more = Sequence(10, 7);
  sender_.Enqueue(one_more.data(), one_more.size());
  fixture_.Drain();
  EXPECT_EQ(transport_.sent.size(), 10u);
  EXPECT_EQ(transport_.All(), data);
  EXPECT_THAT(QueuedSizes(), ElementsAre(10u));

  // A requested flush sends the rest.
  sender_.RequestFlush();
  fixture_.Drain();
  EXPECT_EQ(transport_.sent.size(), 11u);
  EXPECT_EQ(transport_.sent.back().second, one_more);
}

// The channel refuses packets (its send queue is full): the flush stops
// there, the packets keep their order, and the next flush goes on.
TEST_F(BufferedApSenderTest, APacketTheChannelRefusesWaitsForTheNextFlush) {
  // Five packets are queued and the channel takes two, so three must stay. The timer has to be
  // armed again after the broken-off flush, or the rest would wait for another trigger.
  const Bytes data = Sequence(5 * 252);
  sender_.Enqueue(data.data(), data.size());
  fixture_.Drain();
  transport_.accept = 2;
  sender_.RequestFlush();
  fixture_.Drain();
  EXPECT_EQ(transport_.sent.size(), 2u);
  EXPECT_EQ(queue_.size(), 3u);
  EXPECT_TRUE(log_.Contains("channel 20 refused a packet"));
  EXPECT_TRUE(sender_.timer_armed()) << "the rest goes at the latest on the period";

  transport_.accept = -1;
  Advance(kStatsPeriod + chrono::SteadyClock::duration(1));
  fixture_.Drain();
  // Equality with the whole input shows that the refused packet was neither lost nor sent twice.
  EXPECT_EQ(transport_.All(), data);
  EXPECT_TRUE(queue_.empty());
}

// A channel that refuses everything: the packet queue fills, then the
// overflow queue, then packets are dropped and counted, never crashing.
TEST_F(BufferedApSenderTest, BeyondTheOverflowQueuePacketsAreDroppedAndCounted) {
  transport_.accept = 0;
  constexpr size_t kExtra = 5;
  // Fills both stages exactly and then adds five: 10 queued packets, kOverflowPackets in overflow,
  // and kExtra that find no room.
  const size_t packets = queue_.max_size() + BufferedApSenderBase::kOverflowPackets + kExtra;
  const Bytes data = Sequence(packets * 252);
  // Draining after each packet keeps the message queue short, so that the packet queues are what
  // fills up.
  for (size_t p = 0; p < packets; ++p) {
    sender_.Enqueue(data.data() + p * 252, 252);
    fixture_.Drain();
  }
  EXPECT_EQ(queue_.size(), queue_.max_size());
  EXPECT_EQ(sender_.overflow_packets(), BufferedApSenderBase::kOverflowPackets);
  EXPECT_EQ(sender_.dropped_packets(), kExtra);
  // Five packets are dropped, but the warning is logged once for the whole run.
  EXPECT_EQ(log_.Count("queues full, dropping packets"), 1u);

  // The channel takes again: what was kept goes, in order.
  transport_.accept = -1;
  sender_.RequestFlush();
  fixture_.Drain();
  // The newest packets are the ones dropped, so what is kept must be an unbroken prefix of the
  // data.
  const size_t kept = packets - kExtra;
  ASSERT_EQ(transport_.sent.size(), kept);
  EXPECT_EQ(transport_.All(), Bytes(data.begin(), data.begin() + kept * 252));
  EXPECT_EQ(sender_.overflow_packets(), 0u);
}

// --- Over a data link --------------------------------------------------------------------

class FakeDataLink : public shared::data_link::DataLink {
 public:
  std::optional<uint32_t> connection_max_transmit_packet_size_bytes() const override {
    return connected ? std::optional<uint32_t>(max_transmit) : std::nullopt;
  }
  size_t max_receive_packet_size_bytes() const override { return 0; }
  void Open(Client& c) override {
    client = &c;
    ++opens;
  }
  void Close() override { ++closes; }
  // There is a single storage region, and the tracker gives out one chunk of it at a time. A
  // second request gets nothing until the first buffer is released.
  std::optional<pw::multibuf::MultiBuf> GetWriteBuffer(size_t size) override {
    if (!connected) return std::nullopt;
    std::optional<pw::multibuf::OwnedChunk> chunk = tracker_.GetChunk(size);
    if (!chunk.has_value()) return std::nullopt;
    return pw::multibuf::MultiBuf::FromChunk(std::move(*chunk));
  }
  // Copies the packet and frees the region at once, but reports no result: the write stays
  // unfinished for the sender until CompleteWrite.
  pw::Status Write(pw::multibuf::MultiBuf&& buffer) override {
    if (!connected) return pw::Status::Unavailable();
    // The span can be dereferenced because each buffer from GetWriteBuffer is made of a single
    // chunk.
    const pw::ByteSpan bytes = *buffer.ContiguousSpan();
    const auto* first = reinterpret_cast<const uint8_t*>(bytes.data());
    written.emplace_back(first, first + bytes.size());
    buffer.Release();
    return pw::OkStatus();
  }
  pw::Status Read(pw::ByteSpan) override { return pw::Status::Unavailable(); }

  // The peer's side.
  void Connect() {
    // The state changes before the client is told, so a client that asks for the packet size or a
    // buffer from within the callback sees the new state.
    connected = true;
    client->HandleConnectionStatus(true);
  }
  void Disconnect() {
    connected = false;
    client->HandleConnectionStatus(false);
  }
  void CompleteWrite(pw::Status status) { client->HandleWriteResult(status); }

  bool connected = false;
  uint32_t max_transmit = kLogPacketBytes;
  Client* client = nullptr;
  int opens = 0;
  int closes = 0;
  std::vector<Bytes> written;

 private:
  // Declared before tracker_, which is constructed over it.
  std::array<std::byte, kLogPacketBytes> storage_{};
  pw::multibuf::SingleChunkRegionTracker tracker_{storage_};
};

// Runs the data-link sender with room for three packets, so that a few packets are enough to reach
// the overflow queue.
class BufferedApSenderOverDataLinkTest : public ::testing::Test {
 protected:
  BufferedApSenderOverDataLinkTest() {
    QueueLList::ResetPoolForTest();
    ResetClock();
    fixture_.Start(sender_);
  }

  // Full packets leave no room for merging, so each stays a packet of its own. Packet i starts
  // with the value i * 16, which tells up to 16 packets apart. The copies in packets_ are what the
  // tests compare with.
  void EnqueuePackets(size_t count) {
    for (size_t i = 0; i < count; ++i) {
      packets_.push_back(Sequence(252, static_cast<uint8_t>(i * 16)));
      sender_.Enqueue(packets_.back().data(), packets_.back().size());
    }
    fixture_.Drain();
  }

  pw::log_host::ScopedCapture log_;
  FakeDataLink link_;
  FakeApPowerMonitor monitor_;
  pw::metric::Group group_{"buffered_ap_sender"};
  pw::InlineQueue<BufferedApSenderInterface::Packet, 3> queue_;
  // The sender needs the timer at construction, and the timer's callback needs the sender. The
  // pointer breaks the circle: the callback reads it only when the timer expires.
  BufferedApSenderOverDataLink* sender_ptr_ = nullptr;
  chrono::SteadyTimerAdapter timer_{
      [this](chrono::SteadyClock::time_point) { sender_ptr_->HandleFlushTimerExpiration(); }};
  BufferedApSenderOverDataLink sender_{7,
                                       "BufferedApSenderOverDataLink",
                                       link_,
                                       queue_,
                                       timer_,
                                       kDebugLogPeriod,
                                       messages::debug_log_sender::kEnqueue,
                                       messages::debug_log_sender::kFlush,
                                       messages::debug_log_sender::kDataLinkEvent,
                                       &monitor_,
                                       group_};
  SenderFixture<BufferedApSenderOverDataLink> fixture_{sender_};
  std::vector<Bytes> packets_;

 private:
  // The initializer sets sender_ptr_ as a side effect. It must be declared after sender_ptr_,
  // whose own initializer would otherwise set it back to null, and it runs before the constructor
  // body calls Setup.
  [[maybe_unused]] bool bound_ = (sender_ptr_ = &sender_, true);
};

TEST_F(BufferedApSenderOverDataLinkTest, PacketsWaitForTheLinkAndAreWrittenInOrderWhenItOpens) {
  EXPECT_EQ(link_.opens, 1);  // opened by Setup
  EnqueuePackets(5);          // three fill the queue, two overflow
  EXPECT_EQ(sender_.queued_packets(), 3u);
  EXPECT_EQ(sender_.overflow_packets(), 2u);
  EXPECT_TRUE(link_.written.empty());

  // The test requests no flush itself; here, connecting is enough to start the writes.
  link_.Connect();
  fixture_.Drain();
  // One packet is in flight at a time: each result, once drained, lets the next packet be written.
  // Five packets therefore need five rounds.
  for (int i = 0; i < 5; ++i) {
    link_.CompleteWrite(pw::OkStatus());
    fixture_.Drain();
  }
  EXPECT_EQ(link_.written, packets_);
  EXPECT_EQ(sender_.queued_packets(), 0u);
  EXPECT_EQ(sender_.overflow_packets(), 0u);
}

// A packet leaves the queue only when its write succeeds. After the failure the same 100 bytes are
// written a second time, ahead of the record that arrived later.
TEST_F(BufferedApSenderOverDataLinkTest, AFailedWriteKeepsItsPacketForTheNextFlush) {
  link_.Connect();
  fixture_.Drain();
  const Bytes a = Sequence(100, 0);
  sender_.Enqueue(a.data(), a.size());
  sender_.RequestFlush();
  fixture_.Drain();
  ASSERT_THAT(link_.written, ElementsAre(a));

  // A record arriving while the packet is being written does not join it.
  const Bytes b = Sequence(3, 200);
  // At 100 + 3 bytes the record would fit into the first packet, but that packet has already been
  // handed to the link.
  sender_.Enqueue(b.data(), b.size());
  fixture_.Drain();

  link_.CompleteWrite(pw::Status::Aborted());
  fixture_.Drain();
  EXPECT_EQ(link_.written.size(), 1u);  // nothing more until the next flush

  sender_.RequestFlush();
  fixture_.Drain();
  // The first result completes the repeated packet and the second the 3-byte record, which was
  // written without another request.
  for (int i = 0; i < 2; ++i) {
    link_.CompleteWrite(pw::OkStatus());
    fixture_.Drain();
  }
  EXPECT_THAT(link_.written, ElementsAre(a, a, b));
  EXPECT_EQ(sender_.queued_packets(), 0u);
  // Only the two requests count as flushes; going on to the next packet after a result does not.
  EXPECT_EQ(sender_.flushes_total(), 2u);
}

// Setup opens the link once, and handling the close opens it again, which makes two. The sender's
// view of the link changes when the event is drained, not inside the callback.
TEST_F(BufferedApSenderOverDataLinkTest, TheLinkIsReopenedWheneverItCloses) {
  link_.Connect();
  fixture_.Drain();
  EXPECT_TRUE(sender_.link_open());
  link_.Disconnect();
  fixture_.Drain();
  EXPECT_FALSE(sender_.link_open());
  EXPECT_EQ(link_.opens, 2);
}

// The application processor may open and close the link faster than the
// service's thread runs: the changes queue one event, and the service
// handles every close (counted) and serves the session open at the end.
TEST_F(BufferedApSenderOverDataLinkTest, ABurstOfSessionsQueuesOneEventAndEndsInTheLatestState) {
  EnqueuePackets(1);
  sender_.RequestFlush();  // waits for a session
  fixture_.Drain();

  // The service's thread is held for 10 000 changes that end closed.
  for (int i = 0; i < 5000; ++i) {
    link_.Connect();
    link_.Disconnect();
  }
  // Posting one message per change would have put 10000 in the queue.
  EXPECT_EQ(fixture_.Depth(), 1u);
  fixture_.Drain();
  EXPECT_FALSE(sender_.link_open());
  EXPECT_EQ(link_.opens, 2) << "reopened once for all the closes";
  EXPECT_EQ(sender_.disconnects(), 5000u);
  EXPECT_TRUE(link_.written.empty());

  // And 10 000 that end open: the session open now gets the packet.
  for (int i = 0; i < 5000; ++i) {
    // The link is already closed here, yet the first Disconnect is reported like the others. That
    // gives 5000 more closes and a total of 10000.
    link_.Disconnect();
    link_.Connect();
  }
  EXPECT_EQ(fixture_.Depth(), 1u);
  fixture_.Drain();
  EXPECT_TRUE(sender_.link_open());
  EXPECT_EQ(link_.opens, 3);
  EXPECT_EQ(sender_.disconnects(), 10000u);
  // The flush requested at the start is still pending after both bursts, and the packet is written
  // once.
  EXPECT_THAT(link_.written, ElementsAre(packets_[0]));
}

TEST_F(BufferedApSenderOverDataLinkTest, TimerAndApWakeFlushesAreCounted) {
  link_.Connect();
  fixture_.Drain();
  EnqueuePackets(1);
  EXPECT_TRUE(sender_.timer_armed());
  Advance(kDebugLogPeriod + chrono::SteadyClock::duration(1));
  fixture_.Drain();
  EXPECT_THAT(link_.written, ElementsAre(packets_[0]));
  EXPECT_EQ(sender_.flushes_due_to_timer_expiration(), 1u);
  // The first packet's write has had no result yet, but the wake-up still counts as a flush. The
  // AP is reported asleep again before the queue is drained, and that does not cancel it.
  monitor_.Report(State::kAwake);
  monitor_.Report(State::kAsleep);
  fixture_.Drain();
  EXPECT_EQ(sender_.flushes_due_to_ap_wake(), 1u);
  EXPECT_EQ(sender_.flushes_total(), 2u);
}

using BufferedApSenderOverDataLinkDeathTest = BufferedApSenderOverDataLinkTest;

// A full packet of 252 bytes could never go through a link that takes 200.
TEST_F(BufferedApSenderOverDataLinkDeathTest, ALinkTooSmallForAPacketIsFatal) {
  link_.max_transmit = 200;
  link_.Connect();
  // Connect only queues the event, so the check fails while it is dispatched. The dispatch runs in
  // the child process of the death test and leaves this process untouched.
  EXPECT_DEATH(fixture_.Drain(),
               "Check failed: max_transmit_packet_size.value\\(\\) >= "
               "kMaxPacketSizeBytes");
}

}  // namespace
}  // namespace vek::mf_services::ap
