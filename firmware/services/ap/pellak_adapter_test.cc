// The channel adapter over real streaming channels, with a link-layer double
// in place of the LLC: framing, batching, the shared receive buffer, the
// reopening of a channel and the listeners.

#include "vek/mf_services/ap/pellak_adapter.h"

#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "fake_ap_power_monitor.h"
#include "fake_llc.h"
#include "freertos_test_port.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "pw_log/host_sink.h"
#include "vek/stats/stat_variable.h"

namespace vek::mf_services::ap {
namespace {

using test::Bytes;
using test::FakeLlc;
using ::testing::ElementsAre;

// Channel and payload are compared together through the defaulted equality, so an ElementsAre over
// these checks the delivery order across channels as well as the bytes.
struct Received {
  uint8_t channel;
  Bytes bytes;
  bool operator==(const Received&) const = default;
};

class RecordingListener : public PellakTransport::MessageListener {
 public:
  // The bytes are copied during the call because payloads of all channels pass through one receive
  // buffer; a kept pointer would see a later message's bytes.
  pw::Status DoOnMessage(uint8_t channel, const uint8_t* bytes, uint32_t size) override {
    received.push_back({channel, Bytes(bytes, bytes + size)});
    return pw::OkStatus();
  }
  std::vector<Received> received;
};

using test::FakeApPowerMonitor;

Bytes Filled(size_t size, uint8_t value) { return Bytes(size, value); }

class PellakAdapterTest : public ::testing::Test {
 protected:
  // Init() runs here, so each test starts with its channels registered but not open: a test calls
  // llc_.Open() before data can flow. The channel statistics span is empty, and the tests read
  // counters through adapter_->channel_stats() instead.
  PellakAdapterTest()
      : adapter_(std::make_unique<PellakAdapter>(llc_.interface(), &monitor_,
                                                 pw::span<KorrimaChannelStats>(), group_)) {
    adapter_->Init();
  }

  pw::Status Send(uint8_t channel, const Bytes& bytes) {
    return adapter_->SendMessage(channel, bytes.data(), static_cast<uint32_t>(bytes.size()));
  }
  // The ASSERT inside this helper returns from the helper alone; after a failed registration the
  // calling test still runs on.
  void Listen(MessageService service) {
    ASSERT_TRUE(adapter_->AddMessageListener(service, &listener_).ok());
  }

