#pragma once

// Filters on HCI packets: a router client names the packets it wants to see
// by kind, code, direction and byte values at given positions (position 0
// is the H4 type byte).

#include <cstdint>
#include <map>

#include "bluetooth_hal/hci/hal_packet.h"

namespace bluetooth_hal::hci {

enum class MonitorMode : uint8_t {
  kNone = 0,
  kMonitor = 1,
  kIntercept = 2,
};

enum class HciMonitorType : int32_t {
  kCommand = 1,
  kEvent = 2,
  kThreadData = 3,
};

class HciMonitor {
 public:
  HciMonitor(HciMonitorType type, uint16_t code,
             PacketDirection direction = PacketDirection::kControllerToHost)
      : type_(type), code_(code), direction_(direction) {}

  // Each position holds at most one value; a later call replaces it.
  HciMonitor& MonitorOffsetAsValue(int32_t position, uint8_t value) {
    equal_bytes_[position] = value;
    return *this;
  }
  HciMonitor& MonitorOffsetNotValue(int32_t position, uint8_t value) {
    unequal_bytes_[position] = value;
    return *this;
  }

  HciMonitorType GetType() const { return type_; }
  uint16_t GetCode() const { return code_; }
  PacketDirection GetDirection() const { return direction_; }
  const std::map<int32_t, uint8_t>& GetEqualBytes() const { return equal_bytes_; }
  const std::map<int32_t, uint8_t>& GetUnequalBytes() const { return unequal_bytes_; }

  // Whether the packet matches this monitor.
  bool operator==(const HalPacket& packet) const;
  // Map-key order; the direction takes no part.
  bool operator<(const HciMonitor& other) const;

 private:
  HciMonitorType type_;
  uint16_t code_;
  PacketDirection direction_;
  std::map<int32_t, uint8_t> equal_bytes_;
  std::map<int32_t, uint8_t> unequal_bytes_;
};

// The Command Complete event (0x0E) of one opcode, from the controller.
class HciCommandCompleteEventMonitor : public HciMonitor {
 public:
  explicit HciCommandCompleteEventMonitor(uint16_t opcode)
      : HciMonitor(HciMonitorType::kEvent, 0x0E, PacketDirection::kControllerToHost) {
    MonitorOffsetAsValue(4, static_cast<uint8_t>(opcode & 0xFF));
    MonitorOffsetAsValue(5, static_cast<uint8_t>(opcode >> 8));
  }
};

}  // namespace bluetooth_hal::hci
