#pragma once

// The firmware-update (DFU) frames exchanged with the co-processor on the
// "zlink_pkt_tolvek_dfu" channel. Every frame is a 16-byte header {type,
// magic 0x0A0B0C0D, length of the whole frame, CRC-32} and a payload of 32-bit
// little-endian words. The CRC is zlib's crc32 of the whole frame with its
// CRC field 0.
//
// Received frames are checked before use: the magic, a length between the
// header size and the bytes received (and at most kDfuMaxFrame), and the CRC
// over `length` bytes. A frame that fails is dropped. The record handed on
// is the first 44 bytes, missing payload words reading 0.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "pw_result/result.h"

enum dfu_msg_type : uint32_t {
  MG_UPDT_REQ = 1,
  MG_UPDT_RESP = 2,
  IMG_INFO_REQ = 3,
  IMG_INFO_RESP = 4,
  IMG_OFFSET_REQ = 5,
  IMG_OFFSET_RESP = 6,
  CANCEL_UPDT_REQ = 7,
  CANCEL_UPDT_RESP = 8,
  IMG_UPDT_END_REQ = 9,
  IMG_UPDT_END_RESP = 10,
  SESSION_END_REQ = 11,
  SESSION_END_RESP = 12,
  DFU_SPCL_OPERATION_REQ = 13,
  DFU_SPCL_OPERATION_RESP = 14,
};

inline constexpr uint32_t kDfuMagic = 0x0A0B0C0D;
inline constexpr size_t kDfuHeaderSize = 16;
inline constexpr size_t kDfuLengthOffset = 8;
inline constexpr size_t kDfuCrcOffset = 12;
// A received frame as the host reads it: header and seven payload words.
inline constexpr size_t kDfuRecordSize = 44;
inline constexpr size_t kDfuRecordWords = (kDfuRecordSize - kDfuHeaderSize) / 4;
// The largest frame either side sends: a 4096-byte fragment behind the header
// and the offset answer's three words.
inline constexpr size_t kDfuMaxData = 4096;
inline constexpr size_t kDfuMaxFrame = kDfuMaxData + kDfuHeaderSize + 12;

struct dfu_frame_record {
  uint32_t type = 0;
  uint32_t magic = 0;
  uint32_t length = 0;
  uint32_t crc = 0;
  std::array<uint32_t, kDfuRecordWords> payload{};
};

// zlib's CRC-32 (IEEE 802.3) of `length` bytes.
uint32_t dfu_crc32(const uint8_t* data, size_t length);

uint32_t dfu_read_le32(const uint8_t* bytes);
void dfu_write_le32(uint8_t* bytes, uint32_t value);

// A frame of `type` carrying `length` payload bytes (none when `payload` is
// null), its CRC filled in. InvalidArgument beyond kDfuMaxFrame.
pw::Result<std::vector<uint8_t>> build_dfu_frame(uint32_t type, const uint8_t* payload,
                                                 size_t length);

// The checks above; DataLoss for a bad CRC, InvalidArgument for the rest.
pw::Result<dfu_frame_record> parse_dfu_frame(const uint8_t* bytes, size_t size);
