#pragma once

// The maker's vendor-control Binder services of the legacy generation, each
// over the legacy flow control and with process-wide state (`Get` gives the
// object registered with the service manager):
// - BTChannelAvoidance: the channel map (HCI 0x0C3F);
// - BluetoothSar: transmit-power caps by technology, mode and area code
//   (vendor 0xFF00), the default region power again after every HCI Reset;
// - BluetoothHciInject: one caller-given command, waiting 2 s for its
//   Command Complete, which the stack never sees;
// - BluetoothEwp: the controller's EWP logging switch (vendor 0xFE20);
// - BluetoothFinder: keeps the powered-off finder switch and keys.
// All but inject send without waiting; their answers are taken from the
// stack by a `PendingCommandWatcher`.
//
// With Bluetooth off every operation that would send answers the
// service-specific error -22. Operations that change what the radio sends
// (inject, SAR, channel map, finder keys) serve only a caller whose uid is
// in "ro.vendor.bluetooth.ext.allowed_uids" (decimal uids separated by
// commas; root, system and bluetooth when unset); any other gets -22.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "aidl/vendor/norvale/bluetooth_ext/BnBTChannelAvoidance.h"
#include "aidl/vendor/norvale/bluetooth_ext/BnBluetoothEwp.h"
#include "aidl/vendor/norvale/bluetooth_ext/BnBluetoothExt.h"
#include "aidl/vendor/norvale/bluetooth_ext/BnBluetoothFinder.h"
#include "aidl/vendor/norvale/bluetooth_ext/BnBluetoothSar.h"
#include "bluetooth_hal/legacy/hci/hci_flow_control.h"

namespace vendor::norvale::bluetooth_ext::legacy {

inline constexpr char kAllowedUidsProperty[] = "ro.vendor.bluetooth.ext.allowed_uids";
inline constexpr char kDefaultAllowedUids[] = "0,1000,1002";
inline constexpr int32_t kRefused = -22;

// Whether the Binder caller of `method` may be served; a refused one is
// logged under `tag`.
bool CallerAllowed(const char* tag, const char* method);

}  // namespace vendor::norvale::bluetooth_ext::legacy

namespace vendor::norvale::bluetooth_ext::bt_channel_avoidance::aidl::implementation {

class BTChannelAvoidance : public ::aidl::vendor::norvale::bluetooth_ext::BnBTChannelAvoidance {
 public:
  static constexpr size_t kMapSize = 10;
  static std::shared_ptr<BTChannelAvoidance> Get();

  // A map of other than ten bytes is refused with -22.
  ndk::ScopedAStatus setBluetoothChannelStatus(const std::vector<uint8_t>& map) override;

  static void OnBluetoothEnabled(::android::hardware::bluetooth::hci::HciFlowControl* flow);
  static void OnBluetoothDisabled();
};

}  // namespace vendor::norvale::bluetooth_ext::bt_channel_avoidance::aidl::implementation

namespace vendor::norvale::bluetooth_ext::sar::aidl::implementation {

class BluetoothSar : public ::aidl::vendor::norvale::bluetooth_ext::BnBluetoothSar {
 public:
  static constexpr uint8_t kMaxCap = 80;
  static std::shared_ptr<BluetoothSar> Get();

  // Caps above 80 become 80, negative ones 0; without high resolution a cap
  // is divided by 4. Group sizes other than the interface's are refused.
  ndk::ScopedAStatus setBluetoothTxPowerCap(int8_t cap) override;
  ndk::ScopedAStatus setBluetoothTechBasedTxPowerCap(int8_t br, int8_t edr, int8_t ble) override;
  ndk::ScopedAStatus setBluetoothModeBasedTxPowerCap(
      const std::vector<uint8_t>& chain0, const std::vector<uint8_t>& chain1,
      const std::vector<uint8_t>& beamforming) override;
  ndk::ScopedAStatus setBluetoothModeBasedTxPowerCapPlusHR(
      const std::vector<uint8_t>& chain0, const std::vector<uint8_t>& chain1,
      const std::vector<uint8_t>& beamforming) override;
  // The caps of the area's region, or the default region power when the
  // region table is off or lacks the area.
  ndk::ScopedAStatus setBluetoothAreaCode(int32_t area_code) override;

  static void OnBluetoothEnabled(::android::hardware::bluetooth::hci::HciFlowControl* flow);
  static void OnBluetoothDisabled();
  // The stack sent HCI Reset: the default region power again.
  static void OnBluetoothCommandReset();
};

}  // namespace vendor::norvale::bluetooth_ext::sar::aidl::implementation

namespace vendor::norvale::bluetooth_ext::ext::aidl::implementation {

class BluetoothHciInject : public ::aidl::vendor::norvale::bluetooth_ext::BnBluetoothExt {
 public:
  static constexpr size_t kMaxParams = 255;
  static constexpr uint8_t kTimeoutStatus = 0x03;
  static std::shared_ptr<BluetoothHciInject> Get();

  // Always OK for an allowed caller with Bluetooth on and at most 255
  // parameter bytes (else -22); `result` is true exactly when the
  // controller answered with status 0 within 2 s.
  ndk::ScopedAStatus setBluetoothCmdPacket(int32_t opcode, const std::vector<uint8_t>& params,
                                           bool* result) override;

  static void OnBluetoothEnabled(::android::hardware::bluetooth::hci::HciFlowControl* flow);
  static void OnBluetoothDisabled();
};

}  // namespace vendor::norvale::bluetooth_ext::ext::aidl::implementation

namespace vendor::norvale::bluetooth_ext::ewp::aidl::implementation {

class BluetoothEwp : public ::aidl::vendor::norvale::bluetooth_ext::BnBluetoothEwp {
 public:
  static std::shared_ptr<BluetoothEwp> Get();

  // `value` outside 0..0xFFFF is refused with -22.
  ndk::ScopedAStatus enableEwp(int32_t value) override;
  ndk::ScopedAStatus disableEwp() override;

  static void OnBluetoothEnabled(::android::hardware::bluetooth::hci::HciFlowControl* flow);
  static void OnBluetoothDisabled();
};

}  // namespace vendor::norvale::bluetooth_ext::ewp::aidl::implementation

namespace vendor::norvale::bluetooth_ext::finder::aidl::implementation {

class BluetoothFinder : public ::aidl::vendor::norvale::bluetooth_ext::BnBluetoothFinder {
 public:
  // The most key bytes kept (200 keys of 20 bytes); a call that would pass
  // it is refused with -22 and keeps nothing.
  static constexpr size_t kMaxKeyBytes = 4000;
  static std::shared_ptr<BluetoothFinder> Get();

  ndk::ScopedAStatus setPoweredOffMode(bool enable) override;
  ndk::ScopedAStatus sendPrecomputedKeys(const std::vector<uint8_t>& keys) override;

  static void OnBluetoothEnabled(::android::hardware::bluetooth::hci::HciFlowControl* flow);
  static void OnBluetoothDisabled();
  // What the service keeps.
  static bool powered_off_mode();
  static std::vector<uint8_t> keys();
};

}  // namespace vendor::norvale::bluetooth_ext::finder::aidl::implementation
