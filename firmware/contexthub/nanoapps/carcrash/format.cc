/*
 * Turns a duration into short text for debug dumps, dropping fractions of a second and leading
 * zero units. For example, 3725 s becomes "1h02m05s" and 65 s becomes "1m05s".
 */
#include "carcrash/format.h"

#include <cstdio>
#include <cstring>

namespace carcrash {

void FormatNanoseconds(uint64_t ns, char (&out)[12]) {
  const unsigned long long total = ns / 1'000'000'000;
  const unsigned long long hours = total / 3600;
  const unsigned long long minutes = total / 60 % 60;
  const unsigned long long seconds = total % 60;
  char text[48];  // a long time is cut to the 11 characters that fit
  if (hours > 0) {
    std::snprintf(text, sizeof(text), "%lluh%02llum%02llus", hours, minutes, seconds);
  } else if (minutes > 0) {
    std::snprintf(text, sizeof(text), "%llum%02llus", minutes, seconds);
  } else {
    std::snprintf(text, sizeof(text), "%llus", seconds);
  }
  size_t length = std::strlen(text);
  // Twelve characters such as "12345h06m07s" lose the last one, leaving room for the terminator.
  if (length > sizeof(out) - 1) length = sizeof(out) - 1;
  std::memcpy(out, text, length);
  out[length] = '\0';
}

}  // namespace carcrash
