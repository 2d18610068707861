#pragma once

// The watch's Binder services of the maker's Bluetooth extension
// interfaces in the common generation: channel avoidance, SAR transmit-power
// caps and HCI injection, each owning its router client. They change what
// the radio sends, so only a caller whose uid is in
// "ro.vendor.bluetooth.ext.allowed_uids" (decimal uids separated by commas;
// root, system and bluetooth when unset) is served; any other caller, like
// any refused operation, gets the service-specific error -22. The
// per-mode cap forms and the single cap are not supported by the
// controller's command and answer EX_UNSUPPORTED_OPERATION.

#include <aidl/vendor/norvale/bluetooth_ext/BnBTChannelAvoidance.h>
#include <aidl/vendor/norvale/bluetooth_ext/BnBluetoothExt.h>
#include <aidl/vendor/norvale/bluetooth_ext/BnBluetoothSar.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "bluetooth_hal/watch/extensions/channel_avoidance_handler.h"
#include "bluetooth_hal/watch/extensions/ext_handler.h"
#include "bluetooth_hal/watch/extensions/sar_handler.h"

namespace bluetooth_hal::zandrel::watch::extensions {

inline constexpr char kAllowedUidsProperty[] = "ro.vendor.bluetooth.ext.allowed_uids";
inline constexpr char kDefaultAllowedUids[] = "0,1000,1002";
inline constexpr int32_t kRefused = -22;

// The uid of the Binder call being served (tests replace it).
using CallingUid = std::function<uid_t()>;

// Whether `method`'s caller may be served; a refused one is logged.
bool CallerAllowed(const CallingUid& calling_uid, const char* tag, const char* method);

// Makes the three services and publishes each under its descriptor
// followed by "/default".
void RegisterExtensionServices();

namespace channel_avoidance {

class BluetoothChannelAvoidance
    : public ::aidl::vendor::norvale::bluetooth_ext::BnBTChannelAvoidance {
 public:
  explicit BluetoothChannelAvoidance(CallingUid calling_uid = {});
  ndk::ScopedAStatus setBluetoothChannelStatus(const std::vector<uint8_t>& map) override;

 private:
  CallingUid calling_uid_;
  bluetooth_hal::extensions::channel_avoidance::BluetoothChannelAvoidanceHandler handler_;
};

}  // namespace channel_avoidance

namespace sar {

class BluetoothSar : public ::aidl::vendor::norvale::bluetooth_ext::BnBluetoothSar {
 public:
  explicit BluetoothSar(CallingUid calling_uid = {});
  ndk::ScopedAStatus setBluetoothTxPowerCap(int8_t cap) override;
  ndk::ScopedAStatus setBluetoothTechBasedTxPowerCap(int8_t br, int8_t edr, int8_t ble) override;
  ndk::ScopedAStatus setBluetoothModeBasedTxPowerCap(
      const std::vector<uint8_t>& chain0, const std::vector<uint8_t>& chain1,
      const std::vector<uint8_t>& beamforming) override;
  ndk::ScopedAStatus setBluetoothModeBasedTxPowerCapPlusHR(
      const std::vector<uint8_t>& chain0, const std::vector<uint8_t>& chain1,
      const std::vector<uint8_t>& beamforming) override;
  ndk::ScopedAStatus setBluetoothAreaCode(int32_t area_code) override;

 private:
  CallingUid calling_uid_;
  BluetoothSarHandler handler_;
};

}  // namespace sar

namespace ext {

class BluetoothExt : public ::aidl::vendor::norvale::bluetooth_ext::BnBluetoothExt {
 public:
  explicit BluetoothExt(CallingUid calling_uid = {});
  ndk::ScopedAStatus setBluetoothCmdPacket(int32_t opcode, const std::vector<uint8_t>& params,
                                           bool* result) override;

 private:
  CallingUid calling_uid_;
  bluetooth_hal::extensions::ext::BluetoothExtHandler handler_;
};

}  // namespace ext

}  // namespace bluetooth_hal::zandrel::watch::extensions
