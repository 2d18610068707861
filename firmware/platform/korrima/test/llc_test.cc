// The LLC frame by frame: INIT, STATUS, DATA, sequence numbers and
// retransmission, channels and their priorities.

#include "krm/llc/llc.h"

#include "gmock/gmock.h"
#include "llc_fixture.h"
#include "pw_log/host_sink.h"

namespace krm::test {
namespace {

using ::testing::ElementsAre;

constexpr uint8_t kPeerAck = krm_llc_kHeaderAck;

krm_llc_Status OpenStatus(std::initializer_list<uint8_t> channels) {
  krm_llc_Status s{};
  for (uint8_t c : channels) krm_llc_Status_SetOpen(s, c, true);
  return s;
}

class LlcTest : public LlcFixture {
 protected:
  // Registers `endpoint` on `number` and opens it on both ends.
  void OpenChannel(FakeEndpoint& endpoint, uint8_t number, uint8_t priority,
                   krm_llc_Status& peer_status) {
    ASSERT_TRUE(krm_llc_Llc_AddChannel(&llc_, endpoint.channel(), number, priority));
    krm_llc_Status_SetOpen(peer_status, number, true);
    SendStatus(peer_status);
    ASSERT_FALSE(endpoint.statuses.empty());
    EXPECT_TRUE(endpoint.statuses.back());
  }
};

TEST_F(LlcTest, InitThenEmptiesUntilThePeersInit) {
  std::vector<uint8_t> headers;
  std::vector<uint8_t> sequences;
  for (int i = 0; i < 13; ++i) {
    // The peer's frames are dropped until its INIT arrives.
    krm_llc_Frame out = Exchange(PeerFrame::Make(krm_llc_FrameType_Empty | kPeerAck, 0, {}, 1)
                                     .Seal(static_cast<uint8_t>(i & 3), 0));
    headers.push_back(out.header.header);
    sequences.push_back(krm_llc_Frame_TxSequence(out));
    EXPECT_TRUE(krm_llc_Frame_CheckOk(out, &ZlibCheck));
  }
  // INIT (version 1, from the MCU, sequence 0), ten EMPTYs, INIT again.
  EXPECT_EQ(headers[0], 0xA3);
  for (int i = 1; i <= 10; ++i) EXPECT_EQ(headers[i], 0xA1) << i;
  EXPECT_EQ(headers[11], 0xA3);
  EXPECT_EQ(headers[12], 0xA1);
  EXPECT_EQ(sequences[0], 0);
  EXPECT_EQ(sequences[1], 1);
  EXPECT_EQ(sequences[11], 0);
  EXPECT_EQ(CountEvents(krm_llc_Event_InitSent), 2u);
  EXPECT_EQ(CountEvents(krm_llc_Event_EmptySent), 11u);
}

TEST_F(LlcTest, InitExchangeAndChannelOpeningThroughStatus) {
  Connect();
  EXPECT_EQ(CountEvents(krm_llc_Event_InitReceived), 1u);
  EXPECT_TRUE(llc_.sequence_numbering);

  FakeEndpoint endpoint;
  ASSERT_TRUE(krm_llc_Llc_AddChannel(&llc_, endpoint.channel(), 22, 120));
  EXPECT_GT(mac_wakes_, 0);
  EXPECT_EQ(krm_llc_Llc_IsTxDataAvailable(&llc_), 1);
  krm_llc_Frame status = SendEmpty();
  ASSERT_EQ(status.header.header, 0xA4);
  EXPECT_EQ(krm_llc_Frame_Length(status), 64u);
  EXPECT_EQ(status.payload[22 / 4], 0x02 << 2);  // channel 22: open, byte 5, bits 3-2
  EXPECT_TRUE(endpoint.statuses.empty());        // open only once both ends are

  SendStatus(OpenStatus({22}));
  EXPECT_THAT(endpoint.statuses, ElementsAre(true));
  EXPECT_EQ(CountEvents(krm_llc_Event_StatusReceived), 1u);

  // A channel added while the peer has it open opens at once.
  FakeEndpoint late;
  SendStatus(OpenStatus({22, 23}));
  ASSERT_TRUE(krm_llc_Llc_AddChannel(&llc_, late.channel(), 23, 120));
  EXPECT_THAT(late.statuses, ElementsAre(true));
}

TEST_F(LlcTest, PeerInitWithoutSeenBitIsAnsweredWithInit) {
  Connect();
  SendEmpty();
  SendEmpty();
  // The peer restarted: its INIT does not say it has seen ours.
  Exchange(PeerFrame::Make(krm_llc_FrameType_Init | krm_llc_kHeaderFromMcu, 0, {1}, 1).Seal(0, 0));
  krm_llc_Frame answer =
      Exchange(PeerFrame::Make(krm_llc_FrameType_Empty | kPeerAck, 0, {}, 1).Seal(1, 0));
  EXPECT_EQ(answer.header.header, 0xE3);  // INIT, peer's INIT seen, good frame
  EXPECT_EQ(krm_llc_Frame_TxSequence(answer), 0);
}

// The peer starts again and the INITs cross, but the peer's next frame is
// spoiled on the wire, so this end's INIT waits to go again. The peer then
// sends its INIT once more, now saying it has this end's INIT and
// acknowledging it: that ends the retransmission. A peer that waits for a
// frame other than an INIT before going on would otherwise exchange INITs
// with this end for ever.
TEST_F(LlcTest, APeerInitThatAcknowledgesOursEndsItsRetransmission) {
  Connect();
  SendEmpty();
  SendEmpty();
  constexpr uint8_t kInit = krm_llc_FrameType_Init | krm_llc_kHeaderFromMcu | kPeerAck;
  Exchange(PeerFrame::Make(kInit, 0, {1}, 1).Seal(0, 0));
  krm_llc_Frame spoiled;
  std::memset(&spoiled, 0xFF, sizeof(spoiled));
  const krm_llc_Frame init = Exchange(spoiled);
  ASSERT_EQ(Type(init), krm_llc_FrameType_Init);
  ASSERT_EQ(krm_llc_Frame_TxSequence(init), 0);

  const PeerFrame seen = PeerFrame::Make(kInit | krm_llc_kHeaderPeerInitSeen, 0, {1}, 1).Seal(0, 1);
  EXPECT_EQ(Type(Exchange(seen)), krm_llc_FrameType_Init);  // the retransmission
  const krm_llc_Frame next = Exchange(seen);
  EXPECT_EQ(Type(next), krm_llc_FrameType_Status);
  EXPECT_EQ(krm_llc_Frame_TxSequence(next), 1);
  EXPECT_EQ(krm_llc_Frame_AckSequence(next), 1);
  EXPECT_EQ(CountEvents(krm_llc_Event_InitSent), 2u);

  // An INIT acknowledging some other frame is no answer to ours: it goes again.
  Exchange(PeerFrame::Make(kInit, 0, {1}, 1).Seal(0, 0));
  ASSERT_EQ(Type(Exchange(spoiled)), krm_llc_FrameType_Init);
  const PeerFrame other =
      PeerFrame::Make(kInit | krm_llc_kHeaderPeerInitSeen, 0, {1}, 1).Seal(0, 3);
  Exchange(other);
  EXPECT_EQ(Type(Exchange(other)), krm_llc_FrameType_Init);
}

TEST_F(LlcTest, InitOfAnotherVersionChangesNothing) {
  Exchange(PeerFrame::Make(krm_llc_FrameType_Init | krm_llc_kHeaderFromMcu | kPeerAck, 0, {2}, 1)
               .Seal(0, 0));
  EXPECT_EQ(CountEvents(krm_llc_Event_InvalidVersion), 1u);
  EXPECT_FALSE(llc_.peer_init_received);
  EXPECT_FALSE(llc_.sequence_numbering);
  krm_llc_Frame next = Exchange(PeerFrame::Make(krm_llc_FrameType_Empty, 0, {}, 1).Seal(1, 0));
  EXPECT_EQ(Type(next), krm_llc_FrameType_Empty);  // still waiting for a usable INIT
}

TEST_F(LlcTest, EqualTopPrioritiesAlternateAndLowerWaits) {
  Connect();
  FakeEndpoint a, b, low;
  krm_llc_Status peer{};
  OpenChannel(a, 16, 160, peer);
  OpenChannel(b, 17, 160, peer);
  OpenChannel(low, 19, 30, peer);
  SendEmpty();  // our STATUS with the three open bits goes out
  for (int i = 0; i < 3; ++i) {
    a.tx.push_back({'a', static_cast<uint8_t>(i)});
    b.tx.push_back({'b', static_cast<uint8_t>(i)});
  }
  low.tx.push_back({'l'});
  krm_llc_Llc_TxDataAvailable(&llc_, 19);
  krm_llc_Llc_TxDataAvailable(&llc_, 16);
  krm_llc_Llc_TxDataAvailable(&llc_, 17);
  std::vector<uint8_t> order;
  for (int i = 0; i < 7; ++i) {
    krm_llc_Frame out = SendEmpty();
    ASSERT_EQ(Type(out), krm_llc_FrameType_Data);
    order.push_back(out.header.channel);
  }
  EXPECT_THAT(order, ElementsAre(16, 17, 16, 17, 16, 17, 19));
  EXPECT_EQ(CountEvents(krm_llc_Event_DataSent), 7u);
}

// A channel said data waits, then its write went with a close: the LLC
// sends an empty frame, takes the channel off its list and goes on with the
// others.
TEST_F(LlcTest, AChannelWithNothingAfterAllGivesAnEmptyFrame) {
  Connect();
  FakeEndpoint gone, other;
  krm_llc_Status peer{};
  OpenChannel(gone, 16, 160, peer);
  OpenChannel(other, 17, 160, peer);
  SendEmpty();                             // our STATUS with the open bits goes out
  krm_llc_Llc_TxDataAvailable(&llc_, 16);  // nothing queued when it is asked
  EXPECT_EQ(Type(SendEmpty()), krm_llc_FrameType_Empty);
  other.tx.push_back({'o'});
  krm_llc_Llc_TxDataAvailable(&llc_, 17);
  krm_llc_Frame out = SendEmpty();
  ASSERT_EQ(Type(out), krm_llc_FrameType_Data);
  EXPECT_EQ(out.header.channel, 17);
  EXPECT_EQ(Type(SendEmpty()), krm_llc_FrameType_Empty);
  EXPECT_EQ(CountEvents(krm_llc_Event_DataSent), 1u);
}

TEST_F(LlcTest, PeerReceiveFullStopsAndResumesAChannel) {
  Connect();
  FakeEndpoint e;
  krm_llc_Status peer{};
  OpenChannel(e, 25, 160, peer);
  SendEmpty();
  e.tx = {{1}, {2}, {3}};
  krm_llc_Llc_TxDataAvailable(&llc_, 25);
  EXPECT_EQ(Type(SendEmpty()), krm_llc_FrameType_Data);
  krm_llc_Status_SetRxFull(peer, 25, true);
  krm_llc_Frame out = SendStatus(peer);  // carries datagram 2, sent before the STATUS arrives
  EXPECT_EQ(Payload(out), Bytes{2});
  EXPECT_EQ(Type(SendEmpty()), krm_llc_FrameType_Empty);
  EXPECT_EQ(Type(SendEmpty()), krm_llc_FrameType_Empty);
  krm_llc_Status_SetRxFull(peer, 25, false);
  SendStatus(peer);
  out = SendEmpty();  // resumed without a new TxDataAvailable
  ASSERT_EQ(Type(out), krm_llc_FrameType_Data);
  EXPECT_EQ(Payload(out), Bytes{3});
}

TEST_F(LlcTest, OpenThenCloseBeforeTheStatusSendsNeither) {
  Connect();
  SendEmpty();  // the STATUS of the INIT
  FakeEndpoint e;
  ASSERT_TRUE(krm_llc_Llc_AddChannel(&llc_, e.channel(), 30, 120));
  krm_llc_Llc_RequestRemoveChannel(&llc_, 30);
  krm_llc_Llc_ExecuteCallbacks(&llc_);
  EXPECT_THAT(e.statuses, ElementsAre(false));
  krm_llc_Frame out = SendEmpty();
  ASSERT_EQ(Type(out), krm_llc_FrameType_Status);
  EXPECT_FALSE(krm_llc_Status_Open(StatusOf(out), 30));
  EXPECT_EQ(Type(SendEmpty()), krm_llc_FrameType_Empty);  // nothing more to announce
}

TEST_F(LlcTest, DataReachesItsChannelAndFlowControlIsAnnounced) {
  Connect();
  FakeEndpoint e;
  krm_llc_Status peer{};
  OpenChannel(e, 18, 140, peer);
  SendData(18, {1, 2, 3});
  SendData(99, {4});  // a channel nobody has: dropped
  EXPECT_THAT(e.rx, ElementsAre(Bytes{1, 2, 3}));
  EXPECT_EQ(CountEvents(krm_llc_Event_DataReceived), 2u);

  e.rx_result = krm_llc_kRxStateChanged;
  e.rx_status = 0;
  SendData(18, {5});
  krm_llc_Frame out = SendEmpty();
  ASSERT_EQ(Type(out), krm_llc_FrameType_Status);
  EXPECT_TRUE(krm_llc_Status_RxFull(StatusOf(out), 18));
  e.rx_status = 1;
  krm_llc_Llc_RxSpaceAvailable(&llc_, 18);
  out = SendEmpty();
  ASSERT_EQ(Type(out), krm_llc_FrameType_Status);
  EXPECT_FALSE(krm_llc_Status_RxFull(StatusOf(out), 18));
}

TEST_F(LlcTest, AQueueOverflowClosesTheChannel) {
  Connect();
  FakeEndpoint e;
  krm_llc_Status peer{};
  OpenChannel(e, 18, 140, peer);
  e.rx_result = krm_llc_kRxClose;
  SendData(18, {1});
  krm_llc_Llc_ExecuteCallbacks(&llc_);
  EXPECT_THAT(e.statuses, ElementsAre(true, false));
  krm_llc_Frame out = SendEmpty();
  ASSERT_EQ(Type(out), krm_llc_FrameType_Status);
  EXPECT_FALSE(krm_llc_Status_Open(StatusOf(out), 18));
  // The peer's answer (its open bit falling) ends the close.
  krm_llc_Status_SetOpen(peer, 18, false);
  SendStatus(peer);
  EXPECT_FALSE(krm_llc_ChannelMask_Get(llc_.close_requested_locally, 18));
}

TEST_F(LlcTest, APeerCloseClosesTheChannelAndALaterOneDoesToo) {
  Connect();
  FakeEndpoint e;
  krm_llc_Status peer{};
  OpenChannel(e, 24, 120, peer);
  for (int round = 0; round < 2; ++round) {
    krm_llc_Status_SetOpen(peer, 24, false);
    SendStatus(peer);
    krm_llc_Llc_ExecuteCallbacks(&llc_);
    EXPECT_FALSE(e.statuses.back()) << round;
    e.statuses.clear();
    // Reopened by its owner, then by the peer.
    ASSERT_TRUE(krm_llc_Llc_AddChannel(&llc_, e.channel(), 24, 120));
    krm_llc_Status_SetOpen(peer, 24, true);
    SendStatus(peer);
    EXPECT_THAT(e.statuses, ElementsAre(true)) << round;
  }
}

TEST_F(LlcTest, RefusedFramesAreCountedAndSentAgain) {
  struct Case {
    const char* what;
    void (*spoil)(krm_llc_Frame&);
  };
  const Case cases[] = {
      {"bad check", [](krm_llc_Frame& f) { f.payload[7] ^= 0x10; }},
      {"unknown type",
       [](krm_llc_Frame& f) {
         f.header.header = static_cast<uint8_t>((f.header.header & ~7) | 6);
         krm_llc_Frame_Seal(f, krm_llc_Frame_TxSequence(f), krm_llc_Frame_AckSequence(f),
                            &ZlibCheck);
       }},
      {"DATA length over 1024",
       [](krm_llc_Frame& f) {
         f.header.length_minus_one[0] = 0x00;
         f.header.length_minus_one[1] = 0x04;
         krm_llc_Frame_Seal(f, krm_llc_Frame_TxSequence(f), krm_llc_Frame_AckSequence(f),
                            &ZlibCheck);
       }},
      {"STATUS length not 64",
       [](krm_llc_Frame& f) {
         f.header.header = krm_llc_FrameType_Status | kPeerAck;
         f.header.length_minus_one[0] = 62;
         krm_llc_Frame_Seal(f, krm_llc_Frame_TxSequence(f), krm_llc_Frame_AckSequence(f),
                            &ZlibCheck);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    events_.clear();
    krm_llc_Llc_Init(&llc_, &config_, {&kPm, this}, {&kProxy, this}, {&kMac, this});
    mac_idle_callback_ = nullptr;
    Connect();
    FakeEndpoint e;
    krm_llc_Status peer{};
    OpenChannel(e, 20, 130, peer);
    const uint8_t last_seq = krm_llc_Frame_TxSequence(SendEmpty());

    PeerFrame bad = PeerFrame::Make(krm_llc_FrameType_Data | kPeerAck, 20, {9, 9}, 2);
    bad.Seal(peer_tx_, peer_expects_);
    c.spoil(bad.frame);
    krm_llc_Frame out = Exchange(bad);
    if (krm_llc_Frame_TxSequence(out) == peer_expects_) peer_expects_ = (peer_expects_ + 1) & 3;
    EXPECT_EQ(CountEvents(krm_llc_Event_InvalidFrameReceived), 1u);
    EXPECT_TRUE(e.rx.empty());
    // The next frame goes out with its acknowledgement bit clear, as a
    // retransmission of the last one.
    PeerFrame good = PeerFrame::Make(krm_llc_FrameType_Data | kPeerAck, 20, {9, 9}, 2);
    good.Seal(peer_tx_, peer_expects_);
    out = Exchange(good);
    EXPECT_EQ(out.header.header & krm_llc_kHeaderAck, 0);
    EXPECT_EQ(krm_llc_Frame_TxSequence(out), (last_seq + 1) & 3);
    EXPECT_THAT(e.rx, ElementsAre(Bytes{9, 9}));  // delivered once, when good
  }
}

TEST_F(LlcTest, IncomingSequenceOneOffIsDroppedAndTwoOffReinitialises) {
  pw::log_host::ScopedCapture log;
  Connect();
  FakeEndpoint e;
  krm_llc_Status peer{};
  OpenChannel(e, 21, 20, peer);
  // One ahead: dropped, an EMPTY follows with the expected sequence.
  PeerFrame ahead = PeerFrame::Make(krm_llc_FrameType_Data | kPeerAck, 21, {1}, 1);
  ahead.Seal((peer_tx_ + 1) & 3, peer_expects_);
  Exchange(ahead);
  EXPECT_TRUE(e.rx.empty());
  EXPECT_EQ(CountEvents(krm_llc_Event_IncomingSequenceMismatch), 1u);
  EXPECT_TRUE(log.Contains("Incoming flow sequence ID mismatch"));
  krm_llc_Frame out = SendData(21, {2});
  EXPECT_EQ(Type(out), krm_llc_FrameType_Empty);
  EXPECT_THAT(e.rx, ElementsAre(Bytes{2}));

  // Two ahead: the link starts again with an INIT.
  PeerFrame far = PeerFrame::Make(krm_llc_FrameType_Empty | kPeerAck, 0, {}, 1);
  far.Seal((peer_tx_ + 2) & 3, peer_expects_);
  Exchange(far);
  EXPECT_TRUE(log.Contains("Forcing reinitialization due to sequence ID failures"));
  out = SendEmpty();
  EXPECT_EQ(out.header.header, 0xE3);
}

TEST_F(LlcTest, AnAcknowledgementOneBehindRetransmitsBothFrames) {
  Connect();
  FakeEndpoint e;
  krm_llc_Status peer{};
  OpenChannel(e, 31, 255, peer);
  SendEmpty();
  e.tx = {{'x'}, {'y'}};
  krm_llc_Llc_TxDataAvailable(&llc_, 31);
  krm_llc_Frame x = SendEmpty();
  // The peer lost 'x': its frames keep expecting it.
  const uint8_t lost = krm_llc_Frame_TxSequence(x);
  PeerFrame f = PeerFrame::Make(krm_llc_FrameType_Empty | kPeerAck, 0, {}, 1);
  f.Seal(peer_tx_, lost);
  peer_tx_ = (peer_tx_ + 1) & 3;
  krm_llc_Frame y = Exchange(f);
  EXPECT_EQ(Payload(y), Bytes{'y'});
  f = PeerFrame::Make(krm_llc_FrameType_Empty | kPeerAck, 0, {}, 1);
  f.Seal(peer_tx_, lost);
  peer_tx_ = (peer_tx_ + 1) & 3;
  krm_llc_Frame again = Exchange(f);
  EXPECT_EQ(Payload(again), Bytes{'x'});
  EXPECT_EQ(krm_llc_Frame_TxSequence(again), lost);
  EXPECT_GE(CountEvents(krm_llc_Event_RetransmissionStarted), 1u);
}

TEST_F(LlcTest, WithoutSequenceNumberingANackResendsTheFrames) {
  // The peer's INIT does not offer sequence numbering.
  Exchange(PeerFrame::Make(krm_llc_FrameType_Init | kPeerAck, 0, {1}, 1).Seal(0, 0));
  EXPECT_FALSE(llc_.sequence_numbering);
  FakeEndpoint e;
  ASSERT_TRUE(krm_llc_Llc_AddChannel(&llc_, e.channel(), 22, 120));
  auto empty = [](uint8_t header) { return PeerFrame::Make(header, 0, {}, 1).Seal(0, 0); };
  Exchange(empty(krm_llc_FrameType_Empty | kPeerAck));  // our STATUS goes
  krm_llc_Frame status =
      Exchange(empty(krm_llc_FrameType_Empty));  // EMPTY, and a NACK for the STATUS
  EXPECT_EQ(CountEvents(krm_llc_Event_NackReceived), 1u);
  krm_llc_Frame resent = Exchange(empty(krm_llc_FrameType_Empty | kPeerAck));
  EXPECT_EQ(Type(resent), krm_llc_FrameType_Status);
  (void)status;
}

TEST_F(LlcTest, IdleIsReportedOnlyWithNothingToDo) {
  std::vector<uint8_t> reports;
  krm_llc_Llc_Pm_SetIdleCallback(
      &llc_, [](void* ctx, uint8_t s) { static_cast<std::vector<uint8_t>*>(ctx)->push_back(s); },
      &reports);
  ASSERT_NE(mac_idle_callback_, nullptr);
  mac_idle_callback_(mac_idle_context_, krm_mac_kIdle);  // INIT not sent yet: not idle
  EXPECT_TRUE(reports.empty());
  Connect();
  SendEmpty();
  SendEmpty();
  mac_idle_callback_(mac_idle_context_, krm_mac_kBusy);
  mac_idle_callback_(mac_idle_context_, krm_mac_kIdle);
  mac_idle_callback_(mac_idle_context_, krm_mac_kIdle);
  EXPECT_THAT(reports, ElementsAre(krm_mac_kBusy, krm_mac_kIdle));
}

TEST_F(LlcTest, FramesCarryTheCheckOfZlibsCrc) {
  Connect();
  krm_llc_Frame out = SendEmpty();
  const uint32_t crc = static_cast<uint32_t>(crc32(0L, reinterpret_cast<const Bytef*>(&out), 1030));
  EXPECT_EQ(out.footer.check[0] | (out.footer.check[1] << 8), (crc ^ (crc >> 16)) & 0xFFFF);
}

using LlcDeathTest = LlcTest;

TEST_F(LlcDeathTest, EndpointMisuseIsFatal) {
  FakeEndpoint e;
  ASSERT_TRUE(krm_llc_Llc_AddChannel(&llc_, e.channel(), 5, 1));
  EXPECT_DEATH(krm_llc_Llc_AddChannel(&llc_, e.channel(), 5, 1), "Channel 5 is registered already");
  Connect();
  krm_llc_Status peer{};
  krm_llc_Status_SetOpen(peer, 5, true);
  SendStatus(peer);
  e.tx.push_back(Bytes(1025, 0));
  krm_llc_Llc_TxDataAvailable(&llc_, 5);
  EXPECT_DEATH(SendEmpty(), "Channel 5 gave a datagram of 1025 bytes");
}

}  // namespace
}  // namespace krm::test
