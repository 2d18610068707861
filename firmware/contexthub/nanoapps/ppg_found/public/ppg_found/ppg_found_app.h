#pragma once

// The PPG-foundation nanoapp's built-in registration ("PpgFoundationApp").

#include "chre/target_platform/static_nanoapp.h"
#include "ppg_found/app_manager.h"

namespace chre {

class PpgFoundationApp : public vek::chre::StaticNanoapp {
 public:
  PpgFoundationApp();
  bool DoStart() override;
  void DoHandleEvent(uint32_t sender, uint16_t type, const void* data) override;
  // The manager of the running nanoapp (null before the start).
  static ppg_found::AppManager* manager();
};

}  // namespace chre
