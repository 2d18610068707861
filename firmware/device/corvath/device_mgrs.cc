/*
 * Lists the sensor managers of the default worker and serves them to the shared board code. The
 * palvine::board_unit function at the end forwards to the Corvath one, so both return the same
 * list.
 */
#include "vek/device/corvath/system/device_mgrs.h"

#include <array>

#include "vek/device/palvine/als/als_device.h"
#include "vek/device/palvine/baro/baro_device.h"
#include "vek/device/palvine/board_unit.h"
#include "vek/device/palvine/skintemp/skintemp_device.h"

namespace vek::device::corvath::system {

pw::span<vek::sensors::DeviceMgrBase* const> GetDefaultWorkerDeviceMgrs() {
  // Skin temperature before the barometer, unlike the first board.
  static const std::array<vek::sensors::DeviceMgrBase*, 3> mgrs{&palvine::als::GetDeviceMgr(),
                                                                &palvine::skintemp::GetDeviceMgr(),
                                                                &palvine::baro::GetDeviceMgr()};
  // The span points into the static array, built on the first call, so it stays valid after
  // returning.
  return mgrs;
}

}  // namespace vek::device::corvath::system

namespace vek::device::palvine::board_unit {

pw::span<sensors::DeviceMgrBase* const> DefaultWorkerDeviceMgrs() {
  return corvath::system::GetDefaultWorkerDeviceMgrs();
}

}  // namespace vek::device::palvine::board_unit
