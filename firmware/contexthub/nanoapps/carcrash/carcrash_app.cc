/*
 * Binds the nanoapp's start and event callbacks to two singletons, rebuilding both on start and
 * passing every later event to the manager, so DoStart() must run before DoHandleEvent().
 */
#include "carcrash/carcrash_app.h"

#include "carcrash/config.h"
#include "chre/util/singleton.h"

namespace chre {
namespace {

constexpr uint32_t kVersion = 3;
constexpr uint32_t kPermissionGnss = 2;

using ConfigManager = ::chre::Singleton<carcrash::ConfigManager>;
using Manager = ::chre::Singleton<carcrash::AppManager>;

}  // namespace

CarCrashApp::CarCrashApp()
    : StaticNanoapp("CarCrashApp", kCarCrashAppId, kVersion, kPermissionGnss) {}

bool CarCrashApp::DoStart() {
  // A restart of the image's runtime starts from a fresh state.
  Manager::deinit();
  ConfigManager::deinit();
  // The configuration comes up first and goes down last, so the manager does not outlive it.
  ConfigManager::init();
  Manager::init();
  return true;
}

void CarCrashApp::DoHandleEvent(uint32_t sender, uint16_t type, const void* data) {
  Manager::get()->HandleEvent(sender, type, data);
}

carcrash::AppManager* CarCrashApp::manager() {
  // Null until DoStart() has run once.
  return Manager::isInitialized() ? Manager::get() : nullptr;
}

CarCrashApp& BuiltInCarCrashApp() {
  static CarCrashApp app;
  return app;
}

}  // namespace chre
