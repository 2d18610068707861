#pragma once

#include <atomic>
#include <cstddef>

namespace chre {

// Hooks the event loop calls around each event it delivers (this board has
// no power states to manage around events: both do nothing), and the host's
// power state as the board last reported it (awake until told otherwise).
class PowerControlManager {
 public:
  void preEventLoopProcess(size_t numPendingEvents) {}
  void postEventLoopProcess(size_t numPendingEvents) {}

  // Any thread.
  bool hostIsAwake() const { return mHostIsAwake.load(); }
  void setHostAwake(bool awake) { mHostIsAwake.store(awake); }

 private:
  std::atomic<bool> mHostIsAwake{true};
};

}  // namespace chre
