#pragma once

// The binary form of a tokenized message: the format string's token
// (4 bytes, little-endian) followed by its arguments, one after another in
// the order of the format's conversions:
//
// - integers (d i u o x X c, and p; any length modifier): the value as a
//   64-bit signed integer (unsigned values zero-extended first), ZigZag
//   encoded, as a varint;
// - floating point (f F e E g G a A): the value as a 32-bit IEEE float,
//   little-endian;
// - strings (s): a header byte holding the length (0-127) with bit 7 set
//   when the string was cut, then that many bytes (a null pointer is the
//   string "NULL");
// - a '*' width or precision is an integer argument of its own, before the
//   value it applies to; %% and %n take nothing.
//
// Arguments that do not fit the buffer are left out (a string is cut to the
// room left, at least its header byte); the decoder reports them missing.

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "pw_span/span.h"

namespace pw::tokenizer {

inline constexpr size_t kTokenSize = sizeof(uint32_t);
inline constexpr uint8_t kStringTruncatedFlag = 0x80;
inline constexpr size_t kMaxStringArgumentLength = 0x7F;

// Writes the token and the encoded arguments of `format` into `output`;
// returns the bytes written (0 when not even the token fits). `args` is
// not consumed (it is copied).
size_t EncodeMessage(uint32_t token, const char* format, va_list args, span<std::byte> output);

// The arguments alone (no token).
size_t EncodeArgs(const char* format, va_list args, span<std::byte> output);

// ZigZag varint helpers shared with the decoder.
size_t EncodeZigZagVarint(int64_t value, span<std::byte> output);
// Bytes read (0 when the input ends before the varint does).
size_t DecodeZigZagVarint(span<const std::byte> input, int64_t* value);

}  // namespace pw::tokenizer
