#pragma once

// The board's pads per peripheral instance, as the board hands them to the
// instance's driver. An instance that is not on the board has an empty
// group.

#include <stdint.h>

#include "hardware/ambiq/apollo5/pad_config.h"

namespace vek::device::palvine::bsp {

using Pads = vek::hardware::ambiq::apollo5::pad::Group;

// UART 0 (debug console; its pads depend on the revision), 1 (WLAN
// sideband), 2 (Bluetooth controller, with flow control). Asleep a TX pad is
// held high; RTS stays with its UART.
Pads UartPads(uint32_t module);

// I/O masters: I2C on 0, 1, 5 and 6, SPI on 2 and 4 (an idle SPI clock is
// pulled down); 3 is not on the board.
Pads IomPads(uint32_t module);

// I/O slaves in SPI mode: instance 0 the DSP link, 1 the link to the
// application processor.
Pads IosPads(uint32_t module);

// MSPI 0 (the PSRAM): the pads of a chip-select-0 device up to 16 data
// lines; the chip select rests high.
Pads MspiPads(uint32_t module);

// The microphone's PDM and I2S 0.
Pads PdmPads();
Pads I2sPads(uint32_t module);

}  // namespace vek::device::palvine::bsp
