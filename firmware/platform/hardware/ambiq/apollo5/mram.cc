/*
 * Puts a window of memory-mapped MRAM behind Pigweed's flash interface. Erase and Write go through
 * the HAL and then drop the cached copy of the range, while Read is a plain copy from the mapping.
 * Write cuts its data into staged chunks and hands each to ProgramChunk, which compares the
 * mapping with the source before the next chunk starts. The object keeps no state besides its
 * fixed geometry.
 */
#include "hardware/ambiq/apollo5/mram.h"

#include <algorithm>
#include <cstring>

#include "am_hal_cachectrl.h"
#include "am_hal_mram.h"
#include "am_hal_status.h"
#include "hardware/ambiq/apollo5/address_map.h"
#include "hardware/ambiq/apollo5/status.h"
#include "pw_assert/check.h"

namespace vek::hardware::ambiq::apollo5 {
namespace {

void InvalidateCache(const std::byte* pointer, size_t size) {
  const am_hal_cachectrl_range_t range = {static_cast<uint32_t>(DeviceAddressOf(pointer, size)),
                                          static_cast<uint32_t>(size)};
  // The false asks for no clean: writing old cached lines back would overwrite what the HAL has
  // just programmed.
  am_hal_cachectrl_dcache_invalidate(&range, false);
}

}  // namespace

MramMemory::MramMemory(std::byte* start_address, uint32_t sector_size, uint32_t sector_count,
                       uint32_t alignment)
    : FlashMemory(sector_size, sector_count, alignment, 0, 0, std::byte{0xFF}),
      start_(start_address),
      sector_size_(sector_size),
      alignment_(alignment) {
  // Write stages through a 32-byte aligned buffer and its chunks start 32 bytes apart, so a larger
  // alignment would not hold from the second chunk on.
  PW_CHECK(alignment <= kAlignedBufferSize);
  PW_CHECK(reinterpret_cast<uintptr_t>(start_address) % alignment == 0);
}

pw::Status MramMemory::Erase(Address address, size_t num_sectors) {
  if (address % alignment_ != 0) return pw::Status::InvalidArgument();
  std::byte* destination = start_ + address;
  const size_t bytes = size_t{sector_size_} * num_sectors;
  const uint32_t status = am_hal_mram_main_fill(AM_HAL_MRAM_PROGRAM_KEY, 0xFFFFFFFF,
                                                reinterpret_cast<uint32_t*>(destination),
                                                static_cast<uint32_t>(bytes / sizeof(uint32_t)));
  // Runs before the status is looked at, so a fill that fails part-way leaves no stale lines in
  // the cache either.
  InvalidateCache(destination, bytes);
  return ToPwStatus(status);
}

pw::StatusWithSize MramMemory::Read(Address address, pw::span<std::byte> output) {
  std::memcpy(output.data(), start_ + address, output.size());
  return pw::StatusWithSize(output.size());
}

pw::StatusWithSize MramMemory::Write(Address address, pw::span<const std::byte> data) {
  if (address % alignment_ != 0 || data.size() % kWriteLengthMultiple != 0) {
    return pw::StatusWithSize::InvalidArgument(0);
  }
  alignas(kAlignedBufferSize) uint32_t staging[kAlignedBufferSize / sizeof(uint32_t)];
  size_t written = 0;
  while (written < data.size()) {
    const size_t chunk = std::min(kAlignedBufferSize, data.size() - written);
    std::memcpy(staging, data.data() + written, chunk);
    const pw::Status status = ProgramChunk(start_ + address + written, staging,
                                           static_cast<uint32_t>(chunk / sizeof(uint32_t)));
    // Only verified chunks count: if the second chunk of a 48-byte write fails, the size reported
    // is 32.
    if (!status.ok()) return pw::StatusWithSize(status, written);
    written += chunk;
  }
  return pw::StatusWithSize(written);
}

pw::Status MramMemory::ProgramChunk(std::byte* destination, const uint32_t* source,
                                    uint32_t words) {
  const size_t bytes = size_t{words} * sizeof(uint32_t);
  for (int attempt = 0; attempt < kProgramAttempts; ++attempt) {
    const uint32_t status = am_hal_mram_main_words_program(
        AM_HAL_MRAM_PROGRAM_KEY, source, reinterpret_cast<uint32_t*>(destination), words);
    if (status != AM_HAL_STATUS_SUCCESS) return ToPwStatus(status);
    InvalidateCache(destination, bytes);
    // Has to come after the invalidation, or the comparison could read cached lines instead of the
    // MRAM itself.
    if (std::memcmp(destination, source, bytes) == 0) return pw::OkStatus();
  }
  return pw::Status::DataLoss();
}

}  // namespace vek::hardware::ambiq::apollo5
