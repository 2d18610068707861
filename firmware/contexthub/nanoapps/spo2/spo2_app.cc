#include "spo2/spo2_app.h"

#include "chre/util/singleton.h"

namespace chre {
namespace {

using Manager = ::chre::Singleton<spo2::SpO2AppManager>;

}  // namespace

SpO2App::SpO2App() : StaticNanoapp("SpO2App", spo2::kSpO2AppId, spo2::kSpO2AppVersion, 0) {}

// The image's built-in nanoapps end with the process, outside the runtime's
// event loop: no runtime call is made here (Stop is for a runtime that
// unloads the nanoapp on its loop).
SpO2App::~SpO2App() { Manager::deinit(); }

bool SpO2App::DoStart() {
  // A start begins with a fresh manager (Disabled, no records).
  if (Manager::isInitialized()) Manager::get()->ReleaseEngine();
  Manager::deinit();
  Manager::init();
  return Manager::get()->InitializeApp();
}

void SpO2App::DoHandleEvent(uint32_t sender, uint16_t type, const void* data) {
  if (Manager::isInitialized()) Manager::get()->HandleEvent(sender, type, data);
}

spo2::SpO2AppManager* SpO2App::manager() {
  return Manager::isInitialized() ? Manager::get() : nullptr;
}

}  // namespace chre
