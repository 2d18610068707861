#pragma once

// Locks a mutex for its lifetime only when asked to.

namespace chre {

template <typename MutexType>
class ConditionalLockGuard {
 public:
  ConditionalLockGuard(MutexType& mutex, bool shouldLock) : mMutex(mutex), mLocked(shouldLock) {
    if (mLocked) mMutex.lock();
  }
  ~ConditionalLockGuard() {
    if (mLocked) mMutex.unlock();
  }
  ConditionalLockGuard(const ConditionalLockGuard&) = delete;
  ConditionalLockGuard& operator=(const ConditionalLockGuard&) = delete;

 private:
  MutexType& mMutex;
  bool mLocked;
};

}  // namespace chre
