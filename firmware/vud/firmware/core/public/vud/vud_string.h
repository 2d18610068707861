#pragma once

// A heap string of the framework (main heap). Empty strings own no buffer.

#include <cstdint>

#include "vud/vud_err.h"

namespace vud {

class VudString {
 public:
  VudString() = default;
  VudString(VudString&& other) noexcept;
  VudString& operator=(VudString&& other) noexcept;
  VudString(const VudString&) = delete;
  VudString& operator=(const VudString&) = delete;
  virtual ~VudString();

  // "" when there is no buffer.
  const char* c_str() const { return buffer_ != nullptr ? buffer_ : ""; }
  uint32_t length() const { return length_; }
  // Bytes of the buffer, terminator included.
  uint32_t capacity() const { return capacity_; }

  // Makes room for `n` characters and the terminator.
  VudErr reserve(uint32_t n);
  VudErr assign(const char* s);
  VudErr assign(const char* s, uint32_t len);
  void clear();
  VudErr appendf(const char* fmt, ...) __attribute__((format(printf, 2, 3)));

  bool StartsWith(const VudString& prefix) const { return StartsWith(c_str(), prefix.c_str()); }
  static bool StartsWith(const char* s, const VudString& prefix) {
    return StartsWith(s, prefix.c_str());
  }
  static bool StartsWith(const char* s, const char* prefix);

 private:
  char* buffer_ = nullptr;
  uint32_t capacity_ = 0;
  uint32_t length_ = 0;
};

}  // namespace vud
