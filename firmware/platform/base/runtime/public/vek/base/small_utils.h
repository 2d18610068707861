#pragma once

// Small utilities of the board layer.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace xrb {
// "true" or "false" into `buffer` (cut to fit, NUL-terminated).
void ToString(bool value, char* buffer, size_t size);
}  // namespace xrb

namespace xrb::math {
// Decimal digits of `value` (1 for 0).
uint8_t NumberOfDecimalDigits(uint64_t value);
}  // namespace xrb::math

namespace vek::base::crc8 {
// CRC-8 with polynomial 0x31, initial value 0xFF, most significant bit
// first, no final XOR.
uint8_t Crc8ComputeBuffer(const void* data, size_t length);
}  // namespace vek::base::crc8

namespace vek::hardware::touch {
enum class GestureType : uint8_t {
  kMotion = 0,
  kPalm = 1,
  kTap = 2,
  kSwipeLeft = 3,
  kSwipeRight = 4,
  kSwipeUp = 5,
  kSwipeDown = 6,
  kWaterModeEnter = 7,
  kWaterModeExit = 8,
  kInvalid = 9,
};
std::string_view GetGestureName(GestureType gesture);
}  // namespace vek::hardware::touch
