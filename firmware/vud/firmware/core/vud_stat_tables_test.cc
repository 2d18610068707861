// The profiling table base and the rotating table.

#include <atomic>
#include <string>

#include "gtest/gtest.h"
#include "vud/testing/vud_test_env.h"
#include "vud/vud_profile_mgr.h"
#include "vud/vud_rotating_stat_table.h"

namespace vud {
namespace {

using testing::StatRowCount;
using testing::StatString;
using testing::StatU64;

// Makes the platform step of Init fail, so the tests can check that the steps before it are
// undone. The call count shows that the step was reached.
class FailingProfileMgr : public VudProfileMgrInstBase {
 protected:
  VudErr PlatformInit() override {
    ++calls;
    return kErrUnavailable;
  }

 public:
  int calls = 0;
};

using VudStatTablesTest = testing::VudTestEnv;

TEST_F(VudStatTablesTest, ProfileTableCountsAndResetsOperations) {
  VudProfileMgrInstBase mgr;
  ASSERT_EQ(mgr.Init(), kErrNone);
  VudProfileStat target{};
  std::snprintf(target.name, sizeof(target.name), "%s", "fusion");
  target.op_count = 12;
  // The table refers to this object and does not copy it, as the reset below shows by clearing
  // target.op_count. The row must therefore stay valid until Deinit removes the table.
  ASSERT_EQ(mgr.table()->AddRow(&target, nullptr), kErrNone);
  EXPECT_EQ(StatString("profile_stat", 0, "name"), "fusion");
  EXPECT_EQ(StatU64("profile_stat", 0, "op_count"), 12u);
  // Resetting clears the operation counter from 12 to 0 and keeps the row and its name.
  ASSERT_EQ(VudStatMgr::ResetTable("profile_stat"), kErrNone);
  EXPECT_EQ(target.op_count.load(), 0u);
  EXPECT_EQ(StatString("profile_stat", 0, "name"), "fusion");
  mgr.Deinit();
  refcount::reffed_ptr<VudStatTable> table;
  EXPECT_EQ(VudStatMgr::FindTable("profile_stat", &table), kErrNotFound);
}

TEST_F(VudStatTablesTest, FailedPlatformInitRemovesTheProfileTable) {
  FailingProfileMgr mgr;
  EXPECT_EQ(mgr.Init(), kErrUnavailable);
  EXPECT_EQ(mgr.calls, 1);
  refcount::reffed_ptr<VudStatTable> table;
  EXPECT_EQ(VudStatMgr::FindTable("profile_stat", &table), kErrNotFound);
}

TEST_F(VudStatTablesTest, ProfileMgrRunsThePlatformsManagerOrTheBase) {
  refcount::reffed_ptr<VudStatTable> table;
  FailingProfileMgr failing;
  // The error from the given manager is passed on, and neither an instance nor a table is left, so
  // the next Init can start afresh.
  EXPECT_EQ(VudProfileMgr::Init(&failing), kErrUnavailable);
  EXPECT_EQ(VudProfileMgr::Instance(), nullptr);
  EXPECT_EQ(VudStatMgr::FindTable("profile_stat", &table), kErrNotFound);

  // Without an argument the base manager runs, and its table starts with no rows.
  ASSERT_EQ(VudProfileMgr::Init(), kErrNone);
  ASSERT_NE(VudProfileMgr::Instance(), nullptr);
  EXPECT_EQ(VudStatMgr::FindTable("profile_stat", &table), kErrNone);
  EXPECT_EQ(StatRowCount("profile_stat"), 0u);
  VudProfileMgr::Deinit();
  EXPECT_EQ(VudProfileMgr::Instance(), nullptr);
  EXPECT_EQ(VudStatMgr::FindTable("profile_stat", &table), kErrNotFound);
}

struct OpIndex {
  std::atomic<uint32_t> index;
  uint32_t value;
};
// The two fields differ in kind: index is declared a counter and value a plain value.
constexpr VudStatFieldDesc kOpIndexFields[] = {
    VUD_STAT_FIELD(OpIndex, index, "index", kVudStatTypeU32, kVudStatCounter),
    VUD_STAT_FIELD(OpIndex, value, "value", kVudStatTypeU32, kVudStatValue),
};
constexpr VudStatRecDesc kOpIndexDesc = VUD_STAT_REC_DESC(OpIndex, kOpIndexFields);

TEST_F(VudStatTablesTest, RotatingTableKeepsTheNewestRowsInOrder) {
  {
    // The inner scope destroys the ring before the last lookup, which checks that its table went
    // with it.
    VudRotatingStatTable<OpIndex, 3> ring;
    EXPECT_EQ(ring.AddRow(), nullptr);  // no table yet
    ASSERT_EQ(ring.Init("ring_stat", &kOpIndexDesc), kErrNone);
    // Five rows go into three slots, so the fourth and fifth reuse the slots of rows 1 and 2.
    for (uint32_t i = 1; i <= 5; ++i) {
      OpIndex* rec = ring.AddRow();
      ASSERT_NE(rec, nullptr);
      // The reused slot starts cleared.
      EXPECT_EQ(rec->value, 0u);
      rec->index = i;
      rec->value = 10 * i;
      // The row count goes 1, 2, 3 and then stays at 3.
      EXPECT_EQ(StatRowCount("ring_stat"), i < 3 ? i : 3u);
    }
    // Oldest first: rows 3, 4, 5.
    for (int row = 0; row < 3; ++row) {
      // Row 0 holds index 3 and value 30, and row 2 holds 5 and 50, so reading starts at the
      // oldest slot and not at slot 0.
      EXPECT_EQ(StatU64("ring_stat", row, "index"), 3u + row);
      EXPECT_EQ(StatU64("ring_stat", row, "value"), 30u + 10u * row);
    }
  }
  refcount::reffed_ptr<VudStatTable> table;
  EXPECT_EQ(VudStatMgr::FindTable("ring_stat", &table), kErrNotFound);
}

}  // namespace
}  // namespace vud
