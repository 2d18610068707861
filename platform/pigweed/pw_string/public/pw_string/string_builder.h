/*
 * Appends text at size_ in a borrowed buffer and puts a NUL after it each time, so c_str() is
 * usable between calls. Every write is bounded by the room left, and size_ never passes
 * max_size(). An error status stays through later appends that fit; clear() sets it back to OK
 * along with the length.
 */
#pragma once

// pw::StringBuilder: builds a NUL-terminated string in a caller's buffer,
// never past its end. Text that does not fit is cut and the status becomes
// RESOURCE_EXHAUSTED. pw::StringBuffer<N> carries a buffer of N characters.

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "pw_span/span.h"
#include "pw_status/status.h"

namespace pw {

class StringBuilder {
 public:
  // The buffer is not owned and must outlive the builder. Its old text is dropped, as the first
  // byte becomes NUL.
  explicit StringBuilder(span<char> buffer) : buffer_(buffer) { NullTerminate(); }
  // A copy would write to the same buffer with its own idea of the length. StringBuffer becomes
  // non-copyable through this too.
  StringBuilder(const StringBuilder&) = delete;
  StringBuilder& operator=(const StringBuilder&) = delete;

  const char* data() const { return buffer_.data(); }
  const char* c_str() const { return data(); }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // One byte is kept for the NUL, so 8 bytes hold 7 characters; an empty buffer holds none.
  size_t max_size() const { return buffer_.empty() ? 0 : buffer_.size() - 1; }
  std::string_view view() const { return std::string_view(data(), size_); }
  Status status() const { return status_; }
  bool ok() const { return status_.ok(); }

  void clear() {
    size_ = 0;
    status_ = OkStatus();
    NullTerminate();
  }

  StringBuilder& append(std::string_view text) {
    // With 8 bytes holding "hello", room is 2: appending "world" stores "wo" and sets
    // RESOURCE_EXHAUSTED.
    const size_t room = max_size() - size_;
    const size_t n = text.size() < room ? text.size() : room;
    if (n > 0) std::memcpy(buffer_.data() + size_, text.data(), n);
    size_ += n;
    if (n < text.size()) status_ = Status::ResourceExhausted();
    NullTerminate();
    return *this;
  }
  StringBuilder& append(const char* text) { return append(std::string_view(text)); }
  StringBuilder& operator<<(std::string_view text) { return append(text); }
  StringBuilder& operator<<(const char* text) { return append(text); }

  StringBuilder& Format(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    va_list args;
    va_start(args, format);
    FormatVaList(format, args);
    va_end(args);
    return *this;
  }

  StringBuilder& FormatVaList(const char* format, va_list args) {
    if (buffer_.empty()) {
      status_ = Status::ResourceExhausted();
      return *this;
    }
    // Counts the NUL, as vsnprintf does, so it is one more than the room in append().
    const size_t room = buffer_.size() - size_;
    const int n = std::vsnprintf(buffer_.data() + size_, room, format, args);
    if (n < 0) {
      status_ = Status::InvalidArgument();
    } else if (static_cast<size_t>(n) >= room) {
      size_ = max_size();
      status_ = Status::ResourceExhausted();
    } else {
      size_ += static_cast<size_t>(n);
    }
    // After a failed conversion size_ is unchanged, so this ends the string where it ended before
    // the call.
    NullTerminate();
    return *this;
  }

 private:
  void NullTerminate() {
    if (!buffer_.empty()) buffer_[size_] = '\0';
  }

  span<char> buffer_;
  size_t size_ = 0;
  Status status_;
};

// kSizeBytes includes the terminator: StringBuffer<8> holds 7 characters.
template <size_t kSizeBytes>
class StringBuffer : public StringBuilder {
 public:
  static_assert(kSizeBytes > 0);
  // buffer_ here is this class's array, which hides the base's private span of the same name. The
  // base constructor already writes the first NUL into it.
  StringBuffer() : StringBuilder(span<char>(buffer_, kSizeBytes)) {}

 private:
  char buffer_[kSizeBytes];
};

}  // namespace pw
