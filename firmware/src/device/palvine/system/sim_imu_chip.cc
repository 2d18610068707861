#include "vek/device/palvine/sim_imu_chip.h"

#include "am_bsp_pins.h"

namespace vek::device::palvine::host {

void AttachSimulatedImu() {
  AttachSimulatedLsm6dsv256x({AM_BSP_GPIO_IMU_INT1, AM_BSP_GPIO_IMU_INT2});
}

void PlayImuScript(std::vector<Lsm6dsv256xModel::ScriptRow> rows, uint64_t start_ns) {
  SimulatedLsm6dsv256x().PlayScript(std::move(rows), start_ns);
}

}  // namespace vek::device::palvine::host
