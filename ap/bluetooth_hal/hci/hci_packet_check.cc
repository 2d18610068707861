/*
 * Compares a packet's size with the one its header announces and builds the Command Status for a
 * refused command. Packets here come without the H4 type byte, which is passed separately.
 */
#include "bluetooth_hal/hci/hci_packet_check.h"

namespace bluetooth_hal::hci {

std::optional<size_t> AnnouncedHciPacketSize(uint8_t type, std::span<const uint8_t> packet) {
  const auto le16 = [&packet](size_t at) {
    return static_cast<size_t>(packet[at] | (packet[at + 1] << 8));
  };
  switch (type) {
    case 0x01:  // command: opcode, length
    case 0x03:  // SCO: handle, length
      if (packet.size() < 3) return std::nullopt;
      return 3 + size_t{packet[2]};
    case 0x02:  // ACL: handle, 16-bit length
      if (packet.size() < 4) return std::nullopt;
      return 4 + le16(2);
    case 0x05:  // ISO: handle, 14-bit length
      if (packet.size() < 4) return std::nullopt;
      // The top two bits are not part of the length: 0xC005 gives 5, so the whole packet is 9
      // bytes.
      return 4 + (le16(2) & 0x3FFF);
    case 0x04:  // event: code, length
      if (packet.size() < 2) return std::nullopt;
      return 2 + size_t{packet[1]};
    default:
      return std::nullopt;
  }
}

bool IsWholeHciPacket(uint8_t type, std::span<const uint8_t> packet) {
  const std::optional<size_t> announced = AnnouncedHciPacketSize(type, packet);
  return announced.has_value() && *announced == packet.size();
}

std::array<uint8_t, 6> RefusedCommandStatus(std::span<const uint8_t> command, uint8_t status) {
  // A command too short to hold an opcode is answered with opcode 0. Otherwise 03 0C 00 with
  // status 0x1F gives 0F 04 1F 01 03 0C.
  const uint8_t low = command.size() >= 2 ? command[0] : 0;
  const uint8_t high = command.size() >= 2 ? command[1] : 0;
  return {0x0F, 0x04, status, 0x01, low, high};
}

}  // namespace bluetooth_hal::hci
