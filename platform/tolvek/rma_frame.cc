#include "tolvek/rma_frame.h"

#include <cstring>

#include "tolvek/dfu_frame.h"

namespace {

// The CRC the co-processor puts at offset 0: zlib's CRC-32 of bytes 4 on.
uint32_t FrameCrc(const uint8_t* bytes, size_t size) { return dfu_crc32(bytes + 4, size - 4); }

}  // namespace

bool parse_rma_frame(const uint8_t* bytes, size_t size, rma_frame& frame) {
  if (bytes == nullptr || size < kRmaHeaderSize) return false;
  const uint32_t length = dfu_read_le32(bytes + 4);
  if (length < kRmaHeaderSize || length > size) return false;
  if (dfu_read_le32(bytes) != FrameCrc(bytes, length)) return false;
  frame = rma_frame{};
  frame.crc = dfu_read_le32(bytes);
  frame.type = dfu_read_le32(bytes + 8);
  frame.length = length;
  for (size_t i = 0; i < 8; ++i) {
    const size_t at = 12 + 4 * i;
    if (at + 4 <= length) frame.words[i] = dfu_read_le32(bytes + at);
  }
  if (length > kRmaDataOffset) {
    frame.data = bytes + kRmaDataOffset;
    frame.data_size = length - kRmaDataOffset;
  }
  return true;
}

std::vector<uint8_t> build_rma_frame(uint32_t type, const uint8_t* payload, size_t length) {
  std::vector<uint8_t> frame(kRmaHeaderSize + (payload != nullptr ? length : 0));
  dfu_write_le32(&frame[4], static_cast<uint32_t>(frame.size()));
  dfu_write_le32(&frame[8], type);
  if (payload != nullptr && length != 0) std::memcpy(&frame[kRmaHeaderSize], payload, length);
  dfu_write_le32(&frame[0], FrameCrc(frame.data(), frame.size()));
  return frame;
}
