/*
 * Wraps the car crash AppManager as a static CHRE nanoapp: the two overrides receive start and
 * events, and the static accessor gives other code a pointer to the manager.
 */
#pragma once

// The car crash nanoapp's built-in registration ("CarCrashApp").

#include "carcrash/app_manager.h"
#include "chre/target_platform/static_nanoapp.h"
#include "vek/shared/nanoapp_ids.h"

namespace chre {

inline constexpr uint64_t kCarCrashAppId = vek::nanoapp_ids::kCarCrash;

class CarCrashApp : public vek::chre::StaticNanoapp {
 public:
  CarCrashApp();
  bool DoStart() override;
  void DoHandleEvent(uint32_t sender, uint16_t type, const void* data) override;
  static carcrash::AppManager* manager();
};

CarCrashApp& BuiltInCarCrashApp();

}  // namespace chre
