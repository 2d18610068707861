/*
 * Implements the flash interface over memory the caller owns, which must outlive this object. The
 * start address stays at its default of 0, so a flash address is directly an index into the
 * buffer. Rejected calls return before touching any byte.
 */
#pragma once

// Flash memory in a caller's buffer (host tools, tests, simulators): writes
// copy, erases fill with the erased content.

#include <algorithm>
#include <cstring>

#include "pw_kvs/flash_memory.h"

namespace pw::kvs {

class FakeFlashMemory : public FlashMemory {
 public:
  // `buffer` holds sector_size * sector_count bytes.
  FakeFlashMemory(span<std::byte> buffer, size_t sector_size, size_t sector_count, size_t alignment)
      : FlashMemory(sector_size, sector_count, alignment), buffer_(buffer) {}

  Status Enable() override { return OkStatus(); }
  Status Disable() override { return OkStatus(); }
  bool IsEnabled() const override { return true; }

  Status Erase(Address address, size_t num_sectors) override {
    const size_t bytes = num_sectors * sector_size_bytes();
    if (address % sector_size_bytes() != 0) return Status::InvalidArgument();
    // Checking the address first keeps the subtraction from wrapping below zero, and comparing
    // with the remaining space avoids overflow in address + bytes. With 1024 bytes, address 768
    // leaves room for one 256-byte sector.
    if (address > buffer_.size() || bytes > buffer_.size() - address) {
      return Status::OutOfRange();
    }
    std::fill_n(buffer_.data() + address, bytes, erased_memory_content());
    return OkStatus();
  }
  StatusWithSize Read(Address address, span<std::byte> output) override {
    if (address > buffer_.size() || output.size() > buffer_.size() - address) {
      return StatusWithSize::OutOfRange();
    }
    std::memcpy(output.data(), buffer_.data() + address, output.size());
    return StatusWithSize(output.size());
  }
  StatusWithSize Write(Address address, span<const std::byte> data) override {
    // Both start and length must be multiples of the alignment: at 32, writing 39 bytes fails, so
    // callers pad to 64.
    if (address % alignment_bytes() != 0 || data.size() % alignment_bytes() != 0) {
      return StatusWithSize::InvalidArgument();
    }
    if (address > buffer_.size() || data.size() > buffer_.size() - address) {
      return StatusWithSize::OutOfRange();
    }
    std::memcpy(buffer_.data() + address, data.data(), data.size());
    return StatusWithSize(data.size());
  }

 private:
  span<std::byte> buffer_;
};

}  // namespace pw::kvs