  // Declared first so that it already captures while the constructor body runs Init(), whose log
  // line one test looks for. The group, link double and monitor precede the adapter because its
  // constructor takes them, and they outlive it on destruction.
  pw::log_host::ScopedCapture log_;
  pw::metric::Group group_{"pellak"};
  FakeLlc llc_;
  FakeApPowerMonitor monitor_;
  std::unique_ptr<PellakAdapter> adapter_;
  RecordingListener listener_;
};

// Both ends open a service's messages on its first channel; the sensor
// framework's service holds 15.
TEST(MessageServiceChannels, EachServiceOpensOnItsFirstChannel) {
  struct Case {
    MessageService service;
    uint8_t channel;
  } cases[] = {
      {MessageService::kComms, 0},       {MessageService::kVud, 1},
      {MessageService::kAudio, 16},      {MessageService::kRender, 18},
      {MessageService::kRpc0, 22},       {MessageService::kRpc1, 23},
      {MessageService::kDisplayK, 26},   {MessageService::kBtOffload, 28},
      {MessageService::kBootloader, 30}, {MessageService::kTimeSync, 31},
      {MessageService::kLogs, 33},       {MessageService::kRsbTouchArbitration, 35},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ChannelOf(c.service), c.channel) << kChannelNames[c.channel];
    EXPECT_EQ(ServiceOfChannel(c.channel), c.service) << kChannelNames[c.channel];
  }
  // A channel inside a service's range maps back to that service, not just its first one: kVud
  // opens on 1 and still owns 15, while 16 starts kAudio.
  EXPECT_EQ(ServiceOfChannel(15), MessageService::kVud);
  // One past the last channel yields kNumServices, the value that stands for "no service".
  EXPECT_EQ(ServiceOfChannel(kNumberChannels), MessageService::kNumServices);
}

TEST_F(PellakAdapterTest, InitRegistersEveryChannelOnce) {
  for (uint8_t c = 0; c < kNumberChannels; ++c) {
    EXPECT_TRUE(llc_.endpoint(c).registered) << int(c);
    // The double counts registrations, so 1 here is the baseline; the reopening tests expect 2.
    EXPECT_EQ(llc_.endpoint(c).adds, 1) << int(c);
  }
  EXPECT_TRUE(log_.Contains("korrima(MCU) - PellakAdaptor Init()"));
}

TEST_F(PellakAdapterTest, MessagesQueuedWhileClosedGoOutAsOneWriteWhenTheChannelOpens) {
  ASSERT_TRUE(Send(24, {'a', 'b', 'c'}).ok());
  ASSERT_TRUE(Send(24, {'d', 'e', 'f'}).ok());
  EXPECT_TRUE(llc_.TakeWrites(24).empty());  // not open yet
  EXPECT_EQ(adapter_->channel_stats(24).queue_depth(), 2u);

  llc_.Open(24);
  // Each message is framed as one length byte and its payload, so two 3-byte messages make a
  // single write of 8 bytes.
  EXPECT_THAT(llc_.TakeWrites(24), ElementsAre(Bytes{3, 'a', 'b', 'c', 3, 'd', 'e', 'f'}));
  EXPECT_EQ(adapter_->channel_stats(24).ap_tx_msg(), 2u);
  // The maximum keeps the deepest queue seen, 2, although the depth itself has fallen back to 0.
  EXPECT_EQ(adapter_->channel_stats(24).tx_q_max(), 2u);
  EXPECT_EQ(adapter_->channel_stats(24).queue_depth(), 0u);
}

TEST_F(PellakAdapterTest, WritesHoldAtMost1024BytesAndNeverSplitAMessage) {
  // Four framed 255-byte messages fill 1024 bytes; the fifth waits for the
  // next write, and so does a small one behind it.
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(Send(22, Filled(255, static_cast<uint8_t>(i))).ok());
  ASSERT_TRUE(Send(22, {9}).ok());
  llc_.Open(22);
  const std::vector<Bytes> writes = llc_.TakeWrites(22);
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[0].size(), 1024u);
  // Frames are 256 bytes apart: the length byte of message m sits at m * 256 and its fill value,
  // which equals m, right behind it. For m = 3 these are offsets 768 and 769.
  for (size_t m = 0; m < 4; ++m) {
    EXPECT_EQ(writes[0][m * 256], 255);
    EXPECT_EQ(writes[0][m * 256 + 1], m);
  }
  // The second write holds the fifth message and the small one: 255, then 255 bytes of value 4,
  // then 1 and 9, 258 bytes in all.
  Bytes second{255};
  Bytes fifth = Filled(255, 4);
  second.insert(second.end(), fifth.begin(), fifth.end());
  second.insert(second.end(), {1, 9});
  EXPECT_EQ(writes[1], second);
}

TEST_F(PellakAdapterTest, ClosingDuringAWriteKeepsItsMessagesForTheReopenedChannel) {
  llc_.Open(17);
  ASSERT_TRUE(Send(17, {1, 2}).ok());
  // The write is handed over but the channel closes before it completes.
  llc_.Close(17);
  EXPECT_EQ(llc_.endpoint(17).adds, 2);  // reopened at once
  EXPECT_TRUE(log_.Contains("korrima(MCU) - channel 17 closed during write"));
  llc_.Open(17);
  // The message goes out whole again, with its length byte, because the new stream shares no
  // position with the closed one.
  EXPECT_THAT(llc_.TakeWrites(17), ElementsAre(Bytes{2, 1, 2}));
}

TEST_F(PellakAdapterTest, BadMessagesAreRefusedLoggedAndNotQueued) {
  struct Case {
    uint8_t channel;
    size_t size;
    const char* log;
  };
  // Channel 35 is still valid, so 36 tests the exact upper bound. Size 256 is the first that one
  // length byte cannot express, and 0 is refused because a zero length on the wire makes the
  // receiver reopen the channel.
  for (const Case& c : {Case{36, 1, "Invalid channel: 36"}, Case{200, 10, "Invalid channel: 200"},
                        Case{20, 0, "Invalid msg_size on channel 20: 0"},
                        Case{20, 256, "Invalid msg_size on channel 20: 256"}}) {
    const Bytes bytes(c.size, 7);
    EXPECT_EQ(adapter_->SendMessage(c.channel, c.size ? bytes.data() : nullptr,
                                    static_cast<uint32_t>(c.size)),
              pw::Status::InvalidArgument())
        << c.log;
    EXPECT_TRUE(log_.Contains(c.log)) << c.log;
  }
  EXPECT_EQ(adapter_->channel_stats(20).ap_tx_msg(), 0u);
  llc_.Open(20);
  EXPECT_TRUE(llc_.TakeWrites(20).empty());
  // A 255-byte message is the largest accepted, framed as 256 bytes.
  ASSERT_TRUE(Send(20, Filled(255, 1)).ok());
  const std::vector<Bytes> writes = llc_.TakeWrites(20);
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].size(), 256u);
}

