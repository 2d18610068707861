// The debug shell's task statistics: one stream line per kernel task and
// three summary lines, then the command's reply.

#include "vud/platform/vud_rpc_task_stats.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "freertos_host.h"
#include "freertos_test_port.h"
#include "gtest/gtest.h"
#include "portable.h"
#include "recording_tty_out.h"

namespace vud {
namespace {

constexpr uint32_t kStackWords = 256;

// Control block and stack of one statically created task. The kernel works in this memory for as
// long as the task exists.
struct RawTask {
  StaticTask_t tcb;
  StackType_t stack[kStackWords];
};

// The table lists just the command under test, so a line sent through the handler can reach
// nothing else.
const std::array<const xrb::rpc::Info*, 1> kCommands = {&kGetTaskStatisticsRpcInfo};
const xrb::rpc::Table kTable(kCommands);

class RpcTaskStatsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vek::freertos::test::ResetPort();
    scheduler_.Start();
  }
  // The scheduler stops here, before the fixture's members are destroyed, so no task runs on a
  // stack that tasks_ is freeing.
  void TearDown() override { scheduler_.Stop(); }

  // A kernel task that parks itself.
  void NewTask(const char* name) {
    // Each task has its own allocation, so its address stays put when the vector grows.
    tasks_.push_back(std::make_unique<RawTask>());
    RawTask& t = *tasks_.back();
    ASSERT_NE(xTaskCreateStatic([](void*) { vTaskSuspend(nullptr); }, name, kStackWords, nullptr, 2,
                                t.stack, &t.tcb),
              nullptr);
    // Waiting lets the new task reach its vTaskSuspend call; the expected "Suspended" state
    // depends on it.
    vek_freertos_host_WaitUntilIdle();
  }

  // Types a line into the shell and returns what it printed. The line must end in a newline, or
  // the command is not run.
  std::vector<std::string> Run(const std::string& line) {
    for (char c : line) {
      const pw::Status status = handler_.AddInput(&c, 1);
      // Unavailable means the line is not complete yet. Any other status, an error included, goes
      // to the handler to be acted on.
      if (!status.IsUnavailable()) handler_.ProcessInput(status);
    }
    return out_.TakeLines();
  }

  static std::string Stream(const std::string& json) {
    return R"({"type": "stream", "name": "GetTaskStatistics", "value": )" + json + "}";
  }

  vek::freertos::test::SchedulerThread scheduler_;
  std::vector<std::unique_ptr<RawTask>> tasks_;
  xrb::testing::RecordingTtyOut out_;
  // Members are built in the order they are declared: the output list needs out_, the terminal
  // needs the list and the handler needs the terminal.
  const std::array<xrb::Tty::Output, 1> outputs_ = {{{&out_, 10}}};
  xrb::Tty tty_{outputs_};
  xrb::rpc::Handler handler_{&tty_, kTable};
};

