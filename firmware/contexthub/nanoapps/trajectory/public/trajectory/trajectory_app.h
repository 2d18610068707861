#pragma once

// The trajectory nanoapp's built-in registration ("TrajectoryApp").

#include "chre/target_platform/static_nanoapp.h"
#include "trajectory/trajectory_app_manager.h"

namespace chre::trajectory {

class TrajectoryApp : public vek::chre::StaticNanoapp {
 public:
  explicit TrajectoryApp(morvel::sensors::trajectory::TrajectoryProcessor& processor);
  bool DoStart() override;
  void DoHandleEvent(uint32_t sender, uint16_t type, const void* data) override;
  static TrajectoryAppManager* manager();

 private:
  morvel::sensors::trajectory::TrajectoryProcessor& processor_;
};

TrajectoryApp& BuiltInTrajectoryApp();

}  // namespace chre::trajectory
