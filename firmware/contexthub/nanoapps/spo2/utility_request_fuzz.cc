// Fuzz target: the command-line utility's requests to the nighttime SpO2
// nanoapp on arbitrary bytes. Decoding never fails hard, and a decoded
// request is only an enable, a disable or the minute log's switch.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "spo2/request.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using chre::spo2::Signal;
  using chre::spo2::SpO2UtilityRequest;
  const auto request = chre::spo2::DecodeSpO2UtilityRequest(std::span<const uint8_t>(data, size));
  if (!request) return 0;
  if (request->kind == SpO2UtilityRequest::Kind::kSignal && request->signal != Signal::kEnable &&
      request->signal != Signal::kDisable) {
    std::abort();
  }
  return 0;
}
