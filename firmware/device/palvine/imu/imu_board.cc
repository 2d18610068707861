/*
 * Builds the LSM6DSV256X manager on the first call and returns the same one afterwards.
 */
#include "vek/device/palvine/imu/imu_device.h"

#include "vek/sensors/imu/fixed_rate_sensor.h"
#include "vek/sensors/imu/st/lsm6dsv256x/device.h"

namespace vek::device::palvine::imu {

sensors::DeviceMgrBase& GetDeviceMgr() {
  // Two fixed-rate accelerometers (50, 100 Hz) and gyroscopes.
  static sensors::imu::FixedRateImuSensors fixed_rate;
  // Takes members of fixed_rate, which must therefore be constructed first.
  static sensors::imu::st::lsm6dsv256x::DeviceMgrImpl device_mgr(fixed_rate.accel, fixed_rate.gyro);
  return device_mgr;
}

}  // namespace vek::device::palvine::imu
