#pragma once

// The platform's channel-sounding service in the common generation; its
// work is the handler's. Registered with the HAL's extension initialisers
// (RangingV1Initializer), so the common HAL publishes it when it starts.

#include <memory>

#include "aidl/android/hardware/bluetooth/ranging/BnBluetoothChannelSounding.h"
#include "bluetooth_hal/extensions/cs/bluetooth_channel_sounding_handler.h"

namespace bluetooth_hal::extensions::cs {

class BluetoothChannelSoundingV1
    : public aidl::android::hardware::bluetooth::ranging::BnBluetoothChannelSounding {
 public:
  explicit BluetoothChannelSoundingV1(std::shared_ptr<BluetoothChannelSoundingHandler> handler =
                                          BluetoothChannelSoundingHandler::Create());

  ndk::ScopedAStatus getVendorSpecificData(VendorSpecificList* _aidl_return) override;
  ndk::ScopedAStatus getSupportedSessionTypes(
      std::optional<std::vector<int32_t>>* _aidl_return) override;
  ndk::ScopedAStatus getMaxSupportedCsSecurityLevel(int32_t* _aidl_return) override;
  ndk::ScopedAStatus openSession(
      const BluetoothChannelSoundingParameters& in_params,
      const std::shared_ptr<IBluetoothChannelSoundingSessionCallback>& in_callback,
      std::shared_ptr<IBluetoothChannelSoundingSession>* _aidl_return) override;

  BluetoothChannelSoundingHandler& handler() { return *handler_; }

 private:
  std::shared_ptr<BluetoothChannelSoundingHandler> handler_;
};

// Creates the service and publishes it under its descriptor + "/default".
void RangingV1Initializer();

}  // namespace bluetooth_hal::extensions::cs