TEST_F(RpcTaskStatsTest, StreamsEveryTaskThenTheTotals) {
  NewTask("raw_a");
  NewTask("raw_b");
  const std::vector<std::string> lines = Run("GetTaskStatistics\n");

  // What the kernel reports now (nothing runs meanwhile).
  std::array<TaskStatus_t, FreeRtosTaskStats::kMaxTasks> tasks{};
  configRUN_TIME_COUNTER_TYPE total = 0;
  const UBaseType_t count = uxTaskGetSystemState(tasks.data(), tasks.size(), &total);
  // A lower bound is enough, because the port may run further tasks of its own; the checks below
  // use the real count.
  ASSERT_GE(count, 3u);  // the two tasks and the idle task

  // An acknowledgement, one line per task, three summaries and the reply: 3 tasks make 8 lines.
  ASSERT_EQ(lines.size(), 1 + count + 3 + 1);
  EXPECT_EQ(lines.front(), R"({"type": "ack", "name": "GetTaskStatistics", "status": 0})");
  EXPECT_EQ(lines.back(),
            R"({"type": "rpc", "name": "GetTaskStatistics", "status": 0, "value": null})");

  // The sums are worked out again from the kernel's own figures, so the summary line is checked
  // against a separate calculation.
  uint32_t stack_total = 0;
  uint32_t stack_used = 0;
  for (UBaseType_t i = 0; i < count; ++i) {
    const uint32_t size = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(tasks[i].pxEndOfStack) -
                                                reinterpret_cast<uintptr_t>(tasks[i].pxStackBase));
    stack_total += size;
    stack_used += size - 4u * tasks[i].usStackHighWaterMark;
  }
  // The tasks in creation order; a parked task has run for no time, so its
  // shares are -1 without a time base.
  int seen = 0;
  for (size_t i = 1; i <= count; ++i) {
    const std::string& line = lines[i];
    for (const char* name : {"raw_a", "raw_b"}) {
      // The closing quote is part of the search text, so a longer name that merely starts with
      // "raw_a" would not match.
      if (line.find(std::string(R"("task_name": ")") + name + "\"") == std::string::npos) continue;
      ++seen;
      const TaskStatus_t* task = nullptr;
      for (UBaseType_t k = 0; k < count; ++k) {
        // The kernel's array is not sorted by task number as the streamed lines are, so the entry
        // is looked up by name and not by position.
        if (std::string(tasks[k].pcTaskName) == name) task = &tasks[k];
      }
      ASSERT_NE(task, nullptr);
      const std::string expected = Stream(
          std::string(R"({"task_name": ")") + name + R"(", "status": "Suspended", )" +
          R"("stack_hwm": )" + std::to_string(4u * task->usStackHighWaterMark) +
          R"(, "prio": 2, "stack_size": )" + std::to_string(kStackWords * sizeof(StackType_t)) +
          R"(, "cycles": )" + std::to_string(task->ulRunTimeCounter) +
          R"(, "cycles_perc": -1.0000, "cycles_total_perc": -1.0000})");
      EXPECT_EQ(line, expected);
    }
  }
  // Without this count the loop would also pass if neither task had been streamed.
  EXPECT_EQ(seen, 2);
  // Both fields expect the same number. The shares of -1 above already require a total and a
  // difference of 0.
  EXPECT_EQ(lines[count + 1], Stream(R"({"total_cycles": )" + std::to_string(total) +
                                     R"(, "since_last": )" + std::to_string(total) + "}"));
  EXPECT_EQ(lines[count + 2], Stream(R"({"total_stack_size": )" + std::to_string(stack_total) +
                                     R"(, "max_stack_used": )" + std::to_string(stack_used) + "}"));
  // The heap size is spelled out as a number, so a change of configTOTAL_HEAP_SIZE has to be
  // repeated here.
  EXPECT_EQ(lines[count + 3],
            Stream(R"({"heap_total_size": 857088, "heap_current_free": )" +
                   std::to_string(xPortGetFreeHeapSize()) + R"(, "heap_peak_usage": )" +
                   std::to_string(857088 - xPortGetMinimumEverFreeHeapSize()) + "}"));
}

// Creates tasks until there is one more than kMaxTasks. The count check then fails before any task
// is reported.
TEST_F(RpcTaskStatsTest, MoreTasksThanTheTableHoldsFailWithoutStreaming) {
  while (uxTaskGetNumberOfTasks() <= FreeRtosTaskStats::kMaxTasks) NewTask("filler");
  // The acknowledgement only says that the command was accepted, so it still carries 0. The reply
  // has the result: 9 is FailedPrecondition.
  EXPECT_EQ(Run("GetTaskStatistics\n"),
            (std::vector<std::string>{
                R"({"type": "ack", "name": "GetTaskStatistics", "status": 0})",
                R"({"type": "rpc", "name": "GetTaskStatistics", "status": 9, "value": null})"}));
}

// Checks that the single literal is split into its three texts, and that a command taking only a
// context has no parameter bits.
TEST_F(RpcTaskStatsTest, TheCommandIsListedAsDumpable) {
  EXPECT_STREQ(kGetTaskStatisticsRpcInfo.name(), "GetTaskStatistics");
  EXPECT_STREQ(kGetTaskStatisticsRpcInfo.groups(), "dumpable");
  EXPECT_STREQ(kGetTaskStatisticsRpcInfo.docstring(), "Get task statistics");
  EXPECT_EQ(kGetTaskStatisticsRpcInfo.parameters.bits(), 0u);
}

}  // namespace
}  // namespace vud
