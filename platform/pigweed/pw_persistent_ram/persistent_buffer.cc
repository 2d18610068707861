#include "pw_persistent_ram/persistent_buffer.h"

namespace pw::persistent_ram {
namespace internal {

uint16_t Crc16(span<const std::byte> data, uint16_t crc) {
  for (std::byte b : data) {
    crc ^= static_cast<uint16_t>(static_cast<uint16_t>(b) << 8);
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x1021)
                           : static_cast<uint16_t>(crc << 1);
    }
  }
  return crc;
}

}  // namespace internal

Status PersistentBufferWriter::Write(span<const std::byte> data) {
  if (data.size() > max_size_ - *size_) return Status::ResourceExhausted();
  if (data.empty()) return OkStatus();
  // The checksum goes on from the bytes already written (each write costs
  // its own length, not the buffer's).
  const uint16_t crc_so_far = *size_ == 0 ? uint16_t{0xFFFF} : *checksum_;
  std::memcpy(buffer_ + *size_, data.data(), data.size());
  *size_ += static_cast<uint32_t>(data.size());
  *checksum_ = internal::Crc16(data, crc_so_far);
  return OkStatus();
}

}  // namespace pw::persistent_ram
