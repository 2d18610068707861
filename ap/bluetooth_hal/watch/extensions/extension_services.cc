#include "bluetooth_hal/watch/extensions/extension_services.h"

#include <android/binder_ibinder.h>
#include <android/binder_status.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

#include "bluetooth_hal/util/android_base_wrapper.h"
#include "bluetooth_hal/util/log.h"
#include "bluetooth_hal/util/register_hal_service.h"

namespace bluetooth_hal::zandrel::watch::extensions {
namespace {

constexpr char kChannelAvoidanceTag[] = "bluetooth_hal.extensions.channel_avoidance";
constexpr char kLauncherTag[] = "bluetooth_hal.launcher";
constexpr char kSarTag[] = "bluetooth_hal.extensions.sar";
constexpr char kExtTag[] = "bluetooth_hal.extensions.ext";

using Severity = bluetooth_hal::util::LogSeverity;

CallingUid OrBinderCaller(CallingUid calling_uid) {
  if (calling_uid) return calling_uid;
  return [] { return AIBinder_getCallingUid(); };
}

ndk::ScopedAStatus Result(bool succeeded) {
  return succeeded ? ndk::ScopedAStatus::ok()
                   : ndk::ScopedAStatus::fromServiceSpecificError(kRefused);
}

ndk::ScopedAStatus Unsupported(const char* method) {
  bluetooth_hal::util::Log(Severity::kWarning, kSarTag,
                           std::string(method) + ": not supported by the controller");
  return ndk::ScopedAStatus::fromExceptionCode(EX_UNSUPPORTED_OPERATION);
}

}  // namespace

bool CallerAllowed(const CallingUid& calling_uid, const char* tag, const char* method) {
  const uid_t caller = calling_uid();
  const std::string allowed = bluetooth_hal::util::AndroidBaseWrapper::GetWrapper().GetProperty(
      kAllowedUidsProperty, kDefaultAllowedUids);
  for (const std::string& field : sar::SplitString(allowed, ',')) {
    char* end = nullptr;
    const long uid = std::strtol(field.c_str(), &end, 10);
    if (end != field.c_str() && *end == '\0' && uid >= 0 && static_cast<uid_t>(uid) == caller) {
      return true;
    }
  }
  bluetooth_hal::util::Log(Severity::kError, tag,
                           std::string(method) + ": refused: caller uid " + std::to_string(caller) +
                               " may not change the radio");
  return false;
}

void RegisterExtensionServices() {
  bluetooth_hal::util::RegisterHalService(
      ndk::SharedRefBase::make<channel_avoidance::BluetoothChannelAvoidance>(), kLauncherTag,
      "BluetoothChannelAvoidance");
  bluetooth_hal::util::RegisterHalService(ndk::SharedRefBase::make<sar::BluetoothSar>(),
                                          kLauncherTag, "BluetoothSar");
  bluetooth_hal::util::RegisterHalService(ndk::SharedRefBase::make<ext::BluetoothExt>(),
                                          kLauncherTag, "BluetoothExt");
}

namespace channel_avoidance {

BluetoothChannelAvoidance::BluetoothChannelAvoidance(CallingUid calling_uid)
    : calling_uid_(OrBinderCaller(std::move(calling_uid))) {}

ndk::ScopedAStatus BluetoothChannelAvoidance::setBluetoothChannelStatus(
    const std::vector<uint8_t>& map) {
  if (!CallerAllowed(calling_uid_, kChannelAvoidanceTag, "setBluetoothChannelStatus")) {
    return Result(false);
  }
  bluetooth_hal::extensions::channel_avoidance::ChannelMap channels;
  if (map.size() != channels.size()) {
    bluetooth_hal::util::Log(
        Severity::kError, kChannelAvoidanceTag,
        "setBluetoothChannelStatus: a channel map has 10 bytes, not " + std::to_string(map.size()));
    return Result(false);
  }
  std::copy(map.begin(), map.end(), channels.begin());
  return Result(handler_.SetBluetoothChannelStatus(channels));
}

}  // namespace channel_avoidance

namespace sar {

BluetoothSar::BluetoothSar(CallingUid calling_uid)
    : calling_uid_(OrBinderCaller(std::move(calling_uid))) {}

ndk::ScopedAStatus BluetoothSar::setBluetoothTxPowerCap(int8_t) {
  if (!CallerAllowed(calling_uid_, kSarTag, "setBluetoothTxPowerCap")) return Result(false);
  return Unsupported("setBluetoothTxPowerCap");
}

ndk::ScopedAStatus BluetoothSar::setBluetoothTechBasedTxPowerCap(int8_t br, int8_t edr,
                                                                 int8_t ble) {
  if (!CallerAllowed(calling_uid_, kSarTag, "setBluetoothTechBasedTxPowerCap")) {
    return Result(false);
  }
  return Result(handler_.SetBluetoothTechBasedTxPowerCap(br, edr, ble));
}

ndk::ScopedAStatus BluetoothSar::setBluetoothModeBasedTxPowerCap(const std::vector<uint8_t>&,
                                                                 const std::vector<uint8_t>&,
                                                                 const std::vector<uint8_t>&) {
  if (!CallerAllowed(calling_uid_, kSarTag, "setBluetoothModeBasedTxPowerCap")) {
    return Result(false);
  }
  return Unsupported("setBluetoothModeBasedTxPowerCap");
}

ndk::ScopedAStatus BluetoothSar::setBluetoothModeBasedTxPowerCapPlusHR(
    const std::vector<uint8_t>&, const std::vector<uint8_t>&, const std::vector<uint8_t>&) {
  if (!CallerAllowed(calling_uid_, kSarTag, "setBluetoothModeBasedTxPowerCapPlusHR")) {
    return Result(false);
  }
  return Unsupported("setBluetoothModeBasedTxPowerCapPlusHR");
}

ndk::ScopedAStatus BluetoothSar::setBluetoothAreaCode(int32_t area_code) {
  if (!CallerAllowed(calling_uid_, kSarTag, "setBluetoothAreaCode")) return Result(false);
  return Result(handler_.SetBluetoothAreaCode(area_code));
}

}  // namespace sar

namespace ext {

BluetoothExt::BluetoothExt(CallingUid calling_uid)
    : calling_uid_(OrBinderCaller(std::move(calling_uid))) {}

ndk::ScopedAStatus BluetoothExt::setBluetoothCmdPacket(int32_t opcode,
                                                       const std::vector<uint8_t>& params,
                                                       bool* result) {
  *result = false;
  if (!CallerAllowed(calling_uid_, kExtTag, "setBluetoothCmdPacket")) return Result(false);
  if (opcode < 0 || opcode > 0xFFFF) {
    bluetooth_hal::util::Log(
        Severity::kError, kExtTag,
        "setBluetoothCmdPacket: opcode " + std::to_string(opcode) + " is not a 16-bit opcode");
    return ndk::ScopedAStatus::ok();
  }
  handler_.SetBluetoothCmdPacket(static_cast<uint16_t>(opcode), params, result);
  return ndk::ScopedAStatus::ok();
}

}  // namespace ext

}  // namespace bluetooth_hal::zandrel::watch::extensions
