// Fuzz target: the breathing-quality nanoapp's command-line requests on
// arbitrary bytes. Decoding never fails hard; a loop-back's masks are 0 or 1.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "bqm_app/debug_request.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto request = chre::bqm::DecodeDebugRequest(
      pw::ConstByteSpan(reinterpret_cast<const std::byte*>(data), size));
  if (request && request->kind == chre::bqm::DebugRequest::Kind::kLoopBack &&
      (request->loop_back.sleep_mask > 1 || request->loop_back.signal_quality_mask > 1)) {
    std::abort();
  }
  return 0;
}
