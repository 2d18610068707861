// Fuzz target: the breathing AFE control nanoapp's command-line requests on
// arbitrary bytes. Decoding never fails hard; a request of another member or
// command is refused with its own status.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "bqm_afe_control/override_request.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto request = chre::bqm_afe_control::DecodeOverrideRequest(
      pw::ConstByteSpan(reinterpret_cast<const std::byte*>(data), size));
  if (!request.ok() && !request.status().IsDataLoss() && !request.status().IsNotFound() &&
      !request.status().IsUnimplemented()) {
    std::abort();
  }
  return 0;
}
