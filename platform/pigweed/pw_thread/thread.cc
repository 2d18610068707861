/*
 * Runs threads as statically created kernel tasks and lets the calling task sleep or yield. A
 * Thread object holds just a pointer to its context, which carries the state shared with the task:
 * the entry function, the done and detached flags and the join semaphore. The constructor fills
 * the context and creates the task, TaskEntry runs the function and reports the end, and join or
 * detach gives up the pointer. Once the task exists, both sides change the flags with the
 * scheduler suspended, so a finishing task and a detaching owner cannot miss each other.
 */
#include "pw_thread/thread.h"

#include <utility>

#include "pw_assert/check.h"
#include "pw_interrupt/context.h"
#include "pw_thread/sleep.h"
#include "pw_thread/yield.h"

namespace pw::thread {

Thread::Thread(const Options& options, Function<void()>&& entry) {
  // The cast is unchecked: options must really be a freertos::Options.
  const auto& freertos_options = static_cast<const freertos::Options&>(options);
  freertos::StaticContext* context = freertos_options.static_context();
  PW_CHECK_NOTNULL(context, "A thread needs a static context");
  // A non-null task handle marks the context as taken; join, or detach after the end, clears it.
  PW_CHECK(context->task_handle_ == nullptr, "The static context is in use");
  PW_CHECK(!context->stack_span_.empty());
  context->user_thread_entry_function_ = std::move(entry);
  context->detached_ = false;
  context->thread_done_ = false;
  context->join_semaphore_ = xSemaphoreCreateBinaryStatic(&context->join_semaphore_storage_);
  context_ = context;
  // With the scheduler suspended the new task cannot finish before its
  // handle is recorded.
  vTaskSuspendAll();
  context->task_handle_ = xTaskCreateStatic(
      TaskEntry, freertos_options.name(), static_cast<uint32_t>(context->stack_span_.size()),
      context, freertos_options.priority(), context->stack_span_.data(), &context->tcb_);
  xTaskResumeAll();
  PW_CHECK_NOTNULL(context->task_handle_);
}

void Thread::TaskEntry(void* arg) {
  auto& context = *static_cast<freertos::StaticContext*>(arg);
  context.user_thread_entry_function_();
  // Frees what the function captured before the end is announced; after that a joiner may hand the
  // context to a new thread.
  context.user_thread_entry_function_ = nullptr;
  vTaskSuspendAll();
  context.thread_done_ = true;
  // A joiner deletes this task once it has the semaphore.
  if (!context.detached_) xSemaphoreGive(context.join_semaphore_);
  xTaskResumeAll();
  // A finished task never runs again.
  vTaskSuspend(nullptr);
}

Thread& Thread::operator=(Thread&& other) {
  PW_CHECK(!joinable(), "A joinable thread was overwritten");
  context_ = std::exchange(other.context_, nullptr);
  return *this;
}

Thread::~Thread() { PW_CHECK(!joinable(), "A joinable thread was destroyed"); }

Thread::id Thread::get_id() const { return id(native_handle()); }

Thread::native_handle_type Thread::native_handle() const {
  return context_ != nullptr ? context_->task_handle_ : nullptr;
}

void Thread::join() {
  PW_CHECK(joinable(), "Join of a thread that is not joinable");
  // The semaphore is given only when the task ends, so a self-join would wait for good.
  PW_CHECK(get_id() != this_thread::get_id(), "A thread cannot join itself");
  freertos::StaticContext& context = *context_;
  PW_CHECK(xSemaphoreTake(context.join_semaphore_, portMAX_DELAY) == pdTRUE);
  vTaskDelete(context.task_handle_);
  vSemaphoreDelete(context.join_semaphore_);
  context.join_semaphore_ = nullptr;
  context.task_handle_ = nullptr;
  context_ = nullptr;
}

void Thread::detach() {
  PW_CHECK(joinable(), "Detach of a thread that is not joinable");
  freertos::StaticContext& context = *context_;
  vTaskSuspendAll();
  context.detached_ = true;
  // Either the flag is set in time for TaskEntry to skip the give, or the task is done and is
  // cleaned up here.
  const bool done = context.thread_done_;
  xTaskResumeAll();
  if (done) {
    // It finished already: release its task and context now.
    vTaskDelete(context.task_handle_);
    vSemaphoreDelete(context.join_semaphore_);
    context.join_semaphore_ = nullptr;
    context.task_handle_ = nullptr;
  }
  context_ = nullptr;
}

void Thread::swap(Thread& other) { std::swap(context_, other.context_); }

void DetachedThread(const Options& options, Function<void()>&& entry) {
  Thread(options, std::move(entry)).detach();
}

}  // namespace pw::thread

namespace pw::this_thread {

void sleep_for(chrono::SystemClock::duration sleep_duration) {
  PW_CHECK(!interrupt::InInterruptContext(), "sleep_for from an interrupt");
  if (sleep_duration <= chrono::SystemClock::duration::zero()) {
    yield();
    return;
  }
  // The current tick has partly gone: one more makes the sleep long enough.
  int64_t ticks = sleep_duration.count() + 1;
  constexpr int64_t kMaxDelay = static_cast<int64_t>(portMAX_DELAY) - 1;
  // A sleep of 10 ticks is one delay of 11; sleeps beyond kMaxDelay take several.
  while (ticks > 0) {
    const int64_t chunk = ticks < kMaxDelay ? ticks : kMaxDelay;
    vTaskDelay(static_cast<TickType_t>(chunk));
    ticks -= chunk;
  }
}

void sleep_until(chrono::SystemClock::time_point wakeup_time) {
  PW_CHECK(!interrupt::InInterruptContext(), "sleep_until from an interrupt");
  constexpr int64_t kMaxDelay = static_cast<int64_t>(portMAX_DELAY) - 1;
  for (;;) {
    const auto now = chrono::SystemClock::now();
    // The clock decides when to stop, so a delay that ends early is followed by another.
    if (wakeup_time <= now) return;
    const int64_t remaining = (wakeup_time - now).count();
    vTaskDelay(static_cast<TickType_t>(remaining < kMaxDelay ? remaining : kMaxDelay));
  }
}

void yield() noexcept { taskYIELD(); }

}  // namespace pw::this_thread
