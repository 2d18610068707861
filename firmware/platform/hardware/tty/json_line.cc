#include "vek/hardware/tty/json_line.h"

namespace vek::hardware::tty {

JsonLine::JsonLine(char* buffer, size_t size)
    : buffer_(buffer),
      size_(size < kFramingBytes ? 0 : size),
      object_(size_ == 0 ? nullptr : buffer + 1, size_ == 0 ? 0 : size - kFramingBytes) {
  if (size_ != 0) buffer_[0] = kStx;
}

JsonLine& JsonLine::Add(const char* key, std::string_view value) {
  object_.Add(key, value);
  return *this;
}

JsonLine& JsonLine::Add(const char* key, int64_t value) {
  object_.Add(key, value);
  return *this;
}

pw::ConstByteSpan JsonLine::Framed() {
  if (size_ == 0 || object_.size() == 0) return pw::ConstByteSpan();
  char* end = buffer_ + 1 + object_.size();
  end[0] = '\r';
  end[1] = '\n';
  end[2] = kEtx;
  return pw::as_bytes(pw::span<const char>(buffer_, object_.size() + kFramingBytes));
}

}  // namespace vek::hardware::tty
