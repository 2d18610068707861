/*
 * Wraps the cardio load manager as a static CHRE nanoapp: starting builds the manager singleton,
 * and events are forwarded to it.
 */
#include "cardio_load/cardio_load_app.h"

#include "chre/util/singleton.h"

namespace chre {
namespace {

using Manager = Singleton<cardio_load::CardioLoadAppManager>;

}  // namespace

CardioLoadApp::CardioLoadApp(cardio_load::CardioLoadAppManager::Algorithm& algorithm,
                             bool debug_commands)
    : StaticNanoapp("CardioLoadApp", cardio_load::kCardioLoadAppId, 0, 0),
      algorithm_(algorithm),
      debug_commands_(debug_commands) {}

// A restart destroys the old manager first, so none of its state carries over. If Initialize fails
// the manager still exists, and manager() returns it.
bool CardioLoadApp::DoStart() {
  if (Manager::isInitialized()) Manager::deinit();
  Manager::init(algorithm_, debug_commands_);
  return Manager::get()->Initialize();
}

void CardioLoadApp::DoHandleEvent(uint32_t sender, uint16_t type, const void* data) {
  Manager::get()->HandleEvent(sender, type, data);
}

cardio_load::CardioLoadAppManager* CardioLoadApp::manager() {
  return Manager::isInitialized() ? Manager::get() : nullptr;
}

CardioLoadApp& BuiltInCardioLoadApp() {
  // Built before the app, which takes a reference to it; being static, it outlives each manager.
  static cardio_load::CardioLoadAppManager::Algorithm algorithm(
      cardio_load::kCardioLoadAlgorithmConfig);
#ifdef VEK_NANOAPP_DEBUG_COMMANDS
  static CardioLoadApp app(algorithm, /*debug_commands=*/true);
#else
  static CardioLoadApp app(algorithm, /*debug_commands=*/false);
#endif
  return app;
}

}  // namespace chre
