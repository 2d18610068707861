/*
 * Stamps events with monotonic time in milliseconds, cut to 16 bits, so values wrap every 65536
 * ms.
 */
#include "chre/core/event.h"

#include "chre/platform/system_time.h"

namespace chre {

uint16_t Event::getTimeMillis() {
  return static_cast<uint16_t>(SystemTime::getMonotonicTime().toRawNanoseconds() /
                               kOneMillisecondInNanoseconds);
}

}  // namespace chre
