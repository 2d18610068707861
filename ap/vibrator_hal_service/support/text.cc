/*
 * Formats floats with std::to_chars and checks, repairs and trims UTF-8. The UTF-8 functions all
 * step through their input with DecodeAt, whose length is at least 1 even for bad bytes, so their
 * loops always advance. No state is kept between calls.
 */
#include "vibhal/text.h"

#include <charconv>
#include <cmath>
#include <cstdint>

namespace vibhal {

std::string FloatText(float value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  char buffer[32];
  auto [end, error] = std::to_chars(buffer, buffer + sizeof(buffer), value);
  std::string text(buffer, end);
  // to_chars writes 1.0f as "1", which becomes "1.0"; "0.25" and "1e-07" already have a mark and
  // stay as they are.
  if (text.find_first_of(".e") == std::string::npos) text += ".0";
  return text;
}

}  // namespace vibhal

namespace vibhal {
namespace {

// The code point that starts at `at` and its length, or, for an ill-formed
// sequence, -1 and the length of its longest well-formed prefix (at least 1).
struct Decoded {
  int32_t code_point;
  size_t length;
};

// `at` must be below bytes.size(), since the lead byte is read unchecked.
Decoded DecodeAt(std::string_view bytes, size_t at) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return {lead, 1};
  size_t length = 0;
  int32_t code_point = 0;
  // Bounds for the second byte only. Some leads narrow them: E0 and F0 to refuse overlong forms,
  // ED to refuse surrogates, F4 to refuse values above U+10FFFF.
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code_point = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code_point = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code_point = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {-1, 1};
  }
  for (size_t i = 1; i < length; ++i) {
    if (at + i >= bytes.size()) return {-1, i};
    const unsigned char next = byte(at + i);
    // The offending byte is not counted, so the caller decodes it afresh: E2 then "1" gives one
    // U+FFFD and keeps the "1".
    if (next < low || next > high) return {-1, i};
    low = 0x80;
    high = 0xBF;
    // Each continuation byte adds six bits: CE A9 gives 0x0E, then 0x0E << 6 | 0x29 = 0x3A9.
    code_point = (code_point << 6) | (next & 0x3F);
  }
  return {code_point, length};
}

bool IsWhitespace(int32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

}  // namespace

std::string PlainFloatText(float value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // Fixed notation can be long: the smallest denormal takes 47 characters, 48 with a sign.
  char buffer[64];
  auto [end, error] =
      std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::fixed);
  return std::string(buffer, end);
}

bool IsUtf8(std::string_view bytes) {
  for (size_t at = 0; at < bytes.size();) {
    const Decoded decoded = DecodeAt(bytes, at);
    if (decoded.code_point < 0) return false;
    at += decoded.length;
  }
  return true;
}

std::string Utf8Lossy(std::string_view bytes) {
  std::string text;
  // Only a first guess, as a single bad byte grows to three.
  text.reserve(bytes.size());
  for (size_t at = 0; at < bytes.size();) {
    const Decoded decoded = DecodeAt(bytes, at);
    if (decoded.code_point < 0) {
      text += "\xEF\xBF\xBD";
    } else {
      text.append(bytes.substr(at, decoded.length));
    }
    at += decoded.length;
  }
  return text;
}

// The result points into the caller's buffer and is valid only as long as that is. Ill-formed
// bytes count as text and stop the trimming.
std::string_view TrimWhitespace(std::string_view text) {
  size_t begin = 0;
  while (begin < text.size()) {
    const Decoded decoded = DecodeAt(text, begin);
    if (decoded.code_point < 0 || !IsWhitespace(decoded.code_point)) break;
    begin += decoded.length;
  }
  // From the end: step back over continuation bytes to each code point's start.
  size_t end = text.size();
  while (end > begin) {
    size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    const Decoded decoded = DecodeAt(text, start);
    // The length check catches stray continuation bytes: for "A\x80" the step back lands on "A",
    // whose length 1 does not reach `end`.
    if (decoded.code_point < 0 || start + decoded.length != end ||
        !IsWhitespace(decoded.code_point)) {
      break;
    }
    end = start;
  }
  return text.substr(begin, end - begin);
}

}  // namespace vibhal
