// The board's pin routing for its peripherals.

#include "am_bsp.h"

#include <initializer_list>

#include "am_hal_status.h"
#include "bsp_revision.h"

namespace {

using vek::device::palvine::bsp::Apply;
using vek::device::palvine::bsp::Disable;
using vek::device::palvine::bsp::DriveHigh;
using vek::device::palvine::bsp::PinCfg;

uint32_t UartPinsOn(uint32_t module, bool with_rts) {
  switch (module) {
    case 0:
      vek::device::palvine::bsp::Uart0PinsEnable();
      return AM_HAL_STATUS_SUCCESS;
    case 1:
      Apply({{AM_BSP_GPIO_MCU_WLAN_SIDEBAND_UART_TX, g_AM_BSP_GPIO_MCU_WLAN_SIDEBAND_UART_TX},
             {AM_BSP_GPIO_MCU_WLAN_SIDEBAND_UART_RX, g_AM_BSP_GPIO_MCU_WLAN_SIDEBAND_UART_RX}});
      return AM_HAL_STATUS_SUCCESS;
    case 2:
      Apply({{AM_BSP_GPIO_MCU_BT_TX, g_AM_BSP_GPIO_MCU_BT_TX},
             {AM_BSP_GPIO_MCU_BT_RX, g_AM_BSP_GPIO_MCU_BT_RX},
             {AM_BSP_GPIO_MCU_BT_CTS, g_AM_BSP_GPIO_MCU_BT_CTS}});
      if (with_rts) Apply({{AM_BSP_GPIO_MCU_BT_RTS, g_AM_BSP_GPIO_MCU_BT_RTS}});
      return AM_HAL_STATUS_SUCCESS;
    default:
      return module;
  }
}

}  // namespace

