// Fuzz target: the host's streaming requests to the offload data provider
// (what reaches it from the host's health-tracking side), and the heart-rate
// statistics message the metrics-manager nanoapp sends it.

#include <cstddef>
#include <cstdint>

#include "offload_data_provider/metrics_manager_record.h"
#include "offload_data_provider/streaming_request.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const pw::ConstByteSpan bytes(reinterpret_cast<const std::byte*>(data), size);
  (void)chre::offload_data_provider::ParseStreamingRequest(bytes);
  (void)chre::offload_data_provider::ReadHeartRateAverages(bytes, [](float) {});
  return 0;
}
