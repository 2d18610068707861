#pragma once

// The dump frames of a co-processor without flash on "zlink_pkt_tolvek_rma"
// (the application processor's dump client, ap/copro_fw_update/tolvek_rma.h,
// answers them): {CRC-32 of bytes 4.., length of the whole frame, type,
// payload}, 32-bit little-endian words. Received frames are checked: a
// length between 12 and the bytes received, and the CRC.

#include <cstddef>
#include <cstdint>
#include <vector>

inline constexpr size_t kRmaHeaderSize = 12;
inline constexpr size_t kRmaDataOffset = 32;
inline constexpr size_t kRmaMaxData = 4096;

enum rma_msg_type : uint32_t {
  RMA_CONNECT = 0,
  RMA_CONNECT_RESP = 1,
  RMA_DISCONNECT = 2,
  RMA_DISCONNECT_RESP = 3,
  RMA_DATA_READ = 0x100,
  RMA_DATA_READ_RESP = 0x101,
  RMA_DATA_WRITE = 0x200,
  RMA_DATA_WRITE_RESP = 0x201,
};

// A received frame that passed its checks: its type, its words at offsets
// 12 to 36 (0 past the frame), and where its data bytes lie.
struct rma_frame {
  uint32_t crc = 0;
  uint32_t type = 0;
  uint32_t length = 0;
  uint32_t words[8] = {};  // frame offsets 12, 16, ..., 40
  const uint8_t* data = nullptr;
  size_t data_size = 0;  // bytes of the frame from offset 32
  uint32_t word(size_t offset) const { return words[(offset - 12) / 4]; }
};

// false when the frame is too short, claims more bytes than it has, or its
// CRC is wrong.
bool parse_rma_frame(const uint8_t* bytes, size_t size, rma_frame& frame);
// A frame of `type` with `payload`, its length and CRC filled in.
std::vector<uint8_t> build_rma_frame(uint32_t type, const uint8_t* payload, size_t length);
