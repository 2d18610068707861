#pragma once

// The datagrams of the data-link protocol, as both processors write and read
// them. Every datagram is one message of a link channel, 1 to 255 bytes;
// byte 0 is its type and numbers of more than one byte are little-endian.
//
//   INIT      0xF1  u16 session id, u8 max receive datagrams,
//                   u16 max receive packet size          exactly 6 bytes
//   INIT_ACK  0xF2  u16 session id of the INIT acknowledged   >= 3 bytes
//   first     0xF3  u16 packet size, first payload bytes       >= 4 bytes
//   continue  0xF4  next payload bytes                         >= 2 bytes
//   SYNC      0xF5  u8 further datagrams the sender accepts    >= 2 bytes

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "pw_bytes/span.h"

namespace vek::shared::data_link {

inline constexpr size_t kMaxDatagramSize = 255;

enum class DatagramType : uint8_t {
  kInit = 0xF1,
  kInitAck = 0xF2,
  kDataFirst = 0xF3,
  kDataContinuation = 0xF4,
  kSync = 0xF5,
};

inline constexpr size_t kInitDatagramSize = 6;
inline constexpr size_t kInitAckDatagramSize = 3;
inline constexpr size_t kSyncDatagramSize = 2;

// The prefix of a packet's first datagram: type and total packet size.
struct DataPacketHeader {
  uint8_t type;
  uint8_t size_le[2];
};
static_assert(sizeof(DataPacketHeader) == 3);

inline constexpr size_t kFirstDatagramHeaderSize = sizeof(DataPacketHeader);
inline constexpr size_t kContinuationHeaderSize = 1;
inline constexpr size_t kMaxFirstPayload = kMaxDatagramSize - kFirstDatagramHeaderSize;  // 252
inline constexpr size_t kMaxContinuationPayload =
    kMaxDatagramSize - kContinuationHeaderSize;  // 254

// The decoded INIT.
struct InitPacket {
  uint16_t session_id;
  uint8_t max_receive_datagrams;
  uint16_t max_receive_packet_size_bytes;
};

// Whether `type` (byte 0) is one of the five datagram types.
constexpr bool IsValidDatagramType(uint8_t type) { return type >= 0xF1 && type <= 0xF5; }
constexpr bool IsDataDatagramType(uint8_t type) {
  return type == static_cast<uint8_t>(DatagramType::kDataFirst) ||
         type == static_cast<uint8_t>(DatagramType::kDataContinuation);
}

std::array<std::byte, kInitDatagramSize> EncodeInit(const InitPacket& init);
std::array<std::byte, kInitAckDatagramSize> EncodeInitAck(uint16_t session_id);
std::array<std::byte, kSyncDatagramSize> EncodeSync(uint8_t tokens);
void EncodeDataPacketHeader(uint16_t packet_size, pw::ByteSpan header);

// Decoders of control datagrams whose length has been checked (INIT exactly
// 6 bytes, INIT_ACK at least 3, SYNC at least 2); empty when it is short.
std::optional<InitPacket> DecodeInit(pw::ConstByteSpan datagram);
std::optional<uint16_t> DecodeInitAckSessionId(pw::ConstByteSpan datagram);
std::optional<uint8_t> DecodeSyncTokens(pw::ConstByteSpan datagram);

// Datagrams a packet of `size` bytes takes: 1 + ceil(max(0, size - 252) / 254).
constexpr size_t DatagramsForPacketSize(size_t size) {
  return size <= kMaxFirstPayload ? 1
                                  : 1 + (size - kMaxFirstPayload + kMaxContinuationPayload - 1) /
                                            kMaxContinuationPayload;
}

}  // namespace vek::shared::data_link
