#pragma once

// The host's power state as the board reports it, and the hooks the event
// loop calls around each event it delivers.

#include <cstddef>

#include "chre/target_platform/power_control_manager_base.h"

namespace chre {

class PowerControlManager : public PowerControlManagerBase {
 public:
  // This board keeps no power state around events: both do nothing, and
  // the loop passes them no count.
  static constexpr bool kUsesPendingEventCount = false;
  void preEventLoopProcess(size_t numPendingEvents) { (void)numPendingEvents; }
  void postEventLoopProcess(size_t numPendingEvents) { (void)numPendingEvents; }

  // Any thread.
  bool hostIsAwake() const { return mHostIsAwake.load(); }
};

}  // namespace chre
