#pragma once

// Text forms of values in the vibrator service's log records.

#include <string>
#include <string_view>

namespace vibhal {

// The shortest text that reads back as the same float, always with a
// fraction or exponent ("1.0", "0.25", "1e-7", "NaN", "inf", "-inf").
std::string FloatText(float value);

// The shortest text that reads back as the same float, in plain decimal
// notation with no forced fraction ("9", "-8", "7.999999", "0.0000001",
// "NaN", "inf").
std::string PlainFloatText(float value);

// Whether `bytes` is well-formed UTF-8.
bool IsUtf8(std::string_view bytes);
// `bytes` as UTF-8 with each ill-formed sequence replaced by U+FFFD.
std::string Utf8Lossy(std::string_view bytes);
// `text` without the Unicode white space at both ends (ASCII white space,
// U+0085, U+00A0, U+1680, U+2000-U+200A, U+2028, U+2029, U+202F, U+205F,
// U+3000). `text` is UTF-8.
std::string_view TrimWhitespace(std::string_view text);

}  // namespace vibhal
