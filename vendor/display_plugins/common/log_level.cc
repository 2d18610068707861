/*
 * Turns the log-level property's text into 0, 1 or 2 and keeps the result.
 */
#include "tdmx/log_level.h"

#include <cstdlib>
#include <string>

#include <android-base/properties.h>

namespace tdmx {

int ParseHdrLogLevel(const char* text) {
  if (text == nullptr || *text == '\0') {
    return 1;
  }
  long value = strtol(text, nullptr, 10);  // no leading digits: 0
  return (value >= 0 && value <= 2) ? static_cast<int>(value) : 1;
}

namespace {

int ReadLevel() {
  std::string text = android::base::GetProperty(kHdrLogLevelProperty, "");
  return ParseHdrLogLevel(text.c_str());
}

// Read while the library loads.
[[maybe_unused]] const int kLoadedLevel = HdrLogLevel();

}  // namespace

int HdrLogLevel() {
  // Initialised by the first call, which kLoadedLevel makes during loading; later changes to the
  // property have no effect.
  static const int level = ReadLevel();
  return level;
}

}  // namespace tdmx
