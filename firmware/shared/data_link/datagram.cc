/*
 * Turns control messages and the header of a packet's first datagram into bytes, and control
 * messages back into values. The control encoders return fixed-size arrays, while the data header
 * goes into the caller's buffer ahead of the payload. The decoders check length but not the type
 * byte, so a caller must pick the decoder by byte 0.
 */
#include "vek/shared/data_link/datagram.h"

namespace vek::shared::data_link {
namespace {

std::byte Low(uint16_t v) { return std::byte(static_cast<uint8_t>(v & 0xFF)); }
std::byte High(uint16_t v) { return std::byte(static_cast<uint8_t>(v >> 8)); }
// Reads d[i] and d[i + 1], so the decoders test the length before calling it; bytes 34 12 give
// 0x1234.
uint16_t U16At(pw::ConstByteSpan d, size_t i) {
  return static_cast<uint16_t>(static_cast<uint8_t>(d[i]) | (static_cast<uint8_t>(d[i + 1]) << 8));
}

}  // namespace

std::array<std::byte, kInitDatagramSize> EncodeInit(const InitPacket& init) {
  return {std::byte(static_cast<uint8_t>(DatagramType::kInit)),
          Low(init.session_id),
          High(init.session_id),
          std::byte(init.max_receive_datagrams),
          Low(init.max_receive_packet_size_bytes),
          High(init.max_receive_packet_size_bytes)};
}

std::array<std::byte, kInitAckDatagramSize> EncodeInitAck(uint16_t session_id) {
  return {std::byte(static_cast<uint8_t>(DatagramType::kInitAck)), Low(session_id),
          High(session_id)};
}

std::array<std::byte, kSyncDatagramSize> EncodeSync(uint8_t tokens) {
  return {std::byte(static_cast<uint8_t>(DatagramType::kSync)), std::byte(tokens)};
}

// `header` must hold at least 3 bytes. The size is the whole packet's, not this datagram's share:
// 300 gives F3 2C 01.
void EncodeDataPacketHeader(uint16_t packet_size, pw::ByteSpan header) {
  header[0] = std::byte(static_cast<uint8_t>(DatagramType::kDataFirst));
  header[1] = Low(packet_size);
  header[2] = High(packet_size);
}

std::optional<InitPacket> DecodeInit(pw::ConstByteSpan datagram) {
  // Unlike the other two decoders, which ignore trailing bytes, this one refuses a longer
  // datagram.
  if (datagram.size() != kInitDatagramSize) return std::nullopt;
  return InitPacket{U16At(datagram, 1), static_cast<uint8_t>(datagram[3]), U16At(datagram, 4)};
}

std::optional<uint16_t> DecodeInitAckSessionId(pw::ConstByteSpan datagram) {
  if (datagram.size() < kInitAckDatagramSize) return std::nullopt;
  return U16At(datagram, 1);
}

std::optional<uint8_t> DecodeSyncTokens(pw::ConstByteSpan datagram) {
  if (datagram.size() < kSyncDatagramSize) return std::nullopt;
  return static_cast<uint8_t>(datagram[1]);
}

}  // namespace vek::shared::data_link
