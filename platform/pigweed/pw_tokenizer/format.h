#pragma once

// printf conversion specifications, as the argument encoder and decoder
// walk them.

#include <cstddef>

namespace pw::tokenizer::internal {

enum class Length { kNone, kHH, kH, kL, kLL, kJ, kZ, kT, kLongDouble };

enum class ArgKind {
  kNone,      // %% and %n: no argument encoded
  kSigned,    // d i
  kUnsigned,  // u o x X
  kChar,      // c
  kPointer,   // p
  kFloat,     // f F e E g G a A
  kString,    // s
  kInvalid,   // anything else: encoding stops here
};

// Longest width or precision accepted, in digits; '*' values are clamped to
// the same range by the decoder.
inline constexpr int kMaxDigits = 3;
inline constexpr int kMaxStarValue = 999;

struct Conversion {
  const char* start = nullptr;  // the '%'
  size_t size = 0;              // through the conversion character
  bool width_star = false;
  bool precision_star = false;
  Length length = Length::kNone;
  char type = '\0';
  ArgKind kind = ArgKind::kInvalid;
};

// Finds the next conversion at or after `format`; false at the end of the
// string.
bool NextConversion(const char* format, Conversion* conversion);

}  // namespace pw::tokenizer::internal
