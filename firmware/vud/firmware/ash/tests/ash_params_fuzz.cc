// Fuzzes the reading of calibration parameters persisted under
// "/persist/ash_cal" (a registry string the application processor can
// write): the input is the property's text. An accepted text must be
// written back by the glue's own format to a text that reads the same.
// Seeds: ash_params_fuzz_seeds (fuzz_corpus/ash_params).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ash/ash_vud_helper.h"
#include "pw_assert/check.h"

// The runtime's heap and assertion handler, which the image takes from its
// heaps and crash handler.
extern "C" void* __wrap_malloc(size_t size) { return std::malloc(size); }
extern "C" void __wrap_free(void* ptr) { std::free(ptr); }
extern "C" void __xrb_assert_func(const char* file, int line, const char* expression) {
  PW_CRASH("%s:%d: %s", file, line, expression);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  ashCalParams params;
  if (!ash::AshVudHelper::parsePersisted(text.c_str(), std::strlen(text.c_str()), &params)) {
    return 0;
  }
  char written[ash::kPersistedLength + 1];
  const auto* bytes = reinterpret_cast<const uint8_t*>(&params);
  for (size_t i = 0; i < ash::kCalParamsSize; ++i) {
    std::snprintf(written + 3 * i, 4, " %02X", bytes[i]);
  }
  ashCalParams again;
  if (!ash::AshVudHelper::parsePersisted(written, ash::kPersistedLength, &again) ||
      std::memcmp(&params, &again, sizeof(params)) != 0) {
    std::abort();
  }
  return 0;
}
