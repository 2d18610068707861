#pragma once

// MRAM programming. MRAM is memory-mapped; programs and fills write whole
// 32-bit words and need the program key.

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define AM_HAL_MRAM_PROGRAM_KEY 0x12344321U

// Writes `ui32NumWords` words from `pui32Src` to `pui32Dst` (in MRAM).
uint32_t am_hal_mram_main_words_program(uint32_t ui32ProgramKey, const uint32_t* pui32Src,
                                        uint32_t* pui32Dst, uint32_t ui32NumWords);
// Fills `ui32NumWords` words from `pui32Dst` (in MRAM) with `ui32Value`.
uint32_t am_hal_mram_main_fill(uint32_t ui32ProgramKey, uint32_t ui32Value, uint32_t* pui32Dst,
                               uint32_t ui32NumWords);

// Key of the application recovery request.
#define AM_HAL_MRAM_RECOVERY_KEY 0x52454356U

// Asks the boot ROM to run the application's recovery from MRAM at the next
// reset, or at once with `bImmediateReset`.
uint32_t am_hal_mram_recovery_init_app_recovery(uint32_t ui32Key, bool bImmediateReset);

#ifdef __cplusplus
}
#endif
