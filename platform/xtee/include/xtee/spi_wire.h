#pragma once

// The SPI bus between xtee_host and the simulated secure element (ese_sim):
// one datagram (a SOCK_SEQPACKET record) per SPI request and one per answer.
//
// Request: op (1 byte: 1 open, 0 close, 5 transfer), device id (4 bytes,
// little-endian), bytes to receive (2 bytes, little-endian), bytes to send.
// Answer: status (4 bytes, little-endian, 0 success), the bytes received.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace xtee::spi_wire {

inline constexpr uint8_t kOpClose = 0;
inline constexpr uint8_t kOpOpen = 1;
inline constexpr uint8_t kOpTransfer = 5;
inline constexpr size_t kHeaderSize = 7;
inline constexpr size_t kMaxTransfer = 1024;
inline constexpr size_t kMaxRequest = kHeaderSize + kMaxTransfer;
inline constexpr size_t kMaxAnswer = 4 + kMaxTransfer;
// The system path of the bus socket.
inline constexpr char kDefaultSocket[] = "/dev/ese_spi";

struct Request {
  uint8_t op;
  uint32_t device;
  uint16_t rx_len;
  const uint8_t* tx;
  size_t tx_len;
};

// False for a record that is no request (short, unknown op, sizes over the limit).
inline bool DecodeRequest(const uint8_t* data, size_t length, Request* out) {
  if (length < kHeaderSize || length > kMaxRequest) return false;
  out->op = data[0];
  if (out->op != kOpClose && out->op != kOpOpen && out->op != kOpTransfer) return false;
  out->device = static_cast<uint32_t>(data[1]) | static_cast<uint32_t>(data[2]) << 8 |
                static_cast<uint32_t>(data[3]) << 16 | static_cast<uint32_t>(data[4]) << 24;
  out->rx_len = static_cast<uint16_t>(data[5] | data[6] << 8);
  out->tx = data + kHeaderSize;
  out->tx_len = length - kHeaderSize;
  if (out->rx_len > kMaxTransfer) return false;
  if (out->op != kOpTransfer && (out->rx_len != 0 || out->tx_len != 0)) return false;
  return true;
}

inline size_t EncodeRequest(uint8_t op, uint32_t device, const uint8_t* tx, size_t tx_len,
                            uint16_t rx_len, uint8_t* out) {
  out[0] = op;
  for (int i = 0; i < 4; ++i) out[1 + i] = static_cast<uint8_t>(device >> (8 * i));
  out[5] = static_cast<uint8_t>(rx_len);
  out[6] = static_cast<uint8_t>(rx_len >> 8);
  if (tx_len > 0) std::memcpy(out + kHeaderSize, tx, tx_len);
  return kHeaderSize + tx_len;
}

}  // namespace xtee::spi_wire
