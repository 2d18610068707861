#pragma once

// Channel-sounding vendor formats of both HAL generations: the two UUIDs of
// the vendor-specific data exchanged with the peer, the vendor HCI commands
// (opcode 0xFF0B, a sub-opcode first) and the synthetic Ranging Service
// notification. Packets carry the H4 type byte in front; the legacy
// generation drops it (WithoutPacketType).

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "aidl/android/hardware/bluetooth/ranging/BluetoothChannelSoundingParameters.h"
#include "aidl/android/hardware/bluetooth/ranging/VendorSpecificData.h"
#include "bluetooth_hal/hci/hal_packet.h"

namespace bluetooth_hal::extensions::cs {

using aidl::android::hardware::bluetooth::ranging::BluetoothChannelSoundingParameters;
using aidl::android::hardware::bluetooth::ranging::VendorSpecificData;
using VendorSpecificList = std::optional<std::vector<std::optional<VendorSpecificData>>>;
using Uuid = std::array<uint8_t, 16>;

inline constexpr Uuid kUuidSpecialRangingSettingCapability = {
    0x00, 0x00, 0x8F, 0x01, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0x80, 0x5F, 0x9C, 0x35, 0xF1};
inline constexpr Uuid kUuidSpecialRangingSettingCommand = {
    0x00, 0x00, 0x8F, 0x02, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0x80, 0x5F, 0x9C, 0x35, 0xF1};

inline constexpr uint16_t kCsVendorOpcode = 0xFF0B;
inline constexpr uint8_t kSubOpReadLocalCapability = 0x01;
inline constexpr uint8_t kSubOpEnableInlinePct = 0x02;
inline constexpr uint8_t kSubOpSetEventMaskForConnection = 0x03;
inline constexpr uint8_t kSubOpEnableMode0ChannelMap = 0x04;

// Kinds of the capability data's first byte.
inline constexpr uint8_t kCapabilityOffer = 0;
inline constexpr uint8_t kCapabilityReply = 1;
// Command values: disable, enable, leave unchanged.
inline constexpr uint8_t kCommandDisable = 0;
inline constexpr uint8_t kCommandEnable = 1;
inline constexpr uint8_t kCommandUnchanged = 2;
// Event-mask bits: Subevent Result, Subevent Result Continue, Procedure
// Enable Complete.
inline constexpr uint32_t kEventMaskAll = 0x7;

inline constexpr uint8_t kLeMetaEvent = 0x3E;
inline constexpr uint8_t kLeCsProcedureEnableComplete = 0x30;
inline constexpr uint8_t kLeCsSubeventResult = 0x31;
inline constexpr size_t kRasNotificationSize = 25;

hci::HalPacket BuildReadLocalCapabilityCommand();
hci::HalPacket BuildEnableInlinePctCommand(uint8_t enable);
hci::HalPacket BuildEnableMode0ChannelMapCommand(uint16_t connection_handle, uint8_t enable);
hci::HalPacket BuildSetEventMaskForConnectionCommand(uint16_t connection_handle, uint32_t mask);
// An ATT Handle Value Notification of the Ranging Service carrying one
// empty subevent for `procedure_counter`, as an H4 ACL packet.
hci::HalPacket BuildRasNotification(const BluetoothChannelSoundingParameters& parameters,
                                    uint16_t procedure_counter);
// The packet as the legacy generation sends it: without the H4 type byte.
std::vector<uint8_t> WithoutPacketType(const hci::HalPacket& packet);

// Two uppercase hexadecimal digits a byte, no separators.
std::string ToHex(std::span<const uint8_t> bytes);
bool HasUuid(const VendorSpecificData& data, const Uuid& uuid);
// A list of at least two entries: the capability entry (more than 4 bytes
// of data) first, the command entry second. Logs why not.
bool IsUuidMatched(const VendorSpecificList& list);

// The capability entry with `kind` and four capability bytes.
VendorSpecificData MakeCapabilityData(uint8_t kind, std::span<const uint8_t, 4> capability);
VendorSpecificData MakeCommandData(std::vector<uint8_t> bytes);

}  // namespace bluetooth_hal::extensions::cs
