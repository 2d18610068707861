/*
 * Starts a FreeRTOS task in storage supplied beforehand, calls Run once and releases done_ when it
 * returns.
 */
#include "xrb/os/task.h"

namespace xrb::os {

pw::Status Task::Start(const char* name, UBaseType_t priority) {
  if (context_.stack == nullptr || context_.control_block == nullptr) {
    return pw::Status::FailedPrecondition();
  }
  if (context_.words < kMinStackWords) return pw::Status::InvalidArgument();
  // Keeps two callers from both finding handle_ null, and the new task from running before handle_
  // is stored.
  vTaskSuspendAll();
  pw::Status status;
  if (handle_ != nullptr) {
    status = pw::Status::AlreadyExists();
  } else {
    handle_ = xTaskCreateStatic(&Task::Body, name, context_.words, this, priority, context_.stack,
                                context_.control_block);
    if (handle_ == nullptr) status = pw::Status::Internal();
  }
  xTaskResumeAll();
  return status;
}

bool Task::SchedulerIsRunning() { return xTaskGetSchedulerState() == taskSCHEDULER_RUNNING; }

void Task::Body(void* task) {
  auto& self = *static_cast<Task*>(task);
  self.Run();
  self.done_.release();
  // A FreeRTOS task function must not return, so a resumed task suspends itself again.
  for (;;) vTaskSuspend(nullptr);
}

}  // namespace xrb::os
