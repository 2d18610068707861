#pragma once

// The loss-of-pulse nanoapp's built-in registration ("VimmoApp").

#include "chre/target_platform/static_nanoapp.h"
#include "vimmo/board_config.h"
#include "vimmo/vimmo_app_manager.h"

namespace chre {

class VimmoApp : public vek::chre::StaticNanoapp {
 public:
  VimmoApp(const vimmo::PpgPhaseConfig& config, const vimmo::VimmoAppManager::Dependencies& deps);
  bool DoStart() override;
  void DoHandleEvent(uint32_t sender, uint16_t type, const void* data) override;
  // The manager of the running nanoapp (null before the start).
  static vimmo::VimmoAppManager* manager();

 private:
  const vimmo::PpgPhaseConfig& config_;
  vimmo::VimmoAppManager::Dependencies deps_;
};

// The image's instance: the nanoapp PPG client, the heart-rate gating
// extension and the ML service's model 5; the utility's fake detection
// honoured only in a build with debug commands.
VimmoApp& BuiltInVimmoApp();

}  // namespace chre
