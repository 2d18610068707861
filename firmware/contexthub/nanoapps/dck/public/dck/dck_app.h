#pragma once

// The car key (motion gating) nanoapp's built-in registration
// ("MotionGatingApp").

#include "chre/target_platform/static_nanoapp.h"
#include "dck/app_manager.h"
#include "vek/shared/nanoapp_ids.h"

namespace chre {

inline constexpr uint64_t kMotionGatingAppId = vek::nanoapp_ids::kMotionGating;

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
