/*
 * Supplies Android time from the time manager and holds callbacks until the first sync. Init
 * watches the manager's sync condition; its event, or a condition already met, leads to
 * CallWaiters, which sets synced_ and empties the list. lock_ guards both and is released before a
 * callback runs, so a callback may register again.
 */
#include "vud/platform/vud_vek_android_time_source.h"

#include <mutex>

#include "vud/vud_time.h"

namespace vud {

VudVekAndroidTimeSource::~VudVekAndroidTimeSource() {
  if (listener_ != nullptr) met_type_->RemoveListener(listener_);
}

VudErr VudVekAndroidTimeSource::Init() {
  if (watching_) return kErrAlreadyExists;
  VudPrecondition* synced = VudTimeMgr::AndroidTimeSynced();
  if (!VudTimeMgr::IsInitialized() || synced == nullptr || synced->met_event_type() == nullptr) {
    return kErrInvalidState;
  }
  bool was_met = false;
  const VudErr err = synced->AddListenerIfNotMet(&OnSynced, this, was_met, &listener_);
  if (err != kErrNone) return err;
  // The reference keeps the event type alive for the destructor's RemoveListener.
  if (listener_ != nullptr) met_type_.reset(synced->met_event_type(), refcount::kAddRef);
  watching_ = true;
  if (was_met) CallWaiters();
  return kErrNone;
}

uint64_t VudVekAndroidTimeSource::AndroidTimeNs() {
  uint64_t ns = 0;
  return VudTimeMgr::GetAndroidTimeNs(&ns) == kErrNone ? ns : 0;
}

void VudVekAndroidTimeSource::RegisterClockSyncedCallback(
    vek::chrono::ClockSyncedCallback& callback) {
  {
    // The check and the insertion share one lock; otherwise a sync between them could empty the
    // list first and leave this waiter uncalled.
    std::lock_guard lock(lock_);
    if (!synced_) {
      waiters_.push_back(callback);
      return;
    }
  }
  callback();
}

void VudVekAndroidTimeSource::OnSynced(void* ctx, VudEvent* event) {
  (void)event;
  static_cast<VudVekAndroidTimeSource*>(ctx)->CallWaiters();
}

void VudVekAndroidTimeSource::CallWaiters() {
  {
    std::lock_guard lock(lock_);
    synced_ = true;
  }
  // Each waiter leaves the list before it is called (it may be registered
  // anew, or go away, from its call).
  for (;;) {
    vek::chrono::ClockSyncedCallback* waiter = nullptr;
    {
      std::lock_guard lock(lock_);
      if (waiters_.empty()) return;
      waiter = &waiters_.front();
      waiters_.pop_front();
    }
    (*waiter)();
  }
}

}  // namespace vud
