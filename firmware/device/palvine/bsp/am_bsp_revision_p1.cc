// The "p1" and "evt1" revisions: UART 0 on the SoC's TX and RX (pins 30,
// 55), no debug UART pins; no MIPI supply switch to drive; no debug LED,
// and pin 97's first input configured for the unfitted second
// magnetometer's interrupt.

#include "bsp_revision.h"

namespace vek::device::palvine::bsp {

namespace {

using vek::hardware::ambiq::apollo5::pad::Rest;
using vek::hardware::ambiq::apollo5::pad::Routed;

const Routed kUart0[] = {
    {AM_BSP_GPIO_MCU_SOC_TX, &g_AM_BSP_GPIO_MCU_SOC_TX, Rest::kHigh},
    {AM_BSP_GPIO_MCU_SOC_RX, &g_AM_BSP_GPIO_MCU_SOC_RX},
};

}  // namespace

Pads Uart0Pads() { return kUart0; }

void Vdd18Switch(bool) {}

bool HasDebugLed() { return false; }

const am_hal_gpio_pincfg_t& Pin97InputConfig() { return g_AM_BSP_GPIO_MAG2_DRDY_DNS; }

}  // namespace vek::device::palvine::bsp
