#pragma once

// Flash memory and partitions of it, as the key-value store sees them.
//
// A FlashMemory is a driver's view of a memory of equal sectors: addresses
// start at its start address, writes must follow its alignment, and erased
// bytes read as its erased content. A FlashPartition is a run of sectors of
// one memory, addressed from 0; it checks every access against its bounds
// (OUT_OF_RANGE) and alignment (INVALID_ARGUMENT) before the memory sees it.

#include <cstddef>
#include <cstdint>

#include "pw_span/span.h"
#include "pw_status/status.h"
#include "pw_status/status_with_size.h"

namespace pw::kvs {

enum class PartitionPermission : bool {
  kReadOnly,
  kReadAndWrite,
};

class FlashMemory {
 public:
  using Address = uint32_t;

  // The largest write alignment the key-value store handles.
  static constexpr size_t kMaxAlignmentBytes = 64;

  constexpr FlashMemory(size_t sector_size, size_t sector_count, size_t alignment,
                        uint32_t start_address = 0, uint32_t sector_start = 0,
                        std::byte erased_memory_content = std::byte{0xFF})
      : sector_size_(sector_size),
        flash_sector_count_(sector_count),
        alignment_(alignment),
        start_address_(start_address),
        start_sector_(sector_start),
        erased_memory_content_(erased_memory_content) {}

  virtual ~FlashMemory() = default;

  virtual Status Enable() = 0;
  virtual Status Disable() = 0;
  virtual bool IsEnabled() const = 0;
  virtual Status SelfTest() { return Status::Unimplemented(); }

  // Erases `num_sectors` sectors from `flash_address` (a sector start).
  virtual Status Erase(Address flash_address, size_t num_sectors) = 0;
  // Reads output.size() bytes from `address`.
  virtual StatusWithSize Read(Address address, span<std::byte> output) = 0;
  // Writes `data` at `destination_flash_address`; both follow the alignment.
  virtual StatusWithSize Write(Address destination_flash_address, span<const std::byte> data) = 0;

  // The MCU address of a flash address, for memory-mapped flash (nullptr
  // when the memory is not mapped).
  virtual std::byte* FlashAddressToMcuAddress(Address) const { return nullptr; }

  size_t sector_size_bytes() const { return sector_size_; }
  size_t sector_count() const { return flash_sector_count_; }
  size_t alignment_bytes() const { return alignment_; }
  size_t size_bytes() const { return sector_size_ * flash_sector_count_; }
  uint32_t start_address() const { return start_address_; }
  uint32_t start_sector() const { return start_sector_; }
  std::byte erased_memory_content() const { return erased_memory_content_; }

 private:
  size_t sector_size_;
  size_t flash_sector_count_;
  size_t alignment_;
  uint32_t start_address_;
  uint32_t start_sector_;
  std::byte erased_memory_content_;
};

class FlashPartition {
 public:
  using Address = uint32_t;

  // Sectors [start_sector_index, start_sector_index + sector_count) of
  // `flash`; an alignment of 0 takes the memory's.
  FlashPartition(FlashMemory* flash, uint32_t start_sector_index, uint32_t sector_count,
                 uint32_t alignment_bytes = 0,
                 PartitionPermission permission = PartitionPermission::kReadAndWrite);
  // The whole of `flash`.
  explicit FlashPartition(FlashMemory* flash)
      : FlashPartition(flash, 0, static_cast<uint32_t>(flash->sector_count())) {}

  FlashPartition(const FlashPartition&) = delete;
  FlashPartition& operator=(const FlashPartition&) = delete;
  virtual ~FlashPartition() = default;

  // `address` must start a sector; the sectors must lie in the partition.
  virtual Status Erase(Address address, size_t num_sectors);
  virtual StatusWithSize Read(Address address, span<std::byte> output);
  virtual StatusWithSize Write(Address address, span<const std::byte> data);

  // Whether [address, address + length) reads as erased memory.
  Status IsRegionErased(Address address, size_t length, bool* is_erased);

  size_t sector_size_bytes() const { return flash_.sector_size_bytes(); }
  size_t sector_count() const { return sector_count_; }
  size_t size_bytes() const { return sector_count_ * sector_size_bytes(); }
  size_t alignment_bytes() const { return alignment_bytes_; }
  bool writable() const { return permission_ == PartitionPermission::kReadAndWrite; }
  std::byte erased_memory_content() const { return flash_.erased_memory_content(); }
  FlashMemory& flash() const { return flash_; }

 private:
  bool InBounds(Address address, size_t length) const {
    return address <= size_bytes() && length <= size_bytes() - address;
  }
  FlashMemory::Address ToFlashAddress(Address address) const;

  FlashMemory& flash_;
  uint32_t start_sector_index_;
  uint32_t sector_count_;
  uint32_t alignment_bytes_;
  PartitionPermission permission_;
};

}  // namespace pw::kvs
