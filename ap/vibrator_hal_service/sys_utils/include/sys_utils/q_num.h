#pragma once

// Fixed-point numbers as the chip's kernel driver writes them in sysfs:
// hexadecimal text of a two's-complement (signed) or plain (unsigned) word
// of 1 + integer_bits + fraction_bits (signed) or integer_bits +
// fraction_bits bits, at most 31.

#include <cstdint>
#include <string>
#include <string_view>

#include "vibhal/error.h"

namespace sys_utils {

struct QFormat {
  bool is_signed;
  uint8_t integer_bits;
  uint8_t fraction_bits;

  // The word's width; 1 to 31 for a valid layout (others stop the process).
  uint32_t total_bits() const;
  float largest() const;
  float smallest() const;

  // The value of hexadecimal text: every leading "0x" dropped, then an
  // optional "+" and hexadecimal digits of at most 32 bits, of which the low
  // total_bits() count (sign-extended when signed). Fails "empty input",
  // "invalid digit" or "number too large".
  vibhal::Result<float> f32_from_qhex(std::string_view text) const;
  // Eight upper-case hexadecimal digits of the value, clamped to the range
  // with a warning (NaN gives 0), rounded half away from zero.
  std::string f32_to_qhex_clamped(float value) const;
};

}  // namespace sys_utils
