#pragma once

// The board's IMU manager (the chip on "vek_spi_4", its sensors under
// "/dev/lsm6dsv256x/0", with the fixed-rate accelerometers and gyroscopes at
// 50 and 100 Hz). The sensor manager brings it up on the IMU worker
// group.

#include "vek/sensors/imu/st/lsm6dsv256x/device.h"

namespace vek::device::palvine::imu {

sensors::imu::st::lsm6dsv256x::DeviceMgrImpl& GetDeviceMgr();

}  // namespace vek::device::palvine::imu
