#pragma once

// The car key (motion gating) nanoapp's built-in registration
// ("MotionGatingApp").

#include "chre/target_platform/static_nanoapp.h"
#include "dck/app_manager.h"

namespace chre {

inline constexpr uint64_t kMotionGatingAppId = 0x4E6F72766C001028ULL;

class MotionGatingApp : public vek::chre::StaticNanoapp {
 public:
  explicit MotionGatingApp(dck::MotionGatingSink& gating);
  bool DoStart() override;
  void DoHandleEvent(uint32_t sender, uint16_t type, const void* data) override;
  static dck::AppManager* manager();

 private:
  dck::MotionGatingSink& gating_;
};

MotionGatingApp& BuiltInMotionGatingApp();

}  // namespace chre
