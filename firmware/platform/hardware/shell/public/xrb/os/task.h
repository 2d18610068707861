#pragma once

// Kernel tasks as objects: a task runs its `Run` on a static stack and
// control block given by the object (TaskWithContext), signals `done` when
// `Run` returns and then stays suspended for good. A mailbox task waits for
// values posted to it through its task notification.

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "FreeRTOS.h"
#include "pw_status/status.h"
#include "pw_sync/binary_semaphore.h"
#include "task.h"

namespace xrb::os {

class Task {
 public:
  static constexpr uint32_t kMinStackWords = 512;

  Task() = default;
  virtual ~Task() = default;
  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;

  // Creates the kernel task on the object's stack. ALREADY_EXISTS when it
  // was started before, FAILED_PRECONDITION without a stack, INVALID_ARGUMENT
  // for a stack under 512 words.
  pw::Status Start(const char* name, UBaseType_t priority);

  // The kernel task, or null before Start.
  TaskHandle_t handle() const { return handle_; }
  // Released once when `Run` has returned.
  pw::sync::BinarySemaphore& done() { return done_; }

  static bool SchedulerIsRunning();

 protected:
  struct StackContext {
    StackType_t* stack;
    uint32_t words;
    StaticTask_t* control_block;
  };
  void SetStackContext(const StackContext& context) { context_ = context; }

  virtual void Run() = 0;

 private:
  static void Body(void* task);

  pw::sync::BinarySemaphore done_;
  TaskHandle_t handle_ = nullptr;
  StackContext context_{};
};

// A task `T` with its own stack of `kStackBytes` and control block.
template <size_t kStackBytes, typename T>
class TaskWithContext : public T {
 public:
  template <typename... Args>
  explicit TaskWithContext(Args&&... args) : T(std::forward<Args>(args)...) {
    T::SetStackContext({stack_.data(), static_cast<uint32_t>(stack_.size()), &control_block_});
  }

 private:
  std::array<StackType_t, kStackBytes / sizeof(StackType_t)> stack_{};
  StaticTask_t control_block_{};
};

// A task that takes values posted to it; an unread value is overwritten by
// the next one.
template <typename V>
class MailboxTask : public Task {
 public:
  // Any task (not interrupts). False when the task has not been started.
  bool Post(V value) {
    TaskHandle_t task = handle();
    if (task == nullptr) return false;
    xTaskNotify(task, Encode(value), eSetValueWithOverwrite);
    return true;
  }

 protected:
  // In the task: waits for the next posted value.
  V WaitForMail() {
    uint32_t value = 0;
    while (xTaskNotifyWait(0, 0, &value, portMAX_DELAY) != pdTRUE) {
    }
    return Decode(value);
  }

 private:
  static uint32_t Encode(V value);
  static V Decode(uint32_t value);
};

template <>
inline uint32_t MailboxTask<pw::Status>::Encode(pw::Status value) {
  return static_cast<uint32_t>(value.code());
}
template <>
inline pw::Status MailboxTask<pw::Status>::Decode(uint32_t value) {
  return pw::Status(static_cast<pw::Status::Code>(value));
}

}  // namespace xrb::os
