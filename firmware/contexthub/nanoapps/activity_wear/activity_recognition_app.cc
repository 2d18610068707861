#include "activity_wear/activity_recognition_app.h"

#include "chre/util/singleton.h"
#include "fitness_common/app_ids.h"
#include "fitness_doubles/activity_double.h"

namespace chre {
namespace {

using Manager = ::chre::Singleton<activity_wear::ActivityRecognitionAppManager>;

fitness::doubles::ActivityRecognitionDouble gAlgorithm;
fitness::doubles::VehicleSleepFilterDouble gFilter;

}  // namespace

ActivityRecognitionApp::ActivityRecognitionApp(
    const activity_wear::ActivityRecognitionAppManager::Dependencies& dependencies)
    : StaticNanoapp("ActivityRecognitionApp", fitness::kActivityRecognitionAppId, 0, 0),
      dependencies_(dependencies) {}

bool ActivityRecognitionApp::DoStart() {
  if (Manager::isInitialized()) Manager::deinit();
  Manager::init(dependencies_);
  return Manager::get()->Initialize();
}

void ActivityRecognitionApp::DoHandleEvent(uint32_t sender, uint16_t type, const void* data) {
  Manager::get()->HandleEvent(sender, type, data);
}

activity_wear::ActivityRecognitionAppManager* ActivityRecognitionApp::manager() {
  return Manager::isInitialized() ? Manager::get() : nullptr;
}

ActivityRecognitionApp& BuiltInActivityRecognitionApp() {
  static ActivityRecognitionApp app({&gFilter, &gAlgorithm});
  return app;
}

}  // namespace chre
