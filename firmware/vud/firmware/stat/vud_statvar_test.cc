// The statistics variables' table: one row per variable in dictionary
// order, values as text, lazy variables refreshed by reads at most every
// half second.

#include "vud/vud_statvar_mgr.h"

#include <cinttypes>
#include <string>

#include "gtest/gtest.h"
#include "vek/stats/stat_variable.h"
#include "vud/testing/vud_test_env.h"

namespace vud {
namespace {

using vek::stats::StatVariable;
using vek::stats::StatVars;

StatVariable<uint32_t> g_boots("tst_boots", "%" PRIu32, uint32_t{3});
StatVariable<uint64_t> g_bytes("tst_bytes", "0x%" PRIx64, uint64_t{0xABCDEF012345});
StatVariable<uint32_t> g_lazy("tst_lazy", "%" PRIu32);

// The counter rises by one step for each refresh, so its value tells how many refreshes have run.
void CountRefresh(void* arg) { g_lazy.Add(*static_cast<uint32_t*>(arg)); }
uint32_t g_step = 1;
vek::stats::LazyStat g_lazy_stat{&CountRefresh, &g_step};

class VudStatVarTest : public testing::VudTestEnv {
 protected:
  // Runs once for the suite, so the same lazy entry is not added again before every test.
  static void SetUpTestSuite() { StatVars::AddLazyStat(g_lazy_stat); }
  void TearDown() override {
    // Each test calls Init itself, and Init is refused while a table exists, so the table has to
    // go between tests.
    VudStatVarMgr::Deinit();
    VudTestEnv::TearDown();
  }
  // The value column of the row named `name`, or "<none>".
  static std::string ValueOf(const char* name) {
    // Looks the row up through the table, not the variable, so a call counts as a read that may
    // refresh lazy variables.
    for (uint32_t i = 0; i < testing::StatRowCount("statvar_stat"); ++i) {
      if (testing::StatString("statvar_stat", static_cast<int>(i), "name") == name) {
        return testing::StatString("statvar_stat", static_cast<int>(i), "value");
      }
    }
    return "<none>";
  }
};

TEST_F(VudStatVarTest, OneTextRowPerVariableInDictionaryOrder) {
  {
    // Scoped to this block so that the variable dies while the table built from it lives on.
    StatVariable<uint32_t> gone("tst_gone", "%" PRIu32, uint32_t{7});
    ASSERT_EQ(VudStatVarMgr::Init(), kErrNone);
    EXPECT_EQ(ValueOf("tst_gone"), "7");
  }
  // The extra row is tst_gone: its variable has left the dictionary, but its row stays.
  ASSERT_EQ(testing::StatRowCount("statvar_stat"), StatVars::Count() + 1);
  std::string previous;
  for (uint32_t i = 0; i < testing::StatRowCount("statvar_stat"); ++i) {
    const std::string name = testing::StatString("statvar_stat", static_cast<int>(i), "name");
    // Strictly less, so duplicate names fail as well as misplaced ones.
    EXPECT_LT(previous, name);
    previous = name;
  }
  EXPECT_EQ(ValueOf("tst_boots"), "3");
  EXPECT_EQ(ValueOf("tst_bytes"), "0xabcdef012345");
  EXPECT_EQ(ValueOf("tst_gone"), "???");  // no longer in the dictionary
  g_boots.Add(2);
  EXPECT_EQ(ValueOf("tst_boots"), "5");

  EXPECT_EQ(VudStatVarMgr::Init(), kErrInvalidArg);
  EXPECT_EQ(ValueOf("tst_boots"), "5");
}

TEST_F(VudStatVarTest, ReadsRefreshLazyVariablesEveryHalfSecond) {
  ASSERT_EQ(VudStatVarMgr::Init(), kErrNone);
  // Compared relative to this value, because g_lazy outlives a single test.
  const uint32_t before = g_lazy.value();
  (void)ValueOf("tst_lazy");
  EXPECT_EQ(g_lazy.value(), before);
  AdvanceMs(501);
  EXPECT_EQ(ValueOf("tst_lazy"), std::to_string(before + 1));
  // No time has passed since the last read, so the value must not move.
  EXPECT_EQ(ValueOf("tst_lazy"), std::to_string(before + 1));
  AdvanceMs(501);
  EXPECT_EQ(ValueOf("tst_lazy"), std::to_string(before + 2));
}

TEST_F(VudStatVarTest, AFailedRowRemovesTheTable) {
  // Makes Init fail part of the way through its allocations.
  testing::FailAllocationsAfter(3);
  EXPECT_NE(VudStatVarMgr::Init(), kErrNone);
  testing::StopFailingAllocations();
  refcount::reffed_ptr<VudStatTable> table;
  EXPECT_EQ(VudStatMgr::FindTable("statvar_stat", &table), kErrNotFound);
  // A later Init succeeds, so the failed one left nothing that blocks it.
  ASSERT_EQ(VudStatVarMgr::Init(), kErrNone);
  EXPECT_EQ(ValueOf("tst_bytes"), "0xabcdef012345");
}

}  // namespace
}  // namespace vud
