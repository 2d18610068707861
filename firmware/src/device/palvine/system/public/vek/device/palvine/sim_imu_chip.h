#pragma once

// The IMU chip the host image simulates on the IMU's bus, on the board's two
// interrupt pads: each image links one model, the one its IMU driver talks
// to (sim_imu_chip.cc: the LSM6DSV256X; sim_imu_chip_tdk.cc: the ICM45686
// of the "evt1" images).

#include <cstdint>
#include <vector>

#include "sim_devices/sim_lsm6dsv256x.h"

namespace vek::device::palvine::host {

void AttachSimulatedImu();

// The wrist's motion from start_ns on: both accelerometers and the
// gyroscope follow the rows.
void PlayImuScript(std::vector<Lsm6dsv256xModel::ScriptRow> rows, uint64_t start_ns);

}  // namespace vek::device::palvine::host
