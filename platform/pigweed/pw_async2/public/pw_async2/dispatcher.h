#pragma once

// pw::async2: cooperative tasks run by one dispatcher thread. A task's
// DoPend runs on the dispatcher's thread and answers Ready (finished) or
// Pending; a Pending task has stored a waker (PW_ASYNC_STORE_WAKER) and runs
// again once that waker is woken. Waking is safe from any thread and from
// interrupts; a task woken while it runs runs again afterwards.
//
// RunUntilStalled runs every ready task until none is ready (tests drive the
// dispatcher with it); RunToCompletion runs until every posted task is
// finished, sleeping while none is ready.

#include <cstddef>

#include "pw_containers/intrusive_list.h"
#include "pw_sync/interrupt_spin_lock.h"
#include "pw_sync/thread_notification.h"

namespace pw::async2 {

class Dispatcher;
class Task;

struct ReadyType {};

template <typename T = ReadyType>
class Poll {
 public:
  constexpr Poll(ReadyType) : ready_(true) {}
  static constexpr Poll PendingValue() { return Poll(false); }
  constexpr bool IsReady() const { return ready_; }
  constexpr bool IsPending() const { return !ready_; }

 private:
  constexpr explicit Poll(bool ready) : ready_(ready) {}
  bool ready_;
};

constexpr ReadyType Ready() { return {}; }
constexpr Poll<> Pending() { return Poll<>::PendingValue(); }

// Wakes one task once; empty after it woke it or after it was moved from.
class Waker {
 public:
  Waker() = default;
  Waker(Waker&& other) noexcept;
  Waker& operator=(Waker&& other) noexcept;
  Waker(const Waker&) = delete;
  Waker& operator=(const Waker&) = delete;

  void Wake() &&;
  bool IsEmpty() const { return task_ == nullptr; }

 private:
  friend class Context;
  Waker(Dispatcher* dispatcher, Task* task) : dispatcher_(dispatcher), task_(task) {}

  Dispatcher* dispatcher_ = nullptr;
  Task* task_ = nullptr;
};

class Context {
 public:
  Context(Dispatcher& dispatcher, Task& task) : dispatcher_(dispatcher), task_(task) {}
  Dispatcher& dispatcher() { return dispatcher_; }
  Waker GetWaker() { return Waker(&dispatcher_, &task_); }
  // Runs the task again without waiting for a waker.
  void ReEnqueue();

 private:
  Dispatcher& dispatcher_;
  Task& task_;
};

#define PW_ASYNC_STORE_WAKER(context, waker_out, reason) \
  do {                                                   \
    static_cast<void>(reason);                           \
    (waker_out) = (context).GetWaker();                  \
  } while (0)

class Task : public IntrusiveList<Task>::Item {
 public:
  Task() = default;
  virtual ~Task() = default;
  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;

  bool IsRegistered() const { return dispatcher_ != nullptr; }

 private:
  friend class Dispatcher;
  virtual Poll<> DoPend(Context& cx) = 0;

  Dispatcher* dispatcher_ = nullptr;
  bool ready_ = false;
  bool running_ = false;
  bool woken_while_running_ = false;
};

class Dispatcher {
 public:
  Dispatcher() = default;
  Dispatcher(const Dispatcher&) = delete;
  Dispatcher& operator=(const Dispatcher&) = delete;

  // Registers the task and runs it at the next pass.
  void Post(Task& task);
  // Ready when no task is left, Pending when some wait for a waker.
  Poll<> RunUntilStalled();
  void RunToCompletion();

 private:
  friend class Waker;
  friend class Context;
  void Wake(Task& task);
  // The next ready task, marked running; null when none.
  Task* TakeReady();

  sync::InterruptSpinLock lock_;
  IntrusiveList<Task> tasks_;
  size_t ready_count_ = 0;
  sync::ThreadNotification notification_;
};

}  // namespace pw::async2
