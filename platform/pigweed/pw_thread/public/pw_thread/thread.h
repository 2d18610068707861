#pragma once

// A thread of the firmware: a kernel task created statically on the static
// context of its options, running a pw::Function. A thread must be joined
// or detached before the Thread object goes away.

#include "pw_function/function.h"
#include "pw_thread/id.h"
#include "pw_thread/options.h"
#include "pw_thread_freertos/context.h"
#include "pw_thread_freertos/options.h"

namespace pw::thread {

class Thread {
 public:
  using id = ::pw::thread::Id;
  using native_handle_type = TaskHandle_t;

  // Not a thread.
  constexpr Thread() = default;
  // Starts a task with the options' name and priority on its static context
  // (required, and free). The task runs `entry` once.
  Thread(const Options& options, Function<void()>&& entry);

  // Only into a Thread that is not joinable.
  Thread& operator=(Thread&& other);
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;
  ~Thread();

  id get_id() const;
  bool joinable() const { return context_ != nullptr; }
  // Waits for the thread to finish and frees its context.
  void join();
  // Lets the thread run on its own.
  void detach();
  void swap(Thread& other);
  native_handle_type native_handle() const;

 private:
  static void TaskEntry(void* context);

  freertos::StaticContext* context_ = nullptr;
};

// Starts a thread that runs on its own.
void DetachedThread(const Options& options, Function<void()>&& entry);

}  // namespace pw::thread

namespace pw {
using Thread = thread::Thread;
}  // namespace pw
