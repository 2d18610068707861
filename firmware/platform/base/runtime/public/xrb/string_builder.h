#pragma once

// Text built into a caller's buffer: always NUL-terminated; text that does
// not fit is cut and the builder reports RESOURCE_EXHAUSTED until cleared.

#include <cstdarg>
#include <cstddef>

#include "pw_status/status.h"

namespace xrb {

class StringBuilder {
 public:
  StringBuilder(char* buffer, size_t capacity) : buffer_(buffer), capacity_(capacity) { clear(); }

  StringBuilder& Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  StringBuilder& Vprintf(const char* format, va_list args);
  void clear();

  const char* c_str() const { return buffer_; }
  size_t size() const { return size_; }
  pw::Status last_status() const { return last_status_; }
  pw::Status status() const { return status_; }

 private:
  char* buffer_;
  size_t capacity_;
  size_t size_ = 0;
  pw::Status last_status_;
  pw::Status status_;
};

}  // namespace xrb
