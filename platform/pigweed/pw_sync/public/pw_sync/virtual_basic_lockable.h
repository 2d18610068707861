#pragma once

// A lock reached through a virtual interface, for code that takes "some
// lock" without knowing its type.

#include "pw_sync/lock_annotations.h"

namespace pw::sync {

class PW_LOCKABLE("pw::sync::VirtualBasicLockable") VirtualBasicLockable {
 public:
  enum class Operation {
    kLock = 0,
    kUnlock = 1,
  };

  void lock() PW_EXCLUSIVE_LOCK_FUNCTION() { DoLockOperation(Operation::kLock); }
  void unlock() PW_UNLOCK_FUNCTION() { DoLockOperation(Operation::kUnlock); }

 protected:
  ~VirtualBasicLockable() = default;

 private:
  virtual void DoLockOperation(Operation operation) = 0;
};

// Wraps any lock with lock() and unlock() in the virtual interface.
template <typename Lock>
class GenericBasicLockable : public VirtualBasicLockable {
 protected:
  Lock& impl() { return lock_; }

 private:
  void DoLockOperation(Operation operation) override PW_NO_LOCK_SAFETY_ANALYSIS {
    if (operation == Operation::kLock) {
      lock_.lock();
    } else {
      lock_.unlock();
    }
  }

  Lock lock_;
};

}  // namespace pw::sync
