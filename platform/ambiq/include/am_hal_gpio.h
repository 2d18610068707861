#pragma once

// General-purpose pins: 224 pads, each configured by one 32-bit word.
// The input of a pad reads its level while the input buffer is enabled;
// a push-pull output drives the output latch onto the pad. Each pad has an
// interrupt on the edges chosen by its configuration: the status bits of
// pads 32 x g to 32 x g + 31 raise external interrupt AM_HAL_GPIO_IRQ_BASE + g
// while their interrupt is enabled (channel 0).

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define AM_HAL_PIN_TOTAL_GPIOS 224U
#define AM_HAL_GPIO_IRQ_BASE 56U  // pads 0-31; 57 for pads 32-63, ..., 63 for 192-223
#define AM_HAL_GPIO_IRQ_COUNT 8U

// Fields of the configuration word.
#define AM_HAL_GPIO_CFG_FNSEL_Pos 0U  // pad function (AM_HAL_PIN_FN_*)
#define AM_HAL_GPIO_CFG_FNSEL_Msk (0xFU << 0)
#define AM_HAL_GPIO_CFG_INTDIR_Pos 6U  // interrupt edges (AM_HAL_GPIO_PIN_INTDIR_*)
#define AM_HAL_GPIO_CFG_INTDIR_Msk (0x3U << 6)
#define AM_HAL_GPIO_CFG_INPEN_Pos 8U  // input buffer enable
#define AM_HAL_GPIO_CFG_INPEN_Msk (0x1U << 8)
#define AM_HAL_GPIO_CFG_OUTCFG_Pos 12U  // output mode (AM_HAL_GPIO_PIN_OUTCFG_*)
#define AM_HAL_GPIO_CFG_OUTCFG_Msk (0x3U << 12)
#define AM_HAL_GPIO_CFG_DRVSTR_Pos 14U  // drive strength 0-3
#define AM_HAL_GPIO_CFG_DRVSTR_Msk (0x3U << 14)
#define AM_HAL_GPIO_CFG_PULL_Pos 16U  // pull (AM_HAL_GPIO_PIN_PULL_*)
#define AM_HAL_GPIO_CFG_PULL_Msk (0x7U << 16)
#define AM_HAL_GPIO_CFG_NCE_Pos 19U  // chip-enable source of a chip-select function
#define AM_HAL_GPIO_CFG_NCE_Msk (0x7U << 19)
#define AM_HAL_GPIO_CFG_CEPOL_Pos 22U  // chip-enable polarity: 1 active high
#define AM_HAL_GPIO_CFG_CEPOL_Msk (0x1U << 22)

#define AM_HAL_PIN_FN_DISABLED 0U
#define AM_HAL_PIN_FN_GPIO 3U
#define AM_HAL_PIN_FN_PERIPHERAL 1U  // the pad's peripheral function (SPI, UART, I2C, ...)

#define AM_HAL_GPIO_PIN_INTDIR_NONE 0U
#define AM_HAL_GPIO_PIN_INTDIR_HI2LO 1U  // falling edge
#define AM_HAL_GPIO_PIN_INTDIR_LO2HI 2U  // rising edge
#define AM_HAL_GPIO_PIN_INTDIR_BOTH 3U

#define AM_HAL_GPIO_PIN_OUTCFG_DISABLE 0U
#define AM_HAL_GPIO_PIN_OUTCFG_PUSHPULL 1U
#define AM_HAL_GPIO_PIN_OUTCFG_OPENDRAIN 2U
#define AM_HAL_GPIO_PIN_OUTCFG_TRISTATE 3U

#define AM_HAL_GPIO_PIN_PULL_NONE 0U
#define AM_HAL_GPIO_PIN_PULL_DOWN 1U
#define AM_HAL_GPIO_PIN_PULL_UP 2U

typedef union {
  uint32_t ui32Word;
  struct {
    uint32_t uFuncSel : 4;
    uint32_t reserved4 : 2;
    uint32_t eIntDir : 2;
    uint32_t eGPInput : 1;
    uint32_t reserved9 : 3;
    uint32_t eGPOutCfg : 2;
    uint32_t eDriveStrength : 2;
    uint32_t ePullup : 3;
    uint32_t uNCE : 3;
    uint32_t eCEpol : 1;
    uint32_t reserved23 : 9;
  } cfg_b;
} am_hal_gpio_pincfg_t;

// Common configurations: a push-pull output (input buffer on, so the pad
// reads back), an input, and a pad with nothing enabled (with or without
// its pull-down).
extern const am_hal_gpio_pincfg_t am_hal_gpio_pincfg_output;
extern const am_hal_gpio_pincfg_t am_hal_gpio_pincfg_input;
extern const am_hal_gpio_pincfg_t am_hal_gpio_pincfg_disabled;
extern const am_hal_gpio_pincfg_t am_hal_gpio_pincfg_pulleddn_disabled;

uint32_t am_hal_gpio_pinconfig(uint32_t ui32GpioNum, am_hal_gpio_pincfg_t sPincfg);
uint32_t am_hal_gpio_pinconfig_get(uint32_t ui32GpioNum, am_hal_gpio_pincfg_t* psPincfg);

typedef enum {
  AM_HAL_GPIO_INPUT_READ = 0,   // the pad level (0 while the input buffer is off)
  AM_HAL_GPIO_OUTPUT_READ = 1,  // the output latch
  AM_HAL_GPIO_ENABLE_READ = 2,  // whether the output driver is on
} am_hal_gpio_read_type_e;

typedef enum {
  AM_HAL_GPIO_OUTPUT_CLEAR = 0,
  AM_HAL_GPIO_OUTPUT_SET = 1,
  AM_HAL_GPIO_OUTPUT_TOGGLE = 2,
} am_hal_gpio_write_type_e;

uint32_t am_hal_gpio_state_read(uint32_t ui32GpioNum, am_hal_gpio_read_type_e eReadType,
                                uint32_t* pui32ReadState);
uint32_t am_hal_gpio_state_write(uint32_t ui32GpioNum, am_hal_gpio_write_type_e eWriteType);

typedef enum {
  AM_HAL_GPIO_INT_CTRL_INDV_DISABLE = 0,
  AM_HAL_GPIO_INT_CTRL_INDV_ENABLE = 1,
} am_hal_gpio_int_ctrl_e;

#define AM_HAL_GPIO_INT_CHANNEL_0 0U

// Enables or disables the interrupt of one pad on an interrupt channel
// (channel 0 is the MCU's).
uint32_t am_hal_gpio_interrupt_control(uint32_t ui32Channel, am_hal_gpio_int_ctrl_e eControl,
                                       uint32_t ui32GpioNum);
// The status bits of the 32 pads behind GPIO interrupt `ui32GpioIrq`
// (AM_HAL_GPIO_IRQ_BASE + group); with bEnabledOnly, only those whose
// interrupt is enabled.
uint32_t am_hal_gpio_interrupt_irq_status_get(uint32_t ui32GpioIrq, bool bEnabledOnly,
                                              uint32_t* pui32IntStatus);
uint32_t am_hal_gpio_interrupt_irq_clear(uint32_t ui32GpioIrq, uint32_t ui32GpioIntMaskStatus);

#ifdef __cplusplus
}
#endif
