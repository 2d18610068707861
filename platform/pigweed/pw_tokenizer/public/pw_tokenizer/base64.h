#pragma once

// Prefixed Base64: a binary tokenized message as text, the character '$'
// followed by the message in standard Base64 (with '=' padding). Used where
// only text can travel (crash reasons, UART lines).

#include <cstddef>

#include "pw_span/span.h"

namespace pw::tokenizer {

inline constexpr char kBase64Prefix = '$';

constexpr size_t Base64EncodedSize(size_t binary_size) { return (binary_size + 2) / 3 * 4; }
// Characters of the prefixed text, without the terminating NUL.
constexpr size_t PrefixedBase64EncodedSize(size_t binary_size) {
  return 1 + Base64EncodedSize(binary_size);
}

// Plain Base64 of `binary` into `output` (no NUL); returns the characters
// written, 0 when they do not fit.
size_t Base64Encode(span<const std::byte> binary, span<char> output);

// Writes the prefixed text and a NUL into `output`; returns the characters
// written (without the NUL), 0 when they do not fit.
size_t PrefixedBase64Encode(span<const std::byte> binary, span<char> output);

// Decodes prefixed text into `output`; returns the bytes written, 0 when the
// text is not prefixed Base64 or the result does not fit.
size_t PrefixedBase64Decode(span<const char> text, span<std::byte> output);

}  // namespace pw::tokenizer
