/*
 * Reads header fields out of a packet whose first byte is the H4 type. The accessors check type
 * and length before they index and return a neutral value when the packet does not fit. Those for
 * command answers share IsEventWithCode, which rests on GetEventCode.
 */
#include "bluetooth_hal/hci/hal_packet.h"

namespace bluetooth_hal::hci {
namespace {
constexpr uint8_t kCommandCompleteEvent = 0x0E;
constexpr uint8_t kCommandStatusEvent = 0x0F;
constexpr char kHexDigits[] = "0123456789abcdef";
}  // namespace

bool IsKnownPacketType(uint8_t byte) {
  return (byte >= 0x01 && byte <= 0x05) || byte == 0x70 || byte == 0x7E;
}

HciPacketType HalPacket::GetType() const {
  if (empty() || !IsKnownPacketType(front())) return HciPacketType::kUnknown;
  return static_cast<HciPacketType>(front());
}

uint16_t HalPacket::GetCommandOpcode() const {
  // 0 also stands for "not a command or too short", so callers cannot tell that from a real opcode
  // 0.
  if (size() < 3 || front() != static_cast<uint8_t>(HciPacketType::kCommand)) return 0;
  return Le16At(1);
}

uint8_t HalPacket::GetEventCode() const {
  if (size() < 2 || front() != static_cast<uint8_t>(HciPacketType::kEvent)) return 0;
  return (*this)[1];
}

bool HalPacket::IsEventWithCode(uint8_t code, size_t min_size) const {
  return size() >= min_size && GetEventCode() == code;
}

bool HalPacket::IsCommandCompleteStatusEvent() const {
  // The minimum reaches just past the status byte: offset 6 in a Complete, offset 3 in a Status. A
  // Status of 4 to 6 bytes passes here but yields opcode 0 below.
  return IsEventWithCode(kCommandCompleteEvent, 7) || IsEventWithCode(kCommandStatusEvent, 4);
}

uint16_t HalPacket::GetCommandOpcodeFromGeneratedEvent() const {
  if (IsEventWithCode(kCommandCompleteEvent, 7)) return Le16At(4);
  if (IsEventWithCode(kCommandStatusEvent, 7)) return Le16At(5);
  return 0;
}

uint8_t HalPacket::GetCommandCompleteEventResult() const {
  if (IsEventWithCode(kCommandCompleteEvent, 7)) return (*this)[6];
  if (IsEventWithCode(kCommandStatusEvent, 4)) return (*this)[3];
  return 0xFF;
}

std::string HalPacket::ToString(size_t max_bytes) const {
  std::string text = "(" + std::to_string(size()) + ")[";
  const size_t n = max_bytes < size() ? max_bytes : size();
  for (size_t i = 0; i < n; ++i) {
    const uint8_t byte = (*this)[i];
    text += kHexDigits[byte >> 4];
    text += kHexDigits[byte & 0x0F];
    // Each byte but the packet's last is followed by a space, so five bytes cut at two read
    // "(5)[01 02 ... ]".
    if (i + 1 < size()) text += ' ';
  }
  if (n < size()) text += "... ";
  text += ']';
  return text;
}

}  // namespace bluetooth_hal::hci
