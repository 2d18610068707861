#pragma once

// The low-SpO2 nanoapp's built-in registration ("TirrakApp"). Its manager
// (some 70 KB of histories and windows) comes from the nanoapp heap once at
// the start rather than from static RAM.

#include "chre/target_platform/static_nanoapp.h"
#include "tirrak/app_manager.h"

namespace chre {

class TirrakApp : public vek::chre::StaticNanoapp {
 public:
  explicit TirrakApp(const tirrak::AppManager::Dependencies& deps);
  bool DoStart() override;
  void DoHandleEvent(uint32_t sender, uint16_t type, const void* data) override;
  // The manager of the running nanoapp (null before the start).
  static tirrak::AppManager* manager();
  // Destroys and frees the manager, as the runtime's unload frees the
  // nanoapp's heap; called as the nanoapp (a test ending without unload).
  static void ReleaseManager();

 private:
  tirrak::AppManager::Dependencies deps_;
};

// The image's instance: the nanoapp PPG client and the ML service's model
// for identifier 11; the utility's forced detections only in a build with
// debug commands.
TirrakApp& BuiltInTirrakApp();

}  // namespace chre
