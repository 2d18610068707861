/*
 * Gives each board line a macro holding its pad number and, under the same name with a g_ prefix,
 * an extern constant holding the configuration word. Names stand for uses, not pads, so one pad
 * can appear under several names, each with its own word; pad 5 has four. A caller takes the macro
 * and the word of the same name together, since nothing in the types ties them. Lines that only
 * some hardware revisions use are declared for all of them, so a name here does not prove that the
 * line is in use.
 */
#pragma once

// The pads of the palvine board and their configuration words. Lines
// driven or read by the firmware carry their polarity in the chip-enable
// polarity bit (set: active high).

#include <stdint.h>

#include "am_hal_gpio.h"

#ifdef __cplusplus
extern "C" {
#endif

// UART 0 uses pad 30 on every revision and holds it high while asleep. The rest of its group
// depends on the revision: "nff1" adds 53 and 74, while "p1" and "evt1" add 55 instead.
#define AM_BSP_GPIO_MCU_SOC_TX 30U
#define AM_BSP_GPIO_MCU_DEBUG_TX 53U
#define AM_BSP_GPIO_MCU_DEBUG_RX 74U
// This is the receive pad on "p1" and "evt1" only. On "nff1" it must stay unconfigured, which
// bsp_revision_test.cc checks by looking for any write or configuration.
#define AM_BSP_GPIO_MCU_SOC_RX 55U
#define AM_BSP_GPIO_MCU_WLAN_SIDEBAND_UART_TX 12U
#define AM_BSP_GPIO_MCU_WLAN_SIDEBAND_UART_RX 14U
// These four pads form UART 2. It is the UART with flow control, so CTS and RTS belong to its
// group as well; RTS stays with the UART in sleep instead of being parked like TX.
#define AM_BSP_GPIO_MCU_BT_TX 46U
#define AM_BSP_GPIO_MCU_BT_RX 56U
#define AM_BSP_GPIO_MCU_BT_CTS 80U
#define AM_BSP_GPIO_MCU_BT_RTS 81U
// Pads 5 and 6 come back below under the MON names, and 5 also under RECOVERY and SCL_DEBUG. A
// change of the bus wiring has to be made in all of these places.
#define AM_BSP_GPIO_IOM0_SCL 5U
#define AM_BSP_GPIO_IOM0_SDA 6U
#define AM_BSP_GPIO_IOM1_SCL 8U
#define AM_BSP_GPIO_IOM1_SDA 9U
#define AM_BSP_GPIO_IOM5_SCL 47U
#define AM_BSP_GPIO_IOM5_SDA 48U
#define AM_BSP_GPIO_IOM6_SCL 61U
#define AM_BSP_GPIO_IOM6_SDA 62U
// The AFE and IMU buses list only clock and data here. Their chip selects, 59 and 85, are defined
// further down with the other lines of those chips.
#define AM_BSP_GPIO_AFE_SPI_SCK 25U
#define AM_BSP_GPIO_AFE_SPI_MOSI 26U
#define AM_BSP_GPIO_AFE_SPI_MISO 27U
#define AM_BSP_GPIO_IMU_SPI_SCK 34U
#define AM_BSP_GPIO_IMU_SPI_MOSI 35U
#define AM_BSP_GPIO_IMU_SPI_MISO 36U
// On this link the MCU is the I/O slave, so the DSP drives the clock and the chip enable, and MISO
// is the MCU's output.
#define AM_BSP_GPIO_ADSP_SPI_SCK 11U
#define AM_BSP_GPIO_ADSP_SPI_MISO 83U
#define AM_BSP_GPIO_ADSP_SPI_MOSI 52U
#define AM_BSP_GPIO_ADSP_SPI_CE 13U
// DSP link handshake: the MCU's ready output and the DSP's ready input.
#define AM_BSP_GPIO_MCU_ADSP_READY 15U
// The two ready names are mirror images: the side named first drives the line. Swapping them would
// exchange an output with an input.
#define AM_BSP_GPIO_ADSP_MCU_READY 16U
// In this second slave link the pads do not follow the order of the list: MOSI is pad 1 and MISO
// is pad 2.
#define AM_BSP_GPIO_IOS_SCK 0U
#define AM_BSP_GPIO_IOS_MISO 2U
#define AM_BSP_GPIO_IOS_MOSI 1U
#define AM_BSP_GPIO_IOS_CE 3U
#define AM_BSP_GPIO_MSPI0_CE0 199U
// The 16 data lines lie in two separate runs. D0 to D7 are pad 64 + n, and D8 to D15 are pad 29 +
// n, so D7 is 71 but D8 is 37. Code that steps from D0 by adding the bit number would reach the
// clock on pad 72 at bit 8.
#define AM_BSP_GPIO_MSPI0_D0 64U
#define AM_BSP_GPIO_MSPI0_D1 65U
#define AM_BSP_GPIO_MSPI0_D2 66U
#define AM_BSP_GPIO_MSPI0_D3 67U
#define AM_BSP_GPIO_MSPI0_D4 68U
#define AM_BSP_GPIO_MSPI0_D5 69U
#define AM_BSP_GPIO_MSPI0_D6 70U
#define AM_BSP_GPIO_MSPI0_D7 71U
#define AM_BSP_GPIO_MSPI0_SCK 72U
#define AM_BSP_GPIO_MSPI0_DQSDM 73U
#define AM_BSP_GPIO_MSPI0_D8 37U
#define AM_BSP_GPIO_MSPI0_D9 38U
#define AM_BSP_GPIO_MSPI0_D10 39U
#define AM_BSP_GPIO_MSPI0_D11 40U
#define AM_BSP_GPIO_MSPI0_D12 41U
#define AM_BSP_GPIO_MSPI0_D13 42U
#define AM_BSP_GPIO_MSPI0_D14 43U
#define AM_BSP_GPIO_MSPI0_D15 44U
#define AM_BSP_GPIO_MSPI0_DQS1DM1 45U
#define AM_BSP_GPIO_PDM0_CLK 50U
#define AM_BSP_GPIO_PDM0_DATA 51U
// The data pad 101 lies between the clock on 100 and the word select on 102, so the three cannot
// be numbered in the order listed.
#define AM_BSP_GPIO_I2S0_CLK 100U
#define AM_BSP_GPIO_I2S0_WS 102U
#define AM_BSP_GPIO_I2S0_SDIO 101U
// am_bsp_external_vdd18_switch(true) drives this pad high on "nff1". On "p1" and "evt1" the same
// call leaves the pad untouched.
#define AM_BSP_GPIO_MIPI_SWITCH_EN_H 157U
#define AM_BSP_GPIO_TOUCH_INT 93U
#define AM_BSP_GPIO_CROWN_MOTION_INT 84U
// The MON names give the first I2C bus's clock and data pads a second configuration word. A pad
// holds one configuration at a time, so applying this word takes the pad away from the bus until
// the bus word is applied again.
#define AM_BSP_GPIO_IOM0_SCL_MON 5U
#define AM_BSP_GPIO_IOM0_SDA_MON 6U
#define AM_BSP_GPIO_TOUCH_RESET 126U
// Each RECOVERY name is the SCL pad of its bus, never SDA. The order here is 0, 5, 1, 6, unlike
// the lists around it.
#define AM_BSP_GPIO_IOM0_RECOVERY 5U
#define AM_BSP_GPIO_IOM5_RECOVERY 47U
#define AM_BSP_GPIO_IOM1_RECOVERY 8U
#define AM_BSP_GPIO_IOM6_RECOVERY 61U
// The same SCL pads read as GPIO inputs (active low: active = SCL held low).
#define AM_BSP_GPIO_IOM0_SCL_DEBUG 5U
#define AM_BSP_GPIO_IOM1_SCL_DEBUG 8U
#define AM_BSP_GPIO_IOM5_SCL_DEBUG 47U
#define AM_BSP_GPIO_IOM6_SCL_DEBUG 61U
// The second magnetometer's data-ready line is pad 97, listed below as MAG2_DRDY.
#define AM_BSP_GPIO_MAG_DRDY 138U
#define AM_BSP_GPIO_BT_DEBUG_CLK 22U
#define AM_BSP_GPIO_BT_DEBUG_DATA 23U
#define AM_BSP_GPIO_DISP_TE 10U
#define AM_BSP_GPIO_BT_REG_ON 125U
// Pad 88 has two names so that it can be set up either with the plain word or with the _IN word.
// Both act on the same pad, and the one applied last is in force. Pad 129 is paired in the same
// way below.
#define AM_BSP_GPIO_BT_DEV_WAKE 88U
#define AM_BSP_GPIO_BT_DEV_WAKE_IN 88U
#define AM_BSP_GPIO_BT_HOST_WAKE 87U
#define AM_BSP_GPIO_BT_RTS2 17U
#define AM_BSP_GPIO_BT_OFFLOAD_IND 129U
#define AM_BSP_GPIO_BT_OFFLOAD_IND_IN 129U
#define AM_BSP_GPIO_SENSOR_PWR_EN 57U
#define AM_BSP_GPIO_ODPM1_PWRDN 49U
#define AM_BSP_GPIO_ODPM2_PWRDN 127U
#define AM_BSP_GPIO_ODPM1_SLOW_ALERT 60U
#define AM_BSP_GPIO_ODPM2_SLOW_ALERT 82U
#define AM_BSP_GPIO_AFE_SPI_CS 59U
#define AM_BSP_GPIO_AFE_INT 77U
#define AM_BSP_GPIO_IMU_SPI_CS 85U
// The two interrupts are not interchangeable: with the ICM45686 the FIFO flag arrives on INT2 and
// motion on INT1.
#define AM_BSP_GPIO_IMU_INT1 75U
#define AM_BSP_GPIO_IMU_INT2 86U
#define AM_BSP_GPIO_ALS_INT 160U
#define AM_BSP_GPIO_PMIC_CLK_REQ 76U
// The PMIC's interrupt output PMIC_IRQ_N (active low, open drain).
#define AM_BSP_GPIO_PMIC_IRQ_N 79U
// The digital microphone's enable (its device clock).
#define AM_BSP_GPIO_DMIC_EN 54U
#define AM_BSP_GPIO_CROWN_RESET 133U
// Pad 97 serves two uses depending on the revision: the front end's interrupt 1 on "nff1", the
// second magnetometer's line elsewhere. Pin97InputConfig() chooses the word, so code shared by the
// revisions should ask it and not name one directly.
#define AM_BSP_GPIO_AFE_INT1 97U
#define AM_BSP_GPIO_MAG2_DRDY 97U
#define AM_BSP_GPIO_MCU_TO_SOC_WAKE 104U
#define AM_BSP_GPIO_SOC_TO_MCU_INT 96U
#define AM_BSP_GPIO_AP_SUSPEND_STATE 78U
#define AM_BSP_GPIO_HAPTICS 159U
// Only "nff1" has this LED; ask HasDebugLed() before using the pad.
#define AM_BSP_GPIO_DEBUG_LED 134U

// From here on each word is declared with C linkage, so C and C++ units refer to the same object.
// A C++ unit that defines one must see this declaration, because a const object would otherwise be
// local to that unit. A new line needs its macro, its declaration here and its definition.
extern const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_MCU_SOC_TX;
extern const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_MCU_DEBUG_TX;
extern const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_MCU_DEBUG_RX;
extern const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_MCU_SOC_RX;
extern const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_MCU_WLAN_SIDEBAND_UART_TX;
extern const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_MCU_WLAN_SIDEBAND_UART_RX;
extern const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_MCU_BT_TX;
extern const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_MCU_BT_RX;
extern const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_MCU_BT_CTS;
extern const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_MCU_BT_RTS;
extern const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_IOM0_SCL;
extern const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_IOM0_SDA;
extern const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_IOM1_SCL;
extern const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_IOM1_SDA;
extern const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_IOM5_SCL;
extern const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_IOM5_SDA;
extern const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_IOM6_SCL;
extern const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_IOM6_SDA;
extern const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_AFE_SPI_SCK;
extern const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_AFE_SPI_MOSI;
extern const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_AFE_SPI_MISO;
extern const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_IMU_SPI_SCK;
extern const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_IMU_SPI_MOSI;
extern const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_IMU_SPI_MISO;
extern const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_ADSP_SPI_SCK;
extern const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_ADSP_SPI_MISO;
extern const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_ADSP_SPI_MOSI;
extern const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_ADSP_SPI_CE;
extern const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_MCU_ADSP_READY;
extern const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_ADSP_MCU_READY;
extern const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_IOS_SCK;
extern const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_IOS_MISO;
extern const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_IOS_MOSI;
extern const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_IOS_CE;
extern const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_MSPI0_CE0;
extern const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_MSPI0_D0;
extern const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_MSPI0_D1;
extern const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_MSPI0_D2;
extern const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_MSPI0_D3;
extern const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_MSPI0_D4;
extern const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_MSPI0_D5;
extern const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_MSPI0_D6;
extern const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_MSPI0_D7;
extern const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_MSPI0_SCK;
extern const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_MSPI0_DQSDM;
extern const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_MSPI0_D8;
extern const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_MSPI0_D9;
extern const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_MSPI0_D10;
extern const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_MSPI0_D11;
extern const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_MSPI0_D12;
extern const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_MSPI0_D13;
extern const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_MSPI0_D14;
extern const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_MSPI0_D15;
extern const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_MSPI0_DQS1DM1;
extern const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_PDM0_CLK;
extern const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_PDM0_DATA;
extern const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_I2S0_CLK;
extern const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_I2S0_WS;
extern const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_I2S0_SDIO;
extern const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_MIPI_SWITCH_EN_H;
extern const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_TOUCH_INT;
extern const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_CROWN_MOTION_INT;
extern const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_IOM0_SCL_MON;
extern const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_IOM0_SDA_MON;
extern const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_TOUCH_RESET;
extern const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_IOM0_RECOVERY;
extern const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_IOM5_RECOVERY;
extern const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_IOM1_RECOVERY;
extern const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_IOM6_RECOVERY;
extern const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_IOM0_SCL_DEBUG;
extern const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_IOM1_SCL_DEBUG;
extern const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_IOM5_SCL_DEBUG;
extern const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_IOM6_SCL_DEBUG;
extern const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_MAG_DRDY;
extern const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_BT_DEBUG_CLK;
extern const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_BT_DEBUG_DATA;
extern const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_DISP_TE;
extern const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_BT_REG_ON;
extern const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_BT_DEV_WAKE;
extern const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_BT_DEV_WAKE_IN;
extern const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_BT_HOST_WAKE;
extern const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_BT_RTS2;
extern const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_BT_OFFLOAD_IND;
extern const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_BT_OFFLOAD_IND_IN;
extern const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_SENSOR_PWR_EN;
extern const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_ODPM1_PWRDN;
extern const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_ODPM2_PWRDN;
extern const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_ODPM1_SLOW_ALERT;
extern const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_ODPM2_SLOW_ALERT;
extern const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_AFE_SPI_CS;
extern const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_AFE_INT;
extern const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_IMU_SPI_CS;
extern const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_IMU_INT1;
extern const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_IMU_INT2;
extern const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_ALS_INT;
extern const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_PMIC_CLK_REQ;
extern const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_PMIC_IRQ_N;
extern const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_DMIC_EN;
extern const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_CROWN_RESET;
extern const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_AFE_INT1;
extern const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_MAG2_DRDY;
// This word has no pad macro of its own. It is a further configuration for the second
// magnetometer's data-ready line, whose pad number is AM_BSP_GPIO_MAG2_DRDY, 97.
extern const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_MAG2_DRDY_DNS;
extern const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_MCU_TO_SOC_WAKE;
extern const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_SOC_TO_MCU_INT;
extern const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_AP_SUSPEND_STATE;
extern const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_HAPTICS;
extern const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_DEBUG_LED;

#ifdef __cplusplus
}
#endif
