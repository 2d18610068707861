#pragma once

// The board's magnetometer manager (two MMC3630 on "vek_i2c_12" at 0x30 and
// 0x31, data-ready on interrupt ids 4 and 5, their sensors under
// "/dev/mmc3630/0"), reading the battery current of the board's
// power-management chip. The sensor manager brings it up on the default
// worker.

#include "vek/sensors/mag/mmc3630/device.h"

namespace vek::device::palvine::mag {

sensors::mag::mmc3630::DeviceMgrImpl& GetDeviceMgr();

}  // namespace vek::device::palvine::mag
