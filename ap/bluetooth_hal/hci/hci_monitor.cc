/*
 * Matches packets against a monitor's pattern. Here operator== is a test of type, code and chosen
 * bytes rather than equality, and operator< gives monitors an order for sorted containers.
 */
#include "bluetooth_hal/hci/hci_monitor.h"

#include <tuple>

namespace bluetooth_hal::hci {

bool HciMonitor::operator==(const HalPacket& packet) const {
  // A packet whose direction is not set yet matches monitors of either direction.
  if (packet.GetDirection() != PacketDirection::kUnknown && packet.GetDirection() != direction_) {
    return false;
  }
  if (packet.empty() || !IsKnownPacketType(packet.front())) return false;
  switch (type_) {
    case HciMonitorType::kCommand:
      if (packet.GetType() != HciPacketType::kCommand || code_ != packet.GetCommandOpcode()) {
        return false;
      }
      break;
    case HciMonitorType::kEvent:
      if (packet.GetType() != HciPacketType::kEvent || code_ != packet.GetEventCode()) {
        return false;
      }
      break;
    // Thread data is matched by type alone; code_ plays no part.
    case HciMonitorType::kThreadData:
      if (packet.GetType() != HciPacketType::kThreadData) return false;
      break;
    default:
      return false;
  }
  const auto inside = [&packet](int32_t position) {
    return position >= 0 && static_cast<size_t>(position) < packet.size();
  };
  for (const auto& [position, value] : unequal_bytes_) {
    // A position outside the packet fails even a "not equal" condition: one on offset 3 rejects a
    // 3-byte packet.
    if (!inside(position) || packet[static_cast<size_t>(position)] == value) return false;
  }
  for (const auto& [position, value] : equal_bytes_) {
    if (!inside(position) || packet[static_cast<size_t>(position)] != value) return false;
  }
  return true;
}

bool HciMonitor::operator<(const HciMonitor& other) const {
  return std::tie(type_, code_, equal_bytes_, unequal_bytes_) <
         std::tie(other.type_, other.code_, other.equal_bytes_, other.unequal_bytes_);
}

}  // namespace bluetooth_hal::hci
