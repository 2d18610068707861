#pragma once

// The board's pads of the PSRAM's MSPI controller. The PSRAM device is built
// at start-up before any constructor runs, so the board support package
// hands its pads through this function rather than a constructor; a build
// without the board (the driver's own tests) has a device without pads.

#include "hardware/ambiq/apollo5/pad_config.h"

namespace vek::hardware::ambiq::apollo5 {

pad::Group PsramMspiPads();

}  // namespace vek::hardware::ambiq::apollo5
