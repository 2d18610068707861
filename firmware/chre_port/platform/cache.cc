/*
 * Writes back the data cache lines of a memory range, between barriers; a size below 1 does
 * nothing.
 */
#include "chre/target_platform/cache.h"

#include "cmsis_core.h"

namespace chre {

void wipeSystemCaches(uint32_t address, int32_t size) {
  if (size < 1) return;
  __DSB();
  vek::chre::platform::ForEachDataCacheLine(
      address, size, [](uint32_t line_address) { SCB->DCCMVAC = line_address; });
  __DSB();
  __ISB();
}

}  // namespace chre
