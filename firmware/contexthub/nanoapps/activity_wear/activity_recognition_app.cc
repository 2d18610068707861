#include "activity_wear/activity_recognition_app.h"

#include "chre/util/singleton.h"
#include "fitness_common/app_ids.h"
#include "workout_algos/activity_recognition.h"

namespace chre {
namespace {

using Manager = ::chre::Singleton<activity_wear::ActivityRecognitionAppManager>;

namespace sa = tarvix::research::sensor_algorithms;

// The activity model (id 1) through the inference extension.
tarvix::inference::AsynchronousInference gEngine(1);
sa::ActivityRecognitionAlgorithm gAlgorithm(gEngine);
sa::VehicleSleepFilterImpl gFilter;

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
  gAlgorithm.SetInferenceResultLogger(&gAlgorithm.own_logger());
  static ActivityRecognitionApp app({&gFilter, &gAlgorithm});
  return app;
}

}  // namespace chre
