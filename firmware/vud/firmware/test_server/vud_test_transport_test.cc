// Transport tests: what the bandwidth consumer counts, the four bandwidth
// modes through the server, and the stress test until it is cancelled.

#include "vud/vud_test_transport.h"

#include <vector>

#include "gtest/gtest.h"
#include "pw_log/host_sink.h"
#include "vud_test_server_testing.h"

namespace vud {
namespace {

using testing::BandwidthReq;
using testing::Bytes;
using testing::TestAnswer;

Bytes Pattern(uint32_t size) {
  Bytes out(size);
  VudFillIncrementalPattern(out.data(), size);
  return out;
}

Bytes TestMsgBytes(uint64_t timestamp, uint64_t seqnum, const Bytes& payload) {
  flatbuffers::FlatBufferBuilder fbb(1024);
  auto data = fbb.CreateVector(payload);
  fbb.Finish(CreateVudMsgTest(fbb, timestamp, seqnum, data));
  return Bytes(fbb.GetBufferPointer(), fbb.GetBufferPointer() + fbb.GetSize());
}

class VudTestTransportTest : public testing::VudTestServerEnv {
 protected:
  // Feeds messages (sequence number, time stamp, payload) to a consumer
  // expecting exactly that many, and reads its result.
  struct In {
    uint64_t seqnum;
    uint64_t timestamp;
    Bytes payload;
  };
  VudTestTransportConsumer::Result Consume(const std::vector<In>& messages, uint32_t size) {
    refcount::reffed_ptr<VudTestTransportConsumer> consumer;
    EXPECT_EQ(VudTestTransportConsumer::Create(&consumer,
                                               static_cast<uint32_t>(messages.size()) - 1, size),
              kErrNone);
    for (const In& m : messages) {
      const Bytes bytes = TestMsgBytes(m.timestamp, m.seqnum, m.payload);
      consumer->OnTestMsgBufferReceived(bytes.data(), static_cast<uint32_t>(bytes.size()));
    }
    VudTestTransportConsumer::Result result;
    EXPECT_EQ(consumer->WaitForResult(result), kErrNone);
    return result;
  }

