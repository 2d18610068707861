#pragma once

// The nighttime SpO2 nanoapp ("SpO2App") as a built-in nanoapp: a start
// builds a fresh manager and initialises it; events go to the manager.

#include <cstdint>

#include "chre/target_platform/static_nanoapp.h"
#include "spo2/spo2_app_manager.h"

namespace chre {

class SpO2App : public vek::chre::StaticNanoapp {
 public:
  SpO2App();
  ~SpO2App() override;
  bool DoStart() override;
  void DoHandleEvent(uint32_t sender, uint16_t type, const void* data) override;
  // The running manager, or null before the first start.
  static spo2::SpO2AppManager* manager();
};

}  // namespace chre
