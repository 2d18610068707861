#pragma once

// A byte buffer kept in memory that survives resets (a no-init section).
// Beside its bytes it keeps their size and a checksum; after a reset the
// buffer reports a value only when both still match, so garbage or a torn
// write reads as "no value".

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "pw_span/span.h"
#include "pw_status/status.h"

namespace pw::persistent_ram {
namespace internal {
// CRC-16/CCITT-FALSE (polynomial 0x1021, initial value 0xFFFF).
uint16_t Crc16(span<const std::byte> data, uint16_t crc = 0xFFFF);
}  // namespace internal

// Appends to a persistent buffer; each write leaves the buffer valid.
class PersistentBufferWriter {
 public:
  // Appends `data`; RESOURCE_EXHAUSTED (and nothing written) when it does
  // not fit in what is left.
  Status Write(span<const std::byte> data);
  Status Write(const void* data, size_t size) {
    return Write(span<const std::byte>(static_cast<const std::byte*>(data), size));
  }
  size_t ConservativeWriteLimit() const { return max_size_ - *size_; }

 private:
  template <size_t>
  friend class PersistentBuffer;
  PersistentBufferWriter(std::byte* buffer, size_t max_size, uint32_t* size, uint16_t* checksum)
      : buffer_(buffer), max_size_(max_size), size_(size), checksum_(checksum) {}

  std::byte* buffer_;
  size_t max_size_;
  uint32_t* size_;
  uint16_t* checksum_;
};

template <size_t kMaxSizeBytes>
class PersistentBuffer {
 public:
  // Leaves memory as it is: the object is meant to sit in memory that kept
  // its content across a reset.
  PersistentBuffer() = default;
  PersistentBuffer(const PersistentBuffer&) = delete;
  PersistentBuffer& operator=(const PersistentBuffer&) = delete;

  bool has_value() const {
    return size_ != 0 && size_ <= kMaxSizeBytes &&
           checksum_ == internal::Crc16(span<const std::byte>(buffer_, size_));
  }
  const std::byte* data() const { return buffer_; }
  size_t size() const { return has_value() ? size_ : 0; }
  static constexpr size_t max_size() { return kMaxSizeBytes; }

  // Drops the value (the buffer then holds none).
  void clear() {
    size_ = 0;
    checksum_ = 0;
  }

  // A writer that appends to the current value (after clear(): starts anew).
  PersistentBufferWriter GetWriter() {
    if (!has_value()) clear();
    return PersistentBufferWriter(buffer_, kMaxSizeBytes, &size_, &checksum_);
  }

 private:
  std::byte buffer_[kMaxSizeBytes];
  uint32_t size_;
  uint16_t checksum_;
};

}  // namespace pw::persistent_ram
