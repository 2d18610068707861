#pragma once

// The activity recognition nanoapp's built-in registration
// ("ActivityRecognitionApp").

#include "activity_wear/activity_recognition_app_manager.h"
#include "chre/target_platform/static_nanoapp.h"

namespace chre {

class ActivityRecognitionApp : public vek::chre::StaticNanoapp {
 public:
  explicit ActivityRecognitionApp(
      const activity_wear::ActivityRecognitionAppManager::Dependencies& dependencies);
  bool DoStart() override;
  void DoHandleEvent(uint32_t sender, uint16_t type, const void* data) override;
  static activity_wear::ActivityRecognitionAppManager* manager();

 private:
  activity_wear::ActivityRecognitionAppManager::Dependencies dependencies_;
};

ActivityRecognitionApp& BuiltInActivityRecognitionApp();

}  // namespace chre
