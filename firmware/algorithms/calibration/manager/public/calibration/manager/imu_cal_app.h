#pragma once

// The built-in nanoapp "ImuCalApp": builds the calibration wrapper once and
// hands it every event.

#include <cstdint>

#include "chre/target_platform/static_nanoapp.h"
#include "chre/util/unique_ptr.h"
#include "vek/shared/nanoapp_ids.h"

namespace online_calibration {

class ImuCalWrapper;

inline constexpr uint64_t kImuCalAppId = vek::nanoapp_ids::kImuCal;

class ImuCalApp : public vek::chre::StaticNanoapp {
 public:
  ImuCalApp();
  bool DoStart() override;
  void DoHandleEvent(uint32_t sender, uint16_t type, const void* data) override;
  // The wrapper once started, else null.
  static ImuCalWrapper* wrapper();
};

}  // namespace online_calibration

namespace chre {
class Nanoapp;
// Creates "ImuCalApp" and loads its static record into the runtime.
UniquePtr<Nanoapp> initializeStaticNanoappImuCalApp();
}  // namespace chre
