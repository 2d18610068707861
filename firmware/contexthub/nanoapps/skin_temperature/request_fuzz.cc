// Fuzz target: the skin-temperature nanoapp's requests from outside. The
// first byte picks the road (even: a health-service request, odd: a
// utility message type from the next byte); the rest is the message.
// Whatever the bytes, decoding never fails hard and a decoded request asks
// for one thing the manager knows.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "skin_temperature/request.h"

using chre::skin_temperature::SkinTemperatureRequest;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::optional<SkinTemperatureRequest> request;
  if ((data[0] & 1) == 0) {
    request = chre::skin_temperature::DecodeHealthServiceRequest(
        std::span<const uint8_t>(data + 1, size - 1));
  } else {
    request = chre::skin_temperature::DecodeCliUtilityRequest(size > 1 ? data[1] : 0);
  }
  if (request && request->kind == SkinTemperatureRequest::Kind::kNone) std::abort();
  if (request && request->kind != SkinTemperatureRequest::Kind::kWallClockOffset &&
      request->wall_clock_offset_ns != 0) {
    std::abort();
  }
  return 0;
}
