#pragma once

// A window of the MCU's MRAM as Pigweed flash memory, with verified
// programming.
//
// MRAM is memory-mapped and cached: reads copy from the mapping; writes are
// programmed through the HAL in chunks of at most 32 bytes, each staged in a
// 32-byte aligned buffer (the HAL programs whole aligned words), and each
// chunk is read back after its cached copy is invalidated. A chunk that does
// not read back is programmed again, five times in all, before the write
// reports DATA_LOSS. Addresses are offsets from the window's start; bounds
// are the partition's business.

#include <cstddef>
#include <cstdint>

#include "pw_kvs/flash_memory.h"

namespace vek::hardware::ambiq::apollo5 {

class MramMemory : public pw::kvs::FlashMemory {
 public:
  static constexpr size_t kAlignedBufferSize = 32;
  // Writes take lengths in multiples of this.
  static constexpr size_t kWriteLengthMultiple = 16;
  static constexpr int kProgramAttempts = 5;

  // `start_address` must be aligned to `alignment` (<= 32): fatal otherwise.
  MramMemory(std::byte* start_address, uint32_t sector_size, uint32_t sector_count,
             uint32_t alignment);

  pw::Status Enable() override { return pw::OkStatus(); }
  pw::Status Disable() override { return pw::OkStatus(); }
  bool IsEnabled() const override { return true; }
  // INVALID_ARGUMENT for an address off the alignment; else the HAL status
  // of filling the sectors with 0xFF.
  pw::Status Erase(Address address, size_t num_sectors) override;
  pw::StatusWithSize Read(Address address, pw::span<std::byte> output) override;
  // INVALID_ARGUMENT (size 0) for an address off the alignment or a length
  // not a multiple of 16; else OK with the length, or the first failing
  // chunk's status with the bytes written before it.
  pw::StatusWithSize Write(Address address, pw::span<const std::byte> data) override;

 protected:
  // Programs `words` words and checks them: the HAL's error at once,
  // DATA_LOSS after five programs that do not read back.
  pw::Status ProgramChunk(std::byte* destination, const uint32_t* source, uint32_t words);

 private:
  std::byte* const start_;
  const uint32_t sector_size_;
  const uint32_t alignment_;
};

}  // namespace vek::hardware::ambiq::apollo5
