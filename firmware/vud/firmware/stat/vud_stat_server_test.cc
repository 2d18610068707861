// The statistics server: listing, paging through rows and resetting.

#include "vud/vud_stat_server.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "vud/testing/recording_transport.h"
#include "vud/testing/vud_test_env.h"

namespace vud {
namespace {

using refcount::AdoptRef;
using refcount::reffed_ptr;

struct TestRec {
  char name[16];
  std::atomic<uint32_t> count;
  std::atomic<uint32_t> low;
  std::atomic<int32_t> high;
  std::atomic<uint64_t> keep;
  std::atomic<float> peak;
};
constexpr VudStatFieldDesc kTestFields[] = {
    VUD_STAT_FIELD(TestRec, name, "name", kVudStatTypeString, kVudStatValue),
    VUD_STAT_FIELD(TestRec, count, "count", kVudStatTypeU32, kVudStatCounter),
    VUD_STAT_FIELD(TestRec, low, "low", kVudStatTypeU32, kVudStatMin),
    VUD_STAT_FIELD(TestRec, high, "high", kVudStatTypeI32, kVudStatMax),
    VUD_STAT_FIELD(TestRec, keep, "keep", kVudStatTypeU64, kVudStatValue),
    VUD_STAT_FIELD(TestRec, peak, "peak", kVudStatTypeFloat, kVudStatMax),
};
constexpr VudStatRecDesc kTestDesc = VUD_STAT_REC_DESC(TestRec, kTestFields);

using testing::RecordingTransport;

class VudStatServerTest : public testing::VudTestEnv {
 protected:
  void SetUp() override {
    VudTestEnv::SetUp();
    ASSERT_EQ(VudServerMgr::Init(), kErrNone);
    ASSERT_EQ(VudStatMgr::InitServer(), kErrNone);
    ASSERT_EQ(VudStatMgr::AddTable("test_stat", &kTestDesc, &table_), kErrNone);
    for (int i = 0; i < 25; ++i) {
      std::snprintf(recs_[i].name, sizeof(recs_[i].name), "row%d", i);
      recs_[i].count = 100 + i;
      recs_[i].low = 5;
      recs_[i].high = 7;
      recs_[i].keep = 0x1122334455667788ull;
      recs_[i].peak = 2.5f;
      ASSERT_EQ(table_->AddRow(&recs_[i], nullptr), kErrNone);
    }
    ASSERT_EQ(VudServerMgr::FindServer(&kVudStatServerUuid, &server_), kErrNone);
  }
  void TearDown() override {
    VudStatMgr::RemoveTable(table_.get());
    table_ = nullptr;
    server_ = nullptr;
    VudStatMgr::DeinitServer();
    VudServerMgr::Deinit();
    VudTestEnv::TearDown();
  }
  const VudMsgResp* Call(int32_t type, flatbuffers::FlatBufferBuilder* payload) {
    flatbuffers::FlatBufferBuilder req(256);
    flatbuffers::Offset<flatbuffers::Vector<uint8_t>> d;
    if (payload != nullptr) d = req.CreateVector(payload->GetBufferPointer(), payload->GetSize());
    req.Finish(CreateVudMsgReq(req, type, 3, static_cast<int32_t>(server_->handle()), d));
    transport_->Deliver(req.GetBufferPointer(), req.GetSize());
    Settle();
    return transport_->OnlyResponse();
  }
  const VudMsgStatGetRowsResp* GetRows(int32_t first, int32_t max, bool partial) {
    flatbuffers::FlatBufferBuilder fbb;
    auto name = fbb.CreateVector(reinterpret_cast<const uint8_t*>("test_stat"), 10);
    fbb.Finish(CreateVudMsgStatGetRowsReq(fbb, name, partial, first, max));
    const VudMsgResp* resp = Call(kVudReqStatGetRows, &fbb);
    const VudMsgStatGetRowsResp* rows = nullptr;
    if (resp != nullptr) {
      EXPECT_EQ(VudMsgGet(resp->data(), &rows), kErrNone);
    }
    return rows;
  }
  static std::string RowName(const VudMsgStatGetRowsResp* r, uint32_t i) {
    return reinterpret_cast<const char*>(r->row_list()->Get(i)->val_list()->Get(0)->val()->data());
  }
  template <typename T>
  static T Val(const VudMsgStatGetRowsResp* r, uint32_t row, uint32_t col) {
    T v;
    const auto* bytes = r->row_list()->Get(row)->val_list()->Get(col)->val();
    EXPECT_EQ(bytes->size(), sizeof(T));
    std::memcpy(&v, bytes->data(), sizeof(T));
    return v;
  }

