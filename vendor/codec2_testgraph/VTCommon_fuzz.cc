// The log mask property as any program of the device may set it: whatever
// the text, reading it gives the mask its hexadecimal digits spell.

#include <android-base/properties.h>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ovtest/VTCommon.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string value(reinterpret_cast<const char*>(data),
                    std::min(size, android::base::kPropertyValueMax - 1));
  value = value.substr(0, value.find('\0'));
  if (!android::base::SetPropertyForTesting("vendor.ovtest.log.msg", value)) return 0;
  ovtest::vtUpdateLogLevel();

  // The expected mask: blanks, an optional prefix, then the digits.
  size_t i = 0;
  while (i < value.size() && std::isspace(static_cast<unsigned char>(value[i]))) i++;
  if (value.compare(i, 2, "0x") == 0 || value.compare(i, 2, "0X") == 0) {
    if (i + 2 < value.size() && std::isxdigit(static_cast<unsigned char>(value[i + 2]))) i += 2;
  }
  uint64_t expected = 0;
  bool empty = true;
  for (; i < value.size() && std::isxdigit(static_cast<unsigned char>(value[i])); i++) {
    empty = false;
    const char c = value[i];
    const int digit =
        std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::tolower(c) - 'a' + 10;
    expected =
        std::min<uint64_t>((expected << 4) | static_cast<uint64_t>(digit), UINT32_MAX + 1ull);
  }
  if (value.empty()) {
    expected = 7;  // an empty property reads as unset
  } else if (empty) {
    expected = 0;
  }
  if (expected > UINT32_MAX) expected = UINT32_MAX;
  if (ovtest::gVTLogLevel != expected) std::abort();
  ovtest::gVTLogLevel = 0;
  return 0;
}
