#pragma once

// The application processor's elapsed realtime for the firmware's clock
// (vek::chrono::AndroidElapsedRealtime), read from the time manager's model:
// empty until the first time sync, and the clock's waiters called once the
// manager's "Android Time Synced" precondition is met.

#include <cstdint>

#include "pw_containers/intrusive_list.h"
#include "pw_sync/interrupt_spin_lock.h"
#include "vek/chrono/android_elapsed_realtime.h"
#include "vud/vud_err.h"
#include "vud/vud_event.h"

namespace vud {

class VudVekAndroidTimeSource final : public vek::chrono::AndroidTimeSource {
 public:
  VudVekAndroidTimeSource() = default;
  ~VudVekAndroidTimeSource();
  VudVekAndroidTimeSource(const VudVekAndroidTimeSource&) = delete;
  VudVekAndroidTimeSource& operator=(const VudVekAndroidTimeSource&) = delete;

  // Watches the time manager's precondition; the manager must be
  // initialised. kErrInvalidState without it, kErrAlreadyExists when
  // already watching.
  VudErr Init();

  // vek::chrono::AndroidTimeSource
  uint64_t AndroidTimeNs() override;
  void RegisterClockSyncedCallback(vek::chrono::ClockSyncedCallback& callback) override;

 private:
  // The precondition's met event (a direct listener: in the thread that
  // synced the time).
  static void OnSynced(void* ctx, VudEvent* event);
  void CallWaiters();

  pw::sync::InterruptSpinLock lock_;
  bool synced_ = false;
  pw::IntrusiveList<vek::chrono::ClockSyncedCallback> waiters_;
  // The met event's type, held while the listener is on it.
  refcount::reffed_ptr<VudEventType> met_type_;
  VudEventListener* listener_ = nullptr;
  bool watching_ = false;
};

}  // namespace vud
