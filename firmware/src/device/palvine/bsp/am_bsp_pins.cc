/*
 * Builds the constant pad configuration words that the board's routing functions pass to
 * am_hal_gpio_pinconfig. Small constexpr builders pack function select, input enable, output type,
 * pull and polarity into one word, and each exported constant is a single builder call, so the
 * choice of builder decides how a pad behaves. A constant has no effect until it is passed to a
 * pin configuration call. None of them holds an output level, which has to be written separately.
 * Directions are seen from the MCU.
 */
#include "am_bsp_pins.h"

namespace {

enum Direction { kInput, kOutput, kInputOutput };

// The fields are shifted and ORed without masking, so fn, out and pull must be unshifted values
// that fit their fields; a wider one would spill into neighbouring bits.
constexpr uint32_t Word(uint32_t fn, bool input, uint32_t out, uint32_t pull, bool active_high) {
  return (fn << AM_HAL_GPIO_CFG_FNSEL_Pos) | (input ? AM_HAL_GPIO_CFG_INPEN_Msk : 0u) |
         (out << AM_HAL_GPIO_CFG_OUTCFG_Pos) | (pull << AM_HAL_GPIO_CFG_PULL_Pos) |
         (active_high ? AM_HAL_GPIO_CFG_CEPOL_Msk : 0u);
}

// A pad given to its peripheral.
constexpr am_hal_gpio_pincfg_t Peripheral(Direction direction) {
  // Every direction but kInput gets push-pull drive and every direction but kOutput gets the input
  // enable, so kInputOutput has both. Peripheral(kInput), for example, has its input enabled and
  // its output disabled. The polarity bit is set in all three cases.
  return {
      Word(AM_HAL_PIN_FN_PERIPHERAL, direction != kOutput,
           direction != kInput ? AM_HAL_GPIO_PIN_OUTCFG_PUSHPULL : AM_HAL_GPIO_PIN_OUTCFG_DISABLE,
           AM_HAL_GPIO_PIN_PULL_NONE, true)};
}

constexpr am_hal_gpio_pincfg_t OpenDrainPeripheral() {
  // I2C devices share the line and only pull it low, so the output is open drain and the pull-up
  // raises the line once it is released. The input stays enabled because the master must read
  // data, acknowledges and a clock that a device holds low.
  return {Word(AM_HAL_PIN_FN_PERIPHERAL, true, AM_HAL_GPIO_PIN_OUTCFG_OPENDRAIN,
               AM_HAL_GPIO_PIN_PULL_UP, true)};
}

// A push-pull output that also reads back its pad.
constexpr am_hal_gpio_pincfg_t Output(bool active_high) {
  // active_high changes only the polarity bit. Output(false) and Output(true) drive the pad alike,
  // and the caller still has to write the level that means active.
  return {Word(AM_HAL_PIN_FN_GPIO, true, AM_HAL_GPIO_PIN_OUTCFG_PUSHPULL, AM_HAL_GPIO_PIN_PULL_NONE,
               active_high)};
}

constexpr am_hal_gpio_pincfg_t OpenDrain(bool active_high) {
  // Unlike in Input, the pull-up does not depend on active_high: an open-drain output cannot drive
  // high, so writing 1 only releases the line.
  return {Word(AM_HAL_PIN_FN_GPIO, true, AM_HAL_GPIO_PIN_OUTCFG_OPENDRAIN, AM_HAL_GPIO_PIN_PULL_UP,
               active_high)};
}

// An input; an active-low line has a pull-up so that it rests inactive.
constexpr am_hal_gpio_pincfg_t Input(bool active_high) {
  // Input(false) gives a pull-up with the polarity bit clear. Input(true) gives no pull with the
  // bit set, so its resting level has to come from whatever drives the line.
  return {Word(AM_HAL_PIN_FN_GPIO, true, AM_HAL_GPIO_PIN_OUTCFG_DISABLE,
               active_high ? AM_HAL_GPIO_PIN_PULL_NONE : AM_HAL_GPIO_PIN_PULL_UP, active_high)};
}

}  // namespace

