#pragma once

// Whether a packet from the host stack is whole before the HAL passes it on:
// its header is there and it holds exactly the bytes the header announces.
// A packet that holds fewer would leave the controller waiting for the
// rest, and the bytes of the packets after it taken for that rest; one that
// holds more is not an HCI packet either.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace bluetooth_hal::hci {

// The size, header included, that the header of an HCI packet of H4 type
// `type` announces; `packet` holds the HCI bytes without the type byte.
// Commands (1) and SCO (3) have a 3-byte header with an 8-bit length, ACL
// (2) a 4-byte header with a 16-bit length, ISO (5) a 4-byte header with a
// 14-bit length, events (4) a 2-byte header with an 8-bit length. Empty
// when `packet` is shorter than its header or the type has none of these.
std::optional<size_t> AnnouncedHciPacketSize(uint8_t type, std::span<const uint8_t> packet);

// `packet` (no type byte) holds exactly what its header announces.
bool IsWholeHciPacket(uint8_t type, std::span<const uint8_t> packet);

// The Command Status event (code 0x0F, 4 parameter bytes, no type byte)
// that answers a refused command at once: the status, one command credit
// and the command's opcode, taken from `command` (no type byte) when it
// holds one, 0 otherwise.
inline constexpr uint8_t kInvalidHciCommandParameters = 0x12;
std::array<uint8_t, 6> RefusedCommandStatus(std::span<const uint8_t> command,
                                            uint8_t status = kInvalidHciCommandParameters);

}  // namespace bluetooth_hal::hci
