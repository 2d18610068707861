#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "vek/shared/data_link/datagram.h"
#include "vek/shared/data_link/pellak_data_link.h"

namespace vek::shared::data_link {
namespace {

using LinkState = PellakDataLink::LinkState;
using InitAction = PellakDataLink::InitAction;
using InitAckAction = PellakDataLink::InitAckAction;
using Outcome = PacketAssembler::Outcome;

std::vector<std::byte> Bytes(std::initializer_list<int> values) {
  std::vector<std::byte> out;
  for (int v : values) out.push_back(std::byte(v));
  return out;
}

TEST(DatagramFormat, ControlDatagramsEncodeLittleEndianAndDecodeBack) {
  const auto init = EncodeInit({0x1234, 6, 750});
  EXPECT_EQ(std::vector<std::byte>(init.begin(), init.end()),
            Bytes({0xF1, 0x34, 0x12, 6, 0xEE, 0x02}));
  auto decoded = DecodeInit(init);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->session_id, 0x1234);
  EXPECT_EQ(decoded->max_receive_datagrams, 6);
  EXPECT_EQ(decoded->max_receive_packet_size_bytes, 750);

  const auto ack = EncodeInitAck(0xBEEF);
  EXPECT_EQ(std::vector<std::byte>(ack.begin(), ack.end()), Bytes({0xF2, 0xEF, 0xBE}));
  EXPECT_EQ(DecodeInitAckSessionId(ack), 0xBEEF);
  EXPECT_EQ(DecodeSyncTokens(EncodeSync(58)), 58);
}

TEST(DatagramFormat, LengthRulesOfControlDatagrams) {
  // INIT is exactly 6 bytes; INIT_ACK and SYNC may be longer than needed.
  EXPECT_FALSE(DecodeInit(Bytes({0xF1, 1, 0, 6, 0})).has_value());
  EXPECT_FALSE(DecodeInit(Bytes({0xF1, 1, 0, 6, 0, 0, 0})).has_value());
  EXPECT_FALSE(DecodeInitAckSessionId(Bytes({0xF2, 1})).has_value());
  EXPECT_EQ(DecodeInitAckSessionId(Bytes({0xF2, 1, 0, 9, 9})), 1);
  EXPECT_FALSE(DecodeSyncTokens(Bytes({0xF5})).has_value());
  EXPECT_EQ(DecodeSyncTokens(Bytes({0xF5, 3, 7})), 3);
}

TEST(DatagramFormat, DatagramCountsOfPacketSizes) {
  struct Case {
    size_t size;
    size_t datagrams;
  };
  for (const Case& c : std::initializer_list<Case>{{1, 1},
                                                   {252, 1},
                                                   {253, 2},
                                                   {506, 2},
                                                   {507, 3},
                                                   {750, 3},
                                                   {1024, 5},
                                                   {2800, 12},
                                                   {4096, 17},
                                                   {5076, 20}}) {
    EXPECT_EQ(PellakDataLink::GetTotalDatagramsWithOverheadForPacketSize(c.size), c.datagrams)
        << c.size;
  }
}

TEST(Handshake, InitInEachState) {
  struct Case {
    LinkState state;
    std::optional<uint16_t> remote;
    uint16_t init_id;
    InitAction action;
  };
  const Case cases[] = {
      {LinkState::kOpen, 7, 7, InitAction::kAckOnly},
      {LinkState::kOpen, 7, 8, InitAction::kCloseForNewSession},
      {LinkState::kOpenPending, std::nullopt, 7, InitAction::kDropNotReady},
      {LinkState::kOpenRequested, std::nullopt, 7, InitAction::kTakeAckAndResendInit},
      {LinkState::kOpenRequestAcked, std::nullopt, 7, InitAction::kTakeAckAndConnect},
      {LinkState::kOpenPendingNotification, 7, 7, InitAction::kAckOnly},
      {LinkState::kOpenCancelPendingNotification, 7, 7, InitAction::kDropNotOpen},
      {LinkState::kClosePending, 7, 7, InitAction::kDropNotOpen},
      {LinkState::kClosed, std::nullopt, 7, InitAction::kDropNotOpen},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PellakDataLink::DecideOnInit(c.state, c.remote, c.init_id), c.action)
        << PellakDataLink::LinkStateToString(c.state);
  }
}

