#include "krm/platform/frame_check.h"

#include "hardware/ambiq/apollo5/crc32.h"
#include "krm/llc/frame.h"

namespace krm::platform::vek {

uint16_t FrameCheck(const void* data, uint32_t size) {
  return krm_llc_FoldCrc32(::vek::hardware::ambiq::apollo5::Crc32::Calculate(data, size));
}

}  // namespace krm::platform::vek
