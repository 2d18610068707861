#pragma once

// The wellness nanoapp's built-in registration ("TarvixAlgolibApp").

#include "chre/target_platform/static_nanoapp.h"
#include "tarvix_app/tarvix_app_manager.h"

namespace chre {

class TarvixAlgolibApp : public vek::chre::StaticNanoapp {
 public:
  explicit TarvixAlgolibApp(const tarvix::TarvixAppManager::Dependencies& deps);
  bool DoStart() override;
  void DoHandleEvent(uint32_t sender, uint16_t type, const void* data) override;
  // The manager of the running nanoapp (null before the start).
  static tarvix::TarvixAppManager* manager();

 private:
  tarvix::TarvixAppManager::Dependencies deps_;
};

// The image's instance: the wellness library on the nanoapp heap and the
// nanoapp PPG client; the utility's wrist override and fake alerts are
// honoured only in a build with debug commands.
TarvixAlgolibApp& BuiltInTarvixAlgolibApp();

}  // namespace chre
