#pragma once

// The application processor's end of the Bluetooth offload messages on the
// MCU's "Bluetooth" data link (vek/shared/bt_offload/data_link_cmd.h): the
// commands it builds and the controller packets it reads. The packet id is
// the caller's: the data-link helper numbers its messages in write order.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "pw_result/result.h"
#include "vek/shared/bt_offload/data_link_cmd.h"

namespace android::hardware::bluetooth::hci {

using vek::shared::bt_offload::DataLinkCmd;

// The kind's name, "UNKNOWN!" for a value above the last kind.
const char* DataLinkCmdToString(uint32_t command);

// One command towards the MCU, at most 16 bytes.
class OffloadCommand {
 public:
  std::span<const uint8_t> bytes() const { return {bytes_.data(), size_}; }
  DataLinkCmd cmd() const { return cmd_; }
  uint32_t packet_id() const { return word(1); }
  // The word at `index` (0 the kind, 1 the packet id).
  uint32_t word(size_t index) const;

  static OffloadCommand PrepareTransport(uint32_t packet_id, bool enabled);
  static OffloadCommand PowerControl(uint32_t packet_id, bool enable, bool mcu_drives_power_pin);
  // Sent with one stop bit.
  static OffloadCommand BaudrateChange(uint32_t packet_id, uint32_t speed);
  // Sent with the idle time 24.
  static OffloadCommand LpmEnable(uint32_t packet_id, bool enable);
  static OffloadCommand SniffEnable(uint32_t packet_id, bool enable);
  static OffloadCommand TriggerDebugDump(uint32_t packet_id);
  static OffloadCommand SnoopLogEnable(uint32_t packet_id, bool enable);

 private:
  OffloadCommand(DataLinkCmd cmd, uint32_t packet_id, std::span<const uint32_t> fields);

  DataLinkCmd cmd_;
  std::array<uint8_t, 16> bytes_{};
  size_t size_ = 0;
};

inline constexpr uint32_t kSendHciStopBits = 1;
inline constexpr uint32_t kLpmIdleTime = 24;
// The most HCI bytes one SendHci carries (its payload less the type byte).
inline constexpr size_t kMaxSendHciBytes =
    vek::shared::bt_offload::kMaxMessageBytes - vek::shared::bt_offload::kSendHciHeadBytes - 1;

// SendHci's 16-byte head for `hci_length` HCI bytes (payload_length counts
// the type byte that follows the head as well).
std::array<uint8_t, vek::shared::bt_offload::kSendHciHeadBytes> SendHciHead(uint32_t packet_id,
                                                                            bool is_command,
                                                                            uint32_t hci_length);

// A packet from the MCU, its payload within the received bytes.
struct ControllerPacket {
  uint32_t cmd = 0;
  uint32_t packet_id = 0;
  std::span<const uint8_t> payload;
};

// Reads a packet's head: DATA_LOSS when it is shorter than its head or
// claims more payload than it holds. The kind is not checked.
pw::Result<ControllerPacket> ReadControllerPacket(std::span<const uint8_t> packet);

// Whether the MCU may send a packet of this kind (ACL, SCO, event, ISO).
constexpr bool IsControllerPacketKind(uint32_t cmd) {
  return cmd >= static_cast<uint32_t>(DataLinkCmd::kAclPacket) &&
         cmd <= static_cast<uint32_t>(DataLinkCmd::kIsoPacket);
}

}  // namespace android::hardware::bluetooth::hci
