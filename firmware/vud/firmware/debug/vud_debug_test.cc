// The sensor event log, its debug server and the text dump manager.

#include "vud/vud_debug.h"

#include <cstring>
#include <vector>

#include "gtest/gtest.h"
#include "vud/testing/recording_transport.h"
#include "vud/testing/vud_test_env.h"
#include "vud/vud_startup_mgr.h"
#include "vud/vud_text_dump.h"

namespace vud {
namespace {

using refcount::AdoptRef;
using refcount::reffed_ptr;

using testing::RecordingTransport;

// The times are in nanoseconds and two of them do not divide evenly, so the record shows that
// conversion truncates: 5'000'000'123 becomes 5000 ms and 1'000'999 becomes 1000 us, while
// 20'000'000 is exactly 20000 us.
VudDebugConfigSamplingEvent Config(uint32_t client) {
  return VudDebugConfigSamplingEvent(7, client, 5'000'000'123ull, 20'000'000ull, 1'000'999ull);
}

// Brings up the startup, server and registry managers but leaves VudDebugMgr to each test, because
// the tests differ in log size and in whether the log or the server is started first.
class VudDebugTest : public testing::VudTestEnv {
 protected:
  void SetUp() override {
    VudTestEnv::SetUp();
    ASSERT_EQ(VudStartupMgr::Init(), kErrNone);
    ASSERT_EQ(VudServerMgr::Init(), kErrNone);
    ASSERT_EQ(VudRegistryMgr::Init(), kErrNone);
  }
  void TearDown() override {
    // Outstanding work finishes first, then the fixture drops its server reference before the
    // server is taken down. The managers follow in the reverse of their SetUp order. Both
    // VudDebugMgr calls also run after tests that never started the server or whose Init failed,
    // so they have to cope with that.
    Settle();
    server_ = nullptr;
    VudDebugMgr::DeinitServer();
    VudDebugMgr::Deinit();
    VudRegistryMgr::Deinit();
    VudServerMgr::Deinit();
    VudStartupMgr::Deinit();
    VudTestEnv::TearDown();
  }
  // Call this before VudDebugMgr::Init(), which sizes the ring from this property; without it the
  // ring gets 1024 bytes.
  void SetLogSize(int size) {
    reffed_ptr<VudRegistryNode> node;
    ASSERT_EQ(VudRegistryMgr::AddNodeWithPath("/debug", &node), kErrNone);
    ASSERT_EQ(node->SetProp("sensor_event_log_size", size, false), kErrNone);
  }
  // Sends a buffer request; `payload` false sends none.
  const VudMsgResp* Read(bool clear, bool payload = true) {
    // The server is looked up once and kept for later reads, so InitServer() must have run before
    // a test's first Read().
    if (!server_) {
      EXPECT_EQ(VudServerMgr::FindServer(&kVudDebugServerUuid, &server_), kErrNone);
    }
    // The request table is finished as a buffer of its own and then embedded as a byte vector in
    // the outer VudMsgReq. With `payload` false, `d` stays a null offset and the outer message has
    // no data field at all, which differs from an empty request table.
    flatbuffers::FlatBufferBuilder body;
    body.Finish(CreateVudMsgDebugBufferReq(body, clear));
    flatbuffers::FlatBufferBuilder req(256);
    flatbuffers::Offset<flatbuffers::Vector<uint8_t>> d;
    if (payload) d = req.CreateVector(body.GetBufferPointer(), body.GetSize());
    req.Finish(
        CreateVudMsgReq(req, kVudReqDebugBuffer, 3, static_cast<int32_t>(server_->handle()), d));
    transport_->Deliver(req.GetBufferPointer(), req.GetSize());
    Settle();
    return transport_->OnlyResponse();
  }
  static const VudMsgDebugBufferResp* Body(const VudMsgResp* resp) {
    const VudMsgDebugBufferResp* body = nullptr;
    EXPECT_EQ(VudMsgGet(resp->data(), &body), kErrNone);
    return body;
  }

  reffed_ptr<VudServer> server_;
  reffed_ptr<RecordingTransport> transport_ = AdoptRef(new RecordingTransport());
};

TEST_F(VudDebugTest, DefaultRingEvictsTheOldestRecords) {
  ASSERT_EQ(VudDebugMgr::Init(), kErrNone);
  VudDebugTable* table = VudDebugMgr::GetTable();
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->capacity(), 1024u);
  // 42 config records of 24 bytes take 1008 of the 1024 bytes.
  for (uint32_t i = 0; i < 42; ++i) table->AddEvent(Config(i));
  EXPECT_EQ(table->stored_events(), 42u);
  // 16 bytes are left: a stop record fits without eviction.
  table->AddEvent(VudDebugStopSamplingEvent(7, 99, 1'000'000));
  EXPECT_EQ(table->dropped_events(), 0u);
  EXPECT_EQ(table->stored_events(), 43u);
  // The next config record evicts the oldest one.
  table->AddEvent(Config(42));
  // The ring was exactly full, and dropping client 0's 24 bytes makes just enough room for the new
  // 24. One record leaves and one arrives, so the count stays at 43.
  EXPECT_EQ(table->dropped_events(), 1u);
  EXPECT_EQ(table->lost_events(), 0u);
  EXPECT_EQ(table->stored_events(), 43u);

  std::vector<uint8_t> out(1024);
  uint32_t length = 0;
  ASSERT_EQ(table->PeekBuffer(out.data(), 1024, &length), kErrNone);
  // What remains is 41 of the first 42 config records, the stop record and the last config record:
  // 984 + 16 + 24 = 1024 bytes.
  EXPECT_EQ(length, 41u * 24 + 16 + 24);
  uint32_t client;
  // The client id sits at byte 8 of a record, and the first record copied out is the oldest one
  // still stored, now client 1.
  std::memcpy(&client, out.data() + 8, 4);
  EXPECT_EQ(client, 1u);
  // A buffer one byte short gives an error instead of a truncated copy.
  EXPECT_EQ(table->PeekBuffer(out.data(), length - 1, &length), kErrBufferTooSmall);
}

TEST(VudDebugEventTest, RecordsHaveTheirWireLayout) {
  uint8_t config[24];
  // Four different bytes in the client id make the byte order visible: 0x01020304 has to appear as
  // 4, 3, 2, 1.
  const VudDebugConfigSamplingEvent c = Config(0x01020304);
  std::memcpy(config, &c, 24);
  const uint8_t expect_config[24] = {1,    2,    0, 0, 7,    0,    0, 0,
                                     4,    3,    2, 1, 0x88, 0x13, 0, 0,  // 5000 ms
                                     0x20, 0x4e, 0, 0,                    // 20000 us
                                     0xe8, 0x03, 0, 0};                   // 1000 us
  EXPECT_EQ(std::memcmp(config, expect_config, 24), 0);
  uint8_t stop[16];
  // The time is 2^32 + 3 milliseconds, one more than 32 bits can hold by far; the record keeps the
  // low 32 bits, so 3 is expected.
  const VudDebugStopSamplingEvent s(9, 2, 0x1'0000'0000ull * 1'000'000 + 3'000'000);
  std::memcpy(stop, &s, 16);
  const uint8_t expect_stop[16] = {2, 1, 0, 0, 9, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0};
  EXPECT_EQ(std::memcmp(stop, expect_stop, 16), 0);
}

TEST_F(VudDebugTest, RingSizeComesFromTheRegistry) {
  SetLogSize(48);
  ASSERT_EQ(VudDebugMgr::Init(), kErrNone);
  VudDebugTable* table = VudDebugMgr::GetTable();
  EXPECT_EQ(table->capacity(), 48u);
  table->AddEvent(Config(1));
  table->AddEvent(Config(2));
  // Two config records fill all 48 bytes. The 16-byte stop record pushes out the oldest, leaving
  // 24 + 16 = 40 bytes in two records.
  table->AddEvent(VudDebugStopSamplingEvent(7, 3, 0));
  EXPECT_EQ(table->dropped_events(), 1u);
  EXPECT_EQ(table->stored_events(), 2u);
}

// As large as a config record, but its type byte is neither the 1 of a config record nor the 2 of
// a stop record.
struct CorruptEvent {
  uint8_t type = 5;
  uint8_t rest[23] = {};
};

TEST_F(VudDebugTest, UnstorableEventsAreCountedAsLost) {
  SetLogSize(24);
  ASSERT_EQ(VudDebugMgr::Init(), kErrNone);
  VudDebugTable* table = VudDebugMgr::GetTable();
  // A corrupt type byte stops eviction.
  table->AddEvent(CorruptEvent{});
  // The corrupt record fills the 24-byte ring, so this event needs an eviction that cannot happen.
  // The new event is the one lost, and the old record stays stored.
  table->AddEvent(Config(1));
  EXPECT_EQ(table->lost_events(), 1u);
  EXPECT_EQ(table->dropped_events(), 0u);
  EXPECT_EQ(table->stored_events(), 1u);
  // The ring has to be torn down before the new size can apply, and the counts checked below start
  // again from zero.
  VudDebugMgr::Deinit();

  // A record larger than the whole ring never fits.
  SetLogSize(16);
  ASSERT_EQ(VudDebugMgr::Init(), kErrNone);
  table = VudDebugMgr::GetTable();
  table->AddEvent(VudDebugStopSamplingEvent(7, 1, 0));
  // The 16-byte stop record is evicted first, and the 24-byte record still does not fit. One event
  // therefore counts as dropped and another as lost, and the ring ends up empty.
  table->AddEvent(Config(2));
  EXPECT_EQ(table->lost_events(), 1u);
  EXPECT_EQ(table->dropped_events(), 1u);
  EXPECT_EQ(table->stored_events(), 0u);
}

TEST_F(VudDebugTest, ServerPeeksAndClearsTheLog) {
  ASSERT_EQ(VudDebugMgr::Init(), kErrNone);
  ASSERT_EQ(VudDebugMgr::InitServer(), kErrNone);
  VudDebugTable* table = VudDebugMgr::GetTable();
  // 43 records would need 1032 bytes, so client 0 is evicted and 42 records (1008 bytes) remain.
  for (uint32_t i = 0; i < 43; ++i) table->AddEvent(Config(i));

  // The peek has to come first: the clearing read must return the same records and counts, which
  // proves that the peek changed nothing.
  for (bool clear : {false, true}) {
    const VudMsgResp* resp = Read(clear);
    ASSERT_NE(resp, nullptr);
    EXPECT_EQ(static_cast<int>(resp->err()), 0);
    EXPECT_EQ(resp->resp_type(), kVudReqDebugBuffer);
    const VudMsgDebugBufferResp* body = Body(resp);
    ASSERT_NE(body, nullptr);
    ASSERT_NE(body->buffer(), nullptr);
    EXPECT_EQ(body->buffer()->size(), 42u * 24);
    EXPECT_EQ(body->buffer()->Get(0), 1u);
    EXPECT_EQ(body->buffer()->Get(8), 1u);  // client 0 was evicted
    EXPECT_EQ(body->dropped_events(), 1);
    EXPECT_EQ(body->lost_events(), 0);
  }
  // The clearing read also reset the dropped count, from 1 to 0. An empty log may arrive as a
  // missing vector or as one of size 0.
  const VudMsgDebugBufferResp* body = Body(Read(false));
  ASSERT_NE(body, nullptr);
  EXPECT_TRUE(body->buffer() == nullptr || body->buffer()->size() == 0);
  EXPECT_EQ(body->dropped_events(), 0);
  EXPECT_EQ(table->stored_events(), 0u);
}

TEST_F(VudDebugTest, ServerRefusesWithoutLogOrRequest) {
  // The server starts before the log exists, so a well-formed request gets kErrNotFound. Once the
  // log is there, only the missing payload is left to refuse, with kErrInvalidMsg.
  ASSERT_EQ(VudDebugMgr::InitServer(), kErrNone);
  const VudMsgResp* resp = Read(false);
  ASSERT_NE(resp, nullptr);
  EXPECT_EQ(static_cast<int>(resp->err()), static_cast<int>(kErrNotFound));
  ASSERT_EQ(VudDebugMgr::Init(), kErrNone);
  resp = Read(false, /*payload=*/false);
  ASSERT_NE(resp, nullptr);
  EXPECT_EQ(static_cast<int>(resp->err()), static_cast<int>(kErrInvalidMsg));
}

TEST_F(VudDebugTest, InitFailsCleanlyWithoutMemory) {
  testing::FailAllocationsAfter(0);
  EXPECT_EQ(VudDebugMgr::Init(), kErrNoMem);
  // Allocation has to work again before the fixture's TearDown runs.
  testing::StopFailingAllocations();
  EXPECT_EQ(VudDebugMgr::GetTable(), nullptr);
}

struct DumpRec {
  char text[16];
};
constexpr VudStatFieldDesc kDumpFields[] = {
    VUD_STAT_FIELD(DumpRec, text, "text", kVudStatTypeString, kVudStatValue),
};
constexpr VudStatRecDesc kDumpDesc = VUD_STAT_REC_DESC(DumpRec, kDumpFields);

TEST_F(VudDebugTest, TextDumpManagerRemovesItsEntriesAndTables) {
  ASSERT_EQ(VudTextDumpMgr::Init(), kErrNone);
  VudTextDumpMgrInst* mgr = VudTextDumpMgr::Instance();
  ASSERT_NE(mgr, nullptr);
  DumpRec rec{"hello"};
  for (const char* name : {"dump_a", "dump_b"}) {
    auto* entry = new VudTextDumpEntry();
    ASSERT_EQ(VudStatMgr::AddTable(name, &kDumpDesc, &entry->table_), kErrNone);
    ASSERT_EQ(entry->table_->AddRow(&rec, &entry->row_), kErrNone);
    // The manager owns the entry from here on and deletes it on removal, so the test must not free
    // it.
    mgr->AddDumpEntry(entry);
  }
  EXPECT_EQ(mgr->entry_count(), 2u);
  {
    // The guard needs its own scope: Deinit() below locks the same mutex to remove the remaining
    // entries.
    VudLockGuard guard(mgr->mutex());
    mgr->RemoveDumpEntryLocked(nullptr);
  }
  EXPECT_EQ(mgr->entry_count(), 2u);
  VudTextDumpMgr::Deinit();
  EXPECT_EQ(VudTextDumpMgr::Instance(), nullptr);
  reffed_ptr<VudStatTable> table;
  EXPECT_EQ(VudStatMgr::FindTable("dump_a", &table), kErrNotFound);
  EXPECT_EQ(VudStatMgr::FindTable("dump_b", &table), kErrNotFound);
}

}  // namespace
}  // namespace vud
