#pragma once

// The board's magnetometer manager (two MMC3630 on "vek_i2c_12" at 0x30 and
// 0x31, data-ready on interrupt ids 4 and 5, their sensors under
// "/dev/mmc3630/0"), reading the battery current of the board's
// power-management chip. The sensor manager brings it up on the default
// worker.

//
// The misaligned-charger sensor ("Misaligned Charger Detection", node
// "/algo/mcd") over the magnetometer, with the board's haptics query and
// telemetry sink, comes up on the algorithm worker.

#include "vek/sensors/device_mgr_base.h"
#include "vek/sensors/mag/mmc3630/device.h"
#include "zandrel/algorithms/misaligned_charger_detection/algos/mcd_algo.h"

namespace vek::device::palvine::mag {

sensors::mag::mmc3630::DeviceMgrImpl& GetDeviceMgr();
sensors::VirtualDeviceMgrReferenceImpl& MisalignedChargerMgr();

// The board's misaligned-charger detection configuration: the first
// board's (GetHollinConfig, mcd_config_hollin.cc in this library) unless the
// image links the second board's unit, whose GetCorvathConfig replaces it.
zandrel::algorithms::misaligned_charger_detection::algos::v3::McdAlgo::Config
ChargerDetectionConfig();

}  // namespace vek::device::palvine::mag
