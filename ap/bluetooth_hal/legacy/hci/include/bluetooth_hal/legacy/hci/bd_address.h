#pragma once

// Gives the controller the device's Bluetooth address after bring-up: the
// first line of "/mnt/vendor/persist/bluetooth/bdaddr.txt" or, only when
// that file cannot be opened, "ro.vendor.bluetooth.evb_bdaddr"; as
// "AA:BB:CC:DD:EE:FF" or "aabbccddeeff" (one trailing character allowed).
// It is written with the vendor command 0xFC01 and the answer awaited 2 s.
//
// Without a usable address error 150 is raised and nothing is written: an
// all-zero address would become the device's identity.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "bluetooth_hal/legacy/hci/hci_flow_control.h"

namespace android::hardware::bluetooth::hci {

inline constexpr char kBdAddressFile[] = "/mnt/vendor/persist/bluetooth/bdaddr.txt";
inline constexpr char kBdAddressProperty[] = "ro.vendor.bluetooth.evb_bdaddr";
inline constexpr uint8_t kNoBdAddress = 150;

// The address least significant byte first, or nothing when `text` holds
// none.
std::optional<std::array<uint8_t, 6>> ParseBdAddress(const std::string& text);

// True when the controller answered 0xFC01 with status 0.
bool ApplyProvisionBDAddress(HciFlowControl* flow_control);

}  // namespace android::hardware::bluetooth::hci
