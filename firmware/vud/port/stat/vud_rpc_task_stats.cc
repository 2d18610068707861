/*
 * Answers a debug command by streaming one object for each kernel task, then the cycle, stack and
 * heap totals. Run lends the request's context to the reporting steps that GetTaskStatistics
 * calls, and the per-task step adds up the stack sums that the summary step sends. One instance
 * serves all calls, so the shares since the last reading span the time between two commands.
 */
#include "vud/platform/vud_rpc_task_stats.h"

#include "FreeRTOS.h"
#include "portable.h"

namespace vud {

SablenRpcFreeRtosTaskStats& SablenRpcFreeRtosTaskStats::Instance() {
  static SablenRpcFreeRtosTaskStats stats;
  return stats;
}

pw::Status SablenRpcFreeRtosTaskStats::Run(xrb::rpc::Context& context) {
  context_ = &context;
  const pw::Status status = GetTaskStatistics();
  // The context belongs to the caller, so the pointer is dropped as soon as the steps are done.
  context_ = nullptr;
  return status;
}

pw::Status SablenRpcFreeRtosTaskStats::LogTaskInfo() {
  total_stack_size_ = 0;
  total_stack_used_ = 0;
  for (UBaseType_t i = 0; i < task_count_; ++i) {
    const TaskStatus_t& task = tasks_[i];
    const uint32_t free_bytes = 4u * task.usStackHighWaterMark;
    object_.clear();
    object_.Add("task_name", task.pcTaskName);
    object_.Add("status", StateText(task.eCurrentState));
    object_.Add("stack_hwm", free_bytes);
    object_.Add("prio", task.uxBasePriority);
    // Equal bounds mean the stack size is unknown. Such a task is streamed without "stack_size"
    // and stays out of both sums.
    if (task.pxEndOfStack != task.pxStackBase) {
      const uint32_t size = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(task.pxEndOfStack) -
                                                  reinterpret_cast<uintptr_t>(task.pxStackBase));
      object_.Add("stack_size", size);
      total_stack_size_ += size;
      // The comparison keeps the unsigned subtraction from wrapping. A 1024-byte stack with 224
      // bytes never touched adds 800.
      total_stack_used_ += size > free_bytes ? size - free_bytes : 0;
    }
    object_.Add("cycles", static_cast<uint64_t>(task.ulRunTimeCounter));
    object_.Add("cycles_perc", SinceLastPercent(i));
    object_.Add("cycles_total_perc", TotalPercent(i));
    const pw::Status status = context_->Stream(object_);
    if (!status.ok()) return status;
  }
  return pw::OkStatus();
}

pw::Status SablenRpcFreeRtosTaskStats::LogAdditionalInfo() {
  object_.clear();
  object_.Add("total_cycles", static_cast<uint64_t>(total_run_time_));
  object_.Add("since_last", static_cast<uint64_t>(total_run_time_diff_));
  pw::Status status = context_->Stream(object_);
  if (!status.ok()) return status;

  object_.clear();
  object_.Add("total_stack_size", total_stack_size_);
  object_.Add("max_stack_used", total_stack_used_);
  status = context_->Stream(object_);
  if (!status.ok()) return status;

  const size_t heap_size = configTOTAL_HEAP_SIZE;
  object_.clear();
  object_.Add("heap_total_size", heap_size);
  object_.Add("heap_current_free", xPortGetFreeHeapSize());
  // Peak use follows from the lowest free amount ever seen: 1000 bytes in total with a minimum of
  // 300 free means 700.
  object_.Add("heap_peak_usage", heap_size - xPortGetMinimumEverFreeHeapSize());
  return context_->Stream(object_);
}

pw::Status GetTaskStatisticsRpc(xrb::rpc::Context& context) {
  return SablenRpcFreeRtosTaskStats::Instance().Run(context);
}

// The literal holds three texts split by NUL characters: the command's name, its group and its
// help text.
const xrb::rpc::Info kGetTaskStatisticsRpcInfo =
    xrb::rpc::MakeInfo("GetTaskStatistics\0dumpable\0Get task statistics", &GetTaskStatisticsRpc);

}  // namespace vud
