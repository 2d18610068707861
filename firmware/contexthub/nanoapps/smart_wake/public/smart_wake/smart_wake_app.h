#pragma once

// The smart wake nanoapp's built-in registration ("SmartWakeApp").

#include "chre/target_platform/static_nanoapp.h"
#include "smart_wake/smart_wake_app_manager.h"

namespace chre {

class SmartWakeApp : public vek::chre::StaticNanoapp {
 public:
  SmartWakeApp();
  bool DoStart() override;
  void DoHandleEvent(uint32_t sender, uint16_t type, const void* data) override;
  static smart_wake::AppManager* manager();
  static smart_wake::SmartWakeAlgorithm& algorithm();
  static const tarvix::algorithms::smart_wake::Preprocessor& preprocessor();
};

}  // namespace chre
