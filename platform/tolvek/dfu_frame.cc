#include "tolvek/dfu_frame.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

uint32_t dfu_crc32(const uint8_t* data, size_t length) {
  uLong crc = crc32(0L, Z_NULL, 0);
  while (length > 0) {
    const uInt chunk = length > 0x40000000u ? 0x40000000u : static_cast<uInt>(length);
    crc = crc32(crc, data, chunk);
    data += chunk;
    length -= chunk;
  }
  return static_cast<uint32_t>(crc);
}

uint32_t dfu_read_le32(const uint8_t* bytes) {
  return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
         static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

void dfu_write_le32(uint8_t* bytes, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
}

pw::Result<std::vector<uint8_t>> build_dfu_frame(uint32_t type, const uint8_t* payload,
                                                 size_t length) {
  if (payload == nullptr) length = 0;
  if (length > kDfuMaxFrame - kDfuHeaderSize) return pw::Status::InvalidArgument();
  std::vector<uint8_t> frame(kDfuHeaderSize + length, 0);
  dfu_write_le32(&frame[0], type);
  dfu_write_le32(&frame[4], kDfuMagic);
  dfu_write_le32(&frame[kDfuLengthOffset], static_cast<uint32_t>(frame.size()));
  if (length > 0) std::memcpy(&frame[kDfuHeaderSize], payload, length);
  dfu_write_le32(&frame[kDfuCrcOffset], dfu_crc32(frame.data(), frame.size()));
  return frame;
}

pw::Result<dfu_frame_record> parse_dfu_frame(const uint8_t* bytes, size_t size) {
  if (bytes == nullptr || size < kDfuHeaderSize) return pw::Status::InvalidArgument();
  dfu_frame_record record;
  record.type = dfu_read_le32(&bytes[0]);
  record.magic = dfu_read_le32(&bytes[4]);
  record.length = dfu_read_le32(&bytes[kDfuLengthOffset]);
  record.crc = dfu_read_le32(&bytes[kDfuCrcOffset]);
  if (record.magic != kDfuMagic) return pw::Status::InvalidArgument();
  if (record.length < kDfuHeaderSize || record.length > size || record.length > kDfuMaxFrame) {
    return pw::Status::InvalidArgument();
  }
  uLong crc = crc32(0L, Z_NULL, 0);
  static constexpr uint8_t kZeroCrc[4] = {0, 0, 0, 0};
  crc = crc32(crc, bytes, kDfuCrcOffset);
  crc = crc32(crc, kZeroCrc, sizeof(kZeroCrc));
  crc = crc32(crc, bytes + kDfuHeaderSize, static_cast<uInt>(record.length - kDfuHeaderSize));
  if (static_cast<uint32_t>(crc) != record.crc) return pw::Status::DataLoss();
  const size_t payload_bytes = std::min<size_t>(record.length, kDfuRecordSize) - kDfuHeaderSize;
  for (size_t word = 0; word * 4 + 4 <= payload_bytes; ++word) {
    record.payload[word] = dfu_read_le32(&bytes[kDfuHeaderSize + word * 4]);
  }
  // A last partial word keeps its bytes, the rest zero.
  const size_t tail = payload_bytes % 4;
  if (tail != 0) {
    uint8_t word[4] = {0, 0, 0, 0};
    std::memcpy(word, &bytes[kDfuHeaderSize + payload_bytes - tail], tail);
    record.payload[payload_bytes / 4] = dfu_read_le32(word);
  }
  return record;
}
