#pragma once

// The numbers a person types on a tool's command line: taken only when the
// whole text is one decimal number and it lies within the bounds the tool
// can carry, so that a typo, a sign, an exponent that overflows or "nan" is
// a usage error instead of a value cut down or undefined on the way to the
// watch.
//   ParseWhole("42", 0, 100)        42
//   ParseWhole("4294967297", 0, INT32_MAX), ParseWhole("+5", ...),
//   ParseWhole(" 5", ...), ParseWhole("5s", ...), ParseWhole("", ...)
//                                   nothing
//   ParseDecimal("2.5", 0, 10)      2.5
//   ParseDecimal("nan" | "inf" | "1e309" | "0x10", ...)
//                                   nothing

#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>
#include <system_error>

namespace tool_support {

// A whole decimal number (an optional '-', then digits) in [min, max].
template <typename T>
std::optional<T> ParseWhole(std::string_view text, T min, T max) {
  T value{};
  const char* end = text.data() + text.size();
  const auto [at, error] = std::from_chars(text.data(), end, value, 10);
  if (text.empty() || error != std::errc() || at != end || value < min || value > max) {
    return std::nullopt;
  }
  return value;
}

// A finite decimal number (digits with an optional '-', fraction and
// exponent) in [min, max].
inline std::optional<double> ParseDecimal(std::string_view text, double min, double max) {
  // from_chars also reads "inf", "nan" and "infinity"; none of them is a
  // number of seconds, hertz or steps.
  for (char c : text) {
    if (c == 'i' || c == 'I' || c == 'n' || c == 'N') return std::nullopt;
  }
  double value = 0;
  const char* end = text.data() + text.size();
  const auto [at, error] = std::from_chars(text.data(), end, value, std::chars_format::general);
  if (text.empty() || error != std::errc() || at != end || !(value >= min && value <= max)) {
    return std::nullopt;
  }
  return value;
}

}  // namespace tool_support
