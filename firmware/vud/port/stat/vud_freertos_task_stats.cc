// Takes a snapshot of the kernel's tasks and turns their run-time counters into shares of total
// time and of the time since the last reading. The base class fixes the steps: read the kernel,
// report the tasks, report extras, then store the counters as the next baseline. The provider
// class publishes tasks the framework doesn't own as rows of "thread_stat" and runs those same
// steps each time a row is loaded. Its overrides let only the first row refresh the snapshot and
// only the last one store the baseline, so a pass over the table in order shows one moment.
#define PW_LOG_MODULE_NAME "VUD"

#include "vud/platform/vud_freertos_task_stats.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "pw_log/log.h"

namespace vud {

// --- FreeRtosTaskStats ---

pw::Status FreeRtosTaskStats::GetTaskStatistics() {
  // The first failing step ends the run. The baseline is stored last because SinceLastPercent
  // compares against it during the two reporting steps.
  pw::Status status = GetSystemState();
  if (status.ok()) status = LogTaskInfo();
  if (status.ok()) status = LogAdditionalInfo();
  if (status.ok()) status = UpdatePreviousTaskRunTimes();
  return status;
}

const char* FreeRtosTaskStats::StateText(eTaskState state) {
  switch (state) {
    case eRunning:
      return "Running";
    case eReady:
      return "Ready";
    case eBlocked:
      return "Blocked";
    case eSuspended:
      return "Suspended";
    case eDeleted:
      return "Deleted";
    default:
      return "Invalid";
  }
}

pw::Status FreeRtosTaskStats::GetSystemState() {
  const UBaseType_t count = uxTaskGetNumberOfTasks();
  if (count > kMaxTasks) {
    PW_LOG_ERROR("Too many tasks: %d, max allowed: %d", static_cast<int>(count),
                 static_cast<int>(kMaxTasks));
    return pw::Status::FailedPrecondition();
  }
  configRUN_TIME_COUNTER_TYPE total = 0;
  // The kernel returns 0 when the array is too small for its tasks, so 0 after a nonzero count is
  // an overflow and not an empty system.
  const UBaseType_t read = uxTaskGetSystemState(tasks_, kMaxTasks, &total);
  if (read == 0 && count != 0) {
    // Tasks were created between counting and reading.
    PW_LOG_ERROR("Too many tasks: %d, max allowed: %d", static_cast<int>(count + 1),
                 static_cast<int>(kMaxTasks));
    return pw::Status::FailedPrecondition();
  }
  task_count_ = read;
  // Sorting by task number gives a task the same index from one snapshot to the next while no
  // lower-numbered task goes away. LogTaskInfo's binary search in the provider also needs this
  // order.
  std::sort(tasks_, tasks_ + task_count_, [](const TaskStatus_t& a, const TaskStatus_t& b) {
    return a.xTaskNumber < b.xTaskNumber;
  });
  // Slots past the last task are cleared so that a later task at that index can't pick up a stale
  // baseline.
  for (UBaseType_t i = task_count_; i < kMaxTasks; ++i) prev_[i] = PrevRunTime{};
  prev_total_run_time_ = total_run_time_;
  total_run_time_ = total;
  total_run_time_diff_ = total_run_time_ - prev_total_run_time_;
  return pw::OkStatus();
}

pw::Status FreeRtosTaskStats::UpdatePreviousTaskRunTimes() {
  for (UBaseType_t i = 0; i < task_count_; ++i) {
    prev_[i].run_time = tasks_[i].ulRunTimeCounter;
    prev_[i].task_number = tasks_[i].xTaskNumber;
  }
  return pw::OkStatus();
}

float FreeRtosTaskStats::TotalPercent(UBaseType_t index) const {
  if (total_run_time_ == 0) return -1.0f;
  return static_cast<float>(static_cast<double>(tasks_[index].ulRunTimeCounter) /
                            static_cast<double>(total_run_time_) * 100.0);
}

// Example: a counter that went from 400 to 700 while the total grew by 1000 gives 30. Without
// elapsed time the result is -1, which marks a share that can't be computed.
float FreeRtosTaskStats::SinceLastPercent(UBaseType_t index) const {
  if (total_run_time_diff_ == 0) return -1.0f;
  const TaskStatus_t& task = tasks_[index];
  // The stored number tells whether this slot still belongs to the same task. If not, the baseline
  // is 0 and the task's whole run time counts.
  const configRUN_TIME_COUNTER_TYPE prev =
      prev_[index].task_number == task.xTaskNumber ? prev_[index].run_time : 0;
  const configRUN_TIME_COUNTER_TYPE delta =
      task.ulRunTimeCounter >= prev ? task.ulRunTimeCounter - prev : 0;
  return static_cast<float>(static_cast<double>(delta) / static_cast<double>(total_run_time_diff_) *
                            100.0);
}

// --- VudStatFreeRtosTaskStats ---

namespace {
// The provider whose rows are in "thread_stat".
VudStatFreeRtosTaskStats* g_provider = nullptr;
}  // namespace

VudStatFreeRtosTaskStats* VudStatFreeRtosTaskStats::Instance() {
  // Init registers the new object in g_provider, and does so before anything can fail. A provider
  // whose Init failed is therefore still returned here, and no second one is made.
  if (g_provider == nullptr) {
    auto* stats = new VudStatFreeRtosTaskStats();
    if (stats != nullptr) (void)stats->Init();
  }
  return g_provider;
}

VudStatFreeRtosTaskStats::~VudStatFreeRtosTaskStats() {
  // The pointer is cleared first, so a load that arrives through the static callback from here on
  // gets an error instead of this object.
  if (g_provider == this) g_provider = nullptr;
  for (uint32_t i = 0; i < row_count_; ++i) {
    if (rows_[i] && rows_[i]->table() != nullptr) rows_[i]->table()->RemoveRow(rows_[i].get());
    rows_[i].reset();
  }
  VudMutex::Destroy(&mutex_);
}

VudErr VudStatFreeRtosTaskStats::Init() {
  g_provider = this;
  VudErr err = VudMutex::Create(kVudHeapMain, &mutex_);
  if (err != kErrNone) {
    failed_ = true;
    return err;
  }
  refcount::reffed_ptr<VudStatTable> table;
  err = VudStatMgr::FindTable("thread_stat", &table);
  // The qualified call goes past this class's override, which would skip the kernel read unless
  // refresh_state_ is set.
  if (err == kErrNone) err = PwStatusToVudErr(FreeRtosTaskStats::GetSystemState());
  for (UBaseType_t i = 0; err == kErrNone && i < task_count_; ++i) {
    const TaskStatus_t& task = tasks_[i];
    if (VudThreadMgr::IsFrameworkTask(static_cast<uint32_t>(task.xTaskNumber))) continue;
    if (row_count_ == kMaxRows) {
      // The table has no room for it: say which task it leaves out.
      PW_LOG_WARN("Task '%s' left out of thread_stat: %u rows at most",
                  task.pcTaskName != nullptr ? task.pcTaskName : "",
                  static_cast<unsigned>(kMaxRows));
      continue;
    }
    VudThreadStat& rec = records_[row_count_];
    std::snprintf(rec.name, sizeof(rec.name), "%s",
                  task.pcTaskName != nullptr ? task.pcTaskName : "");
    rec.stack_base = reinterpret_cast<uintptr_t>(task.pxStackBase);
    rec.stack_size = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(task.pxEndOfStack) -
                                           reinterpret_cast<uintptr_t>(task.pxStackBase));
    // The row carries the task number rather than an index, because indexes shift when tasks are
    // deleted. The tasks present now are the ones that get rows.
    void* key = reinterpret_cast<void*>(static_cast<uintptr_t>(task.xTaskNumber));
    err = table->AddRow(&rec, &VudStatFreeRtosTaskStats::LoadFreeRtosTaskStats, key,
                        &rows_[row_count_]);
    // The count grows only after a successful add, so rows_[0] to rows_[row_count_ - 1] are the
    // rows the destructor has to remove.
    if (err == kErrNone) ++row_count_;
  }
  if (err != kErrNone) failed_ = true;
  return err;
}

