/*
 * Checks the firmware's thread options against a literal table of names, priorities and stack
 * sizes, row by row in order, so a moved row fails just like a changed one. Both tests start from
 * ThreadTable(), whose entries are called to obtain the options. The first also collects names and
 * stack addresses in sets to prove that no two threads share them; the second uses the size of the
 * table to check the capacity of the task statistics.
 */
#include <set>
#include <string>

#include "gtest/gtest.h"
#include "vek/device/palvine/thread_options.h"
#include "vud/platform/vud_freertos_task_stats.h"

namespace vek::device::palvine::system {
namespace {

// Stack sizes here are in bytes, while the options' own stack-size field counts words.
struct Row {
  const char* name;
  unsigned priority;
  size_t stack_bytes;
};

// The firmware's task table.
constexpr Row kTable[] = {
    {"init_task", 2, 8192},
    {"ap_service_task", 7, 2048},
    {"ap_log", 4, 1536},
    {"audio_task", 8, 2048},
    {"Pmic", 2, 1536},
    {"render_task", 2, 32768},
    {"display_task", 2, 3072},
    {"service_task", 2, 4096},
    {"rsb_touch_task", 8, 2048},
    {"rsb_reader", 8, 2048},
    {"debug_uart_read", 2, 1024},
    {"debug_log", 4, 1536},
    {"korrima_main_task", 8, 2048},
    {"korrima_proxy", 7, 2048},
    {"adsp", 8, 2048},
    {"Sensor Proxy", 1, 3072},
    {"location_engine", 2, 2048},
    {"CHRE", 2, 10240},
    {"ChreVudWorker", 2, 3072},
    {"ChreTimerWorker", 8, 768},
    {"VudDefaultWorker", 1, 3072},
    {"VudTestWorker", 8, 3072},
    {"AFE Worker", 7, 3072},
    {"Imu Worker", 6, 3072},
    {"Low Latency IO Worker", 7, 3072},
    {"Default Worker", 6, 3072},
    {"Sensor Sample Processing Worker", 5, 3072},
    {"Algo Worker", 2, 3072},
    {"FusedSensor Worker", 2, 3072},
    {"Low Priority Worker", 2, 3072},
    {"VSC", 2, 3072},
    {"BtRxTask", 2, 8192},
    {"BtWorker", 2, 3072},
    {"MlBackground", 1, 2048},
    {"ml_low_latency", 7, 2048},
    {"ml_high_latency", 2, 2048},
};

TEST(ThreadOptions, EveryThreadHasItsNamePriorityAndOwnStaticStack) {
  auto table = ThreadTable();
  // An assertion, not an expectation: the loop indexes kTable with the same counter and would read
  // past its end if the sizes differed.
  ASSERT_EQ(table.size(), std::size(kTable));
  std::set<std::string> names;
  std::set<const void*> stacks;
  unsigned highest = 0;
  for (size_t i = 0; i < table.size(); ++i) {
    const auto& options = table[i]();
    SCOPED_TRACE(kTable[i].name);
    EXPECT_STREQ(options.name(), kTable[i].name);
    EXPECT_EQ(options.priority(), kTable[i].priority);
    // Stops the test here on null, because the following lines dereference the context.
    ASSERT_NE(options.static_context(), nullptr);
    EXPECT_EQ(options.static_context()->stack().size_bytes(), kTable[i].stack_bytes);
    // The options' own stack-size field never decides a stack.
    EXPECT_EQ(options.stack_size_words(), kOptionsStackSizeWords);
    // A second call must give the same address; an accessor that built a new object on each call
    // would fail.
    EXPECT_EQ(&table[i](), &options) << "one constant object per thread";
    names.insert(options.name());
    stacks.insert(options.static_context()->stack().data());
    highest = std::max<unsigned>(highest, options.priority());
  }
  // A set drops duplicates, so two equal names would leave it smaller than the table.
  EXPECT_EQ(names.size(), table.size()) << "names are distinct";
  EXPECT_EQ(stacks.size(), table.size()) << "stacks are separate arrays";
  EXPECT_EQ(highest, 8u);
}

// The task statistics read every task or none: the table, the kernel's idle
// task and the debug shell's task must all fit its records.
TEST(ThreadOptions, TaskStatisticsHoldEveryTaskOfTheImage) {
  // With the 36 rows that the first test requires, the statistics need room for at least 38
  // records.
  constexpr size_t kTasksOutsideTable = 2;  // idle, the shell's "rpc"
  EXPECT_LE(ThreadTable().size() + kTasksOutsideTable, vud::FreeRtosTaskStats::kMaxTasks);
}

}  // namespace
}  // namespace vek::device::palvine::system