TEST_F(PellakAdapterTest, MessagesReachTheListenerOfTheirServiceWhateverTheDatagramCut) {
  Listen(MessageService::kVud);
  llc_.Open(3);
  // Two messages cut across three datagrams.
  llc_.Deliver(3, {2, 10});
  // This datagram ends the first message with 11, then carries the next length, 3, and the first
  // of its bytes. The reader therefore has to keep its state between datagrams and also take
  // several steps within one.
  llc_.Deliver(3, {11, 3, 20});
  llc_.Deliver(3, {21, 22});
  EXPECT_THAT(listener_.received, ElementsAre(Received{3, {10, 11}}, Received{3, {20, 21, 22}}));
}

TEST_F(PellakAdapterTest, ChannelZeroEchoesWhatItReceives) {
  llc_.Open(0);
  llc_.Deliver(0, {3, 7, 8, 9});
  // No listener is registered here; the reply comes from the adapter itself and is framed like any
  // other message.
  EXPECT_THAT(llc_.TakeWrites(0), ElementsAre(Bytes{3, 7, 8, 9}));
}

TEST_F(PellakAdapterTest, ZeroLengthByteClosesAndReopensTheChannelWithAFreshStream) {
  Listen(MessageService::kTouch);
  llc_.Open(25);
  llc_.Deliver(25, {0, 5, 1, 2, 3});
  EXPECT_TRUE(log_.Contains(
      "Read header returned zero size for payload, on channel 25. Reopening channel."));
  // Reopening has two steps: the old registration must finish its removal before the channel can
  // be added again, so the count of adds is checked after this.
  ASSERT_TRUE(llc_.CompleteRemoval(25));
  EXPECT_EQ(llc_.endpoint(25).adds, 2);  // opened again at once
  llc_.Open(25);
  EXPECT_EQ(adapter_->read_state(25), PellakAdapter::ReadState::kReadingHeader);
  // The bytes after the zero went with the old stream.
  llc_.Deliver(25, {2, 9, 9});
  EXPECT_THAT(listener_.received, ElementsAre(Received{25, {9, 9}}));
}

TEST_F(PellakAdapterTest, PayloadReadsShareOneBufferInArrivalOrder) {
  for (MessageService s : {MessageService::kRpc0, MessageService::kRpc1,
                           MessageService::kBrightness, MessageService::kTouch}) {
    Listen(s);
  }
  for (uint8_t c : {22, 23, 24, 25}) llc_.Open(c);
  // The length byte alone claims the buffer, before any payload byte has arrived, so the complete
  // messages on the other channels have to wait.
  llc_.Deliver(22, {3});  // its payload holds the buffer
  llc_.Deliver(25, {1, 'd'});
  llc_.Deliver(23, {1, 'b'});
  llc_.Deliver(24, {1, 'c'});
  EXPECT_TRUE(listener_.received.empty());
  llc_.Deliver(22, {'a', 'a', 'a'});
  // Channel 25 comes before 23 and 24 because it asked first; serving by channel number would give
  // 23, 24, 25.
  EXPECT_THAT(listener_.received, ElementsAre(Received{22, {'a', 'a', 'a'}}, Received{25, {'d'}},
                                              Received{23, {'b'}}, Received{24, {'c'}}));
}

TEST_F(PellakAdapterTest, AChannelClosingMidPayloadGivesTheSharedBufferToTheNextChannel) {
  Listen(MessageService::kRpc0);
  Listen(MessageService::kRpc1);
  llc_.Open(22);
  llc_.Open(23);
  llc_.Deliver(22, {5, 1});  // the rest of this payload never comes
  llc_.Deliver(23, {1, 'x'});
  // Closing with four of the five bytes missing releases the buffer. The waiting 'x' is then
  // delivered, and the partial payload never reaches the listener.
  llc_.Close(22);
  EXPECT_THAT(listener_.received, ElementsAre(Received{23, {'x'}}));
  // The reopened channel reads from a fresh stream.
  llc_.Open(22);
  llc_.Deliver(22, {1, 'y'});
  EXPECT_THAT(listener_.received, ElementsAre(Received{23, {'x'}}, Received{22, {'y'}}));
}

