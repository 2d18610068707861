/*
 * Declares the ranging session that a handler opens for one connection. It has two faces: binder
 * calls fetch replies, write raw data and close it, while the inner interface takes the peer's
 * vendor data and answers two yes/no questions. Both answers are plain reads of stored flags that
 * start false, so they tell something about the peer only once its data has been handled.
 */
#pragma once

// One ranging session of the common generation: it learns from the peer's
// vendor-specific data which controller features to use, answers with its
// own vendor-specific replies and reports a distance per procedure.

#include <memory>

#include "aidl/android/hardware/bluetooth/ranging/BnBluetoothChannelSoundingSession.h"
#include "aidl/android/hardware/bluetooth/ranging/IBluetoothChannelSoundingSessionCallback.h"
#include "bluetooth_hal/extensions/cs/channel_sounding_distance_estimator.h"
#include "bluetooth_hal/extensions/cs/cs_formats.h"

namespace bluetooth_hal::extensions::cs {

using aidl::android::hardware::bluetooth::ranging::ChannelSoudingRawData;
using aidl::android::hardware::bluetooth::ranging::IBluetoothChannelSoundingSessionCallback;

// What the handler asks of a session it opens.
class BluetoothChannelSoundingSessionHandler {
 public:
  // Virtual, so that a session can be destroyed through this interface.
  virtual ~BluetoothChannelSoundingSessionHandler() = default;
  virtual void HandleVendorSpecificData(const VendorSpecificList& list) = 0;
  virtual bool ShouldEnableFakeNotification() = 0;
  virtual bool ShouldEnableMode0ChannelMap() = 0;
};

// As an NDK binder object it has to be created with ndk::SharedRefBase::make, not with a plain new
// or std::make_shared.
class BluetoothChannelSoundingSessionV1
    : public aidl::android::hardware::bluetooth::ranging::BnBluetoothChannelSoundingSession,
      public BluetoothChannelSoundingSessionHandler {
 public:
  BluetoothChannelSoundingSessionV1(
      std::shared_ptr<IBluetoothChannelSoundingSessionCallback> callback, int32_t reason);

  ndk::ScopedAStatus getVendorSpecificReplies(VendorSpecificList* _aidl_return) override;
  ndk::ScopedAStatus getSupportedResultTypes(std::vector<int32_t>* _aidl_return) override;
  ndk::ScopedAStatus isAbortedProcedureRequired(bool* _aidl_return) override;
  ndk::ScopedAStatus writeRawData(const ChannelSoudingRawData& in_rawData) override;
  ndk::ScopedAStatus close(int32_t in_reason) override;

  void HandleVendorSpecificData(const VendorSpecificList& list) override;
  bool ShouldEnableFakeNotification() override { return fake_notification_enabled_; }
  bool ShouldEnableMode0ChannelMap() override { return mode0_channel_map_enabled_; }

 private:
  // Shared ownership: the client's callback object stays alive at least as long as the session
  // holds it.
  std::shared_ptr<IBluetoothChannelSoundingSessionCallback> callback_;
  bool uuid_matched_ = false;
  bool fake_notification_enabled_ = false;
  bool mode0_channel_map_enabled_ = false;
  // Owned by the session and held through the interface, so an estimator registered by a device
  // layer fits here as well as the default one.
  std::unique_ptr<ChannelSoundingDistanceEstimatorInterface> estimator_;
};

}  // namespace bluetooth_hal::extensions::cs
