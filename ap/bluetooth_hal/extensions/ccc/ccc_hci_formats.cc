#include "bluetooth_hal/extensions/ccc/ccc_hci_formats.h"

namespace bluetooth_hal::extensions::ccc {
namespace {

constexpr uint8_t kH4Command = 0x01;
constexpr uint8_t kH4Event = 0x04;
constexpr uint8_t kRangingParameterLength = 17;
constexpr uint8_t kShortRangingParameterLength = 16;
constexpr uint8_t kPresenceSubOpcode = 3;
constexpr uint8_t kConfidenceSubOpcode = 4;
constexpr uint8_t kConfidenceConstants[] = {0x03, 0x03, 0x06};

// Where the HCI bytes start: after the H4 byte in the common generation.
size_t Base(Generation generation) { return generation == Generation::kCommon ? 1 : 0; }

void AppendUint16(HalPacket& packet, uint16_t value) {
  packet.push_back(static_cast<uint8_t>(value & 0xFF));
  packet.push_back(static_cast<uint8_t>(value >> 8));
}

// The address least significant byte first.
void AppendAddress(HalPacket& packet, const BluetoothAddress& address) {
  for (auto it = address.rbegin(); it != address.rend(); ++it) packet.push_back(*it);
}

BluetoothAddress ReadAddress(const HalPacket& packet, size_t at) {
  BluetoothAddress address;
  for (size_t i = 0; i < address.size(); ++i) address[i] = packet[at + address.size() - 1 - i];
  return address;
}

uint16_t ReadUint16(const HalPacket& packet, size_t at) {
  return static_cast<uint16_t>(packet[at] | (packet[at + 1] << 8));
}

void AppendRangingHeader(HalPacket& packet, uint8_t parameter_length, uint8_t sub_opcode,
                         Generation generation) {
  if (generation == Generation::kCommon) packet.push_back(kH4Command);
  AppendUint16(packet, kRangingOpcode);
  packet.push_back(parameter_length);
  packet.push_back(sub_opcode);
}

// A vendor event of `hci_size` HCI bytes with `sub_event` at HCI offset 2.
bool IsVendorEvent(const HalPacket& packet, size_t hci_size, uint8_t sub_event,
                   Generation generation) {
  const size_t base = Base(generation);
  if (packet.size() != hci_size + base) return false;
  if (generation == Generation::kCommon && packet[0] != kH4Event) return false;
  return packet[base] == kVendorEventCode && packet[base + 2] == sub_event;
}

}  // namespace

uint8_t LmpEventCode(CccLmpEventId id) {
  switch (id) {
    case CccLmpEventId::kConnectInd:
      return kLmpCodeConnectInd;
    case CccLmpEventId::kLlPhyUpdateInd:
      return kLmpCodePhyUpdateInd;
    default:
      return 0x00;
  }
}

CccLmpEventId LmpEventIdFromCode(uint8_t code) {
  switch (code) {
    case kLmpCodeConnectInd:
      return CccLmpEventId::kConnectInd;
    case kLmpCodePhyUpdateInd:
      return CccLmpEventId::kLlPhyUpdateInd;
    default:
      return CccLmpEventId::kUndefined;
  }
}

void BluetoothCccTimesyncCommand::AppendFixedHeader(HalPacket& packet, uint8_t parameter_length,
                                                    Generation generation) {
  if (generation == Generation::kCommon) packet.push_back(kH4Command);
  AppendUint16(packet, kTimesyncOpcode);
  packet.push_back(parameter_length);
}

HalPacket BluetoothCccTimesyncCommand::CreateAddCommand(const BluetoothAddress& address,
                                                        AddressType type, CccDirection direction,
                                                        const std::vector<CccLmpEventId>& events,
                                                        Generation generation) {
  std::vector<uint8_t> codes;
  for (const CccLmpEventId id : events) {
    const uint8_t code = LmpEventCode(id);
    if (code == 0x00 && generation == Generation::kLegacy) continue;
    codes.push_back(code);
  }
  HalPacket packet;
  AppendFixedHeader(packet, static_cast<uint8_t>(9 + codes.size()), generation);
  packet.push_back(kAdd);
  AppendAddress(packet, address);
  packet.push_back(type);
  packet.push_back(static_cast<uint8_t>(direction));
  packet.insert(packet.end(), codes.begin(), codes.end());
  return packet;
}

HalPacket BluetoothCccTimesyncCommand::CreateRemoveCommand(const BluetoothAddress& address,
                                                           AddressType type,
                                                           Generation generation) {
  HalPacket packet;
  AppendFixedHeader(packet, 8, generation);
  packet.push_back(kRemove);
  AppendAddress(packet, address);
  packet.push_back(type);
  return packet;
}

BluetoothCccTimesyncEvent::BluetoothCccTimesyncEvent(const HalPacket& packet, Generation generation)
    : packet_(packet) {
  valid_ = IsVendorEvent(packet_, 25, kTimesyncSubEvent, generation);
  if (!valid_) return;
  const size_t base = Base(generation);
  address_ = ReadAddress(packet_, base + 3);
  address_type_ = packet_[base + 9];
  direction_ = packet_[base + 10];
  timestamp_ = 0;
  for (size_t i = 0; i < 8; ++i) {
    timestamp_ |= static_cast<uint64_t>(packet_[base + 11 + i]) << (8 * i);
  }
  lmp_event_code_ = packet_[base + 19];
  toggle_count_ = packet_[base + 20];
  timesync_offset_ = ReadUint16(packet_, base + 21);
  event_count_ = ReadUint16(packet_, base + 23);
}

CccDirection BluetoothCccTimesyncEvent::GetDirection() const {
  if (!valid_ || direction_ > 1) return CccDirection::kUndefined;
  return static_cast<CccDirection>(direction_);
}

CccLmpEventId BluetoothCccTimesyncEvent::GetEventId() const {
  return valid_ ? LmpEventIdFromCode(lmp_event_code_) : CccLmpEventId::kUndefined;
}

HalPacket CccCommandGenerator::GeneratePresenceReportCommand(
    const BluetoothAddress& address, AddressType type, CccOperation operation,
    int8_t rssi_threshold, uint16_t scan_interval, uint16_t scan_window, uint16_t lost_timeout,
    bool motion_trigger, Generation generation) {
  HalPacket packet;
  AppendRangingHeader(packet, kRangingParameterLength, kPresenceSubOpcode, generation);
  AppendAddress(packet, address);
  packet.push_back(type);
  packet.push_back(static_cast<uint8_t>(operation));
  packet.push_back(static_cast<uint8_t>(rssi_threshold));
  AppendUint16(packet, scan_interval);
  AppendUint16(packet, scan_window);
  AppendUint16(packet, lost_timeout);
  packet.push_back(motion_trigger ? 1 : 0);
  return packet;
}

HalPacket CccCommandGenerator::GenerateConfidenceReportCommand(
    CccOperation operation, uint16_t connection_handle, const CccConfidenceReportConfig& config,
    Generation generation) {
  HalPacket packet;
  AppendRangingHeader(packet, kRangingParameterLength, kConfidenceSubOpcode, generation);
  AppendUint16(packet, connection_handle);
  packet.push_back(static_cast<uint8_t>(operation));
  AppendUint16(packet, config.poll_rate);
  packet.insert(packet.end(), std::begin(kConfidenceConstants), std::end(kConfidenceConstants));
  packet.insert(packet.end(), config.bytes.begin(), config.bytes.end());
  return packet;
}

HalPacket CccCommandGenerator::GenerateShortConfidenceReportCommand(
    CccOperation operation, uint16_t connection_handle, const CccConfidenceReportConfig& config) {
  HalPacket packet;
  AppendRangingHeader(packet, kShortRangingParameterLength, kConfidenceSubOpcode,
                      Generation::kLegacy);
  AppendUint16(packet, connection_handle);
  packet.push_back(static_cast<uint8_t>(operation));
  if (operation != CccOperation::kStart) {
    packet.resize(packet.size() + 12, 0);
    return packet;
  }
  packet.push_back(static_cast<uint8_t>(config.poll_rate & 0xFF));
  packet.insert(packet.end(), std::begin(kConfidenceConstants), std::end(kConfidenceConstants));
  packet.insert(packet.end(), config.bytes.begin(), config.bytes.end());
  return packet;
}

PresenceReportEvent::PresenceReportEvent(const HalPacket& packet, Generation generation)
    : packet_(packet) {
  valid_ = IsVendorEvent(packet_, 11, kPresenceReportSubEvent, generation);
  if (!valid_) return;
  const size_t base = Base(generation);
  address_ = ReadAddress(packet_, base + 3);
  address_type_ = packet_[base + 9];
  report_ = static_cast<CccPresenceReport>(packet_[base + 10]);
}

ConfidenceReportEvent::ConfidenceReportEvent(const HalPacket& packet, Generation generation)
    : packet_(packet) {
  valid_ = IsVendorEvent(packet_, 6, kConfidenceReportSubEvent, generation);
  if (!valid_) return;
  const size_t base = Base(generation);
  connection_handle_ = ReadUint16(packet_, base + 3);
  level_ = static_cast<CccConfidenceLevel>(packet_[base + 5]);
}

bool IsCccCommandSuccess(const HalPacket& event, Generation generation) {
  const size_t base = Base(generation);
  if (generation == Generation::kCommon && (event.empty() || event[0] != kH4Event)) return false;
  if (event.size() <= base) return false;
  const uint8_t code = event[base];
  if (code == 0x0E) return event.size() >= base + 6 && event[base + 5] == 0;
  if (code == 0x0F && generation == Generation::kCommon) {
    return event.size() >= base + 3 && event[base + 2] == 0;
  }
  return false;
}

}  // namespace bluetooth_hal::extensions::ccc
