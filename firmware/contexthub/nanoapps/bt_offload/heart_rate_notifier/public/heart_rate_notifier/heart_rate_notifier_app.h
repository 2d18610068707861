#pragma once

// The heart-rate broadcast nanoapp's built-in registration
// ("BtOffloadHeartRateNotifierApp").

#include "chre/target_platform/static_nanoapp.h"
#include "heart_rate_notifier/heart_rate_notifier_app_manager.h"

namespace chre {

class BtOffloadHeartRateNotifierApp : public vek::chre::StaticNanoapp {
 public:
  explicit BtOffloadHeartRateNotifierApp(bt_offload::heart_rate_notifier::BleNotifier& ble);
  bool DoStart() override;
  void DoHandleEvent(uint32_t sender, uint16_t type, const void* data) override;
  // The manager of the running nanoapp (null before the start).
  static bt_offload::heart_rate_notifier::HeartRateNotifierAppManager* manager();

 private:
  bt_offload::heart_rate_notifier::BleNotifier& ble_;
};

// The image's instance, notifying through the Bluetooth offload.
BtOffloadHeartRateNotifierApp& BuiltInHeartRateNotifierApp();

}  // namespace chre
