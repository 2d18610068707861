#pragma once

// Which nanoapp is blamed for waking the host: the first message sent while
// the host sleeps, and only that one, until the host wakes or suspends
// again (resetBlameForHostWakeup). Any thread: the flag is atomic.

#include <atomic>

namespace chre {

class Nanoapp;

enum class WakeupBlameReason : uint8_t {
  HostWakeup = 0,
};

class WakeupStatsManager {
 public:
  // Blames `nanoapp` (may be null: the wake-up is only marked) unless this
  // wake-up is already blamed. The reason changes nothing.
  void blameWakeup(Nanoapp* nanoapp, WakeupBlameReason reason);
  void resetBlameForHostWakeup() { mWakeupBlamed.store(false); }
  bool isWakeupBlamed() const { return mWakeupBlamed.load(); }

 private:
  std::atomic<bool> mWakeupBlamed{false};
};

}  // namespace chre
