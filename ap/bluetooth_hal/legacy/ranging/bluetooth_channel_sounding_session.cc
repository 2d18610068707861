/*
 * Sessions here turn raw channel-sounding data into distance results for a callback. They share
 * one algorithm object, created by the first session's constructor and kept for the life of the
 * process, so distance history carries over from one session to another. writeRawData runs the
 * whole estimate under the shared lock and then reports to its own callback outside it. A peer's
 * vendor data is merely checked here for the expected UUIDs, and the outcome is remembered in the
 * session.
 */
#include <memory>
#include <mutex>

#include "aidl/android/hardware/bluetooth/ranging/RangingResult.h"
#include "android-base/properties.h"
#include "android/log.h"
#include "bluetooth_hal/legacy/ranging/bluetooth_channel_sounding.h"
#include "bluetooth_hal/legacy/ranging/channel_sounding_algorithm.h"

namespace android::hardware::bluetooth::ranging::aidl::implementation {
namespace {

constexpr char kTag[] = "veder.aidl.ranging";
// Differs from kCommandUuid in the fourth byte alone, 0x01 against 0x02.
constexpr std::array<uint8_t, 16> kCapabilityUuid = {
    0x00, 0x00, 0x8F, 0x01, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0x80, 0x5F, 0x9C, 0x35, 0xF1};
constexpr std::array<uint8_t, 16> kCommandUuid = {0x00, 0x00, 0x8F, 0x02, 0x00, 0x00, 0x10, 0x00,
                                                  0x80, 0x00, 0x00, 0x80, 0x5F, 0x9C, 0x35, 0xF1};

// The size test has to come first: std::equal takes its length from uuid and would read past the
// end of a shorter characteristicUuid.
bool HasUuid(const ranging_aidl::VendorSpecificData& data, const std::array<uint8_t, 16>& uuid) {
  return data.characteristicUuid.size() == uuid.size() &&
         std::equal(uuid.begin(), uuid.end(), data.characteristicUuid.begin());
}

// The algorithm all sessions share, and the lock its calls need.
std::mutex& AlgorithmMutex() {
  // Allocated and never freed, so no destructor at process exit can take the mutex from a thread
  // still using it.
  static auto* mutex = new std::mutex();
  return *mutex;
}
// Hold AlgorithmMutex() while using the pointer. It is empty until a session has been constructed.
std::unique_ptr<ChannelSoundingAlgorithm>& Algorithm() {
  static std::unique_ptr<ChannelSoundingAlgorithm> algorithm;
  return algorithm;
}

}  // namespace

BluetoothChannelSoundingSession::BluetoothChannelSoundingSession(
    std::shared_ptr<ranging_aidl::IBluetoothChannelSoundingSessionCallback> callback,
    int32_t /*reason*/)
    : callback_(std::move(callback)) {
  // Later sessions find the algorithm in place and keep it with its history. writeRawData relies
  // on this when it dereferences the pointer without a null check.
  std::lock_guard lock(AlgorithmMutex());
  if (!Algorithm()) Algorithm() = std::make_unique<ChannelSoundingAlgorithm>();
}

ndk::ScopedAStatus BluetoothChannelSoundingSession::getVendorSpecificReplies(VendorList* out) {
  // The service applies a peer's reply itself; a legacy session has none
  // of its own to give.
  *out = std::nullopt;
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus BluetoothChannelSoundingSession::getSupportedResultTypes(
    std::vector<int32_t>* out) {
  *out = {0};
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus BluetoothChannelSoundingSession::isAbortedProcedureRequired(bool* out) {
  *out = false;
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus BluetoothChannelSoundingSession::writeRawData(
    const ranging_aidl::ChannelSoudingRawData& raw_data) {
  // Returns before the lock, so the shared algorithm is untouched and the callback hears nothing,
  // yet the caller still gets ok.
  if (raw_data.stepChannels.empty()) {
    __android_log_print(ANDROID_LOG_WARN, kTag, "%s in_rawData.stepChannels is empty, skip",
                        "writeRawData");
    return ndk::ScopedAStatus::ok();
  }
  ranging_aidl::RangingResult result;
  double confidence = 0;
  {
    // One lock spans configuration, reset, estimate and confidence, because the confidence belongs
    // to the estimate just made and another session's call in between would replace it. It is
    // released before onResult, so a slow callback does not hold up other sessions.
    std::lock_guard lock(AlgorithmMutex());
    ChannelSoundingAlgorithm& algorithm = *Algorithm();
    // Read for each procedure, so switching the property on takes effect at the next call, without
    // a new session.
    if (android::base::GetBoolProperty("bluetooth.vendor.cs.change_algo_config", false)) {
      algorithm.change_config();
    }
    algorithm.reset_variables();
    result.resultMeters = algorithm.estimate_distance(raw_data);
    confidence = algorithm.get_confidence_level();
  }
  // Raw data the algorithm refuses gives its "no distance"; its confidence
  // is then no more than the reset value.
  if (result.resultMeters == kNoDistance) confidence = 0;
  // Confidence is reported as all or nothing: 1.0 gives 100, while 0.99 gives 0.
  result.confidenceLevel = static_cast<int8_t>(confidence >= 1.0 ? 100 : 0);
  if (callback_) callback_->onResult(result);
  return ndk::ScopedAStatus::ok();
}

// The shared algorithm stays as it is, since other sessions may still be using it.
ndk::ScopedAStatus BluetoothChannelSoundingSession::close(int32_t reason) {
  if (callback_) callback_->onClose(reason);
  return ndk::ScopedAStatus::ok();
}

void BluetoothChannelSoundingSession::handleVendorSpecificData(const VendorList& list) {
  __android_log_print(ANDROID_LOG_INFO, kTag, "handleVendorSpecificData");
  uuid_matched_ = uuidMatch(list);
}

// Position matters: entry 0 must be the capability with a non-empty value and entry 1 the command.
// Entries after the second are ignored, and an absent entry counts as a mismatch.
bool BluetoothChannelSoundingSession::uuidMatch(VendorList list) {
  if (!list) {
    __android_log_print(ANDROID_LOG_WARN, kTag, "%s: no value", "uuidMatch");
    return false;
  }
  if (list->size() < 2) {
    __android_log_print(ANDROID_LOG_WARN, kTag, "%s: invalid size", "uuidMatch");
    return false;
  }
  const auto& first = (*list)[0];
  if (!first || !HasUuid(*first, kCapabilityUuid)) {
    __android_log_print(ANDROID_LOG_WARN, kTag,
                        "%s: uuid0 doesn't match kUuidSpecialRangingSettingCapability",
                        "uuidMatch");
    return false;
  }
  if (first->opaqueValue.empty()) {
    __android_log_print(ANDROID_LOG_WARN, kTag,
                        "%s: invalid data for kUuidSpecialRangingSettingCapability", "uuidMatch");
    return false;
  }
  const auto& second = (*list)[1];
  if (!second || !HasUuid(*second, kCommandUuid)) return false;
  __android_log_print(ANDROID_LOG_INFO, kTag, "%s: matched!", "uuidMatch");
  return true;
}

}  // namespace android::hardware::bluetooth::ranging::aidl::implementation
