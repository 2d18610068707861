#pragma once

// The information spaces: one-time-programmable INFO1 words. The OTP block
// must be powered (am_hal_pwrctrl_periph_enable(AM_HAL_PWRCTRL_PERIPH_OTP)).

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
  AM_HAL_INFO_INFOSPACE_OTP_INFO0 = 0,
  AM_HAL_INFO_INFOSPACE_OTP_INFO1 = 1,
} am_hal_info_infospace_e;

// Words of INFO1 (OTP).
#define AM_HAL_INFO1_OTP_WORDS 1024U

// Reads `ui32NumWords` words from `ui32WordOffset` of the space.
uint32_t am_hal_info1_read(am_hal_info_infospace_e eInfoSpace, uint32_t ui32WordOffset,
                           uint32_t ui32NumWords, uint32_t* pui32Dst);

// The HAL's copies of INFO1 words, taken at start-up: the general block
// (the date code at byte offset 0x44) and the power-state manager's block
// (words 1-21: one trim word per power state).
typedef struct {
  uint32_t ui32Words[32];
} am_hal_info1_regs_t;
typedef struct {
  uint32_t ui32Words[24];
} am_hal_spotmgr_info1_regs_t;
extern am_hal_info1_regs_t g_sINFO1regs;
extern am_hal_spotmgr_info1_regs_t g_sSpotMgrINFO1regs;
// The minor trim version the HAL found.
extern uint32_t g_ui32MinorTrimVer;

#ifdef __cplusplus
}
#endif
