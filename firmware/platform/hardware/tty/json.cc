#include "xrb/util/json.h"

#include <cmath>
#include <cstring>

namespace xrb::util {
namespace {

constexpr char kHex[] = "0123456789abcdef";
constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

size_t Copy(std::string_view text, char* buffer, size_t size) {
  if (text.size() + 1 > size) return 0;
  std::memcpy(buffer, text.data(), text.size());
  buffer[text.size()] = '\0';
  return text.size();
}

// The digits of `value`, written backwards from `end`; returns the first.
char* Digits(uint64_t value, char* end) {
  do {
    *--end = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  return end;
}

}  // namespace

size_t IntToString(uint64_t value, char* buffer, size_t size) {
  char digits[24];
  char* end = digits + sizeof(digits);
  char* start = Digits(value, end);
  return Copy(std::string_view(start, static_cast<size_t>(end - start)), buffer, size);
}

size_t IntToString(int64_t value, char* buffer, size_t size) {
  char digits[24];
  char* end = digits + sizeof(digits);
  const uint64_t magnitude =
      value < 0 ? ~static_cast<uint64_t>(value) + 1 : static_cast<uint64_t>(value);
  char* start = Digits(magnitude, end);
  if (value < 0) *--start = '-';
  return Copy(std::string_view(start, static_cast<size_t>(end - start)), buffer, size);
}

size_t FloatToString(double value, char* buffer, size_t size) {
  // JSON has no text for these.
  if (!std::isfinite(value)) return Copy("null", buffer, size);
  const bool negative = std::signbit(value) && value != 0.0;
  const double magnitude = std::fabs(value);
  char digits[40];
  char* end = digits + sizeof(digits);
  char* start = end;
  uint64_t whole = 0;
  uint64_t fraction = 0;
  if (magnitude < 1.0e15) {
    const uint64_t scaled = static_cast<uint64_t>(magnitude * 10000.0 + 0.5);
    whole = scaled / 10000;
    fraction = scaled % 10000;
  } else if (magnitude < 1.8e19) {
    // No fraction digits are left at this size.
    whole = static_cast<uint64_t>(magnitude);
  } else {
    return Copy("null", buffer, size);
  }
  for (int i = 0; i < 4; ++i) {
    *--start = static_cast<char>('0' + fraction % 10);
    fraction /= 10;
  }
  *--start = '.';
  start = Digits(whole, start);
  if (negative) *--start = '-';
  return Copy(std::string_view(start, static_cast<size_t>(end - start)), buffer, size);
}

size_t Base64Encode(const void* data, size_t length, char* buffer, size_t size) {
  const size_t chars = Base64EncodedSize(length);
  if (chars + 1 > size) return 0;
  const auto* in = static_cast<const uint8_t*>(data);
  char* out = buffer;
  for (size_t i = 0; i < length; i += 3) {
    const size_t n = length - i < 3 ? length - i : 3;
    const uint32_t word = (static_cast<uint32_t>(in[i]) << 16) |
                          (n > 1 ? static_cast<uint32_t>(in[i + 1]) << 8 : 0) |
                          (n > 2 ? static_cast<uint32_t>(in[i + 2]) : 0);
    *out++ = kBase64[(word >> 18) & 0x3F];
    *out++ = kBase64[(word >> 12) & 0x3F];
    *out++ = n > 1 ? kBase64[(word >> 6) & 0x3F] : '=';
    *out++ = n > 2 ? kBase64[word & 0x3F] : '=';
  }
  *out = '\0';
  return chars;
}

Json::Json(char* buffer, size_t size, std::string_view initial)
    : buffer_(size == 0 ? nullptr : buffer), capacity_(size == 0 ? 0 : size - 1) {
  Reset(initial);
}

void Json::Reset(std::string_view initial) {
  status_ = pw::OkStatus();
  last_status_ = pw::OkStatus();
  length_ = 0;
  if (capacity_ < initial.size()) {
    // Too small for any JSON text: stays empty and says so.
    if (buffer_ != nullptr) buffer_[0] = '\0';
    Fail(pw::Status::ResourceExhausted());
    return;
  }
  WriteRaw(initial);
  Terminate();
}

void Json::Terminate() {
  if (buffer_ != nullptr) buffer_[length_] = '\0';
}

void Json::Fail(pw::Status status) {
  last_status_ = status;
  status_.Update(status);
}

bool Json::WriteRaw(std::string_view text) {
  if (length_ + text.size() > capacity_) return false;
  std::memcpy(buffer_ + length_, text.data(), text.size());
  length_ += text.size();
  return true;
}

bool Json::WriteString(std::string_view text) {
  if (!WriteRaw("\"")) return false;
  for (char c : text) {
    const auto byte = static_cast<uint8_t>(c);
    char escaped[6] = {'\\', 0, 0, 0, 0, 0};
    std::string_view piece;
    switch (byte) {
      case '"':
        escaped[1] = '"';
        piece = std::string_view(escaped, 2);
        break;
      case '\\':
        escaped[1] = '\\';
        piece = std::string_view(escaped, 2);
        break;
      case 8:
        escaped[1] = 'b';
        piece = std::string_view(escaped, 2);
        break;
      case 9:
        escaped[1] = 't';
        piece = std::string_view(escaped, 2);
        break;
      case 10:
        escaped[1] = 'n';
        piece = std::string_view(escaped, 2);
        break;
      case 12:
        escaped[1] = 'f';
        piece = std::string_view(escaped, 2);
        break;
      case 13:
        escaped[1] = 'r';
        piece = std::string_view(escaped, 2);
        break;
      default:
        if (byte < 0x20 || byte > 0x7E) {
          escaped[1] = 'u';
          escaped[2] = '0';
          escaped[3] = '0';
          escaped[4] = kHex[byte >> 4];
          escaped[5] = kHex[byte & 0xF];
          piece = std::string_view(escaped, 6);
        } else {
          piece = std::string_view(&c, 1);
        }
    }
    if (!WriteRaw(piece)) return false;
  }
  return WriteRaw("\"");
}

bool Json::WriteInteger(int64_t value) {
  char text[24];
  const size_t n = IntToString(value, text, sizeof(text));
  return WriteRaw(std::string_view(text, n));
}

bool Json::WriteUnsigned(uint64_t value) {
  char text[24];
  const size_t n = IntToString(value, text, sizeof(text));
  return WriteRaw(std::string_view(text, n));
}

bool Json::WriteFloat(double value) {
  char text[40];
  const size_t n = FloatToString(value, text, sizeof(text));
  return n != 0 && WriteRaw(std::string_view(text, n));
}

bool Json::OpenContainer(const char* key, size_t& before) {
  const char open = key != nullptr ? '{' : '[';
  if (length_ < 2 || buffer_ == nullptr || buffer_[0] != open) {
    Fail(pw::Status::FailedPrecondition());
    return false;
  }
  const size_t key_length = key != nullptr ? std::strlen(key) : 0;
  // Quotes, ": ", ", " and the closing character.
  if (key != nullptr && length_ + key_length + 7 > capacity_) {
    Fail(pw::Status::ResourceExhausted());
    return false;
  }
  before = length_ - 1;  // without the closing character
  length_ = before;
  const bool first = before == 1;
  if (!first && !WriteRaw(", ")) {
    CloseContainer(before, false);
    return false;
  }
  if (key != nullptr && !(WriteString(key) && WriteRaw(": "))) {
    CloseContainer(before, false);
    return false;
  }
  return true;
}

void Json::CloseContainer(size_t before, bool ok) {
  const char close = buffer_[0] == '{' ? '}' : ']';
  if (ok && WriteRaw(std::string_view(&close, 1))) {
    Terminate();
    Succeed();
    return;
  }
  // The member is dropped: back to the text before it.
  length_ = before;
  buffer_[length_++] = close;
  Terminate();
  Fail(pw::Status::ResourceExhausted());
}

}  // namespace xrb::util