extern "C" {

// The initialisers are constant expressions, so these words are ready before any constructor of a
// static object runs. In C++ a const at namespace scope stays internal to its source file unless
// an earlier declaration makes it extern; the extern "C" braces alone do not export it.
const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_MCU_SOC_TX = Peripheral(kOutput);
const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_MCU_DEBUG_TX = Peripheral(kOutput);
const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_MCU_DEBUG_RX = Peripheral(kInput);
const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_MCU_SOC_RX = Peripheral(kInput);
const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_MCU_WLAN_SIDEBAND_UART_TX = Peripheral(kOutput);
const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_MCU_WLAN_SIDEBAND_UART_RX = Peripheral(kInput);
const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_MCU_BT_TX = Peripheral(kOutput);
const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_MCU_BT_RX = Peripheral(kInput);
const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_MCU_BT_CTS = Peripheral(kInput);
const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_MCU_BT_RTS = Peripheral(kOutput);
const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_IOM0_SCL = OpenDrainPeripheral();
const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_IOM0_SDA = OpenDrainPeripheral();
const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_IOM1_SCL = OpenDrainPeripheral();
const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_IOM1_SDA = OpenDrainPeripheral();
const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_IOM5_SCL = OpenDrainPeripheral();
const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_IOM5_SDA = OpenDrainPeripheral();
const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_IOM6_SCL = OpenDrainPeripheral();
const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_IOM6_SDA = OpenDrainPeripheral();
// The MCU is the SPI master here and drives SCK and MOSI. The chip selects AFE_SPI_CS and
// IMU_SPI_CS are plain GPIO outputs further down, so software has to assert them around a
// transfer.
const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_AFE_SPI_SCK = Peripheral(kOutput);
const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_AFE_SPI_MOSI = Peripheral(kOutput);
const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_AFE_SPI_MISO = Peripheral(kInput);
const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_IMU_SPI_SCK = Peripheral(kOutput);
const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_IMU_SPI_MOSI = Peripheral(kOutput);
const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_IMU_SPI_MISO = Peripheral(kInput);
// The MCU is the slave on this link, so the directions are the reverse of the two buses above:
// clock, MOSI and CE come in and only MISO is driven. The IOS pads below follow the same pattern.
const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_ADSP_SPI_SCK = Peripheral(kInput);
const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_ADSP_SPI_MISO = Peripheral(kOutput);
const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_ADSP_SPI_MOSI = Peripheral(kInput);
const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_ADSP_SPI_CE = Peripheral(kInput);
const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_MCU_ADSP_READY = Output(true);
const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_ADSP_MCU_READY = Input(true);
const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_IOS_SCK = Peripheral(kInput);
const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_IOS_MISO = Peripheral(kOutput);
const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_IOS_MOSI = Peripheral(kInput);
const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_IOS_CE = Peripheral(kInput);
// CE0 and SCK are only driven, while the data, DQSDM and DQS1DM1 pads carry signals both ways and
// need input and output enabled together.
const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_MSPI0_CE0 = Peripheral(kOutput);
const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_MSPI0_D0 = Peripheral(kInputOutput);
const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_MSPI0_D1 = Peripheral(kInputOutput);
const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_MSPI0_D2 = Peripheral(kInputOutput);
const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_MSPI0_D3 = Peripheral(kInputOutput);
const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_MSPI0_D4 = Peripheral(kInputOutput);
const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_MSPI0_D5 = Peripheral(kInputOutput);
const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_MSPI0_D6 = Peripheral(kInputOutput);
const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_MSPI0_D7 = Peripheral(kInputOutput);
const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_MSPI0_SCK = Peripheral(kOutput);
const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_MSPI0_DQSDM = Peripheral(kInputOutput);
const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_MSPI0_D8 = Peripheral(kInputOutput);
const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_MSPI0_D9 = Peripheral(kInputOutput);
const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_MSPI0_D10 = Peripheral(kInputOutput);
const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_MSPI0_D11 = Peripheral(kInputOutput);
const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_MSPI0_D12 = Peripheral(kInputOutput);
const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_MSPI0_D13 = Peripheral(kInputOutput);
const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_MSPI0_D14 = Peripheral(kInputOutput);
const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_MSPI0_D15 = Peripheral(kInputOutput);
const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_MSPI0_DQS1DM1 = Peripheral(kInputOutput);
const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_PDM0_CLK = Peripheral(kOutput);
const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_PDM0_DATA = Peripheral(kInput);
const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_I2S0_CLK = Peripheral(kOutput);
const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_I2S0_WS = Peripheral(kOutput);
const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_I2S0_SDIO = Peripheral(kInputOutput);
const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_MIPI_SWITCH_EN_H = Output(true);
const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_TOUCH_INT = Input(false);
const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_CROWN_MOTION_INT = Input(false);
// These two inputs add no pull-up to the line they read, unlike the SCL_DEBUG inputs below, which
// use Input(false).
const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_IOM0_SCL_MON = Input(true);
const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_IOM0_SDA_MON = Input(true);
const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_TOUCH_RESET = Output(false);
// Being open drain, these pads release the line when 1 is written instead of driving against
// something that holds it low.
const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_IOM0_RECOVERY = OpenDrain(true);
const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_IOM5_RECOVERY = OpenDrain(true);
const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_IOM1_RECOVERY = OpenDrain(true);
const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_IOM6_RECOVERY = OpenDrain(true);
const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_IOM0_SCL_DEBUG = Input(false);
const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_IOM1_SCL_DEBUG = Input(false);
const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_IOM5_SCL_DEBUG = Input(false);
const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_IOM6_SCL_DEBUG = Input(false);
const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_MAG_DRDY = Input(true);
const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_BT_DEBUG_CLK = Input(true);
const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_BT_DEBUG_DATA = Input(true);
const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_DISP_TE = Input(true);
const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_BT_REG_ON = Output(true);
const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_BT_DEV_WAKE = Output(true);
const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_BT_DEV_WAKE_IN = Input(true);
const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_BT_HOST_WAKE = Input(true);
const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_BT_RTS2 = Input(true);
const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_BT_OFFLOAD_IND = Output(true);
const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_BT_OFFLOAD_IND_IN = Input(true);
const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_SENSOR_PWR_EN = Output(true);
const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_ODPM1_PWRDN = Output(true);
const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_ODPM2_PWRDN = Output(true);
const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_ODPM1_SLOW_ALERT = Output(true);
const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_ODPM2_SLOW_ALERT = Output(true);
// An active-low select rests at 1. This word holds no level, so 1 has to be written before the pad
// becomes an output, or the device may be selected for a moment.
const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_AFE_SPI_CS = Output(false);
const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_AFE_INT = Input(false);
const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_IMU_SPI_CS = Output(false);
const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_IMU_INT1 = Input(true);
const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_IMU_INT2 = Input(true);
const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_ALS_INT = Input(false);
const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_PMIC_CLK_REQ = Output(true);
const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_PMIC_IRQ_N = Input(false);
const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_DMIC_EN = Output(true);
const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_CROWN_RESET = Output(false);
const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_AFE_INT1 = Input(false);
const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_MAG2_DRDY = Input(true);
const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_MCU_TO_SOC_WAKE = Output(true);
const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_SOC_TO_MCU_INT = Input(true);
const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_AP_SUSPEND_STATE = Input(true);
const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_HAPTICS = Input(true);
const am_hal_gpio_pincfg_t g_AM_BSP_GPIO_DEBUG_LED = Output(true);

}  // extern "C"
