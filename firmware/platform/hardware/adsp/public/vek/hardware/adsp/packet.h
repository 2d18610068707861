#pragma once

// One DSP link packet: 264 bytes, on the wire exactly as in memory.
//
//   0 '['   1 version (2)   2 channel (0-15)   3 payload length (0-255)
//   4..7 reserved (zero when sent, not read on receipt)
//   8.. payload, then ']' and zero fill up to byte 263.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "pw_assert/check.h"

namespace vek::hardware::adsp {

inline constexpr int kMaxChannel = 15;
inline constexpr int kNumChannels = kMaxChannel + 1;
inline constexpr uint32_t kMaxPacketSizeBytes = 255;
inline constexpr uint8_t kPacketStart = 0x5B;  // '['
inline constexpr uint8_t kPacketEnd = 0x5D;    // ']'
inline constexpr uint8_t kPacketVersion = 2;
inline constexpr size_t kPacketHeaderBytes = 8;
inline constexpr size_t kPacketBytes = kPacketHeaderBytes + kMaxPacketSizeBytes + 1;

struct packet {
  uint8_t start = 0;
  uint8_t version = 0;
  uint8_t channel = 0;
  uint8_t length = 0;
  uint8_t reserved[4] = {};
  uint8_t payload[kMaxPacketSizeBytes + 1] = {};  // payload, end marker, fill

  packet() = default;
  // Fatal when the channel or the length is out of range.
  packet(int adsp_channel, const void* data, uint32_t payload_len) {
    PW_CHECK(adsp_channel >= 0);
    PW_CHECK(adsp_channel <= kMaxChannel);
    PW_CHECK(payload_len <= kMaxPacketSizeBytes);
    start = kPacketStart;
    version = kPacketVersion;
    channel = static_cast<uint8_t>(adsp_channel);
    length = static_cast<uint8_t>(payload_len);
    if (payload_len > 0) std::memcpy(payload, data, payload_len);
    payload[payload_len] = kPacketEnd;
  }

  const uint8_t* bytes() const { return &start; }
  uint8_t* bytes() { return &start; }
  void Clear() { std::memset(bytes(), 0, kPacketBytes); }
};
static_assert(sizeof(packet) == kPacketBytes);
static_assert(offsetof(packet, payload) == kPacketHeaderBytes);

enum class PacketVerifyResult : uint8_t {
  kEmpty = 0,
  kValid = 1,
  kCorrupt = 2,
  kVersionMismatch = 3,
};

// Classifies a received packet.
inline PacketVerifyResult packet_verify(const packet& p) {
  if (p.start == 0) return PacketVerifyResult::kEmpty;
  if (p.start != kPacketStart) return PacketVerifyResult::kCorrupt;
  if (p.version != kPacketVersion) return PacketVerifyResult::kVersionMismatch;
  if (p.payload[p.length] == kPacketEnd) return PacketVerifyResult::kValid;
  return PacketVerifyResult::kCorrupt;
}

}  // namespace vek::hardware::adsp
