#pragma once

#include <cstddef>

namespace chre {

// Hooks the event loop calls around each event it delivers. This board has
// no power states to manage around events: both do nothing.
class PowerControlManager {
 public:
  void preEventLoopProcess(size_t numPendingEvents) {}
  void postEventLoopProcess(size_t numPendingEvents) {}
};

}  // namespace chre
