#pragma once

// Kernel task statistics: run-time shares, stack use and state of every
// task. The statistics-table provider publishes the tasks that are not
// framework threads as rows of "thread_stat".

#include <cstdint>

#include "FreeRTOS.h"
#include "pw_status/status.h"
#include "task.h"
#include "vud/vud_mutex.h"
#include "vud/vud_stat.h"
#include "vud/vud_thread.h"

namespace vud {

class FreeRtosTaskStats {
 public:
  // Every task the image can run: the board's thread table (36), the
  // kernel's idle task and the debug shell's task, with room for two more.
  // The kernel reads all tasks or none, so a smaller table would leave every
  // task unread (the board's test holds its table to this figure).
  static constexpr UBaseType_t kMaxTasks = 40;

  FreeRtosTaskStats() = default;
  FreeRtosTaskStats(const FreeRtosTaskStats&) = delete;
  FreeRtosTaskStats& operator=(const FreeRtosTaskStats&) = delete;
  virtual ~FreeRtosTaskStats() = default;

  // Reads the system state, reports every task and the totals, and keeps the
  // run times for the next since-last shares. Stops at the first error.
  pw::Status GetTaskStatistics();

  // "Running", "Ready", ...; "Invalid" for anything else.
  static const char* StateText(eTaskState state);

 protected:
  virtual pw::Status LogTaskInfo() = 0;
  virtual pw::Status LogAdditionalInfo() = 0;
  virtual pw::Status GetSystemState();
  virtual pw::Status UpdatePreviousTaskRunTimes();

  // Share of the total run time in percent; -1 without a run time.
  float TotalPercent(UBaseType_t index) const;
  // Share of the run time since the previous sample; -1 without one.
  float SinceLastPercent(UBaseType_t index) const;

  struct PrevRunTime {
    configRUN_TIME_COUNTER_TYPE run_time = 0;
    UBaseType_t task_number = 0;
  };

  TaskStatus_t tasks_[kMaxTasks] = {};
  UBaseType_t task_count_ = 0;
  PrevRunTime prev_[kMaxTasks] = {};
  configRUN_TIME_COUNTER_TYPE total_run_time_ = 0;
  configRUN_TIME_COUNTER_TYPE prev_total_run_time_ = 0;
  configRUN_TIME_COUNTER_TYPE total_run_time_diff_ = 0;
  uint32_t total_stack_size_ = 0;
  uint32_t total_stack_used_ = 0;
};

// Publishes the kernel tasks that are not framework threads as rows of
// "thread_stat" (which must exist). One table read is one consistent sample:
// its first row refreshes the system state, its last row keeps the run times.
class VudStatFreeRtosTaskStats : public FreeRtosTaskStats {
 public:
  static constexpr uint32_t kMaxRows = 22;

  // The provider, created on first use.
  static VudStatFreeRtosTaskStats* Instance();

  VudStatFreeRtosTaskStats() = default;
  ~VudStatFreeRtosTaskStats() override;

  // Creates the mutex and the rows; on failure the provider is marked failed
  // and its rows (if any) answer an error.
  VudErr Init();
  bool failed() const { return failed_; }
  uint32_t row_count() const { return row_count_; }

  static VudErr LoadFreeRtosTaskStats(VudStatRow* row, void* ctx, void* out);

 protected:
  pw::Status LogTaskInfo() override;
  pw::Status LogAdditionalInfo() override { return pw::OkStatus(); }
  pw::Status GetSystemState() override;
  pw::Status UpdatePreviousTaskRunTimes() override;

 private:
  VudErr Load(VudStatRow* row, UBaseType_t task_number, VudThreadStat* out);

  VudMutex* mutex_ = nullptr;
  bool failed_ = false;
  VudThreadStat records_[kMaxRows] = {};
  refcount::reffed_ptr<VudStatRow> rows_[kMaxRows];
  uint32_t row_count_ = 0;
  // The row being loaded.
  UBaseType_t load_task_number_ = 0;
  VudThreadStat* load_out_ = nullptr;
  bool refresh_state_ = false;
  bool keep_run_times_ = false;
};

}  // namespace vud
