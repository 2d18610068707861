#pragma once

// The board's power monitors: two PAC1934 on "vek_i2c_5" (0x1D, 0x1E)
// configured from "/dev/pac1934/0" and "/1", on the board's ODPM pins; and
// the PMIC state monitor on "/dev/pmx7300/0" over the board's PMIC. The
// sensor manager brings both up on the default worker. Only the base build
// carries the PAC1934 (palvine_pac1934); the others link palvine_no_pac1934.

#include "vek/sensors/device_mgr_base.h"
#include "vek/sensors/pmic_monitor/pmx7300/sensor.h"
#include "vek/sensors/power_monitor/pac1934/sensor.h"

namespace vek::device::palvine::power_monitor {

sensors::power_monitor::pac1934::DeviceMgrImpl& GetDeviceMgr();
// The PAC1934's manager, or nullptr in a build without the power monitor.
sensors::DeviceMgrBase* PowerRailMonitorMgr();
// Whether the build carries the PAC1934 (constructs nothing).
bool HasPowerRailMonitor();
sensors::DeviceMgrBase& GetPmicMonitorMgr();
sensors::pmic_monitor::pmx7300::Pmx7300Sensor& PmicMonitor();

}  // namespace vek::device::palvine::power_monitor