VudErr VudStatFreeRtosTaskStats::LoadFreeRtosTaskStats(VudStatRow* row, void* ctx, void* out) {
  if (g_provider == nullptr) return PwStatusToVudErr(pw::Status::Internal());
  return g_provider->Load(row, static_cast<UBaseType_t>(reinterpret_cast<uintptr_t>(ctx)),
                          static_cast<VudThreadStat*>(out));
}

VudErr VudStatFreeRtosTaskStats::Load(VudStatRow* row, UBaseType_t task_number,
                                      VudThreadStat* out) {
  // This has to come first: LogTaskInfo computes max_stack_usage from out->stack_size, which
  // nothing later in this path sets.
  VudErr err = VudStatRow::LoadAtomicData(row, nullptr, out);
  if (err != kErrNone) return err;
  if (mutex_ == nullptr) return PwStatusToVudErr(pw::Status::Internal());
  // The lock covers the load_ members and both flags, which carry this call's arguments into the
  // overrides below GetTaskStatistics.
  VudLockGuard guard(mutex_);
  if (failed_) return PwStatusToVudErr(pw::Status::Internal());
  load_task_number_ = task_number;
  load_out_ = out;
  // With three rows, row 0 reads the kernel, rows 0 to 2 report from that snapshot and row 2
  // stores the baseline. A lone row does both.
  refresh_state_ = row_count_ > 0 && row == rows_[0].get();
  keep_run_times_ = row_count_ > 0 && row == rows_[row_count_ - 1].get();
  err = PwStatusToVudErr(GetTaskStatistics());
  load_out_ = nullptr;
  return err;
}

