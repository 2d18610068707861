/*
 * Builds one JSON object in place in the caller's buffer, always leaving room for the closing
 * bytes. Each Add notes the current length, appends separator, key and value through the
 * bounds-checked AppendRaw, and lets EndMember keep the member or roll it back. Framed writes the
 * closing bytes behind the text without changing the length.
 */
#include "vek/hardware/tty/json_line.h"

#include <cstdio>
#include <cstring>

namespace vek::hardware::tty {
namespace {

// Bytes kept free for "}" and CR LF ETX.
constexpr size_t kTail = 4;

}  // namespace

JsonLine::JsonLine(char* buffer, size_t size) : buffer_(buffer), size_(size) {
  // The smallest line is 6 bytes: STX, "{" and the tail. Below that, size_ becomes 0, which makes
  // each append fail and Framed return an empty span.
  if (size_ < 2 + kTail) {
    status_ = pw::Status::ResourceExhausted();
    size_ = 0;
    return;
  }
  buffer_[0] = kStx;
  buffer_[1] = '{';
  length_ = 1;
}

bool JsonLine::AppendRaw(std::string_view text) {
  // With a 64-byte buffer, length_ can reach 59: 1 + 59 + 4 = 64.
  if (size_ == 0 || 1 + length_ + text.size() + kTail > size_) return false;
  std::memcpy(buffer_ + 1 + length_, text.data(), text.size());
  length_ += text.size();
  return true;
}

bool JsonLine::AppendString(std::string_view text) {
  if (!AppendRaw("\"")) return false;
  for (char c : text) {
    const auto byte = static_cast<uint8_t>(c);
    char escaped[8];
    std::string_view piece;
    switch (byte) {
      case '"': piece = "\\\""; break;
      case '\\': piece = "\\\\"; break;
      case 8: piece = "\\b"; break;
      case 9: piece = "\\t"; break;
      case 10: piece = "\\n"; break;
      case 12: piece = "\\f"; break;
      case 13: piece = "\\r"; break;
      default:
        if (byte < 0x20 || byte > 0x7E) {
          std::snprintf(escaped, sizeof(escaped), "\\u00%02x", byte);
          piece = std::string_view(escaped, 6);
        } else {
          piece = std::string_view(&c, 1);
        }
    }
    if (!AppendRaw(piece)) return false;
  }
  return AppendRaw("\"");
}

bool JsonLine::BeginMember(std::string_view key) {
  return AppendRaw(first_ ? "" : ", ") && AppendString(key) && AppendRaw(": ");
}

void JsonLine::EndMember(size_t restore_to, bool ok) {
  if (ok) {
    first_ = false;
    return;
  }
  // Drops a half-written key or separator too. first_ keeps its value, and the error status stays
  // even if a later, shorter member fits.
  length_ = restore_to;
  status_ = pw::Status::ResourceExhausted();
}

JsonLine& JsonLine::Add(std::string_view key, std::string_view value) {
  const size_t before = length_;
  EndMember(before, BeginMember(key) && AppendString(value));
  return *this;
}

JsonLine& JsonLine::Add(std::string_view key, int64_t value) {
  const size_t before = length_;
  char digits[24];
  const int n = std::snprintf(digits, sizeof(digits), "%lld", static_cast<long long>(value));
  EndMember(before, BeginMember(key) && AppendRaw(std::string_view(digits, n)));
  return *this;
}

pw::ConstByteSpan JsonLine::Framed() {
  if (size_ == 0) return pw::ConstByteSpan();
  char* end = buffer_ + 1 + length_;
  end[0] = '}';
  end[1] = '\r';
  end[2] = '\n';
  end[3] = kEtx;
  return pw::as_bytes(pw::span<const char>(buffer_, 1 + length_ + kTail));
}

}  // namespace vek::hardware::tty
