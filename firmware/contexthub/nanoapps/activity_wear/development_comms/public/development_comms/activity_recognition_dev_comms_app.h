/*
 * Lets the platform run the link as a static nanoapp. The class adds no data members; its state
 * lives in the manager, reached through a static accessor whose result may be null.
 */
#pragma once

// The activity recognition development link's built-in registration
// ("ActivityRecognitionDevCommsApp").

#include "chre/target_platform/static_nanoapp.h"
#include "development_comms/activity_recognition_dev_comms_app_manager.h"

namespace chre {

class ActivityRecognitionDevCommsApp : public vek::chre::StaticNanoapp {
 public:
  ActivityRecognitionDevCommsApp();
  bool DoStart() override;
  void DoHandleEvent(uint32_t sender, uint16_t type, const void* data) override;
  static activity_recognition_dev_comms::ActivityRecognitionDevCommsAppManager* manager();
};

ActivityRecognitionDevCommsApp& BuiltInActivityRecognitionDevCommsApp();

}  // namespace chre
