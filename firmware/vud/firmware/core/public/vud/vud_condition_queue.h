#pragma once

// Flow control: waiters queue up for a condition (space or data available)
// and are served one after the other, in FIFO order, while the condition
// holds. At most one waiter's callback is outstanding at a time, and serving
// stops as soon as the condition is cleared.

#include <atomic>

#include "vud/vud_err.h"
#include "vud/vud_mutex.h"
#include "vud/vud_ref_counted.h"

namespace vud {

class VudWorker;

class VudConditionQueue : public VudRefCounted {
 public:
  class Waiter : public VudRefCounted {
   public:
    using Callback = void (*)(Waiter* waiter);

    // `owner` is kept alive while the waiter lives; with a worker the
    // callback runs there, without one it runs on the notifying thread.
    Waiter(Callback callback, VudRefCounted* owner, VudWorker* worker);
    ~Waiter() override;

    // Read without the queue's mutex (a reporter looks before it queues).
    bool queued() const { return queued_.load(std::memory_order_relaxed); }
    VudRefCounted* owner() const { return owner_.get(); }

   private:
    friend class VudConditionQueue;
    Waiter* prev_ = nullptr;
    Waiter* next_ = nullptr;
    std::atomic<bool> queued_{false};  // written under the queue's mutex
    Callback callback_;
    refcount::reffed_ptr<VudRefCounted> owner_;
    refcount::reffed_ptr<VudWorker> worker_;
  };

  static VudErr Create(VudHeapEnum heap, refcount::reffed_ptr<VudConditionQueue>* out);

  // Queues `waiter` (once) and serves the queue.
  void Enqueue(Waiter* waiter);
  // Takes the head waiter with its reference; *out is empty when none.
  void Dequeue(refcount::reffed_ptr<Waiter>* out);
  void Remove(Waiter* waiter);
  void SetConditionMet(bool met);
  void NotifyWaiters();

  // Inline: read on every sample a reporter takes.
  bool condition_met() const { return condition_met_.load(std::memory_order_acquire); }
  bool empty();

 private:
  class NotifyWorkData;
  VudConditionQueue() = default;
  static void RunNotification(void* data);
  // Under the mutex: a waiter should be served now.
  bool ShouldNotifyLocked() const;
  void Notify(Waiter* waiter);

  VudMutex mutex_;
  Waiter* head_ = nullptr;
  Waiter* tail_ = nullptr;
  std::atomic<bool> condition_met_{false};  // written under mutex_
  std::atomic<bool> notifying_{false};
  bool notification_pending_ = false;
};

}  // namespace vud
