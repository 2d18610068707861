#pragma once

// The OWT converter: turns a PWLE description ("S:0,WF:6,...,T0:10,L0:0.5,
// ...") or a composite description ("100, 1.50, 2.80.30") into the chip's
// OWT custom-waveform words. Each word is 4 bytes: a zero byte and the
// 24-bit value, most significant byte first.
//
// get_owt_data makes one pass over the text, keeps its state in one
// fixed-size area on the stack and never writes at or past byte
// kOwtBufferSize. Descriptions outside the format give -EINVAL: a PWLE
// token without ':', an R before any F or PO, a decimal that is not a
// finite number ("nan", "inf"), more than 255 sections or composite
// entries, a loop count that does not fit its byte, a waveform index over
// 255, a play length over 22 bits.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "vibhal/error.h"

namespace cirrus_owt {

inline constexpr size_t kOwtBufferSize = 1152;
// Tokens a PWLE description may hold; the next one gives -E2BIG.
inline constexpr int kMaxPwleTokens = 1787;
// The Android log tag of the converter's messages (debug priority).
inline constexpr char kOwtLogTag[] = "vibhal  : cirrus_owt";

// `text` is NUL-terminated and is split in place; `buffer` holds
// kOwtBufferSize zeroed bytes. Returns the number of bytes written (a
// multiple of 4) or a negative error number.
int get_owt_data(char* text, uint8_t* buffer);

// The position of `c` within the first 20 characters of `text`, or null
// when the text ends or 20 characters pass first.
const char* strnchr(const char* text, char c);

// The words of `owt_string` as 16-bit units in memory order (the earlier
// byte in the low half). Fails with the error of the number get_owt_data
// returned negated ("Invalid argument (errno 22)").
vibhal::Result<std::vector<uint16_t>> get_custom_data(std::string_view owt_string);

}  // namespace cirrus_owt
