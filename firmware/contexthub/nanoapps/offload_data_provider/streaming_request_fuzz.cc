// Fuzz target: the host's streaming requests to the offload data provider
// (what reaches it from the host's health-tracking side).

#include <cstddef>
#include <cstdint>

#include "offload_data_provider/streaming_request.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)chre::offload_data_provider::ParseStreamingRequest(
      pw::ConstByteSpan(reinterpret_cast<const std::byte*>(data), size));
  return 0;
}
