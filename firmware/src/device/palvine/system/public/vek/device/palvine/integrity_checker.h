#pragma once

// The check of the frames on the link to the application processor: the
// CRC-32 of the bytes folded to 16 bits, (crc ^ (crc >> 16)) & 0xFFFF.

#include <cstdint>

namespace vek::device::palvine::system {

uint16_t IntegrityChecker(const void* data, uint32_t size);

}  // namespace vek::device::palvine::system