  const VudTestTransportBandwidthResult* BandwidthOf(const TestAnswer& a) {
    return a.resp() != nullptr ? a.resp()->test_result_as_VudTestTransportBandwidthResult()
                               : nullptr;
  }
};

TEST_F(VudTestTransportTest, ConsumerCountsSequenceAndTimeAnomalies) {
  const Bytes p = Pattern(8);
  struct Case {
    std::vector<uint64_t> seqnums;
    std::vector<uint64_t> timestamps;
    uint32_t reordered, duplicate, gap, decrement;
  };
  const Case cases[] = {
      {{1, 2, 3}, {10, 20, 30}, 0, 0, 0, 0},
      {{1, 2, 2, 3}, {10, 20, 30, 40}, 0, 1, 0, 0},
      {{1, 3}, {10, 20}, 0, 0, 1, 0},
      {{1, 3, 2}, {10, 20, 30}, 1, 0, 1, 0},
      {{1, 5, 6}, {10, 20, 30}, 0, 0, 3, 0},
      // A time stamp going back counts only for a message in sequence.
      {{1, 2, 3}, {10, 30, 20}, 0, 0, 0, 1},
      {{1, 3, 2}, {30, 20, 10}, 1, 0, 1, 0},
  };
  for (const Case& c : cases) {
    std::vector<In> in;
    for (size_t i = 0; i < c.seqnums.size(); ++i) in.push_back({c.seqnums[i], c.timestamps[i], p});
    const VudTestTransportConsumer::Result r = Consume(in, 8);
    SCOPED_TRACE(::testing::Message()
                 << "case of " << c.seqnums.size() << " messages, seqnum[1] " << c.seqnums[1]);
    EXPECT_EQ(r.seqnum_reordered, c.reordered);
    EXPECT_EQ(r.seqnum_duplicate, c.duplicate);
    EXPECT_EQ(r.seqnum_gap, c.gap);
    EXPECT_EQ(r.timestamp_decrement, c.decrement);
    EXPECT_EQ(r.buffer_size_mismatch, 0u);
    EXPECT_EQ(r.buffer_corruption, 0u);
  }
}

TEST_F(VudTestTransportTest, ConsumerChecksThePayload) {
  Bytes intact = Pattern(400);
  ASSERT_EQ(intact[300], 44);
  Bytes damaged = intact;
  damaged[300] = 45;
  VudTestTransportConsumer::Result r =
      Consume({{1, 1, intact}, {2, 2, damaged}, {3, 3, Pattern(399)}, {4, 4, {}}}, 400);
  EXPECT_EQ(r.buffer_corruption, 1u);
  EXPECT_EQ(r.buffer_size_mismatch, 2u);
  EXPECT_TRUE(VudTestTransportConsumer::BufferIsIncrementalPattern(nullptr, 0));

  // Bytes that are no test message are not counted.
  refcount::reffed_ptr<VudTestTransportConsumer> consumer;
  ASSERT_EQ(VudTestTransportConsumer::Create(&consumer, 0, 4), kErrNone);
  const uint8_t junk[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  consumer->OnTestMsgBufferReceived(junk, sizeof(junk));
  consumer->OnTestMsgBufferReceived(nullptr, 0);
  EXPECT_EQ(consumer->received_count(), 0u);
}

TEST_F(VudTestTransportTest, FromTheHostThenFetchTheResult) {
  EXPECT_EQ(OnlyAnswer(Request(BandwidthReq(2, 16, 1))).err, kErrNone);
  // Three messages for a repetition count of 2, 1 ms apart.
  for (uint64_t seq = 1; seq <= 3; ++seq) {
    host_->SendTestMsg(seq * 100, seq, Pattern(16));
    if (seq < 3) AdvanceMs(1);
  }
  const TestAnswer a = OnlyAnswer(Request(BandwidthReq(0, 0, 4)));
  EXPECT_EQ(a.err, kErrNone);
  const VudTestTransportBandwidthResult* r = BandwidthOf(a);
  ASSERT_NE(r, nullptr);
  EXPECT_GE(r->transport_time_ns(), 1900000u);
  EXPECT_LE(r->transport_time_ns(), 2100000u);
  EXPECT_EQ(r->seqnum_gap() + r->seqnum_duplicate() + r->seqnum_reordered() +
                r->timestamp_decrement() + r->buffer_size_mismatch() + r->buffer_corruption(),
            0u);
  // The result was taken: the consumer is gone.
  EXPECT_EQ(OnlyAnswer(Request(BandwidthReq(0, 0, 4))).err, kErrInvalidState);
}

TEST_F(VudTestTransportTest, AnEarlyResultRequestWaitsTenSecondsAndKeepsTheConsumer) {
  EXPECT_EQ(OnlyAnswer(Request(BandwidthReq(1, 4, 1))).err, kErrNone);
  host_->SendTestMsg(1, 1, Pattern(4));
  const int32_t id = host_->Request(server()->handle(), BandwidthReq(0, 0, 4));
  AdvanceMs(9999);
  EXPECT_TRUE(host_->AnswersTo(id).empty());
  AdvanceMs(2);
  EXPECT_EQ(OnlyAnswer(id).err, kErrTimeout);
  // The last message comes late: the result can be asked for again.
  host_->SendTestMsg(2, 2, Pattern(4));
  EXPECT_EQ(OnlyAnswer(Request(BandwidthReq(0, 0, 4))).err, kErrNone);
}

TEST_F(VudTestTransportTest, UnknownModesAndMissingConsumersAreRefused) {
  pw::log_host::ScopedCapture logs;
  EXPECT_EQ(OnlyAnswer(Request(BandwidthReq(1, 1, 5))).err, kErrNotFound);
  EXPECT_EQ(OnlyAnswer(Request(BandwidthReq(1, 1, 4))).err, kErrInvalidState);
  EXPECT_TRUE(logs.Contains("Transport test consumer is not exist."));
}

TEST_F(VudTestTransportTest, LoopbackOfAThousandMessagesHasNoAnomaly) {
  EXPECT_EQ(OnlyAnswer(Request(BandwidthReq(999, 1000, 3))).err, kErrNone);
  const TestAnswer a = OnlyAnswer(Request(BandwidthReq(0, 0, 4)));
  EXPECT_EQ(a.err, kErrNone);
  const VudTestTransportBandwidthResult* r = BandwidthOf(a);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->seqnum_gap() + r->seqnum_duplicate() + r->seqnum_reordered() +
                r->timestamp_decrement() + r->buffer_size_mismatch() + r->buffer_corruption(),
            0u);
}

TEST_F(VudTestTransportTest, ToTheHostSendsTheSeries) {
  EXPECT_EQ(OnlyAnswer(Request(BandwidthReq(4, 300, 2))).err, kErrNone);
  Settle();
  const std::vector<testing::ReceivedTestMsg> msgs = host_->TestMsgs();
  ASSERT_EQ(msgs.size(), 5u);
  for (size_t i = 0; i < msgs.size(); ++i) {
    EXPECT_EQ(msgs[i].seqnum, i + 1);
    EXPECT_EQ(msgs[i].payload, Pattern(300));
  }
}

TEST_F(VudTestTransportTest, StressTestWithoutDurationRunsUntilCancelled) {
  VudTimeMgr::SyncAndroidTime(5000000000ull, VudGetCurrentTimeNs());
  EXPECT_EQ(OnlyAnswer(Request(testing::StressReq(0, 32, 10))).err, kErrNone);
  AdvanceMs(95);
  const size_t sent = host_->TestMsgs().size();
  EXPECT_EQ(sent, 10u);
  EXPECT_EQ(server()->stress_test_count(), 1u);
  // The loop leaves the worker free: the cancel gets through.
  EXPECT_EQ(OnlyAnswer(Request(testing::CancelReq())).err, kErrNone);
  EXPECT_EQ(server()->stress_test_count(), 0u);
  AdvanceMs(100);
  const std::vector<testing::ReceivedTestMsg> msgs = host_->TestMsgs();
  EXPECT_EQ(msgs.size(), sent);
  for (size_t i = 0; i < msgs.size(); ++i) {
    EXPECT_EQ(msgs[i].seqnum, i + 1);
    EXPECT_EQ(msgs[i].payload, Pattern(32));
    EXPECT_GE(msgs[i].timestamp, 5000000000ull);
  }
}

TEST_F(VudTestTransportTest, StressTestWithADurationEndsByItself) {
  VudTimeMgr::SyncAndroidTime(0, VudGetCurrentTimeNs());
  EXPECT_EQ(OnlyAnswer(Request(testing::StressReq(50, 8, 10))).err, kErrNone);
  AdvanceMs(200);
  EXPECT_EQ(host_->TestMsgs().size(), 5u);
  EXPECT_EQ(server()->stress_test_count(), 0u);
}

}  // namespace
}  // namespace vud
