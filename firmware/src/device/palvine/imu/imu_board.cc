/*
 * Holds the board's one IMU manager, built on the first call and shared afterwards.
 */
#include "vek/device/palvine/imu/imu_device.h"

namespace vek::device::palvine::imu {

sensors::imu::st::lsm6dsv256x::DeviceMgrImpl& GetDeviceMgr() {
  static sensors::imu::st::lsm6dsv256x::DeviceMgrImpl device_mgr;
  return device_mgr;
}

}  // namespace vek::device::palvine::imu
