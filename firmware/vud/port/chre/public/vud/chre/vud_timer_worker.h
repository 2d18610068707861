#pragma once

// The runtime's timer worker on a sensor-framework worker ("ChreTimerWorker").

#include "chre/target_platform/firmware_bindings.h"
#include "vud/vud_work.h"

namespace vek::chre::platform {

class VudTimerWorker final : public TimerWorker {
 public:
  explicit VudTimerWorker(vud::VudWorker& worker) : worker_(worker) {}

  Error Enqueue(void (*function)(void* copy), const void* data, size_t size) override;

 private:
  vud::VudWorker& worker_;
};

}  // namespace vek::chre::platform
