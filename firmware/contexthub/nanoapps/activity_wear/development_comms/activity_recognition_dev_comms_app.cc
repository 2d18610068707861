/*
 * Binds the manager singleton to the nanoapp's start and event callbacks. DoStart must run before
 * DoHandleEvent, which uses the singleton without checking that it exists; manager() makes that
 * check and returns null instead.
 */
#include "development_comms/activity_recognition_dev_comms_app.h"

#include "chre/util/singleton.h"
#include "fitness_common/app_ids.h"

namespace chre {
namespace {
using Manager =
    ::chre::Singleton<activity_recognition_dev_comms::ActivityRecognitionDevCommsAppManager>;
}  // namespace

ActivityRecognitionDevCommsApp::ActivityRecognitionDevCommsApp()
    : StaticNanoapp("ActivityRecognitionDevCommsApp", fitness::kActivityDevCommsAppId, 0, 0) {}

bool ActivityRecognitionDevCommsApp::DoStart() {
  // A restart destroys the previous manager first, so the client table and the counters begin
  // empty again.
  if (Manager::isInitialized()) Manager::deinit();
  Manager::init();
  return Manager::get()->Initialize();
}

void ActivityRecognitionDevCommsApp::DoHandleEvent(uint32_t sender, uint16_t type,
                                                   const void* data) {
  Manager::get()->HandleEvent(sender, type, data);
}

activity_recognition_dev_comms::ActivityRecognitionDevCommsAppManager*
ActivityRecognitionDevCommsApp::manager() {
  return Manager::isInitialized() ? Manager::get() : nullptr;
}

ActivityRecognitionDevCommsApp& BuiltInActivityRecognitionDevCommsApp() {
  static ActivityRecognitionDevCommsApp app;
  return app;
}

}  // namespace chre
