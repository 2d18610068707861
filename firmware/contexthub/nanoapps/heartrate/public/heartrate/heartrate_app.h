#pragma once

// The heart-rate nanoapp's built-in registration ("HeartrateApp").

#include "chre/target_platform/static_nanoapp.h"
#include "heartrate/heartrate_app_manager.h"

namespace chre {

// The nanoapp's configuration on this board.
heartrate::HeartrateAppManager::Config GetHeartRateConfig();

class HeartrateApp : public vek::chre::StaticNanoapp {
 public:
  explicit HeartrateApp(
      const heartrate::HeartrateAppManager::Dependencies& deps,
      const heartrate::HeartrateAppManager::Config& config = GetHeartRateConfig());
  bool DoStart() override;
  void DoHandleEvent(uint32_t sender, uint16_t type, const void* data) override;
  // The manager of the running nanoapp (null before the start).
  static heartrate::HeartrateAppManager* manager();

 private:
  heartrate::HeartrateAppManager::Dependencies deps_;
  heartrate::HeartrateAppManager::Config config_;
};

// The image's instance: the nanoapp PPG client, the runtime's extensions
// and heap, model 3 of the ML service; utility overwrites honoured only in a
// build with debug commands.
HeartrateApp& BuiltInHeartrateApp();

}  // namespace chre
