#pragma once

// Data cache maintenance.

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// An address range for cache maintenance.
typedef struct {
  uint32_t ui32StartAddr;
  uint32_t ui32Size;
} am_hal_cachectrl_range_t;

// Invalidates the range, or the whole data cache when `bInvalidateAll` is true
// (the range may then be null).
uint32_t am_hal_cachectrl_dcache_invalidate(const am_hal_cachectrl_range_t* psRange,
                                            bool bInvalidateAll);
// Writes dirty lines of the range back to memory; a null range cleans the
// whole data cache.
uint32_t am_hal_cachectrl_dcache_clean(const am_hal_cachectrl_range_t* psRange);

#ifdef __cplusplus
}
#endif