  reffed_ptr<VudStatTable> table_;
  reffed_ptr<VudServer> server_;
  TestRec recs_[25] = {};
  reffed_ptr<RecordingTransport> transport_ = AdoptRef(new RecordingTransport());
};

TEST_F(VudStatServerTest, RowsArePagedAsAsked) {
  struct Case {
    int32_t first, max;
    bool partial;
    uint32_t rows;
    const char* first_name;
  } cases[] = {
      {20, 0, false, 5, "row20"}, {0, 0, true, 10, "row0"}, {0, 0, false, 25, "row0"},
      {3, 4, false, 4, "row3"},   {30, 0, false, 0, ""},    {-5, 0, false, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first);
    const VudMsgStatGetRowsResp* r = GetRows(c.first, c.max, c.partial);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->total_row_count(), 25);
    EXPECT_EQ(r->first_row_index(), c.first);
    ASSERT_EQ(r->row_list()->size(), c.rows);
    if (c.rows > 0) {
      EXPECT_EQ(RowName(r, 0), c.first_name);
    }
  }
  const VudMsgStatGetRowsResp* r = GetRows(0, 1, false);
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(r->col_list()->size(), 6u);
  EXPECT_EQ(r->col_list()->Get(2)->type(), kVudStatTypeU32);
  EXPECT_STREQ(reinterpret_cast<const char*>(r->col_list()->Get(5)->name()->data()), "peak");
  EXPECT_EQ(r->row_list()->Get(0)->val_list()->Get(0)->val()->size(), 16u);
  EXPECT_EQ(Val<uint32_t>(r, 0, 1), 100u);
  EXPECT_EQ(Val<uint64_t>(r, 0, 4), 0x1122334455667788ull);
}

TEST_F(VudStatServerTest, ResetClearsCountersAndExtremesOnly) {
  flatbuffers::FlatBufferBuilder fbb;
  fbb.Finish(CreateVudMsgStatReq(
      fbb, fbb.CreateVector(reinterpret_cast<const uint8_t*>("test_stat"), 10)));
  const VudMsgResp* resp = Call(kVudReqStatReset, &fbb);
  ASSERT_NE(resp, nullptr);
  EXPECT_EQ(static_cast<int>(resp->err()), 0);
  EXPECT_EQ(resp->resp_type(), kVudReqStatReset);
  EXPECT_STREQ(recs_[4].name, "row4");
  EXPECT_EQ(recs_[4].count.load(), 0u);
  EXPECT_EQ(recs_[4].low.load(), 0xFFFFFFFFu);
  EXPECT_EQ(recs_[4].high.load(), INT32_MIN);
  EXPECT_EQ(recs_[4].keep.load(), 0x1122334455667788ull);
  EXPECT_TRUE(std::isinf(recs_[4].peak.load()) && recs_[4].peak.load() < 0);

  flatbuffers::FlatBufferBuilder missing;
  missing.Finish(CreateVudMsgStatReq(
      missing, missing.CreateVector(reinterpret_cast<const uint8_t*>("nope"), 5)));
  resp = Call(kVudReqStatReset, &missing);
  ASSERT_NE(resp, nullptr);
  EXPECT_EQ(static_cast<int>(resp->err()), static_cast<int>(kErrNotFound));
}

TEST_F(VudStatServerTest, ListsTablesAndRefusesNamesWithoutNul) {
  const VudMsgResp* resp = Call(kVudReqStatList, nullptr);
  ASSERT_NE(resp, nullptr);
  const VudMsgStatListResp* list = nullptr;
  ASSERT_EQ(VudMsgGet(resp->data(), &list), kErrNone);
  std::vector<std::string> names;
  for (const auto* n : *list->table_names()) {
    EXPECT_EQ(n->name()->data()[n->name()->size() - 1], 0);
    names.emplace_back(reinterpret_cast<const char*>(n->name()->data()));
  }
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(names[0], "test_stat");  // newest first
  EXPECT_NE(std::find(names.begin(), names.end(), "server_stat"), names.end());

  flatbuffers::FlatBufferBuilder fbb;
  fbb.Finish(CreateVudMsgStatGetRowsReq(
      fbb, fbb.CreateVector(reinterpret_cast<const uint8_t*>("test_stat"), 9), false, 0, 0));
  resp = Call(kVudReqStatGetRows, &fbb);
  ASSERT_NE(resp, nullptr);
  EXPECT_EQ(static_cast<int>(resp->err()), static_cast<int>(kErrInvalidMsg));
}

}  // namespace
}  // namespace vud
