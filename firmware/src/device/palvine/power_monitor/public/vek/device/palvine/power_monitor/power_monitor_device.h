#pragma once

// The board's power monitors: two PAC1934 on "vek_i2c_5" (0x1D, 0x1E)
// configured from "/dev/pac1934/0" and "/1", on the board's ODPM pins; and
// the PMIC state monitor on "/dev/pmx7300/0" over the board's PMIC. The
// sensor manager brings both up on the default worker.

#include "vek/sensors/device_mgr_base.h"
#include "vek/sensors/pmic_monitor/pmx7300/sensor.h"
#include "vek/sensors/power_monitor/pac1934/sensor.h"

namespace vek::device::palvine::power_monitor {

sensors::power_monitor::pac1934::DeviceMgrImpl& GetDeviceMgr();
sensors::DeviceMgrBase& GetPmicMonitorMgr();
sensors::pmic_monitor::pmx7300::Pmx7300Sensor& PmicMonitor();

}  // namespace vek::device::palvine::power_monitor
