#pragma once

// The auto-pause nanoapp's built-in registration ("AutopauseApp").

#include "autopause/autopause_app_manager.h"
#include "chre/target_platform/static_nanoapp.h"

namespace chre {

class AutopauseApp : public vek::chre::StaticNanoapp {
 public:
  AutopauseApp(autopause::AutopauseAlgorithm& pedestrian,
               autopause::AutopauseAlgorithm& non_pedestrian);
  bool DoStart() override;
  void DoHandleEvent(uint32_t sender, uint16_t type, const void* data) override;
  static autopause::AutopauseAppManager* manager();

 private:
  autopause::AutopauseAlgorithm& pedestrian_;
  autopause::AutopauseAlgorithm& non_pedestrian_;
};

AutopauseApp& BuiltInAutopauseApp();

}  // namespace chre
