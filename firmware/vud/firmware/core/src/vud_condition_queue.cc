// Keeps a first-in, first-out list of waiters and runs their callbacks one at a time while a
// condition flag is set. Enqueue and SetConditionMet change the shared state under mutex_ and then
// call NotifyWaiters, which takes waiters off the head and passes them to Notify. A waiter without
// a worker is called back on the serving thread. For one with a worker the call is queued, and
// notification_pending_ holds back the next waiter until RunNotification has finished and
// restarted the serving.
#define PW_LOG_MODULE_NAME "VUD"

#include "vud/vud_condition_queue.h"

#include "pw_log/log.h"
#include "vud/vud_work.h"

namespace vud {

// Carries one callback to the worker. Both references are needed: the waiter has already left the
// list and the reference held there, and RunNotification still uses the queue after the callback.
class VudConditionQueue::NotifyWorkData : public VudWorkDataImpl<NotifyWorkData> {
 public:
  NotifyWorkData(Waiter* waiter, VudConditionQueue* queue)
      : waiter_(waiter, refcount::kAddRef), queue_(queue, refcount::kAddRef) {}
  Waiter* waiter() const { return waiter_.get(); }
  VudConditionQueue* queue() const { return queue_.get(); }

 private:
  refcount::reffed_ptr<Waiter> waiter_;
  refcount::reffed_ptr<VudConditionQueue> queue_;
};

VudConditionQueue::Waiter::Waiter(Callback callback, VudRefCounted* owner, VudWorker* worker)
    : callback_(callback), owner_(owner, refcount::kAddRef), worker_(worker, refcount::kAddRef) {}

VudConditionQueue::Waiter::~Waiter() = default;

VudErr VudConditionQueue::Create(VudHeapEnum heap, refcount::reffed_ptr<VudConditionQueue>* out) {
  VudConditionQueue* queue = new (heap) VudConditionQueue();
  if (queue == nullptr) {
    PW_LOG_ERROR("Failed to create VUD condition queue.");
    return kErrNoMem;
  }
  queue->mutex_.Init();
  out->reset(queue, refcount::kAdoptRef);
  return kErrNone;
}

void VudConditionQueue::Enqueue(Waiter* waiter) {
  {
    VudLockGuard guard(mutex_);
    // A waiter already in the list keeps its place and gets no second reference, so a single
    // Dequeue or Remove balances the count.
    if (!waiter->queued_.load(std::memory_order_relaxed)) {
      waiter->AddRef();
      waiter->prev_ = tail_;
      waiter->next_ = nullptr;
      if (tail_ != nullptr) {
        tail_->next_ = waiter;
      } else {
        head_ = waiter;
      }
      tail_ = waiter;
      waiter->queued_.store(true, std::memory_order_relaxed);
    }
  }
  NotifyWaiters();
}

void VudConditionQueue::Dequeue(refcount::reffed_ptr<Waiter>* out) {
  VudLockGuard guard(mutex_);
  Waiter* waiter = head_;
  if (waiter == nullptr) {
    out->reset();
    return;
  }
  head_ = waiter->next_;
  if (head_ != nullptr) {
    head_->prev_ = nullptr;
  } else {
    tail_ = nullptr;
  }
  waiter->prev_ = waiter->next_ = nullptr;
  waiter->queued_.store(false, std::memory_order_relaxed);
  // Hands the reference taken by Enqueue over to the caller, so the count does not change here.
  out->reset(waiter, refcount::kAdoptRef);
}

void VudConditionQueue::Remove(Waiter* waiter) {
  bool was_queued;
  {
    VudLockGuard guard(mutex_);
    was_queued = waiter->queued_.load(std::memory_order_relaxed);
    if (was_queued) {
      if (waiter->prev_ != nullptr) {
        waiter->prev_->next_ = waiter->next_;
      } else {
        head_ = waiter->next_;
      }
      if (waiter->next_ != nullptr) {
        waiter->next_->prev_ = waiter->prev_;
      } else {
        tail_ = waiter->prev_;
      }
      waiter->prev_ = waiter->next_ = nullptr;
      waiter->queued_.store(false, std::memory_order_relaxed);
    }
  }
  // Dropped after the mutex is released, because the list's reference may be the last one and
  // destroy the waiter along with its references on owner and worker.
  if (was_queued) waiter->Unref();
}

void VudConditionQueue::SetConditionMet(bool met) {
  {
    VudLockGuard guard(mutex_);
    condition_met_.store(met, std::memory_order_release);
  }
  NotifyWaiters();
}

// Read on every sample's road: without the mutex, which only orders the
// writes with the waiter list.
bool VudConditionQueue::empty() {
  VudLockGuard guard(mutex_);
  return head_ == nullptr;
}

bool VudConditionQueue::ShouldNotifyLocked() const {
  return head_ != nullptr && !notification_pending_ &&
         condition_met_.load(std::memory_order_relaxed);
}

void VudConditionQueue::NotifyWaiters() {
  for (;;) {
    bool expected = false;
    // Someone else is serving the queue; it sees what changed.
    if (!notifying_.compare_exchange_strong(expected, true)) return;
    for (;;) {
      refcount::reffed_ptr<Waiter> waiter;
      {
        VudLockGuard guard(mutex_);
        if (!ShouldNotifyLocked()) break;
        Dequeue(&waiter);
      }
      Notify(waiter.get());
    }
    notifying_.store(false);
    // A change made while this caller was finishing found the flag still
    // set and left the serving to it: look once more.
    VudLockGuard guard(mutex_);
    if (!ShouldNotifyLocked()) return;
  }
}

void VudConditionQueue::Notify(Waiter* waiter) {
  if (!waiter->worker_) {
    waiter->callback_(waiter);
    return;
  }
  {
    VudLockGuard guard(mutex_);
    // Set before the work is queued, because the worker may run RunNotification at once. Set
    // afterwards, it could overwrite the clearing done there and leave the queue blocked.
    notification_pending_ = true;
  }
  const NotifyWorkData data(waiter, this);
  if (waiter->worker_->Enqueue(&VudConditionQueue::RunNotification, &data, sizeof(data)) !=
      kErrNone) {
    PW_LOG_ERROR("Failed to enqueue condition notification worker.");
    VudLockGuard guard(mutex_);
    notification_pending_ = false;
  }
}

void VudConditionQueue::RunNotification(void* data) {
  auto* work = static_cast<NotifyWorkData*>(data);
  Waiter* waiter = work->waiter();
  VudConditionQueue* queue = work->queue();
  waiter->callback_(waiter);
  {
    VudLockGuard guard(queue->mutex_);
    // Cleared after the callback has returned, so the next waiter's callback cannot overlap this
    // one. NotifyWaiters then goes on with the list.
    queue->notification_pending_ = false;
  }
  queue->NotifyWaiters();
}

}  // namespace vud
