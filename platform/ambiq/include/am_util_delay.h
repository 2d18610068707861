#pragma once

// Busy-wait delays, usable with interrupts masked.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void am_util_delay_us(uint32_t ui32MicroSeconds);

#ifdef __cplusplus
}
#endif
