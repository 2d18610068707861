#pragma once

#include <cstdint>

namespace chre {

// The log function given to the platform abstraction layers: "PAL: " and the
// text, at error, warning, info or debug for levels 0, 1, 2 and 3 or more.
void palSystemApiLog(uint32_t level, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace chre
