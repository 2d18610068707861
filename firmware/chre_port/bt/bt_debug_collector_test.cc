// The debug history: record kinds, dumps as quality-report events, error
// reports.

#include "chre/bt/bt_debug_collector.h"

#include <vector>

#include "chre/bt/testing/bt_test_support.h"
#include "gtest/gtest.h"

namespace chre {
namespace {

using bt_test::Bytes;

// Copies each event, since the collector passes a pointer to a local buffer that is gone after the
// call.
class Recorder : public BtControllerReceiver {
 public:
  void onHciPacketReceivedFromController(H4PacketType type, uint8_t* bytes,
                                         uint32_t length) override {
    EXPECT_EQ(type, H4PacketType::kEvent);
    events.emplace_back(bytes, bytes + length);
  }
  std::vector<Bytes> events;
};

class BtDebugCollectorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bt_test::StartSteadyClock();
    collector_.setBtControllerReceiver(&receiver_);
  }

  // The records of a dump, in order (each cut to its meaningful bytes).
  Bytes DumpedRecords() {
    // The trigger only queues work; nothing reaches the receiver until the worker runs it.
    collector_.triggerDebugInfoDump();
    worker_.RunPending();
    Bytes records;
    // Skips the six header bytes of each event, so records from several events join into one
    // stream.
    for (const Bytes& event : receiver_.events)
      records.insert(records.end(), event.begin() + 6, event.end());
    return records;
  }

  bt_test::ManualWorkEnqueuer worker_;
  Recorder receiver_;
  // Declared after worker_ because it is built from it; members are also destroyed in reverse, so
  // the collector goes first.
  BtDebugCollector collector_{worker_};
};

// Three packets take different paths, the last one marked as resent, and all fit in one event. The
// four-byte command gives records of 11 bytes: 5 of header, 3 of length and type, 3 of HCI data.
TEST_F(BtDebugCollectorTest, PacketRecordsNameTheirPath) {
  collector_.start();
  bt_test::AdvanceTicks(32768 * 2);  // 2000 ms
  const Bytes reset{0x01, 0x03, 0x0C, 0x00};
  collector_.recordH4PacketInfo(Role::HOST, Role::ARBITER, 4, reset.data());
  collector_.recordH4PacketInfo(Role::ARBITER, Role::BT_CONTROLLER, 4, reset.data());
  collector_.recordH4PacketInfo(Role::ARBITER_QUEUE, Role::HOST, 4, reset.data(), true);
  const Bytes records = DumpedRecords();
  ASSERT_EQ(receiver_.events.size(), 1u);
  // Three records and the header make 39 bytes, so the length byte is 37. The 0x5A marks this as
  // the last event of the dump.
  EXPECT_EQ((Bytes(receiver_.events[0].begin(), receiver_.events[0].begin() + 6)),
            (Bytes{0xFF, static_cast<uint8_t>(6 + 3 * 11 - 2), 0x58, 0x14, 0x5A, 0x00}));
  // time 2000 ms, type 0x1F, H4 length 4, command, 03 0C 00; 11 bytes.
  EXPECT_EQ((Bytes(records.begin(), records.begin() + 11)),
            (Bytes{0xD0, 0x07, 0, 0, 0x1F, 0x04, 0x00, 0x01, 0x03, 0x0C, 0x00}));
  // Byte 4 of a record is its type, so the second record has it at 15 and the third at 26. Sender
  // 14 and receiver 13 give 224 + 14 + 16 = 0xFE.
  EXPECT_EQ(records[11 + 4], 0xFE);
  // The resent type replaces the path, although the roles were passed as usual.
  EXPECT_EQ(records[22 + 4], 15);
  EXPECT_EQ(collector_.state(), BtDebugCollector::State::STOPPED);
  EXPECT_DEATH(collector_.recordH4PacketInfo(Role::HOST, Role::HOST, 4, reset.data()),
               "from != to");
}

TEST_F(BtDebugCollectorTest, ADumpOf128FullRecordsComesInEventsOfAtMost255Bytes) {
  collector_.start();
  const Bytes acl{0x02, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  for (int i = 0; i < 130; ++i) {  // the oldest two are overwritten
    // Ten H4 bytes leave nine HCI bytes, of which seven are kept, so each record has the full 15
    // bytes.
    collector_.recordH4PacketInfo(Role::BT_CONTROLLER, Role::ARBITER, 10, acl.data());
  }
  EXPECT_EQ(collector_.recordCount(), 128u);
  const Bytes records = DumpedRecords();
  EXPECT_EQ(records.size(), 128u * 15u);  // 8 + 7 packet bytes each
  // The records total 1920 bytes, far more than one event can hold: beside the header, 16 of them
  // already make 246 bytes.
  ASSERT_GT(receiver_.events.size(), 1u);
  for (size_t i = 0; i < receiver_.events.size(); ++i) {
    const Bytes& event = receiver_.events[i];
    EXPECT_LE(event.size(), 255u);
    EXPECT_EQ(event[1], event.size() - 2);
    // The marker may appear on the last event only, which is how a reader knows that the dump is
    // complete.
    EXPECT_EQ(event[4], i + 1 == receiver_.events.size() ? 0x5A : 0x00);
  }
}

// Walks through the states: a report before start() is dropped, one while collecting is sent and
// pauses, and the record made before it survives the pause.
TEST_F(BtDebugCollectorTest, ErrorReportsOnlyWhileCollecting) {
  collector_.reportBqrError(ArbitratorErrorCode::kUnknownPacketType, nullptr);
  EXPECT_TRUE(receiver_.events.empty());
  collector_.start();
  collector_.recordBtChipPowerEnableInfo(0);
  collector_.reportBqrError(ArbitratorErrorCode::kUnknownPacketType, "bad type");
  ASSERT_EQ(receiver_.events.size(), 1u);
  // The length 4 covers the bytes after it, and the error code comes last.
  EXPECT_EQ(receiver_.events[0], (Bytes{0xFF, 0x04, 0x58, 0x05, 0x00, 0xE0}));
  EXPECT_EQ(collector_.state(), BtDebugCollector::State::PAUSED);
  collector_.recordBtChipPowerEnableInfo(0);  // paused: not kept
  EXPECT_EQ(collector_.recordCount(), 1u);
}

}  // namespace
}  // namespace chre