TEST(Handshake, InitAckCountsOnlyForTheOwnSessionWhileRequested) {
  EXPECT_EQ(PellakDataLink::DecideOnInitAck(LinkState::kOpenRequested, 5, false, 5),
            InitAckAction::kAcked);
  EXPECT_EQ(PellakDataLink::DecideOnInitAck(LinkState::kOpenRequested, 5, true, 5),
            InitAckAction::kConnect);
  EXPECT_EQ(PellakDataLink::DecideOnInitAck(LinkState::kOpenRequested, 5, true, 6),
            InitAckAction::kDropWrongSession);
  EXPECT_EQ(PellakDataLink::DecideOnInitAck(LinkState::kOpen, 5, true, 5), InitAckAction::kIgnore);
  EXPECT_EQ(PellakDataLink::DecideOnInitAck(LinkState::kOpenRequestAcked, 5, false, 5),
            InitAckAction::kIgnore);
}

TEST(FlowControl, GrantsOnlyFromTheThreshold) {
  // RPC links: window 6, threshold 6 -> a SYNC only once the whole window is free.
  EXPECT_FALSE(PellakDataLink::TokensToGrant(6, 1, 6).has_value());
  EXPECT_EQ(PellakDataLink::TokensToGrant(6, 0, 6), 6);
  // Renderer: 108 of 120.
  EXPECT_FALSE(PellakDataLink::TokensToGrant(107, 0, 108).has_value());
  EXPECT_EQ(PellakDataLink::TokensToGrant(120, 10, 108), 110);
  // The window never exceeds one byte's worth.
  EXPECT_EQ(PellakDataLink::TokensToGrant(400, 0, 1), 255);
}

class Assembler : public ::testing::Test {
 protected:
  PacketAssembler assembler_{1024};
  std::array<std::byte, 1024> buffer_{};

  Outcome Feed(const std::vector<std::byte>& datagram) {
    return assembler_.Consume(datagram, buffer_);
  }
  static std::vector<std::byte> First(uint16_t size, size_t payload, int fill = 0xAA) {
    std::vector<std::byte> d = Bytes({0xF3, size & 0xFF, size >> 8});
    d.insert(d.end(), payload, std::byte(fill));
    return d;
  }
  static std::vector<std::byte> Continuation(size_t payload, int fill = 0xBB) {
    std::vector<std::byte> d = Bytes({0xF4});
    d.insert(d.end(), payload, std::byte(fill));
    return d;
  }
};

TEST_F(Assembler, ReassemblesAcrossDatagrams) {
  EXPECT_EQ(Feed(First(300, 252)), Outcome::kNeedMore);
  EXPECT_EQ(Feed(Continuation(48)), Outcome::kComplete);
  EXPECT_EQ(assembler_.packet_size(), 300u);
  EXPECT_EQ(buffer_[251], std::byte(0xAA));
  EXPECT_EQ(buffer_[252], std::byte(0xBB));
  // Ready for the next packet.
  EXPECT_EQ(Feed(First(1, 1, 0x11)), Outcome::kComplete);
  EXPECT_EQ(buffer_[0], std::byte(0x11));
}

TEST_F(Assembler, PeerFaultsAreReportedAndLeaveTheStateAlone) {
  EXPECT_EQ(Feed(Bytes({0xF3, 1, 0})), Outcome::kFirstTooShort);
  EXPECT_EQ(Feed(First(0, 1)), Outcome::kInvalidPacketSize);
  EXPECT_EQ(Feed(First(1025, 1)), Outcome::kInvalidPacketSize);
  EXPECT_EQ(assembler_.announced_size(), 1025u);
  EXPECT_EQ(Feed(Continuation(3)), Outcome::kDataWithoutHeader);
  EXPECT_EQ(Feed(Bytes({0xF4})), Outcome::kContinuationTooShort);
  EXPECT_EQ(Feed(First(2, 3)), Outcome::kTooManyBytes);
  EXPECT_EQ(assembler_.excess_bytes(), 1u);
  EXPECT_FALSE(assembler_.in_progress());

  EXPECT_EQ(Feed(First(400, 252)), Outcome::kNeedMore);
  EXPECT_EQ(Feed(First(10, 10)), Outcome::kHeaderWhileInProgress);
  EXPECT_EQ(Feed(Continuation(149)), Outcome::kTooManyBytes);
  EXPECT_EQ(assembler_.received(), 252u);
  EXPECT_EQ(Feed(Continuation(148)), Outcome::kComplete);
  EXPECT_EQ(Feed(Bytes({0xF5, 1})), Outcome::kNotData);
}

}  // namespace
}  // namespace vek::shared::data_link
