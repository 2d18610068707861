#pragma once

// pw::work_queue: a queue of work items run in order by one thread. Pushing
// is safe from any thread and from interrupts; the thread that calls Run()
// runs each item with the queue's work function until RequestStop().
//
// CustomWorkQueue<WorkItem> keeps items of the caller's type in a caller's
// InlineQueue; CustomWorkQueueWithBuffer<N, WorkItem> carries room for N.

#include <cstddef>
#include <mutex>
#include <utility>

#include "pw_assert/check.h"
#include "pw_containers/inline_queue.h"
#include "pw_function/function.h"
#include "pw_status/status.h"
#include "pw_sync/interrupt_spin_lock.h"
#include "pw_sync/thread_notification.h"

namespace pw::work_queue {

template <typename WorkItem>
class CustomWorkQueue {
 public:
  using WorkFunction = Function<void(WorkItem&), sizeof(void*) * 2>;

  CustomWorkQueue(InlineQueue<WorkItem>& queue, WorkFunction&& work_function)
      : queue_(queue), work_function_(std::move(work_function)) {}
  CustomWorkQueue(const CustomWorkQueue&) = delete;
  CustomWorkQueue& operator=(const CustomWorkQueue&) = delete;

  // RESOURCE_EXHAUSTED when full, FAILED_PRECONDITION after RequestStop().
  Status PushWork(WorkItem&& work_item) {
    {
      std::lock_guard lock(lock_);
      if (stop_requested_) return Status::FailedPrecondition();
      if (queue_.full()) return Status::ResourceExhausted();
      queue_.push(std::move(work_item));
    }
    work_notification_.release();
    return OkStatus();
  }

  // A push that must succeed: a full or stopped queue is fatal.
  void CheckPushWork(WorkItem&& work_item) {
    const Status status = PushWork(std::move(work_item));
    PW_CHECK_OK(status, "Failed to push work item into the work queue");
  }

  // Run() returns once the items queued before the request have run.
  void RequestStop() {
    {
      std::lock_guard lock(lock_);
      stop_requested_ = true;
    }
    work_notification_.release();
  }

  // Drops every queued item.
  void Clear() {
    std::lock_guard lock(lock_);
    queue_.clear();
  }

  // The worker thread's body.
  void Run() {
    for (;;) {
      work_notification_.acquire();
      for (;;) {
        bool have_item = false;
        bool stop = false;
        WorkItem item{};
        {
          std::lock_guard lock(lock_);
          if (!queue_.empty()) {
            item = std::move(queue_.front());
            queue_.pop();
            have_item = true;
          }
          stop = stop_requested_;
        }
        if (!have_item) {
          if (stop) return;
          break;
        }
        work_function_(item);
      }
    }
  }

 private:
  InlineQueue<WorkItem>& queue_;
  WorkFunction work_function_;
  sync::InterruptSpinLock lock_;
  sync::ThreadNotification work_notification_;
  bool stop_requested_ = false;
};

template <size_t kWorkQueueEntries, typename WorkItem>
class CustomWorkQueueWithBuffer : public CustomWorkQueue<WorkItem> {
 public:
  explicit CustomWorkQueueWithBuffer(typename CustomWorkQueue<WorkItem>::WorkFunction&& function)
      : CustomWorkQueue<WorkItem>(queue_, std::move(function)) {}

 private:
  InlineQueue<WorkItem, kWorkQueueEntries> queue_;
};

}  // namespace pw::work_queue