pw::Status VudStatFreeRtosTaskStats::GetSystemState() {
  if (!refresh_state_) return pw::OkStatus();
  return FreeRtosTaskStats::GetSystemState();
}

pw::Status VudStatFreeRtosTaskStats::UpdatePreviousTaskRunTimes() {
  if (!keep_run_times_) return pw::OkStatus();
  return FreeRtosTaskStats::UpdatePreviousTaskRunTimes();
}

pw::Status VudStatFreeRtosTaskStats::LogTaskInfo() {
  const TaskStatus_t* begin = tasks_;
  const TaskStatus_t* end = tasks_ + task_count_;
  const TaskStatus_t* it = std::lower_bound(
      begin, end, load_task_number_,
      [](const TaskStatus_t& t, UBaseType_t number) { return t.xTaskNumber < number; });
  // The task may have been deleted since Init made its row; the load then fails with NotFound.
  if (it == end || it->xTaskNumber != load_task_number_) return pw::Status::NotFound();
  const UBaseType_t index = static_cast<UBaseType_t>(it - begin);
  VudThreadStat* out = load_out_;
  std::snprintf(out->status, sizeof(out->status), "%s", StateText(it->eCurrentState));
  // The high water mark is the least free stack ever seen, counted in words of 4 bytes: a
  // 1024-byte stack with a mark of 100 gives 1024 - 400 = 624.
  out->max_stack_usage = out->stack_size - 4u * it->usStackHighWaterMark;
  out->priority = static_cast<int64_t>(it->uxBasePriority);
  out->cycles = it->ulRunTimeCounter;
  std::snprintf(out->cycles_percent, sizeof(out->cycles_percent), "%.2f",
                static_cast<double>(TotalPercent(index)));
  std::snprintf(out->cycles_since_last_percent, sizeof(out->cycles_since_last_percent), "%.2f",
                static_cast<double>(SinceLastPercent(index)));
  return pw::OkStatus();
}

}  // namespace vud
