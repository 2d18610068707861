// Fuzz target: controller events as the quality-report parsing reads them.
// The first byte picks the reader (capability answer, link-quality report,
// trace event); the rest is the event.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "android/log_capture.h"
#include "bluetooth_hal/legacy/common/bqr_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace bqr = android::hardware::bluetooth::V1_1::btlinux::bqr;
  static vek::android_log::ScopedCapture* quiet = new vek::android_log::ScopedCapture();
  if (size == 0) return 0;
  const std::vector<uint8_t> event(data + 1, data + size);
  switch (data[0] % 3) {
    case 0:
      bqr::updateControllerCapability(event);
      break;
    case 1:
      bqr::ParseLinkQualityRelatedEvt(event);
      break;
    default:
      bqr::ParseVendorSpecificTraceEvt(event);
      break;
  }
  quiet->Clear();
  return 0;
}
