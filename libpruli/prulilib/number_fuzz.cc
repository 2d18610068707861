// Number texts of markup and settings: any bytes are parsed within their
// terminator, and what was read is formatted again (the formatter's
// conversions, flags and grouping, into outputs of every size) and reads
// back to the same integer.
#include <android/log_capture.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "prulilib/prulilib.h"

namespace {

bool Inside(const char* end, const std::string& text) {
  return end >= text.c_str() && end <= text.c_str() + text.size();
}

// Formats into a buffer of `size` bytes with a guard byte behind it: the
// result is terminated within the buffer, and the guard untouched.
template <typename... Args>
void FormatInto(size_t size, const char* format, Args... args) {
  char out[72];
  std::memset(out, 0x5A, sizeof(out));
  int n = pruli_snprintf(out, size, format, args...);
  if (out[size] != 0x5A) __builtin_trap();
  if (size > 0 && n >= 0 && std::strlen(out) >= size) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static vek::android_log::ScopedCapture* mute = new vek::android_log::ScopedCapture(true);
  mute->Clear();
  std::string text(reinterpret_cast<const char*>(data), size);
  char* end = nullptr;
  double real = pruli_atof(text.c_str(), &end);
  if (!Inside(end, text)) __builtin_trap();
  int32_t integer = 0;
  uint32_t unsigned_integer = 0;
  for (int base : {0, 2, 10, 16, 36}) {
    integer = pruli_strtol(text.c_str(), &end, base);
    if (!Inside(end, text)) __builtin_trap();
    unsigned_integer = pruli_strtoul(text.c_str(), &end, base);
    if (!Inside(end, text)) __builtin_trap();
  }
  integer = pruli_strtol(text.c_str(), nullptr, 10);

  // What was read, printed back: an integer reads back as itself.
  char printed[64];
  pruli_snprintf_without_locale(printed, sizeof(printed), "%d", integer);
  if (pruli_strtol(printed, nullptr, 10) != integer) __builtin_trap();
  pruli_snprintf_without_locale(printed, sizeof(printed), "%#x", unsigned_integer);
  if (pruli_strtoul(printed, nullptr, 0) != unsigned_integer) __builtin_trap();
  int precision = size > 0 ? data[0] % 24 : 6;
  size_t capacity = size > 1 ? data[1] % 64 : 64;
  FormatInto(capacity, "%'.*f", precision, real);
  FormatInto(capacity, "%+-12.*e", precision, real);
  FormatInto(capacity, "%#.*g", precision, real);
  FormatInto(capacity, "%'012d|%-8u|%o", integer, unsigned_integer, unsigned_integer);
  return 0;
}
