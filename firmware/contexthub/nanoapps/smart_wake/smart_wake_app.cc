#include "smart_wake/smart_wake_app.h"

#include "chre/util/singleton.h"

namespace chre {
namespace {

using Manager = ::chre::Singleton<smart_wake::AppManager>;
using namespace tarvix::algorithms::smart_wake;

constexpr uint32_t kVersion = 1;

Preprocessor gPreprocessor;
DeepSleepClassifier gClassifier;
Postprocessor gPostprocessor;
SmartWakeAlgorithm gAlgorithm(gPreprocessor, gClassifier, gPostprocessor);

}  // namespace

SmartWakeApp::SmartWakeApp()
    : StaticNanoapp("SmartWakeApp", smart_wake::kSmartWakeAppId, kVersion, 0) {}

bool SmartWakeApp::DoStart() {
  if (Manager::isInitialized()) Manager::deinit();
  gAlgorithm.ClearBuffers();
  Manager::init(gAlgorithm);
  Manager::get()->Initialize();
  return true;
}

void SmartWakeApp::DoHandleEvent(uint32_t sender, uint16_t type, const void* data) {
  Manager::get()->HandleEvent(sender, type, data);
}

smart_wake::AppManager* SmartWakeApp::manager() {
  return Manager::isInitialized() ? Manager::get() : nullptr;
}

smart_wake::SmartWakeAlgorithm& SmartWakeApp::algorithm() { return gAlgorithm; }

const Preprocessor& SmartWakeApp::preprocessor() { return gPreprocessor; }

}  // namespace chre
