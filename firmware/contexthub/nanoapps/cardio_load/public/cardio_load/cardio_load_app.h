#pragma once

// The cardio-load nanoapp's built-in registration ("CardioLoadApp").

#include "cardio_load/cardio_load_app_manager.h"
#include "chre/target_platform/static_nanoapp.h"

namespace chre {

class CardioLoadApp : public vek::chre::StaticNanoapp {
 public:
  CardioLoadApp(cardio_load::CardioLoadAppManager::Algorithm& algorithm, bool debug_commands);
  bool DoStart() override;
  void DoHandleEvent(uint32_t sender, uint16_t type, const void* data) override;
  // The manager of the running nanoapp (null before the start).
  static cardio_load::CardioLoadAppManager* manager();

 private:
  cardio_load::CardioLoadAppManager::Algorithm& algorithm_;
  bool debug_commands_;
};

// The image's instance, with the nanoapp's algorithm configuration; it
// honours the utility's input overrides only in a build with debug commands.
CardioLoadApp& BuiltInCardioLoadApp();

}  // namespace chre
