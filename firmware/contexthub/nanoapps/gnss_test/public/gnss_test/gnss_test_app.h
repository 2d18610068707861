#pragma once

// A built-in test nanoapp of test images: it starts a 1 s location session
// when it starts and logs each answer and each location fix it receives,
// so that a test can follow a fix from the receiver to a nanoapp.

#include "chre/target_platform/static_nanoapp.h"

namespace chre {

class GnssTestApp final : public vek::chre::StaticNanoapp {
 public:
  static constexpr uint64_t kAppId = 0x4E6F72766C00F001;
  static constexpr uint32_t kIntervalMs = 1000;

  GnssTestApp();

  bool DoStart() override;
  void DoHandleEvent(uint32_t senderInstanceId, uint16_t eventType,
                     const void* eventData) override;
};

}  // namespace chre
