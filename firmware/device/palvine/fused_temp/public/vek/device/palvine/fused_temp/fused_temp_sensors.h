#pragma once

// The board's fused temperature sensors: "Fused ambient temperature",
// "Fused skin temperature" (node "/algo/fused_temp/skin") and "Heat flow
// metric", over the process's fused-temperature algorithm, which takes its
// input from the skin-temperature chips' heat-flux sensor. The sensor
// manager brings them up on the default worker, after the chips.

#include "vek/sensors/device_mgr_base.h"

namespace vek::device::palvine::fused_temp {

sensors::VirtualDeviceMgrReferenceImpl& FusedAmbientTemperatureMgr();
sensors::VirtualDeviceMgrReferenceImpl& FusedSkinTemperatureMgr();
sensors::VirtualDeviceMgrReferenceImpl& HeatFlowMetricMgr();

}  // namespace vek::device::palvine::fused_temp
