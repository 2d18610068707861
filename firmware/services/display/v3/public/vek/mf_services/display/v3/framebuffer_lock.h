#pragma once

// Who may touch the framebuffer's pixels. The drawing side (the GPU wrapper,
// the shell's colour fill) locks blocking; the panel transfer and the
// read-back only try, so the display thread never waits for the renderer.

#include "pw_sync/mutex.h"

namespace vek::mf_services::display {

class FramebufferLock {
 public:
  virtual ~FramebufferLock() = default;
  virtual void Lock() = 0;
  virtual bool TryLock() = 0;
  virtual void Unlock() = 0;
};

class MutexFramebufferLock final : public FramebufferLock {
 public:
  void Lock() override { mutex_.lock(); }
  bool TryLock() override { return mutex_.try_lock(); }
  void Unlock() override { mutex_.unlock(); }
  // The mutex itself, for the GPU wrapper (which takes it at its first
  // submission and gives it back when the frame is done).
  pw::sync::Mutex& mutex() { return mutex_; }

 private:
  pw::sync::Mutex mutex_;
};

}  // namespace vek::mf_services::display
