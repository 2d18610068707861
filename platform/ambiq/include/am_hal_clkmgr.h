#pragma once

// Clock manager: the board's crystals and the clock sources derived from them.

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
  bool bPresent;
  uint32_t ui32Freq;  // Hz
} am_hal_clkmgr_xtal_t;

typedef struct {
  am_hal_clkmgr_xtal_t sXtalHs;  // high-frequency crystal
  am_hal_clkmgr_xtal_t sXtalLs;  // low-frequency crystal
  uint32_t ui32ExtRefClkFreq;    // external reference clock, 0 when none
} am_hal_clkmgr_board_info_t;

// Clock sources the manager configures.
typedef enum {
  AM_HAL_CLKMGR_CLK_ID_LFRC = 0,
  AM_HAL_CLKMGR_CLK_ID_XTAL_LS = 1,
  AM_HAL_CLKMGR_CLK_ID_HFRC = 2,
  AM_HAL_CLKMGR_CLK_ID_HFRC2 = 3,
  AM_HAL_CLKMGR_CLK_ID_XTAL_HS = 4,
  AM_HAL_CLKMGR_CLK_ID_EXTREF_CLK = 5,
  AM_HAL_CLKMGR_CLK_ID_MAX
} am_hal_clkmgr_clock_id_e;

// Frequency 0 asks for the source's default frequency.
#define AM_HAL_CLKMGR_DEFAULT_FREQ 0U

uint32_t am_hal_clkmgr_board_info_set(const am_hal_clkmgr_board_info_t* psBoardInfo);
uint32_t am_hal_clkmgr_clock_config(am_hal_clkmgr_clock_id_e eClockID, uint32_t ui32RequestedClk,
                                    void* psClockConfig);

#ifdef __cplusplus
}
#endif
