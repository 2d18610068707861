/*
 * Builds text, counts decimal digits, computes a CRC-8 and names gestures, all without allocating
 * memory itself. StringBuilder::Printf hands its arguments to Vprintf, which appends at size_ and
 * keeps two statuses: that of the last call, and one that holds a failure until clear().
 * Crc8ComputeBuffer reads a table built at compile time.
 */
#include "vek/base/small_utils.h"

#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "xrb/string_builder.h"

namespace xrb {

void StringBuilder::clear() {
  size_ = 0;
  if (capacity_ > 0) buffer_[0] = '\0';
  last_status_ = pw::OkStatus();
  status_ = pw::OkStatus();
}

StringBuilder& StringBuilder::Printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  Vprintf(format, args);
  va_end(args);
  return *this;
}

StringBuilder& StringBuilder::Vprintf(const char* format, va_list args) {
  if (capacity_ == 0) {
    last_status_ = status_ = pw::Status::ResourceExhausted();
    return *this;
  }
  // size_ stays at or below capacity_ - 1, so at least the NUL's byte remains and this cannot
  // underflow.
  const size_t remaining = capacity_ - size_;
  const int n = std::vsnprintf(buffer_ + size_, remaining, format, args);
  if (n < 0) {
    last_status_ = status_ = pw::Status::InvalidArgument();
    // A failed vsnprintf may leave partial text; ending at the old size_ drops it.
    buffer_[size_] = '\0';
  } else if (static_cast<size_t>(n) >= remaining) {
    // An exact fit counts as cut, since the NUL needs a byte too: with 4 bytes left, 4 characters
    // keep only 3.
    last_status_ = status_ = pw::Status::ResourceExhausted();
    size_ = capacity_ - 1;
  } else {
    size_ += static_cast<size_t>(n);
    // status_ is left alone, so an earlier failure stays visible.
    last_status_ = pw::OkStatus();
  }
  return *this;
}

void ToString(bool value, char* buffer, size_t size) {
  if (buffer == nullptr || size == 0) return;
  std::snprintf(buffer, size, "%s", value ? "true" : "false");
}

}  // namespace xrb

namespace xrb::math {

uint8_t NumberOfDecimalDigits(uint64_t value) {
  // __builtin_clzll(0) is undefined, so zero must leave first.
  if (value == 0) return 1;
  static constexpr uint64_t kPowers[] = {1ull,
                                         10ull,
                                         100ull,
                                         1000ull,
                                         10000ull,
                                         100000ull,
                                         1000000ull,
                                         10000000ull,
                                         100000000ull,
                                         1000000000ull,
                                         10000000000ull,
                                         100000000000ull,
                                         1000000000000ull,
                                         10000000000000ull,
                                         100000000000000ull,
                                         1000000000000000ull,
                                         10000000000000000ull,
                                         100000000000000000ull,
                                         1000000000000000000ull,
                                         10000000000000000000ull};
  const uint32_t bits = 64 - static_cast<uint32_t>(__builtin_clzll(value));
  // Digits of 2^(bits-1) estimated as bits * log10(2) (1233 / 4096).
  const uint32_t estimate = bits * 1233 >> 12;
  // estimate + 1 can be one too many, which the comparison corrects: 1023 has 10 bits, estimate 3,
  // and is not below 1000, so 4 digits; 999999 has 20 bits, estimate 6, and is below 1000000, so
  // 6.
  return static_cast<uint8_t>(estimate + 1 - (value < kPowers[estimate] ? 1 : 0));
}

}  // namespace xrb::math

namespace vek::base::crc8 {
namespace {

constexpr std::array<uint8_t, 256> MakeTable() {
  std::array<uint8_t, 256> table{};
  for (int i = 0; i < 256; ++i) {
    uint8_t crc = static_cast<uint8_t>(i);
    for (int bit = 0; bit < 8; ++bit) {
      // Folds the polynomial in when the bit shifted out was set: entry 1 reaches 0x80 after seven
      // steps, and the eighth gives 0x31.
      crc = (crc & 0x80) ? static_cast<uint8_t>((crc << 1) ^ 0x31) : static_cast<uint8_t>(crc << 1);
    }
    table[static_cast<size_t>(i)] = crc;
  }
  return table;
}

constexpr std::array<uint8_t, 256> kTable = MakeTable();

}  // namespace

uint8_t Crc8ComputeBuffer(const void* data, size_t length) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  uint8_t crc = 0xFF;
  // One lookup does eight shift steps; two bytes XORed stay within the 256 entries.
  for (size_t i = 0; i < length; ++i) crc = kTable[crc ^ bytes[i]];
  return crc;
}

}  // namespace vek::base::crc8

namespace vek::hardware::touch {

std::string_view GetGestureName(GestureType gesture) {
  switch (gesture) {
    case GestureType::kMotion:
      return "Motion";
    case GestureType::kPalm:
      return "Palm";
    case GestureType::kTap:
      return "Tap";
    case GestureType::kSwipeLeft:
      return "Swipe left";
    case GestureType::kSwipeRight:
      return "Swipe right";
    case GestureType::kSwipeUp:
      return "Swipe up";
    case GestureType::kSwipeDown:
      return "Swipe down";
    case GestureType::kWaterModeEnter:
      return "Water mode enter";
    case GestureType::kWaterModeExit:
      return "Water mode exit";
    // Also catches values outside the enumerators, such as 200.
    default:
      return "Invalid";
  }
}

}  // namespace vek::hardware::touch
