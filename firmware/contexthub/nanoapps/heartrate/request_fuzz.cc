// Fuzz target: utility requests to the heart-rate nanoapp (the
// nanoapp_cli_util corpus). Whatever the bytes, an overwrite is bounded and
// a build without debug commands never takes one.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "heartrate/utility_request.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace chre::heartrate;
  const pw::ConstByteSpan body(reinterpret_cast<const std::byte*>(data), size);
  UtilityState debug;
  ApplyUtilityRequest(body, /*debug_commands=*/true, /*sampling_active=*/false, debug);
  if (debug.overwrite.remaining < 0 || debug.overwrite.remaining > kMaxOverwriteReadings) {
    std::abort();
  }
  UtilityState release;
  ApplyUtilityRequest(body, /*debug_commands=*/false, /*sampling_active=*/true, release);
  if (release.overwrite.remaining != 0 || release.sampling_period_ms != 0) std::abort();
  return 0;
}
