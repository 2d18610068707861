#pragma once

// The check of the frames on the link to the application processor on this
// firmware: the CRC-32 of the bytes from the MCU's CRC engine, folded to 16
// bits ((crc ^ (crc >> 16)) & 0xFFFF).

#include <cstdint>

namespace krm::platform::vek {

uint16_t FrameCheck(const void* data, uint32_t size);

}  // namespace krm::platform::vek
