// Manifest buffers into feature gates.
#include <android/log.h>

#include <cstddef>
#include <cstdint>

#include "mcu_supervisord/image/vek_manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The initializer of a function-local static runs once, so logging is silenced on the first
  // input and later inputs skip the call.
  static bool quiet = (__android_log_set_minimum_priority(ANDROID_LOG_SILENT), true);
  (void)quiet;
  (void)mcu_supervisord::VekManifest::LoadFromBuffer(
      pw::span<const std::byte>(reinterpret_cast<const std::byte*>(data), size));
  return 0;
}
