// Statistics tables of the platform.

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "boot/build_info.h"
#include "gtest/gtest.h"
#include "vek/msgframework/queue.h"
#include "vek/msgframework/router.h"
#include "vud/platform/vud_freertos_task_stats.h"
#include "vud/platform/vud_vek_stat.h"
#include "vud/testing/vud_test_env.h"
#include "vud/vud_mem.h"

namespace vud {
namespace {

using testing::StatRowCount;
using testing::StatString;
using testing::StatU64;

constexpr uint32_t kStackWords = 256;

// Memory for one statically created task, which has to stay in place while the kernel knows the
// task.
struct RawTask {
  StaticTask_t tcb;
  StackType_t stack[kStackWords];
};

class TaskStatsTest : public testing::VudTestEnv {
 protected:
  // A kernel task that is no framework thread; it parks itself.
  TaskHandle_t NewRawTask(const char* name) {
    // A separate allocation per task keeps the address fixed when the vector grows; the stack_base
    // check relies on it.
    tasks_.push_back(std::make_unique<RawTask>());
    RawTask& t = *tasks_.back();
    TaskHandle_t h = xTaskCreateStatic([](void*) { vTaskSuspend(nullptr); }, name, kStackWords,
                                       nullptr, 2, t.stack, &t.tcb);
    // Gives the task time to suspend itself before a test looks at its state.
    Settle();
    return h;
  }
  // Finds the first row with this name, or -1. Rows are searched by name because the framework's
  // own threads share the table.
  int RowOf(const char* name) {
    for (uint32_t i = 0; i < StatRowCount("thread_stat"); ++i) {
      if (StatString("thread_stat", static_cast<int>(i), "name") == name)
        return static_cast<int>(i);
    }
    return -1;
  }
  std::vector<std::unique_ptr<RawTask>> tasks_;
};

TEST_F(TaskStatsTest, PublishesTasksThatAreNoFrameworkThreads) {
  auto worker = NewWorker("vud_worker");
  TaskHandle_t raw_a = NewRawTask("raw_a");
  NewRawTask("raw_b");
  // The provider is created after the tasks, because Init gives rows to the tasks it finds at that
  // moment.
  VudStatFreeRtosTaskStats stats;
  ASSERT_EQ(stats.Init(), kErrNone);
  // Init has registered this object, so Instance must hand it back and not allocate another.
  EXPECT_EQ(VudStatFreeRtosTaskStats::Instance(), &stats);
  EXPECT_LE(stats.row_count(), VudStatFreeRtosTaskStats::kMaxRows);

  // The framework's worker is listed once (by its own row), the raw tasks
  // by the provider.
  int worker_rows = 0;
  for (uint32_t i = 0; i < StatRowCount("thread_stat"); ++i) {
    if (StatString("thread_stat", static_cast<int>(i), "name") == "vud_worker") ++worker_rows;
  }
  // Two rows would mean that the provider failed to skip a framework task, none that the worker's
  // own row is gone.
  EXPECT_EQ(worker_rows, 1);
  const int row = RowOf("raw_a");
  ASSERT_GE(row, 0);
  ASSERT_GE(RowOf("raw_b"), 0);
  EXPECT_EQ(StatU64("thread_stat", row, "stack_size"), kStackWords * sizeof(StackType_t));
  // raw_a was the first raw task created, so its memory is entry 0.
  EXPECT_EQ(StatU64("thread_stat", row, "stack_base"),
            reinterpret_cast<uintptr_t>(tasks_[0]->stack));
  EXPECT_EQ(StatString("thread_stat", row, "status"), "Suspended");
  EXPECT_EQ(StatU64("thread_stat", row, "priority"), 2u);
  TaskStatus_t status;
  // pdTRUE asks for the stack's high water mark as well, and eInvalid makes the kernel look up the
  // state itself.
  vTaskGetInfo(raw_a, &status, pdTRUE, eInvalid);
  EXPECT_EQ(StatU64("thread_stat", row, "max_stack_usage"),
            kStackWords * sizeof(StackType_t) - 4u * status.usStackHighWaterMark);
  // Shares are printed with two decimals, or -1 without a time base.
  const std::string total = StatString("thread_stat", row, "cycles_%");
  ASSERT_FALSE(total.empty());
  EXPECT_NE(total.find('.'), std::string::npos);
  // The point and two digits make 3 characters: "-1.00" has length 5 with the point at 2, and 5 -
  // 2 = 3.
  EXPECT_EQ(total.size() - total.find('.'), 3u);

  worker->Stop();
}

// Init succeeds while the tasks still fit, then the limit is passed. This shows that a row read
// later reports the failure.
TEST_F(TaskStatsTest, TooManyTasksCannotBeRead) {
  // A task outside the framework makes sure that the provider has at least one row to fail on.
  NewRawTask("raw_first");
  VudStatFreeRtosTaskStats stats;
  ASSERT_EQ(stats.Init(), kErrNone);
  ASSERT_GT(stats.row_count(), 0u);
  while (uxTaskGetNumberOfTasks() <= FreeRtosTaskStats::kMaxTasks) NewRawTask("filler");

  refcount::reffed_ptr<VudStatTable> table;
  ASSERT_EQ(VudStatMgr::FindTable("thread_stat", &table), kErrNone);
  // A table pass (as the statistics server reads it) stops at the
  // provider's first row, which refreshes the system state.
  bool failed = false;
  // Rows of framework threads may come first and load normally, so the loop goes on until a row
  // fails and doesn't expect a certain index.
  for (uint32_t i = 0; i < table->GetRowCount() && !failed; ++i) {
    refcount::reffed_ptr<VudStatRow> row;
    ASSERT_EQ(table->GetRow(static_cast<int>(i), &row), kErrNone);
    VudStatData data;
    failed = row->GetSnapshot(&data) != kErrNone;
  }
  EXPECT_TRUE(failed);
}

using PlatformStatTest = testing::VudTestEnv;

TEST_F(PlatformStatTest, QueueTableShowsTotalsThenTheFirstSixQueues) {
  using vek::msgframework::Message;
  using vek::msgframework::QueueLList;
  using vek::msgframework::Router;
  // The totals below are exact, so queues left from earlier tests must not add to them.
  QueueLList::ResetPoolForTest();
  Router router;
  QueueLList older(router, "older_queue");
  QueueLList newer(router, "a_queue_name_longer_than_thirty_one_chars");
  Message m(0x0401);
  // Two posts to one queue and none to the other make the system totals equal to the older queue's
  // own figures.
  ASSERT_TRUE(older.DoPost(&m).ok());
  ASSERT_TRUE(older.DoPost(&m).ok());

  ASSERT_EQ(VekMfStat::Init(), kErrNone);
  // One row for the totals and six for queues. The number is the same however many queues exist.
  ASSERT_EQ(StatRowCount("mf_queue_stat"), 7u);
  EXPECT_EQ(StatString("mf_queue_stat", 0, "queue_name"), "system");
  EXPECT_EQ(StatU64("mf_queue_stat", 0, "depth"), 2u);
  EXPECT_EQ(StatU64("mf_queue_stat", 0, "max_depth"), 2u);
  EXPECT_EQ(StatU64("mf_queue_stat", 0, "total_count"), 2u);
  // The list runs newest first; names are cut to 31 characters.
  EXPECT_EQ(StatString("mf_queue_stat", 1, "queue_name"), "a_queue_name_longer_than_thirty");
  EXPECT_EQ(StatU64("mf_queue_stat", 1, "depth"), 0u);
  EXPECT_EQ(StatString("mf_queue_stat", 2, "queue_name"), "older_queue");
  EXPECT_EQ(StatU64("mf_queue_stat", 2, "depth"), 2u);
  EXPECT_EQ(StatU64("mf_queue_stat", 2, "total_count"), 2u);
  // Only two queues exist, so rows 3 to 6 have none to show and must read as placeholders with
  // zero counts.
  for (int row = 3; row < 7; ++row) {
    EXPECT_EQ(StatString("mf_queue_stat", row, "queue_name"), "n/a");
    EXPECT_EQ(StatU64("mf_queue_stat", row, "depth"), 0u);
    EXPECT_EQ(StatU64("mf_queue_stat", row, "max_depth"), 0u);
    EXPECT_EQ(StatU64("mf_queue_stat", row, "total_count"), 0u);
  }
  VekMfStat::Deinit();
  EXPECT_EQ(StatRowCount("mf_queue_stat"), 0u);
  // Takes out the two posted messages, so the queue is empty when it goes out of scope.
  older.DoWaitNextMessage(&m);
  older.DoWaitNextMessage(&m);
}

TEST_F(PlatformStatTest, MemoryTablePublishesTheLiveHeapCounters) {
  ASSERT_EQ(VekVudMemStat::Init(), kErrNone);
  ASSERT_EQ(StatRowCount("mem_stat"), 2u);
  EXPECT_EQ(StatString("mem_stat", 0, "heap_name"), "Main");
  EXPECT_EQ(StatString("mem_stat", 1, "heap_name"), "Low Power");
  // Both readings go through the table, which shows that the row follows the live counter and is
  // no copy made at Init.
  const uint64_t before = StatU64("mem_stat", 0, "alloc_count");
  void* p = VudAlloc(kVudHeapMain, 16);
  ASSERT_NE(p, nullptr);
  // Only a rise is required, as other code may allocate from the main heap between the two
  // readings.
  EXPECT_GT(StatU64("mem_stat", 0, "alloc_count"), before);
  VudFree(p);
  VekVudMemStat::Deinit();
  EXPECT_EQ(StatRowCount("mem_stat"), 0u);
}

TEST_F(PlatformStatTest, BuildTableNamesDeviceHardwareAndVersion) {
  ASSERT_EQ(VekVudBuildInfo::Init(), kErrNone);
  ASSERT_EQ(StatRowCount("build_stat"), 1u);
  const std::string device_hw =
      std::string(vek::build::info::Device()) + "_" + vek::build::info::TargetHw();
  // The field keeps 15 characters plus the terminator. A shorter text is left whole by substr, so
  // the check holds for any device name.
  EXPECT_EQ(StatString("build_stat", 0, "device_target_hw"), device_hw.substr(0, 15));
  // The same applies to the version, with room for 59 characters.
  EXPECT_EQ(StatString("build_stat", 0, "build_version"),
            std::string(vek::build::info::VersionString()).substr(0, 59));
  VekVudBuildInfo::Deinit();
  EXPECT_EQ(StatRowCount("build_stat"), 0u);
}

TEST(TaskStateText, NamesEveryState) {
  EXPECT_STREQ(FreeRtosTaskStats::StateText(eRunning), "Running");
  EXPECT_STREQ(FreeRtosTaskStats::StateText(eReady), "Ready");
  EXPECT_STREQ(FreeRtosTaskStats::StateText(eBlocked), "Blocked");
  EXPECT_STREQ(FreeRtosTaskStats::StateText(eSuspended), "Suspended");
  EXPECT_STREQ(FreeRtosTaskStats::StateText(eDeleted), "Deleted");
  // 42 is none of the kernel's states, so it takes the default branch.
  EXPECT_STREQ(FreeRtosTaskStats::StateText(static_cast<eTaskState>(42)), "Invalid");
}

}  // namespace
}  // namespace vud
