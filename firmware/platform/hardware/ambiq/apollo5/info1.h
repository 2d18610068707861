#pragma once

// Words of the MCU's one-time-programmable INFO1 space. The OTP block is
// powered for the length of a read and left as it was found. Task context
// only; every HAL failure is fatal.

#include <cstdint>

#include "pw_result/result.h"

namespace vek::hardware::ambiq::apollo5 {

class Info1Register {
 public:
  static pw::Result<uint32_t> ReadRegister(uint32_t word_offset);
};

}  // namespace vek::hardware::ambiq::apollo5