// Reads a statistic by name through its decimal text. An unknown name also gives 0, so a caller
// cannot tell it from a counter at zero; 16 characters hold the ten digits of the largest
// uint32_t.
uint32_t StatValue(const char* name) {
  const vek::stats::StatVariableBase* v = vek::stats::StatVars::Find(name);
  if (v == nullptr) return 0;
  char text[16];
  v->to_cstring(text, sizeof(text));
  return static_cast<uint32_t>(std::strtoul(text, nullptr, 10));
}

TEST_F(PellakAdapterTest, MessagesWithoutListenerAreDroppedAndTheChannelKeepsReading) {
  // The counter is found by name outside the fixture, so it may carry counts from earlier tests;
  // the check uses the difference.
  const uint32_t refused = StatValue("krm::no_listen");
  llc_.Open(27);
  // Three one-byte messages in one datagram, with payloads 1, 2 and 5.
  llc_.Deliver(27, {1, 1, 1, 2, 1, 5});
  // Counted each, logged the first time and then once a minute on the
  // kernel's clock.
  EXPECT_EQ(StatValue("krm::no_listen"), refused + 3);
  EXPECT_EQ(log_.Count("korrima(MCU) - no listener provided for channel 27"), 1u);
  vek::freertos::test::Tick(60'000);
  // The fourth refusal comes after the minute has passed and is reported as 3: the two unlogged
  // ones before it and itself.
  llc_.Deliver(27, {1, 6});
  EXPECT_TRUE(log_.Contains(
      "korrima(MCU) - no listener provided for channel 27 (3 refused since the last report)"));
  Listen(MessageService::kTivro);
  llc_.Deliver(27, {1, 3});
  EXPECT_THAT(listener_.received, ElementsAre(Received{27, {3}}));
  adapter_->RemoveMessageListener(MessageService::kTivro, &listener_);
  llc_.Deliver(27, {1, 4});
  EXPECT_EQ(listener_.received.size(), 1u);
}

TEST_F(PellakAdapterTest, TheFirstSendWhileTheApSleepsIsCountedAsItsWakeUp) {
  using State = hardware::ap::ApPowerMonitor::ApPowerState;
  monitor_.Report(State::kAsleep);
  ASSERT_TRUE(Send(17, {1}).ok());
  ASSERT_TRUE(Send(17, {2}).ok());
  ASSERT_TRUE(Send(18, {3}).ok());
  // One wake-up is charged per sleep, to the channel that sent first. The second send on 17 and
  // the one on 18 add nothing.
  EXPECT_EQ(adapter_->channel_stats(17).ap_wakeup(), 1u);
  EXPECT_EQ(adapter_->channel_stats(18).ap_wakeup(), 0u);
  EXPECT_TRUE(log_.Contains("Pellak channel display (17) triggered AP wake up"));
  monitor_.Report(State::kAwake);
  ASSERT_TRUE(Send(18, {4}).ok());
  // A new sleep report arms the attribution again, so the next send on 18 counts while the one
  // made awake did not.
  monitor_.Report(State::kAsleep);
  ASSERT_TRUE(Send(18, {5}).ok());
  EXPECT_EQ(adapter_->channel_stats(18).ap_wakeup(), 1u);
}

TEST_F(PellakAdapterTest, CompletingMoreMessagesThanQueuedLogsTheUnderflow) {
  ASSERT_TRUE(Send(19, {1}).ok());
  ASSERT_TRUE(Send(19, {2}).ok());
  // Called directly, since completing 3 messages with 2 queued does not arise from the sends
  // above. The depth must stop at 0; an unsigned 2 - 3 would wrap to a huge value.
  adapter_->stats_tracker().UpdateSendCompleteStats(19, 3);
  EXPECT_TRUE(
      log_.Contains("Queue depth underflow for 'debuglog'. Had 2, tried to decrement by 3."));
  EXPECT_EQ(adapter_->channel_stats(19).queue_depth(), 0u);
}

using PellakAdapterDeathTest = PellakAdapterTest;

TEST_F(PellakAdapterDeathTest, BrokenListenerInvariantsStopTheFirmware) {
  RecordingListener other;
  Listen(MessageService::kAudio);
  // EXPECT_DEATH runs its statement in a child process, so the adapter here survives with
  // listener_ still registered and the next check can use it. The pointer must match the
  // registered listener, not merely name a service that has one.
  EXPECT_DEATH(adapter_->RemoveMessageListener(MessageService::kAudio, &other),
               "Check failed: listeners_\\[static_cast<size_t>\\(service\\)\\] == listener");
  EXPECT_DEATH((void)adapter_->AddMessageListener(static_cast<MessageService>(22), &other),
               "Check failed: service < MessageService::kNumServices. Unknown service 22");
}

}  // namespace
}  // namespace vek::mf_services::ap
