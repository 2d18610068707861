/*
 * Gives access to a range of sectors of a flash device through addresses that start at 0. Each
 * operation checks permission, alignment and bounds as far as they apply, and then translates the
 * address with ToFlashAddress and calls the device.
 */
#include "pw_kvs/flash_memory.h"

#include <algorithm>
#include <array>

namespace pw::kvs {

// `flash` is dereferenced here, so it must not be null, and it must outlive the partition. The
// alignment may be stricter than the device's but never looser.
FlashPartition::FlashPartition(FlashMemory* flash, uint32_t start_sector_index,
                               uint32_t sector_count, uint32_t alignment_bytes,
                               PartitionPermission permission)
    : flash_(*flash),
      start_sector_index_(start_sector_index),
      sector_count_(sector_count),
      alignment_bytes_(
          static_cast<uint32_t>(std::max<size_t>(alignment_bytes, flash->alignment_bytes()))),
      permission_(permission) {}

// Does no bounds check; callers do that first. With a device at 0x10000 whose first sector is 4,
// sectors of 0x1000 bytes and a partition from sector 6, address 0x10 becomes 0x12010.
FlashMemory::Address FlashPartition::ToFlashAddress(Address address) const {
  return static_cast<FlashMemory::Address>(
      flash_.start_address() +
      (start_sector_index_ - flash_.start_sector()) * flash_.sector_size_bytes() + address);
}

Status FlashPartition::Erase(Address address, size_t num_sectors) {
  if (!writable()) return Status::PermissionDenied();
  if (address % sector_size_bytes() != 0) return Status::InvalidArgument();
  // The count is compared first, so the multiplication works on a number no larger than the
  // partition's sector count.
  if (num_sectors > sector_count_ || !InBounds(address, num_sectors * sector_size_bytes())) {
    return Status::OutOfRange();
  }
  return flash_.Erase(ToFlashAddress(address), num_sectors);
}

StatusWithSize FlashPartition::Read(Address address, span<std::byte> output) {
  if (!InBounds(address, output.size())) return StatusWithSize::OutOfRange();
  return flash_.Read(ToFlashAddress(address), output);
}

StatusWithSize FlashPartition::Write(Address address, span<const std::byte> data) {
  if (!writable()) return StatusWithSize(Status::PermissionDenied(), 0);
  if (address % alignment_bytes_ != 0 || data.size() % alignment_bytes_ != 0) {
    return StatusWithSize::InvalidArgument();
  }
  if (!InBounds(address, data.size())) return StatusWithSize::OutOfRange();
  return flash_.Write(ToFlashAddress(address), data);
}

// Reads in chunks of up to 32 bytes and stops at the first byte that isn't erased. That case
// returns OK with *is_erased false, so callers must look at both; an empty region within bounds
// counts as erased.
Status FlashPartition::IsRegionErased(Address address, size_t length, bool* is_erased) {
  *is_erased = false;
  if (!InBounds(address, length)) return Status::OutOfRange();
  std::array<std::byte, 32> chunk;
  while (length > 0) {
    const size_t n = std::min(length, chunk.size());
    StatusWithSize read = flash_.Read(ToFlashAddress(address), span(chunk.data(), n));
    if (!read.ok()) return read.status();
    for (size_t i = 0; i < n; ++i) {
      if (chunk[i] != erased_memory_content()) return OkStatus();
    }
    address += static_cast<Address>(n);
    length -= n;
  }
  *is_erased = true;
  return OkStatus();
}

}  // namespace pw::kvs
