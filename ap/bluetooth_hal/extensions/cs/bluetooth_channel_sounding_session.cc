#include "bluetooth_hal/extensions/cs/bluetooth_channel_sounding_session.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "aidl/android/hardware/bluetooth/ranging/RangingResult.h"
#include "bluetooth_hal/util/android_base_wrapper.h"
#include "bluetooth_hal/util/log.h"

namespace bluetooth_hal::extensions::cs {
namespace {

constexpr char kTag[] = "bluetooth_hal.extensions.cs.v1";
constexpr char kByte1Property[] = "bluetooth.vendor.cs.vendor_specific_data_byte_1";

using aidl::android::hardware::bluetooth::ranging::RangingResult;
using util::Log;
using util::LogSeverity;

}  // namespace

double ChannelSoundingDistanceEstimator::EstimateDistanceImpl(const std::any& raw_data) {
  if (!raw_data.has_value() || raw_data.type() != typeid(ChannelSoudingRawData)) return -1.0;
  return 0.0;
}

BluetoothChannelSoundingSessionV1::BluetoothChannelSoundingSessionV1(
    std::shared_ptr<IBluetoothChannelSoundingSessionCallback> callback, int32_t /*reason*/)
    : callback_(std::move(callback)),
      estimator_(ChannelSoundingDistanceEstimatorFactory::Create(kDistanceEstimatorKey)) {
  if (!estimator_) estimator_ = std::make_unique<ChannelSoundingDistanceEstimator>();
}

void BluetoothChannelSoundingSessionV1::HandleVendorSpecificData(const VendorSpecificList& list) {
  uuid_matched_ = IsUuidMatched(list);
  if (!uuid_matched_) return;
  const uint8_t peer_byte = (*list)[0]->opaqueValue[1];
  uint8_t b = peer_byte;
  const std::string text =
      util::AndroidBaseWrapper::GetWrapper().GetProperty(kByte1Property, std::to_string(peer_byte));
  if (!util::AndroidBaseWrapper::GetWrapper().ParseUint(text, &b, 255)) b = peer_byte;
  Log(LogSeverity::kInfo, kTag,
      "HandleVendorSpecificData: vendor_specific_data_byte_1: " + std::to_string(b));
  fake_notification_enabled_ = (b & 0x01) != 0;
  Log(LogSeverity::kInfo, kTag,
      fake_notification_enabled_ ? "HandleVendorSpecificData: Support 1-side PCT."
                                 : "HandleVendorSpecificData: Do not support Inline PCT.");
  mode0_channel_map_enabled_ = (b & 0x02) != 0;
  Log(LogSeverity::kInfo, kTag,
      mode0_channel_map_enabled_ ? "HandleVendorSpecificData: Support mode 0 Channel Map."
                                 : "HandleVendorSpecificData: Do not support mode 0 Channel Map.");
}

ndk::ScopedAStatus BluetoothChannelSoundingSessionV1::getVendorSpecificReplies(
    VendorSpecificList* _aidl_return) {
  Log(LogSeverity::kInfo, kTag, "getVendorSpecificReplies");
  if (!uuid_matched_) {
    Log(LogSeverity::kInfo, kTag, "getVendorSpecificReplies: UUID doesn't matched, ignore.");
    return ndk::ScopedAStatus::ok();
  }
  const uint8_t zeros[4] = {0, 0, 0, 0};
  const uint8_t f = fake_notification_enabled_ ? 1 : 0;
  const uint8_t m = mode0_channel_map_enabled_ ? 1 : 0;
  *_aidl_return = std::vector<std::optional<VendorSpecificData>>{
      MakeCapabilityData(kCapabilityReply, zeros),
      MakeCommandData({kCapabilityReply, static_cast<uint8_t>(2 - f), 0, 0, 0, 0,
                       static_cast<uint8_t>(2 - m)})};
  for (const auto& entry : **_aidl_return) {
    Log(LogSeverity::kInfo, kTag,
        "uuid:" + ToHex(entry->characteristicUuid) + ", data:" + ToHex(entry->opaqueValue));
  }
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus BluetoothChannelSoundingSessionV1::getSupportedResultTypes(
    std::vector<int32_t>* _aidl_return) {
  *_aidl_return = {0};
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus BluetoothChannelSoundingSessionV1::isAbortedProcedureRequired(
    bool* _aidl_return) {
  *_aidl_return = false;
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus BluetoothChannelSoundingSessionV1::writeRawData(
    const ChannelSoudingRawData& in_rawData) {
  if (in_rawData.stepChannels.empty()) {
    Log(LogSeverity::kWarning, kTag, "writeRawData in_rawData.stepChannels is empty, skip");
    return ndk::ScopedAStatus::ok();
  }
  estimator_->PrepareEstimate();
  RangingResult result;
  result.resultMeters = estimator_->EstimateDistanceImpl(std::any(in_rawData));
  const double confidence = estimator_->GetConfidenceLevel();
  // A level outside 0 ... 255 (or none) is reported as the nearest bound.
  const double level =
      std::isnan(confidence) ? 0.0 : std::clamp(std::trunc(confidence * 100), 0.0, 255.0);
  result.confidenceLevel = static_cast<int8_t>(static_cast<uint8_t>(level));
  if (callback_) callback_->onResult(result);
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus BluetoothChannelSoundingSessionV1::close(int32_t in_reason) {
  if (callback_) callback_->onClose(in_reason);
  return ndk::ScopedAStatus::ok();
}

}  // namespace bluetooth_hal::extensions::cs
