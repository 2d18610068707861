// Fuzz target: utility requests to the sensor compression nanoapp (the
// nanoapp_cli_util corpus). Whatever the bytes, the override stays within
// its entries and its iteration count within its limit.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "sensor_compression/utility_request.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace chre::sensor_compression;
  UtilityState state;
  ApplyUtilityRequest(pw::ConstByteSpan(reinterpret_cast<const std::byte*>(data), size), 42, state);
  if (state.override_count > kMaxOverrideEntries) std::abort();
  if (state.override_count > 0 && state.override_entries[0].value > kMaxOverrideIterations) {
    std::abort();
  }
  return 0;
}
