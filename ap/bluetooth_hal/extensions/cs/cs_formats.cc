#include "bluetooth_hal/extensions/cs/cs_formats.h"

#include <algorithm>

#include "bluetooth_hal/util/log.h"

namespace bluetooth_hal::extensions::cs {
namespace {

constexpr char kTag[] = "bluetooth_hal.extensions.cs";

using hci::HalPacket;
using util::Log;
using util::LogSeverity;

HalPacket VendorCommand(std::initializer_list<uint8_t> params) {
  std::vector<uint8_t> bytes;
  bytes.reserve(4 + params.size());
  bytes.push_back(0x01);
  bytes.push_back(kCsVendorOpcode & 0xFF);
  bytes.push_back(kCsVendorOpcode >> 8);
  bytes.push_back(static_cast<uint8_t>(params.size()));
  for (uint8_t b : params) bytes.push_back(b);
  return HalPacket(std::move(bytes));
}

void PutLe16(HalPacket& packet, uint16_t value) {
  packet.push_back(static_cast<uint8_t>(value & 0xFF));
  packet.push_back(static_cast<uint8_t>(value >> 8));
}

}  // namespace

HalPacket BuildReadLocalCapabilityCommand() { return VendorCommand({kSubOpReadLocalCapability}); }

HalPacket BuildEnableInlinePctCommand(uint8_t enable) {
  return VendorCommand({kSubOpEnableInlinePct, enable});
}

HalPacket BuildEnableMode0ChannelMapCommand(uint16_t connection_handle, uint8_t enable) {
  return VendorCommand({kSubOpEnableMode0ChannelMap, static_cast<uint8_t>(connection_handle & 0xFF),
                        static_cast<uint8_t>(connection_handle >> 8), enable});
}

HalPacket BuildSetEventMaskForConnectionCommand(uint16_t connection_handle, uint32_t mask) {
  return VendorCommand({kSubOpSetEventMaskForConnection,
                        static_cast<uint8_t>(connection_handle & 0xFF),
                        static_cast<uint8_t>(connection_handle >> 8),
                        static_cast<uint8_t>(mask & 0xFF), static_cast<uint8_t>(mask >> 8),
                        static_cast<uint8_t>(mask >> 16), static_cast<uint8_t>(mask >> 24)});
}

HalPacket BuildRasNotification(const BluetoothChannelSoundingParameters& parameters,
                               uint16_t procedure_counter) {
  const auto handle = static_cast<uint16_t>(parameters.aclHandle);
  HalPacket packet;
  packet.push_back(0x02);
  packet.push_back(static_cast<uint8_t>(handle & 0xFF));
  packet.push_back(static_cast<uint8_t>((handle >> 8) | 0x20));
  PutLe16(packet, 20);      // ACL length
  PutLe16(packet, 16);      // L2CAP length
  PutLe16(packet, 0x0004);  // ATT
  packet.push_back(0x1B);   // Handle Value Notification
  PutLe16(packet, static_cast<uint16_t>(parameters.realTimeProcedureDataAttHandle));
  packet.push_back(0x03);  // first and last segment, counter 0
  PutLe16(packet, static_cast<uint16_t>((procedure_counter & 0x0FFF) | (1 << 12)));
  packet.push_back(0xE0);   // selected transmit power -32
  packet.push_back(0x01);   // antenna paths
  PutLe16(packet, 0x0053);  // start ACL connection event
  PutLe16(packet, 0);       // frequency compensation
  packet.push_back(0);      // ranging and subevent done status
  packet.push_back(0);      // abort reasons
  packet.push_back(0xE7);   // reference power level -25
  packet.push_back(0);      // steps reported
  return packet;
}

std::vector<uint8_t> WithoutPacketType(const HalPacket& packet) {
  if (packet.empty()) return {};
  return std::vector<uint8_t>(packet.begin() + 1, packet.end());
}

std::string ToHex(std::span<const uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (uint8_t b : bytes) {
    text += kDigits[b >> 4];
    text += kDigits[b & 0xF];
  }
  return text;
}

bool HasUuid(const VendorSpecificData& data, const Uuid& uuid) {
  return std::ranges::equal(data.characteristicUuid, uuid);
}

bool IsUuidMatched(const VendorSpecificList& list) {
  if (!list) {
    Log(LogSeverity::kWarning, kTag, "IsUuidMatched: No value.");
    return false;
  }
  if (list->size() < 2) {
    Log(LogSeverity::kWarning, kTag, "IsUuidMatched: Invalid size.");
    return false;
  }
  const auto& first = (*list)[0];
  if (!first || !HasUuid(*first, kUuidSpecialRangingSettingCapability)) {
    Log(LogSeverity::kWarning, kTag,
        "IsUuidMatched: uuid0 doesn't match kUuidSpecialRangingSettingCapability.");
    return false;
  }
  if (first->opaqueValue.size() <= 4) {
    Log(LogSeverity::kWarning, kTag,
        "IsUuidMatched: Invalid data for kUuidSpecialRangingSettingCapability.");
    return false;
  }
  const auto& second = (*list)[1];
  return second && HasUuid(*second, kUuidSpecialRangingSettingCommand);
}

VendorSpecificData MakeCapabilityData(uint8_t kind, std::span<const uint8_t, 4> capability) {
  VendorSpecificData data;
  data.characteristicUuid.assign(kUuidSpecialRangingSettingCapability.begin(),
                                 kUuidSpecialRangingSettingCapability.end());
  data.opaqueValue = {kind, capability[0], capability[1], capability[2], capability[3]};
  return data;
}

VendorSpecificData MakeCommandData(std::vector<uint8_t> bytes) {
  VendorSpecificData data;
  data.characteristicUuid.assign(kUuidSpecialRangingSettingCommand.begin(),
                                 kUuidSpecialRangingSettingCommand.end());
  data.opaqueValue = std::move(bytes);
  return data;
}

}  // namespace bluetooth_hal::extensions::cs
