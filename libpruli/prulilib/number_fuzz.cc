// Number parsing of markup texts: any bytes, parsed within their terminator.
#include <android/log_capture.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "prulilib/prulilib.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static vek::android_log::ScopedCapture* mute = new vek::android_log::ScopedCapture(true);
  mute->Clear();
  std::string text(reinterpret_cast<const char*>(data), size);
  char* end = nullptr;
  pruli_atof(text.c_str(), &end);
  if (end < text.c_str() || end > text.c_str() + text.size()) __builtin_trap();
  for (int base : {0, 2, 10, 16, 36}) {
    pruli_strtol(text.c_str(), &end, base);
    if (end < text.c_str() || end > text.c_str() + text.size()) __builtin_trap();
    pruli_strtoul(text.c_str(), &end, base);
    if (end < text.c_str() || end > text.c_str() + text.size()) __builtin_trap();
  }
  return 0;
}
