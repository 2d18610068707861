#pragma once

// The 32-bit hash that turns a string into its token. Both processors link
// this one definition: the firmware computes tokens at compile time, the
// application processor's detokenizer and tools recompute them.
//
//   hash = length
//   for each byte c at position i (0-based): hash += c * 65599^(i + 1)
//
// all modulo 2^32.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace pw::tokenizer {

inline constexpr uint32_t kHashConstant = 65599u;

constexpr uint32_t Hash(std::string_view string) {
  uint32_t hash = static_cast<uint32_t>(string.size());
  uint32_t coefficient = kHashConstant;
  for (char c : string) {
    hash += coefficient * static_cast<uint8_t>(c);
    coefficient *= kHashConstant;
  }
  return hash;
}

// A string literal's token (the terminating NUL is not hashed).
template <size_t kSize>
constexpr uint32_t Hash(const char (&string)[kSize]) {
  return Hash(std::string_view(string, kSize - 1));
}

}  // namespace pw::tokenizer
