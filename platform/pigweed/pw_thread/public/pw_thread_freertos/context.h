#pragma once

// Static context of a thread: everything the kernel needs to run it without
// the heap (task control block, the stack, the entry function and the join
// state). A context serves one thread at a time: it is free again once the
// thread is joined, or detached after it finished. A thread detached while
// it runs keeps its context for good (the finished task stays suspended).

#include <array>
#include <cstddef>

#include "FreeRTOS.h"
#include "pw_function/function.h"
#include "pw_span/span.h"
#include "pw_thread_freertos/config.h"
#include "semphr.h"
#include "task.h"

namespace pw::thread {

class Thread;

namespace freertos {

class StaticContext {
 public:
  explicit StaticContext(span<StackType_t> stack_span) : stack_span_(stack_span) {}
  StaticContext(const StaticContext&) = delete;
  StaticContext& operator=(const StaticContext&) = delete;

  // The stack the thread runs on (its length decides the stack size).
  span<StackType_t> stack() const { return stack_span_; }
  // The task of the thread that uses this context, or null.
  TaskHandle_t task_handle() const { return task_handle_; }

 private:
  friend Thread;

  TaskHandle_t task_handle_ = nullptr;
  Function<void()> user_thread_entry_function_;
  bool detached_ = false;
  bool thread_done_ = false;
  StaticTask_t tcb_;
  span<StackType_t> stack_span_;
  // Given by the finished thread to its joiner.
  StaticSemaphore_t join_semaphore_storage_;
  SemaphoreHandle_t join_semaphore_ = nullptr;
};

// A static context with its own stack of kStackSizeWords words.
template <size_t kStackSizeWords = config::kDefaultStackSizeWords>
class StaticContextWithStack final : public StaticContext {
 public:
  StaticContextWithStack() : StaticContext(span<StackType_t>(stack_storage_)) {}

 private:
  static_assert(kStackSizeWords >= config::kMinimumStackSizeWords);
  alignas(portBYTE_ALIGNMENT) std::array<StackType_t, kStackSizeWords> stack_storage_;
};

}  // namespace freertos
}  // namespace pw::thread
