// Every manager's Init undoes itself when any allocation fails, and a second
// Init leaves the first instance alone.

#include <functional>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "vud/testing/vud_test_env.h"
#include "vud/vud_event.h"
#include "vud/vud_mem_pool.h"
#include "vud/vud_power_mgr.h"
#include "vud/vud_stat.h"
#include "vud/vud_thread.h"
#include "vud/vud_time.h"
#include "vud/vud_work.h"

namespace vud {
namespace {

class VudManagersTest : public testing::VudTestEnv {};

bool HasTable(const char* name) {
  refcount::reffed_ptr<VudStatTable> table;
  return VudStatMgr::FindTable(name, &table) == kErrNone;
}

// One manager as the test sees it: how to start, stop and detect it, and which tables must vanish
// when its start fails.
struct Manager {
  const char* name;
  std::function<VudErr()> init;
  std::function<void()> deinit;
  std::function<bool()> exists;
  std::vector<const char*> tables;
};

// Restarts one manager at a time, while the others keep running, with a growing allocation budget.
TEST_F(VudManagersTest, InitUndoesItselfOnEveryAllocationFailure) {
  VudThreadAttributes* attrs = NewThreadAttrs("VudDefaultWorker");
  const Manager managers[] = {
      {"pools",
       [] { return VudMemPoolMgr::Init(); },
       [] { VudMemPoolMgr::Deinit(); },
       [] { return VudMemPoolMgr::Instance() != nullptr; },
       {"mem_pool_stat"}},
      {"preconditions",
       [] { return VudPreconditionMgr::Init(); },
       [] { VudPreconditionMgr::Deinit(); },
       [] { return VudPreconditionMgr::Instance() != nullptr; },
       {"precondition_stat"}},
      {"work",
       [attrs] { return VudWorkMgr::Init(attrs); },
       [] { VudWorkMgr::Deinit(); },
       [] { return VudWorkMgr::Instance() != nullptr; },
       {"work_stat", "worker_stat"}},
      {"time",
       [] { return VudTimeMgr::Init(); },
       [] { VudTimeMgr::Deinit(); },
       [] { return VudTimeMgr::IsInitialized(); },
       {"time_mgr_stat"}},
      {"power",
       [] { return VudPowerMgr::Init(); },
       [] { VudPowerMgr::Deinit(); },
       [] { return VudPowerMgr::Instance() != nullptr; },
       {"power_stat"}},
  };
  for (const Manager& m : managers) {
    m.deinit();
    int allocations = 0;
    // `allocations` is how many requests succeed before the refusal. If Init needed three, budgets
    // 0, 1 and 2 would fail and 3 would end the loop.
    for (;; ++allocations) {
      testing::FailAllocationsAfter(allocations);
      const VudErr err = m.init();
      // Lifted before the checks, so they run with a working heap.
      testing::StopFailingAllocations();
      if (err == kErrNone) break;
      EXPECT_EQ(err, kErrNoMem) << m.name << " after " << allocations;
      EXPECT_FALSE(m.exists()) << m.name << " after " << allocations;
      for (const char* table : m.tables) {
        EXPECT_FALSE(HasTable(table)) << m.name << " left " << table;
      }
      // Ends the test if Init keeps failing whatever the budget, which would otherwise loop
      // forever.
      ASSERT_LT(allocations, 50) << m.name;
    }
    // Zero would mean that no failure path had run at all.
    EXPECT_GT(allocations, 0) << m.name;
    EXPECT_TRUE(m.exists()) << m.name;
    EXPECT_EQ(m.init(), kErrAlreadyExists) << m.name;
    EXPECT_TRUE(m.exists()) << m.name;
  }
  // The plain environment's TearDown doesn't stop the power manager, so it goes here, ahead of the
  // managers started before it.
  VudPowerMgr::Deinit();
}

}  // namespace
}  // namespace vud
