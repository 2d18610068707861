/*
 * Computes a CRC-32 in two stages under one mutex: the hardware engine covers the whole words,
 * then a byte table carries its result over the remaining bytes.
 */
#include "hardware/ambiq/apollo5/crc32.h"

#include <array>
#include <mutex>

#include "am_hal_cachectrl.h"
#include "am_hal_crc.h"
#include "am_hal_status.h"
#include "pw_assert/check.h"
#include "pw_sync/mutex.h"

namespace vek::hardware::ambiq::apollo5 {
namespace {

// One mutex serves all callers, since they share a single engine. It is constructed on first use.
pw::sync::Mutex& EngineMutex() {
  static pw::sync::Mutex mutex;
  return mutex;
}

// The reflected CRC-32 of each byte value, for the byte-at-a-time tail.
constexpr std::array<uint32_t, 256> MakeByteTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t value = 0; value < 256; ++value) {
    uint32_t crc = value;
    // The subtraction gives all ones when the low bit is set and 0 otherwise, so the polynomial is
    // applied without a branch.
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    table[value] = crc;
  }
  return table;
}
constexpr std::array<uint32_t, 256> kByteTable = MakeByteTable();

// Continues a finished CRC-32 over more bytes.
uint32_t Continue(uint32_t crc, const uint8_t* data, size_t size) {
  // A finished CRC-32 is stored inverted; inverting it again restores the running state, and the
  // return inverts it once more.
  crc = ~crc;
  for (size_t i = 0; i < size; ++i) crc = kByteTable[(crc ^ data[i]) & 0xFFu] ^ (crc >> 8);
  return ~crc;
}

}  // namespace

uint32_t Crc32::Calculate(const void* data, size_t size) {
  std::lock_guard lock(EngineMutex());
  // The engine reads memory, not the cache.
  const am_hal_cachectrl_range_t range = {static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data)),
                                          static_cast<uint32_t>(size)};
  am_hal_cachectrl_dcache_clean(&range);
  // For 1030 bytes the engine gets 1028 and the table the last 2.
  const size_t words = size & ~size_t{3};
  uint32_t crc = 0;
  const uint32_t status = am_hal_crc32(data, static_cast<uint32_t>(words), &crc);
  PW_CHECK(status == AM_HAL_STATUS_SUCCESS, "Hardware CRC32 failed with error: %d",
           static_cast<int>(status));
  return Continue(crc, static_cast<const uint8_t*>(data) + words, size - words);
}

}  // namespace vek::hardware::ambiq::apollo5
