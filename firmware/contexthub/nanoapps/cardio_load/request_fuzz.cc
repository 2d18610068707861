// Fuzz target: utility requests to the cardio-load nanoapp (the
// nanoapp_cli_util corpus). Whatever the bytes, an override is bounded and a
// build without debug commands never takes one.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "cardio_load/utility_request.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace chre::cardio_load;
  const pw::ConstByteSpan body(reinterpret_cast<const std::byte*>(data), size);
  UtilityState debug;
  ApplyUtilityRequest(body, /*debug_commands=*/true, debug);
  for (const InputOverride* o : {&debug.heart_rate, &debug.activity}) {
    if (o->samples_left > kMaxOverrideSamples) std::abort();
    if (o->value.has_value() != (o->samples_left > 0)) std::abort();
  }
  if (debug.heart_rate.value && *debug.heart_rate.value > 255) std::abort();
  UtilityState release;
  ApplyUtilityRequest(body, /*debug_commands=*/false, release);
  if (release.heart_rate.value || release.activity.value) std::abort();
  return 0;
}
