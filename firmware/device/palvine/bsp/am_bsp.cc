// The board's pads per peripheral instance.

#include "am_bsp.h"

#include "am_bsp_pads.h"
#include "bsp_revision.h"
#include "hardware/ambiq/apollo5/psram_pads.h"

namespace vek::device::palvine::bsp {
namespace {

using vek::hardware::ambiq::apollo5::pad::Rest;
using vek::hardware::ambiq::apollo5::pad::Routed;

// Expands to a pad's pin number and the address of its configuration, the first two fields of a
// Routed entry, so that the two cannot be mismatched.
#define PAD(name) AM_BSP_GPIO_##name, &g_AM_BSP_GPIO_##name

// TX held high asleep, RX off; all off once stopped.
const Routed kUart1[] = {
    {PAD(MCU_WLAN_SIDEBAND_UART_TX), Rest::kHigh},
    {PAD(MCU_WLAN_SIDEBAND_UART_RX)},
};

// RTS comes back on start only: on wake-up the driver takes it back itself.
const Routed kUart2[] = {
    {PAD(MCU_BT_TX), Rest::kHigh},
    {PAD(MCU_BT_RX)},
    {PAD(MCU_BT_CTS)},
    {PAD(MCU_BT_RTS), Rest::kKept, Rest::kOff, false},
};

// Entries that name no rest state switch the pad off, both asleep and stopped.
const Routed kIom0[] = {{PAD(IOM0_SCL)}, {PAD(IOM0_SDA)}};
const Routed kIom1[] = {{PAD(IOM1_SCL)}, {PAD(IOM1_SDA)}};
const Routed kIom5[] = {{PAD(IOM5_SCL)}, {PAD(IOM5_SDA)}};
const Routed kIom6[] = {{PAD(IOM6_SCL)}, {PAD(IOM6_SDA)}};
// The clock is pulled down rather than switched off, so it stays at a defined low level while the
// bus is asleep or stopped.
const Routed kIom2[] = {
    {PAD(AFE_SPI_SCK), Rest::kPulledDown, Rest::kPulledDown},
    {PAD(AFE_SPI_MOSI)},
    {PAD(AFE_SPI_MISO)},
};
const Routed kIom4[] = {
    {PAD(IMU_SPI_SCK), Rest::kPulledDown, Rest::kPulledDown},
    {PAD(IMU_SPI_MOSI)},
    {PAD(IMU_SPI_MISO)},
};

const Routed kIos0[] = {
    {PAD(ADSP_SPI_SCK)}, {PAD(ADSP_SPI_MISO)}, {PAD(ADSP_SPI_MOSI)}, {PAD(ADSP_SPI_CE)}};
const Routed kIos1[] = {{PAD(IOS_SCK)}, {PAD(IOS_MISO)}, {PAD(IOS_MOSI)}, {PAD(IOS_CE)}};

// The chip select rests high (deselected); the data lines of wider devices
// after those of narrower ones.
const Routed kMspi0[] = {
    {PAD(MSPI0_CE0), Rest::kHigh, Rest::kHigh, true, 1},
    {PAD(MSPI0_D0), Rest::kOff, Rest::kOff, true, 1},
    {PAD(MSPI0_D1), Rest::kOff, Rest::kOff, true, 1},
    {PAD(MSPI0_SCK), Rest::kOff, Rest::kOff, true, 1},
    {PAD(MSPI0_DQSDM), Rest::kOff, Rest::kOff, true, 1},
    {PAD(MSPI0_D2), Rest::kOff, Rest::kOff, true, 4},
    {PAD(MSPI0_D3), Rest::kOff, Rest::kOff, true, 4},
    {PAD(MSPI0_D4), Rest::kOff, Rest::kOff, true, 8},
    {PAD(MSPI0_D5), Rest::kOff, Rest::kOff, true, 8},
    {PAD(MSPI0_D6), Rest::kOff, Rest::kOff, true, 8},
    {PAD(MSPI0_D7), Rest::kOff, Rest::kOff, true, 8},
    {PAD(MSPI0_D8), Rest::kOff, Rest::kOff, true, 16},
    {PAD(MSPI0_D9), Rest::kOff, Rest::kOff, true, 16},
    {PAD(MSPI0_D10), Rest::kOff, Rest::kOff, true, 16},
    {PAD(MSPI0_D11), Rest::kOff, Rest::kOff, true, 16},
    {PAD(MSPI0_D12), Rest::kOff, Rest::kOff, true, 16},
    {PAD(MSPI0_D13), Rest::kOff, Rest::kOff, true, 16},
    {PAD(MSPI0_D14), Rest::kOff, Rest::kOff, true, 16},
    {PAD(MSPI0_D15), Rest::kOff, Rest::kOff, true, 16},
    {PAD(MSPI0_DQS1DM1), Rest::kOff, Rest::kOff, true, 16},
};

const Routed kPdm[] = {{PAD(PDM0_CLK)}, {PAD(PDM0_DATA)}};
const Routed kI2s0[] = {{PAD(I2S0_CLK)}, {PAD(I2S0_WS)}, {PAD(I2S0_SDIO)}};

#undef PAD

}  // namespace

// The returned group refers to a table with static storage, so callers may keep it. An unknown
// module gets an empty group, on which Start() touches no pad. UART 0 differs between board
// revisions, so its table comes from the revision's own source.
Pads UartPads(uint32_t module) {
  switch (module) {
    case 0:
      return Uart0Pads();
    case 1:
      return kUart1;
    case 2:
      return kUart2;
    default:
      return {};
  }
}

// Module 3 has no pads on this board and falls to the empty group, as does any number above 6.
Pads IomPads(uint32_t module) {
  switch (module) {
    case 0:
      return kIom0;
    case 1:
      return kIom1;
    case 2:
      return kIom2;
    case 4:
      return kIom4;
    case 5:
      return kIom5;
    case 6:
      return kIom6;
    default:
      return {};
  }
}

Pads IosPads(uint32_t module) {
  switch (module) {
    case 0:
      return kIos0;
    case 1:
      return kIos1;
    default:
      return {};
  }
}

// The last field of each kMspi0 entry is the narrowest device width that uses the pad. Start(4)
// thus configures the five pads marked 1 and the two marked 4, seven in all. Stop(4) makes eight
// calls for the same seven pads, because the chip select's high level is written as well as its
// configuration.
Pads MspiPads(uint32_t module) { return module == 0 ? Pads(kMspi0) : Pads(); }

Pads PdmPads() { return kPdm; }

Pads I2sPads(uint32_t module) { return module == 0 ? Pads(kI2s0) : Pads(); }

}  // namespace vek::device::palvine::bsp

// The PSRAM's MSPI pads for the device start-up builds before any
// constructor runs.
vek::hardware::ambiq::apollo5::pad::Group vek::hardware::ambiq::apollo5::PsramMspiPads() {
  // Called before constructors run, so kMspi0 must stay constant-initialised: a table filled at
  // run time would still be all zeros here.
  return vek::device::palvine::bsp::MspiPads(0);
}

// C linkage lets C code call this by its plain name. The linked revision decides the effect: one
// configures the MIPI switch pin and drives it to bState, the other does nothing.
extern "C" void am_bsp_external_vdd18_switch(bool bState) {
  vek::device::palvine::bsp::Vdd18Switch(bState);
}
