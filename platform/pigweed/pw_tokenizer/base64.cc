/*
 * Encodes bytes as padded Base64 and, in the prefixed form, as a null-terminated string that
 * starts with kBase64Prefix; decoding accepts the prefixed form only. The functions write into the
 * caller's buffer and return the characters or bytes written, without the terminator, or 0 on
 * failure. Empty input can give 0 as well, so 0 alone does not prove an error.
 */
#include "pw_tokenizer/base64.h"

#include <cstdint>

namespace pw::tokenizer {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

size_t Base64Encode(span<const std::byte> binary, span<char> output) {
  const size_t size = Base64EncodedSize(binary.size());
  if (output.size() < size) return 0;
  size_t out = 0;
  for (size_t i = 0; i < binary.size(); i += 3) {
    const size_t n = binary.size() - i < 3 ? binary.size() - i : 3;
    // Three bytes form 24 bits, first byte on top, that are cut into four 6-bit indexes. A lone
    // 0x4D gives 19 and 16, so "TQ==".
    uint32_t group = static_cast<uint32_t>(binary[i]) << 16;
    if (n > 1) group |= static_cast<uint32_t>(binary[i + 1]) << 8;
    if (n > 2) group |= static_cast<uint32_t>(binary[i + 2]);
    output[out++] = kAlphabet[(group >> 18) & 0x3F];
    output[out++] = kAlphabet[(group >> 12) & 0x3F];
    output[out++] = n > 1 ? kAlphabet[(group >> 6) & 0x3F] : '=';
    output[out++] = n > 2 ? kAlphabet[group & 0x3F] : '=';
  }
  return out;
}

size_t PrefixedBase64Encode(span<const std::byte> binary, span<char> output) {
  const size_t size = PrefixedBase64EncodedSize(binary.size());
  // The terminator needs one place more than size.
  if (output.size() < size + 1) return 0;
  output[0] = kBase64Prefix;
  Base64Encode(binary, output.subspan(1));
  output[size] = '\0';
  return size;
}

size_t PrefixedBase64Decode(span<const char> text, span<std::byte> output) {
  if (text.empty() || text[0] != kBase64Prefix) return 0;
  text = text.subspan(1);
  if (text.size() % 4 != 0) return 0;
  size_t out = 0;
  for (size_t i = 0; i < text.size(); i += 4) {
    int v[4];
    size_t padding = 0;
    for (size_t k = 0; k < 4; ++k) {
      const char c = text[i + k];
      // Padding counts only in the last two places of the last group; elsewhere '=' fails in
      // Value.
      if (c == '=' && i + 4 == text.size() && k >= 2) {
        v[k] = 0;
        ++padding;
        continue;
      }
      if (padding > 0) return 0;  // data after padding
      v[k] = Value(c);
      if (v[k] < 0) return 0;
    }
    const uint32_t group = static_cast<uint32_t>(v[0]) << 18 | static_cast<uint32_t>(v[1]) << 12 |
                           static_cast<uint32_t>(v[2]) << 6 | static_cast<uint32_t>(v[3]);
    // "TQ==" has padding 2 and yields the single byte 0x4D.
    const size_t n = 3 - padding;
    if (output.size() - out < n) return 0;
    for (size_t k = 0; k < n; ++k) output[out++] = static_cast<std::byte>(group >> (16 - 8 * k));
  }
  return out;
}

}  // namespace pw::tokenizer
