/*
 * Sets up the simulated IMU, whose identity byte an environment variable may override before it is
 * attached to its two interrupt pins, and hands it motion scripts.
 */
#include "vek/device/palvine/sim_imu_chip.h"

#include <cstdio>
#include <cstdlib>

#include "am_bsp_pins.h"

namespace vek::device::palvine::host {

void AttachSimulatedImu() {
  if (const char* text = std::getenv("VEK_SIM_IMU_WHO_AM_I"); text != nullptr) {
    uint8_t id = 0;
    if (ParseSimulatedWhoAmI(text, &id)) {
      SimulatedLsm6dsv256x().SetWhoAmI(id);
    } else {
      // Not fatal: SetWhoAmI is skipped and the attach below still runs.
      std::fprintf(stderr, "sim: VEK_SIM_IMU_WHO_AM_I='%s' is not 0x and two hex digits; ignored\n",
                   text);
    }
  }
  AttachSimulatedLsm6dsv256x({AM_BSP_GPIO_IMU_INT1, AM_BSP_GPIO_IMU_INT2});
}

// Takes the rows by value; a caller that moves them in avoids a copy.
void PlayImuScript(std::vector<Lsm6dsv256xModel::ScriptRow> rows, uint64_t start_ns) {
  SimulatedLsm6dsv256x().PlayScript(std::move(rows), start_ns);
}

}  // namespace vek::device::palvine::host
