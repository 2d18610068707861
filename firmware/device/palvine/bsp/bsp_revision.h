#pragma once

// What the hardware revision changes in the board support: UART 0's pads
// and the MIPI supply switch. The "nff1" unit (am_bsp_revision_nff1.cc) is
// part of palvine_bsp; the "p1" and "evt1" images link palvine_bsp_p1
// (am_bsp_revision_p1.cc) ahead of it.

#include "am_bsp.h"
#include "am_bsp_pads.h"
#include "am_bsp_revision.h"

namespace vek::device::palvine::bsp {

Pads Uart0Pads();
void Vdd18Switch(bool on);

}  // namespace vek::device::palvine::bsp
