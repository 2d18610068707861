#pragma once

// The board's IMU manager: the chip on "vek_spi_4" with its sensors and the
// fixed-rate accelerometers and gyroscopes at 50 and 100 Hz. The image's
// chip is the LSM6DSV256X ("/dev/lsm6dsv256x/0", palvine_imu), or on the
// "evt1" images the ICM45686 ("/dev/icm45686/0", palvine_imu_tdk). The
// sensor manager brings it up on the IMU worker group.

#include "vek/sensors/device_mgr_base.h"

namespace vek::device::palvine::imu {

sensors::DeviceMgrBase& GetDeviceMgr();

}  // namespace vek::device::palvine::imu
