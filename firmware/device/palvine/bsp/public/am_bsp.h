#pragma once

// The board support package of the palvine board: the pads each peripheral
// uses, grouped per peripheral instance for the drivers the board builds
// (the pad groups of am_bsp_pads.h), and the display's supply switch.

#include <stdbool.h>
#include <stdint.h>

#include "am_bsp_pins.h"

#ifdef __cplusplus
extern "C" {
#endif

// The display's 1.8 V supply switch.
void am_bsp_external_vdd18_switch(bool bState);

#ifdef __cplusplus
}
#endif
