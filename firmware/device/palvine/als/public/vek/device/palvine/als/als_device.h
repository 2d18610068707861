#pragma once

// The board's ambient-light sensor: one TCS3701 under the display on
// "vek_i2c_12" at 0x39, interrupt id 0 (the ALS pad), its "Ambient Light
// Sensor" configured from "/dev/tcs3701/0/light". The sensor manager brings
// it up on the default worker.

#include "vek/sensors/als/tcs3701/sensor.h"

namespace vek::device::palvine::als {

const sensors::als::FixedConfig& BoardFixedConfig();
sensors::als::tcs3701::DeviceMgrImpl& GetDeviceMgr();

}  // namespace vek::device::palvine::als
