#pragma once

// The application processor's power state (the host), as the sensor
// framework reports it to the platform sensor layer. Awake at start.
//
// onHostWakeSuspendEvent runs on the platform sensor layer's worker; only a
// change does anything: going to sleep first clears the wake-up blame (the
// next message sent is blamed for waking the host), then every nanoapp gets
// CHRE_EVENT_HOST_AWAKE or CHRE_EVENT_HOST_ASLEEP.

#include <atomic>

namespace chre {

class PowerControlManagerBase {
 public:
  void onHostWakeSuspendEvent(bool awake);

  // Sets the state without telling the nanoapps (tests).
  void setHostAwake(bool awake) { mHostIsAwake.store(awake); }

 protected:
  std::atomic<bool> mHostIsAwake{true};
};

}  // namespace chre