extern "C" {

uint32_t am_bsp_uart_pins_enable(uint32_t ui32Module) { return UartPinsOn(ui32Module, true); }

uint32_t am_bsp_uart_pins_wake(uint32_t ui32Module) { return UartPinsOn(ui32Module, false); }

uint32_t am_bsp_uart_pins_sleep(uint32_t ui32Module) {
  switch (ui32Module) {
    case 0:
      vek::device::palvine::bsp::Uart0PinsSleep();
      return AM_HAL_STATUS_SUCCESS;
    case 1:
      DriveHigh({AM_BSP_GPIO_MCU_WLAN_SIDEBAND_UART_TX});
      Disable({AM_BSP_GPIO_MCU_WLAN_SIDEBAND_UART_RX});
      return AM_HAL_STATUS_SUCCESS;
    case 2:
      DriveHigh({AM_BSP_GPIO_MCU_BT_TX});
      Disable({AM_BSP_GPIO_MCU_BT_RX, AM_BSP_GPIO_MCU_BT_CTS});
      return AM_HAL_STATUS_SUCCESS;
    default:
      return ui32Module;
  }
}

uint32_t am_bsp_uart_pins_disable(uint32_t ui32Module) {
  switch (ui32Module) {
    case 0:
      vek::device::palvine::bsp::Uart0PinsDisable();
      return AM_HAL_STATUS_SUCCESS;
    case 1:
      Disable({AM_BSP_GPIO_MCU_WLAN_SIDEBAND_UART_TX, AM_BSP_GPIO_MCU_WLAN_SIDEBAND_UART_RX});
      return AM_HAL_STATUS_SUCCESS;
    case 2:
      Disable({AM_BSP_GPIO_MCU_BT_RTS, AM_BSP_GPIO_MCU_BT_RX, AM_BSP_GPIO_MCU_BT_CTS,
               AM_BSP_GPIO_MCU_BT_TX});
      return AM_HAL_STATUS_SUCCESS;
    default:
      return ui32Module;
  }
}

namespace {

struct IomPins {
  uint32_t module;
  PinCfg a;         // SCL or SCK
  PinCfg b;         // SDA or MOSI
  const PinCfg* c;  // MISO (SPI only)
};

const PinCfg kAfeMiso{AM_BSP_GPIO_AFE_SPI_MISO, g_AM_BSP_GPIO_AFE_SPI_MISO};
const PinCfg kImuMiso{AM_BSP_GPIO_IMU_SPI_MISO, g_AM_BSP_GPIO_IMU_SPI_MISO};

const IomPins kIomPins[] = {
    {0,
     {AM_BSP_GPIO_IOM0_SCL, g_AM_BSP_GPIO_IOM0_SCL},
     {AM_BSP_GPIO_IOM0_SDA, g_AM_BSP_GPIO_IOM0_SDA},
     nullptr},
    {1,
     {AM_BSP_GPIO_IOM1_SCL, g_AM_BSP_GPIO_IOM1_SCL},
     {AM_BSP_GPIO_IOM1_SDA, g_AM_BSP_GPIO_IOM1_SDA},
     nullptr},
    {2,
     {AM_BSP_GPIO_AFE_SPI_SCK, g_AM_BSP_GPIO_AFE_SPI_SCK},
     {AM_BSP_GPIO_AFE_SPI_MOSI, g_AM_BSP_GPIO_AFE_SPI_MOSI},
     &kAfeMiso},
    {4,
     {AM_BSP_GPIO_IMU_SPI_SCK, g_AM_BSP_GPIO_IMU_SPI_SCK},
     {AM_BSP_GPIO_IMU_SPI_MOSI, g_AM_BSP_GPIO_IMU_SPI_MOSI},
     &kImuMiso},
    {5,
     {AM_BSP_GPIO_IOM5_SCL, g_AM_BSP_GPIO_IOM5_SCL},
     {AM_BSP_GPIO_IOM5_SDA, g_AM_BSP_GPIO_IOM5_SDA},
     nullptr},
    {6,
     {AM_BSP_GPIO_IOM6_SCL, g_AM_BSP_GPIO_IOM6_SCL},
     {AM_BSP_GPIO_IOM6_SDA, g_AM_BSP_GPIO_IOM6_SDA},
     nullptr},
};

const IomPins* FindIom(uint32_t module) {
  for (const IomPins& pins : kIomPins) {
    if (pins.module == module) return &pins;
  }
  return nullptr;
}

constexpr uint32_t kIomNotOnBoard = 3;

}  // namespace

uint32_t am_bsp_iom_pins_enable(uint32_t ui32Module) {
  if (ui32Module == kIomNotOnBoard) return AM_HAL_STATUS_OUT_OF_RANGE;
  const IomPins* pins = FindIom(ui32Module);
  if (pins == nullptr) return ui32Module;
  Apply({pins->a, pins->b});
  if (pins->c != nullptr) Apply({*pins->c});
  return AM_HAL_STATUS_SUCCESS;
}

uint32_t am_bsp_iom_pins_disable(uint32_t ui32Module) {
  if (ui32Module == kIomNotOnBoard) return AM_HAL_STATUS_OUT_OF_RANGE;
  const IomPins* pins = FindIom(ui32Module);
  if (pins == nullptr) return ui32Module;
  if (pins->c == nullptr) {
    Disable({pins->a.pin, pins->b.pin});
  } else {
    am_hal_gpio_pinconfig(pins->a.pin, am_hal_gpio_pincfg_pulleddn_disabled);
    Disable({pins->b.pin, pins->c->pin});
  }
  return AM_HAL_STATUS_SUCCESS;
}

uint32_t am_bsp_ios_pins_enable(uint32_t ui32Module, uint32_t ui32Mode) {
  if (ui32Mode != AM_BSP_IOS_MODE_SPI) return ui32Mode;
  switch (ui32Module) {
    case 0:
      Apply({{AM_BSP_GPIO_ADSP_SPI_SCK, g_AM_BSP_GPIO_ADSP_SPI_SCK},
             {AM_BSP_GPIO_ADSP_SPI_MISO, g_AM_BSP_GPIO_ADSP_SPI_MISO},
             {AM_BSP_GPIO_ADSP_SPI_MOSI, g_AM_BSP_GPIO_ADSP_SPI_MOSI},
             {AM_BSP_GPIO_ADSP_SPI_CE, g_AM_BSP_GPIO_ADSP_SPI_CE}});
      return AM_HAL_STATUS_SUCCESS;
    case 1:
      Apply({{AM_BSP_GPIO_IOS_SCK, g_AM_BSP_GPIO_IOS_SCK},
             {AM_BSP_GPIO_IOS_MISO, g_AM_BSP_GPIO_IOS_MISO},
             {AM_BSP_GPIO_IOS_MOSI, g_AM_BSP_GPIO_IOS_MOSI},
             {AM_BSP_GPIO_IOS_CE, g_AM_BSP_GPIO_IOS_CE}});
      return AM_HAL_STATUS_SUCCESS;
    default:
      return ui32Module;
  }
}

uint32_t am_bsp_ios_pins_disable(uint32_t ui32Module, uint32_t ui32Mode) {
  if (ui32Mode != AM_BSP_IOS_MODE_SPI) return ui32Mode;
  switch (ui32Module) {
    case 0:
      Disable({AM_BSP_GPIO_ADSP_SPI_SCK, AM_BSP_GPIO_ADSP_SPI_MISO, AM_BSP_GPIO_ADSP_SPI_MOSI,
               AM_BSP_GPIO_ADSP_SPI_CE});
      return AM_HAL_STATUS_SUCCESS;
    case 1:
      Disable(
          {AM_BSP_GPIO_IOS_SCK, AM_BSP_GPIO_IOS_MISO, AM_BSP_GPIO_IOS_MOSI, AM_BSP_GPIO_IOS_CE});
      return AM_HAL_STATUS_SUCCESS;
    default:
      return ui32Module;
  }
}

namespace {

// Data lines of a chip-select-0 device (0 for any other device type).
int MspiWidth(am_hal_mspi_device_e device) {
  switch (device) {
    case AM_HAL_MSPI_FLASH_SERIAL_CE0:
      return 1;
    case AM_HAL_MSPI_FLASH_QUAD_CE0:
      return 4;
    case AM_HAL_MSPI_FLASH_OCTAL_CE0:
    case AM_HAL_MSPI_FLASH_OCTAL_DDR_CE0:
      return 8;
    case AM_HAL_MSPI_FLASH_HEX_DDR_CE0:
      return 16;
    default:
      return 0;
  }
}

}  // namespace

uint32_t am_bsp_mspi_pins_enable(uint32_t ui32Module, am_hal_mspi_device_e eMSPIDevice) {
  if (ui32Module != 0) return ui32Module;
  const int width = MspiWidth(eMSPIDevice);
  if (width == 0) return static_cast<uint32_t>(eMSPIDevice);
  Apply({{AM_BSP_GPIO_MSPI0_CE0, g_AM_BSP_GPIO_MSPI0_CE0},
         {AM_BSP_GPIO_MSPI0_D0, g_AM_BSP_GPIO_MSPI0_D0},
         {AM_BSP_GPIO_MSPI0_D1, g_AM_BSP_GPIO_MSPI0_D1},
         {AM_BSP_GPIO_MSPI0_SCK, g_AM_BSP_GPIO_MSPI0_SCK},
         {AM_BSP_GPIO_MSPI0_DQSDM, g_AM_BSP_GPIO_MSPI0_DQSDM}});
  if (width >= 4) {
    Apply({{AM_BSP_GPIO_MSPI0_D2, g_AM_BSP_GPIO_MSPI0_D2},
           {AM_BSP_GPIO_MSPI0_D3, g_AM_BSP_GPIO_MSPI0_D3}});
  }
  if (width >= 8) {
    Apply({{AM_BSP_GPIO_MSPI0_D4, g_AM_BSP_GPIO_MSPI0_D4},
           {AM_BSP_GPIO_MSPI0_D5, g_AM_BSP_GPIO_MSPI0_D5},
           {AM_BSP_GPIO_MSPI0_D6, g_AM_BSP_GPIO_MSPI0_D6},
           {AM_BSP_GPIO_MSPI0_D7, g_AM_BSP_GPIO_MSPI0_D7}});
  }
  if (width >= 16) {
    Apply({{AM_BSP_GPIO_MSPI0_D8, g_AM_BSP_GPIO_MSPI0_D8},
           {AM_BSP_GPIO_MSPI0_D9, g_AM_BSP_GPIO_MSPI0_D9},
           {AM_BSP_GPIO_MSPI0_D10, g_AM_BSP_GPIO_MSPI0_D10},
           {AM_BSP_GPIO_MSPI0_D11, g_AM_BSP_GPIO_MSPI0_D11},
           {AM_BSP_GPIO_MSPI0_D12, g_AM_BSP_GPIO_MSPI0_D12},
           {AM_BSP_GPIO_MSPI0_D13, g_AM_BSP_GPIO_MSPI0_D13},
           {AM_BSP_GPIO_MSPI0_D14, g_AM_BSP_GPIO_MSPI0_D14},
           {AM_BSP_GPIO_MSPI0_D15, g_AM_BSP_GPIO_MSPI0_D15},
           {AM_BSP_GPIO_MSPI0_DQS1DM1, g_AM_BSP_GPIO_MSPI0_DQS1DM1}});
  }
  return AM_HAL_STATUS_SUCCESS;
}

uint32_t am_bsp_mspi_pins_disable(uint32_t ui32Module, am_hal_mspi_device_e eMSPIDevice) {
  if (ui32Module != 0) return ui32Module;
  const int width = MspiWidth(eMSPIDevice);
  if (width == 0) return static_cast<uint32_t>(eMSPIDevice);
  // The chip select rests high (deselected).
  DriveHigh({AM_BSP_GPIO_MSPI0_CE0});
  Disable(
      {AM_BSP_GPIO_MSPI0_D0, AM_BSP_GPIO_MSPI0_D1, AM_BSP_GPIO_MSPI0_SCK, AM_BSP_GPIO_MSPI0_DQSDM});
  if (width >= 4) Disable({AM_BSP_GPIO_MSPI0_D2, AM_BSP_GPIO_MSPI0_D3});
  if (width >= 8) {
    Disable(
        {AM_BSP_GPIO_MSPI0_D4, AM_BSP_GPIO_MSPI0_D5, AM_BSP_GPIO_MSPI0_D6, AM_BSP_GPIO_MSPI0_D7});
  }
  if (width >= 16) {
    Disable({AM_BSP_GPIO_MSPI0_D8, AM_BSP_GPIO_MSPI0_D9, AM_BSP_GPIO_MSPI0_D10,
             AM_BSP_GPIO_MSPI0_D11, AM_BSP_GPIO_MSPI0_D12, AM_BSP_GPIO_MSPI0_D13,
             AM_BSP_GPIO_MSPI0_D14, AM_BSP_GPIO_MSPI0_D15, AM_BSP_GPIO_MSPI0_DQS1DM1});
  }
  return AM_HAL_STATUS_SUCCESS;
}

void am_bsp_pdm_pins_enable(void) {
  Apply({{AM_BSP_GPIO_PDM0_CLK, g_AM_BSP_GPIO_PDM0_CLK},
         {AM_BSP_GPIO_PDM0_DATA, g_AM_BSP_GPIO_PDM0_DATA}});
}

void am_bsp_pdm_pins_disable(void) { Disable({AM_BSP_GPIO_PDM0_CLK, AM_BSP_GPIO_PDM0_DATA}); }

uint32_t am_bsp_i2s_pins_enable(uint32_t ui32Module) {
  if (ui32Module != 0) return ui32Module;
  Apply({{AM_BSP_GPIO_I2S0_CLK, g_AM_BSP_GPIO_I2S0_CLK},
         {AM_BSP_GPIO_I2S0_WS, g_AM_BSP_GPIO_I2S0_WS},
         {AM_BSP_GPIO_I2S0_SDIO, g_AM_BSP_GPIO_I2S0_SDIO}});
  return AM_HAL_STATUS_SUCCESS;
}

uint32_t am_bsp_i2s_pins_disable(uint32_t ui32Module) {
  if (ui32Module != 0) return ui32Module;
  Disable({AM_BSP_GPIO_I2S0_CLK, AM_BSP_GPIO_I2S0_WS, AM_BSP_GPIO_I2S0_SDIO});
  return AM_HAL_STATUS_SUCCESS;
}

void am_bsp_external_vdd18_switch(bool bState) { vek::device::palvine::bsp::Vdd18Switch(bState); }

}  // extern "C"
