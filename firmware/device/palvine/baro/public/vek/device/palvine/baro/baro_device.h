#pragma once

// The board's barometer: one CDPB22 on "vek_i2c_12" at 0x77 with its
// "Pressure Sensor" and "Pressure Temperature Sensor", configured from
// "/dev/cdpb22/0". The sensor manager brings it up on the default worker.

#include "vek/sensors/barometer/cdpb22/sensor.h"

namespace vek::device::palvine::baro {

const sensors::barometer::cdpb22::DeviceConfig& BoardDeviceConfig();
sensors::barometer::cdpb22::DeviceMgrImpl& GetDeviceMgr();

}  // namespace vek::device::palvine::baro
