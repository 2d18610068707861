// The PMIC state monitor, in every build.

#include "vek/device/palvine/power_monitor/power_monitor_device.h"

#include "xrb/board.h"

namespace vek::device::palvine::power_monitor {

// The sensor is built on the first call, which is also when the board's PMIC is fetched.
sensors::pmic_monitor::pmx7300::Pmx7300Sensor& PmicMonitor() {
  static sensors::pmic_monitor::pmx7300::Pmx7300Sensor sensor(xrb::Board::Instance().pmic());
  return sensor;
}

// Building the manager calls PmicMonitor(), so the sensor is complete first and, statics being
// destroyed in reverse order, outlives the manager.
sensors::DeviceMgrBase& GetPmicMonitorMgr() {
  static sensors::VirtualDeviceMgrReferenceImpl mgr(sensors::pmic_monitor::pmx7300::kRegistryPath,
                                                    PmicMonitor());
  return mgr;
}

}  // namespace vek::device::palvine::power_monitor
