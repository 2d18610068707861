#pragma once

// The framework's critical section: one interrupt spin lock shared by the
// memory pools and the work queues. Safe from interrupts; held only for a few
// pointer updates, never around a heap call, and never nested.

#include "pw_sync/interrupt_spin_lock.h"

namespace vud {

class VudPlatformThreadMgr {
 public:
  static void EnterCriticalSection() { lock_.lock(); }
  static void ExitCriticalSection() { lock_.unlock(); }

  static pw::sync::InterruptSpinLock lock_;
};

class VudCriticalSection {
 public:
  VudCriticalSection() { VudPlatformThreadMgr::EnterCriticalSection(); }
  ~VudCriticalSection() { VudPlatformThreadMgr::ExitCriticalSection(); }
  VudCriticalSection(const VudCriticalSection&) = delete;
  VudCriticalSection& operator=(const VudCriticalSection&) = delete;
};

}  // namespace vud
