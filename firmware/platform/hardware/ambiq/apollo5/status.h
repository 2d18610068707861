#pragma once

// The mapping of the vendor HAL's status codes to pw::Status that every MCU
// driver uses.

#include <cstdint>

#include "pw_status/status.h"

namespace vek::hardware::ambiq::apollo5 {

pw::Status ToPwStatus(uint32_t hal_status);

}  // namespace vek::hardware::ambiq::apollo5
