// The builds without the power monitor: no PAC1934 manager.

#include "vek/device/palvine/power_monitor/power_monitor_device.h"

namespace vek::device::palvine::power_monitor {

sensors::DeviceMgrBase* PowerRailMonitorMgr() { return nullptr; }

bool HasPowerRailMonitor() { return false; }

}  // namespace vek::device::palvine::power_monitor
