// Raw-data parcels into a legacy session's writeRawData, as the stack sends
// them, on the algorithm all sessions share. Byte 0 picks the estimator
// (through the properties the session reads); the rest is the parcel.
// Properties live in this process only: no files are made.
#include <android/binder_parcel.h>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "aidl/android/hardware/bluetooth/ranging/BnBluetoothChannelSoundingSessionCallback.h"
#include "android-base/properties.h"
#include "bluetooth_hal/legacy/ranging/bluetooth_channel_sounding.h"

namespace {

namespace ranging = aidl::android::hardware::bluetooth::ranging;
using android::hardware::bluetooth::ranging::aidl::implementation::BluetoothChannelSoundingSession;

class Sink : public ranging::BnBluetoothChannelSoundingSessionCallback {
 public:
  ndk::ScopedAStatus onOpened(int32_t) override { return ndk::ScopedAStatus::ok(); }
  ndk::ScopedAStatus onOpenFailed(int32_t) override { return ndk::ScopedAStatus::ok(); }
  ndk::ScopedAStatus onResult(const ranging::RangingResult& result) override {
    if (result.confidenceLevel != 0 && result.confidenceLevel != 100) __builtin_trap();
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus onClose(int32_t) override { return ndk::ScopedAStatus::ok(); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  ndk::ScopedAParcel parcel(AParcel_create());
  if (AParcel_unmarshal(parcel.get(), data + 1, size - 1) != STATUS_OK) return 0;
  ranging::ChannelSoudingRawData raw;
  if (raw.readFromParcel(parcel.get()) != STATUS_OK) return 0;
  const auto& paths = raw.initiatorData.stepTonePcts;
  if (paths && paths->size() > 9) return 0;
  static auto* session = new std::shared_ptr<BluetoothChannelSoundingSession>(
      ndk::SharedRefBase::make<BluetoothChannelSoundingSession>(ndk::SharedRefBase::make<Sink>(),
                                                                0));
  static const char* kTypes[] = {"ZP_IFFT", "MATRIX_PENCIL", "MUSIC"};
  android::base::SetProperty("bluetooth.vendor.cs.change_algo_config", "true");
  android::base::SetProperty("bluetooth.vendor.cs.algo_type", kTypes[data[0] % 3]);
  android::base::SetProperty("bluetooth.vendor.cs.ranging_algorithm_music_size", "256");
  (*session)->writeRawData(raw);
  return 0;
}
