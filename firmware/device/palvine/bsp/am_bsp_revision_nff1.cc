// The "nff1" revision: UART 0 on the SoC's TX (pin 30) and the debug UART's
// TX and RX (pins 53, 74); the MIPI supply switch on pin 157.

#include "bsp_revision.h"

namespace vek::device::palvine::bsp {

namespace {

using vek::hardware::ambiq::apollo5::pad::Rest;
using vek::hardware::ambiq::apollo5::pad::Routed;

// Asleep both TX pads are held high.
const Routed kUart0[] = {
    {AM_BSP_GPIO_MCU_SOC_TX, &g_AM_BSP_GPIO_MCU_SOC_TX, Rest::kHigh},
    {AM_BSP_GPIO_MCU_DEBUG_TX, &g_AM_BSP_GPIO_MCU_DEBUG_TX, Rest::kHigh},
    {AM_BSP_GPIO_MCU_DEBUG_RX, &g_AM_BSP_GPIO_MCU_DEBUG_RX},
};

}  // namespace

Pads Uart0Pads() { return kUart0; }

void Vdd18Switch(bool on) {
  am_hal_gpio_pinconfig(AM_BSP_GPIO_MIPI_SWITCH_EN_H, g_AM_BSP_GPIO_MIPI_SWITCH_EN_H);
  am_hal_gpio_state_write(AM_BSP_GPIO_MIPI_SWITCH_EN_H,
                          on ? AM_HAL_GPIO_OUTPUT_SET : AM_HAL_GPIO_OUTPUT_CLEAR);
}

bool HasDebugLed() { return true; }

const am_hal_gpio_pincfg_t& Pin97InputConfig() { return g_AM_BSP_GPIO_AFE_INT1; }

}  // namespace vek::device::palvine::bsp
