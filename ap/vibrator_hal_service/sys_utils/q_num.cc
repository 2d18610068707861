/*
 * Converts between floats and the hexadecimal text of fixed-point numbers whose layout gives an
 * optional sign bit, integer bits and fraction bits. The conversions first have total_bits() check
 * the layout, which keeps their shifts below 32. Reading masks the word to the layout's width and
 * sign-extends it; writing clamps to the range, scales, rounds and masks back to eight digits.
 */
#include "sys_utils/q_num.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "vibhal/text.h"
#include "vibhal/tracing.h"

namespace sys_utils {
namespace {

constexpr char kTarget[] = "sys_utils::q_num";

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

uint32_t QFormat::total_bits() const {
  const uint32_t total = (is_signed ? 1u : 0u) + integer_bits + fraction_bits;
  // At 32 bits, 1u << total would be undefined, so 31 is the widest layout.
  if (total == 0 || total > 31) {
    std::fprintf(stderr, "QFormat of %u bits is not supported\n", total);
    std::abort();
  }
  return total;
}

float QFormat::largest() const {
  const uint32_t mask = (1u << total_bits()) - 1;
  return static_cast<float>(is_signed ? mask >> 1 : mask) / static_cast<float>(1u << fraction_bits);
}

float QFormat::smallest() const {
  if (!is_signed) return 0.0f;
  return -static_cast<float>(1u << (total_bits() - 1)) / static_cast<float>(1u << fraction_bits);
}

vibhal::Result<float> QFormat::f32_from_qhex(std::string_view text) const {
  const uint32_t total = total_bits();
  while (text.substr(0, 2) == "0x") text.remove_prefix(2);
  if (text.empty()) return vibhal::Error("empty input");
  // The sign is taken after the prefix, not before it: 0x+1F reads, while +0x1F stops at the x.
  if (text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return vibhal::Error("invalid digit");  // a lone sign
  uint64_t value = 0;
  for (char c : text) {
    const int digit = HexDigit(c);
    if (digit < 0) return vibhal::Error("invalid digit");
    value = value * 16 + static_cast<uint64_t>(digit);
    // Checked at each digit, so value stays below 2^36 and cannot wrap however long the text is.
    if (value > std::numeric_limits<uint32_t>::max()) return vibhal::Error("number too large");
  }
  uint32_t word = static_cast<uint32_t>(value) & ((1u << total) - 1);
  // With 24 bits, 00F00000 has bit 23 set and becomes FFF00000, which is -1048576; over 2^20 that
  // is -1.0.
  if (is_signed && (word & (1u << (total - 1))) != 0) word |= ~((1u << total) - 1);
  return static_cast<float>(static_cast<int32_t>(word)) / static_cast<float>(1u << fraction_bits);
}

std::string QFormat::f32_to_qhex_clamped(float value) const {
  const uint32_t total = total_bits();
  const float low = smallest();
  const float high = largest();
  // The negated test lets NaN in too: it warns, passes both clamps unchanged and is written as 0.
  if (!(value >= low && value <= high)) {
    vibhal::tracing::Emit(vibhal::tracing::Level::kWarn, kTarget,
                          "Value " + vibhal::PlainFloatText(value) +
                              " outside the representable range: [" + vibhal::PlainFloatText(low) +
                              ", " + vibhal::PlainFloatText(high) + "]");
    if (value < low) value = low;
    if (value > high) value = high;
  }
  const float scaled = std::round(value * static_cast<float>(1u << fraction_bits));
  int32_t integer = 0;
  if (std::isnan(scaled)) {
    integer = 0;
  } else if (scaled >= 2147483648.0f) {
    // An unsigned 31-bit layout can get here: its mask rounds up to 2^31 as a float, and
    // converting that to int32_t would be undefined.
    integer = std::numeric_limits<int32_t>::max();
  } else if (scaled < -2147483648.0f) {
    integer = std::numeric_limits<int32_t>::min();
  } else {
    integer = static_cast<int32_t>(scaled);
  }
  const uint32_t word = static_cast<uint32_t>(integer) & ((1u << total) - 1);
  char text[9];
  std::snprintf(text, sizeof(text), "%08X", word);
  return text;
}

}  // namespace sys_utils
