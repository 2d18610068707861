#include "bluetooth_hal/extensions/cs/bluetooth_channel_sounding.h"

#include "bluetooth_hal/util/log.h"
#include "bluetooth_hal/util/register_hal_service.h"

namespace bluetooth_hal::extensions::cs {
namespace {

constexpr char kTag[] = "bluetooth_hal.extensions.cs";
constexpr int32_t kInvalidArgument = -22;

ndk::ScopedAStatus Result(bool ok) {
  return ok ? ndk::ScopedAStatus::ok()
            : ndk::ScopedAStatus::fromServiceSpecificError(kInvalidArgument);
}

}  // namespace

BluetoothChannelSoundingV1::BluetoothChannelSoundingV1(
    std::shared_ptr<BluetoothChannelSoundingHandler> handler)
    : handler_(std::move(handler)) {}

ndk::ScopedAStatus BluetoothChannelSoundingV1::getVendorSpecificData(
    VendorSpecificList* _aidl_return) {
  return Result(handler_->GetVendorSpecificData(_aidl_return));
}

ndk::ScopedAStatus BluetoothChannelSoundingV1::getSupportedSessionTypes(
    std::optional<std::vector<int32_t>>* _aidl_return) {
  return Result(handler_->GetSupportedSessionTypes(_aidl_return));
}

ndk::ScopedAStatus BluetoothChannelSoundingV1::getMaxSupportedCsSecurityLevel(
    int32_t* _aidl_return) {
  return Result(handler_->GetMaxSupportedCsSecurityLevel(_aidl_return));
}

ndk::ScopedAStatus BluetoothChannelSoundingV1::openSession(
    const BluetoothChannelSoundingParameters& in_params,
    const std::shared_ptr<IBluetoothChannelSoundingSessionCallback>& in_callback,
    std::shared_ptr<IBluetoothChannelSoundingSession>* _aidl_return) {
  util::Log(util::LogSeverity::kInfo, kTag, "openSession");
  if (!in_callback) {
    return ndk::ScopedAStatus::fromExceptionCodeWithMessage(EX_ILLEGAL_ARGUMENT,
                                                            "Invalid nullptr callback");
  }
  return Result(handler_->OpenSession(in_params, in_callback, _aidl_return));
}

void RangingV1Initializer() {
  static auto* service = new std::shared_ptr<BluetoothChannelSoundingV1>(
      ndk::SharedRefBase::make<BluetoothChannelSoundingV1>());
  util::RegisterHalService(*service, kTag);
}

}  // namespace bluetooth_hal::extensions::cs
