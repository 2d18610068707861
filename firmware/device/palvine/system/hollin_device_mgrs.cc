// The first board's chips on the sensor manager's default worker. Its own
// archive member (with the board unit's accessor), so that an image linking
// another board's unit never pulls it.

#include <array>

#include "vek/device/hollin/system/device_mgrs.h"
#include "vek/device/palvine/als/als_device.h"
#include "vek/device/palvine/baro/baro_device.h"
#include "vek/device/palvine/board_unit.h"
#include "vek/device/palvine/power_monitor/power_monitor_device.h"
#include "vek/device/palvine/skintemp/skintemp_device.h"

namespace vek::device::hollin::system {

// Ambient light, barometer, the PAC1934 (base build only), skin
// temperature.
pw::span<vek::sensors::DeviceMgrBase* const> GetDefaultWorkerDeviceMgrs() {
  namespace palvine = vek::device::palvine;
  static const std::array<vek::sensors::DeviceMgrBase*, 4> mgrs = [] {
    std::array<vek::sensors::DeviceMgrBase*, 4> list{
        &palvine::als::GetDeviceMgr(), &palvine::baro::GetDeviceMgr(),
        palvine::power_monitor::PowerRailMonitorMgr(), &palvine::skintemp::GetDeviceMgr()};
    if (list[2] == nullptr) {
      list[2] = list[3];
      list[3] = nullptr;
    }
    return list;
  }();
  return pw::span(mgrs.data(), palvine::power_monitor::HasPowerRailMonitor() ? 4 : 3);
}

}  // namespace vek::device::hollin::system

namespace vek::device::palvine::board_unit {

pw::span<sensors::DeviceMgrBase* const> DefaultWorkerDeviceMgrs() {
  return hollin::system::GetDefaultWorkerDeviceMgrs();
}

}  // namespace vek::device::palvine::board_unit
