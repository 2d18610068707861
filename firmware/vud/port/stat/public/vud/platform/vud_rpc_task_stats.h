#pragma once

// Kernel task statistics for the debug shell: the command
// "GetTaskStatistics" streams one JSON object per kernel task and three
// summary objects (run time, stacks, kernel heap) as stream lines of the
// command. Runs on the shell task, one command at a time.

#include "pw_status/status.h"
#include "vud/platform/vud_freertos_task_stats.h"
#include "xrb/rpc/rpc.h"
#include "xrb/util/json.h"

namespace vud {

class SablenRpcFreeRtosTaskStats : public FreeRtosTaskStats {
 public:
  static constexpr size_t kJsonObjectBytes = 256;

  // The one provider, created on first use.
  static SablenRpcFreeRtosTaskStats& Instance();

  // Streams the statistics to the command's context; the first failed read
  // or stream line ends it with that status.
  pw::Status Run(xrb::rpc::Context& context);

 protected:
  // One object per task: "task_name", "status", "stack_hwm" (bytes),
  // "prio", "stack_size" (when the task's stack is known), "cycles",
  // "cycles_perc" (since the previous run), "cycles_total_perc".
  pw::Status LogTaskInfo() override;
  // {"total_cycles", "since_last"}, {"total_stack_size", "max_stack_used"},
  // {"heap_total_size", "heap_current_free", "heap_peak_usage"}.
  pw::Status LogAdditionalInfo() override;

 private:
  SablenRpcFreeRtosTaskStats() = default;

  xrb::rpc::Context* context_ = nullptr;
  xrb::util::GenericJsonBuffer<kJsonObjectBytes, xrb::util::JsonObject> object_;
};

// The shell command "GetTaskStatistics" (group "dumpable", no arguments) and
// its table record, for the board's command table.
pw::Status GetTaskStatisticsRpc(xrb::rpc::Context& context);
extern const xrb::rpc::Info kGetTaskStatisticsRpcInfo;

}  // namespace vud
