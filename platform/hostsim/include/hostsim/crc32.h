#pragma once

// The CRC-32 of IEEE 802.3 (reflected polynomial 0xEDB88320, the CRC of
// zlib) as fast as the host allows: carry-less multiplication folding 64
// bytes a step where the processor has it, a table otherwise. Shared by the
// simulated CRC engine of the MCU and the application processor's link
// driver: the check of the link frames at both ends.

#include <cstddef>
#include <cstdint>

namespace hostsim {

// Continues a finished CRC-32 `crc` (0 to start) over `size` bytes, as
// zlib's crc32(crc, data, size).
uint32_t Crc32(uint32_t crc, const void* data, size_t size);

}  // namespace hostsim
