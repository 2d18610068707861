// composer_sim's script parser on arbitrary text.
#include <cstdint>
#include <string>

#include "composer/script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  composer::ParseScript(std::string(reinterpret_cast<const char*>(data), size));
  return 0;
}
