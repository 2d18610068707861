/*
 * Splits a printf format into conversions, one per call, in a single forward scan over flags,
 * width, precision, length modifier and type character. KindOf then maps the type character to the
 * way its argument is passed. Unsupported conversions also return true, so callers must check
 * `kind`, and they resume at `start + size`.
 */
#include "format.h"

#include <cstring>

namespace pw::tokenizer::internal {
namespace {

ArgKind KindOf(char type) {
  switch (type) {
    case '%':
    case 'n':
      return ArgKind::kNone;
    case 'd':
    case 'i':
      return ArgKind::kSigned;
    case 'u':
    case 'o':
    case 'x':
    case 'X':
      return ArgKind::kUnsigned;
    case 'c':
      return ArgKind::kChar;
    case 'p':
      return ArgKind::kPointer;
    case 'f':
    case 'F':
    case 'e':
    case 'E':
    case 'g':
    case 'G':
    case 'a':
    case 'A':
      return ArgKind::kFloat;
    case 's':
      return ArgKind::kString;
    default:
      return ArgKind::kInvalid;
  }
}

}  // namespace

bool NextConversion(const char* format, Conversion* conversion) {
  const char* p = std::strchr(format, '%');
  if (p == nullptr) return false;
  Conversion c;
  // The flag loop tests for NUL first, because strchr also finds the terminator of its set and
  // would carry `p` past the end.
  c.start = p++;
  while (*p != '\0' && std::strchr("-+ #0'", *p) != nullptr) ++p;
  // Widths and precisions of more than three digits are not supported.
  bool too_wide = false;
  // Accepts no digits at all, and one overlong number marks the whole conversion: "%1000d" is
  // invalid, while in "%0005d" the zeros are already consumed as flags.
  const auto digits = [&p, &too_wide] {
    const char* first = p;
    while (*p >= '0' && *p <= '9') ++p;
    too_wide = too_wide || p - first > kMaxDigits;
  };
  if (*p == '*') {
    c.width_star = true;
    ++p;
  } else {
    digits();
  }
  if (*p == '.') {
    ++p;
    if (*p == '*') {
      c.precision_star = true;
      ++p;
    } else {
      digits();
    }
  }
  switch (*p) {
    case 'h':
      ++p;
      if (*p == 'h') {
        c.length = Length::kHH;
        ++p;
      } else {
        c.length = Length::kH;
      }
      break;
    case 'l':
      ++p;
      if (*p == 'l') {
        c.length = Length::kLL;
        ++p;
      } else {
        c.length = Length::kL;
      }
      break;
    case 'j':
      c.length = Length::kJ;
      ++p;
      break;
    case 'z':
      c.length = Length::kZ;
      ++p;
      break;
    case 't':
      c.length = Length::kT;
      ++p;
      break;
    case 'L':
      c.length = Length::kLongDouble;
      ++p;
      break;
    default:
      break;
  }
  c.type = *p;
  c.kind = too_wide ? ArgKind::kInvalid : KindOf(*p);
  // The NUL is not counted: for "100%" the size is 1, so the next scan starts on the terminator
  // and not beyond it.
  c.size = static_cast<size_t>(p - c.start) + (*p != '\0' ? 1 : 0);
  *conversion = c;
  return true;
}

}  // namespace pw::tokenizer::internal
