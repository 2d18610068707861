#pragma once

// The CRC engine: the CRC-32 of IEEE 802.3 (reflected polynomial 0xEDB88320,
// initial value 0xFFFFFFFF, final complement) over a run of whole words.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Computes the CRC of `ui32NumBytes` bytes at `pvData` (a multiple of 4)
// into *pui32Crc.
uint32_t am_hal_crc32(const void* pvData, uint32_t ui32NumBytes, uint32_t* pui32Crc);

#ifdef __cplusplus
}
#endif
