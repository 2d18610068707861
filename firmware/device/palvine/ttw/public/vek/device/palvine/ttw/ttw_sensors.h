#pragma once

// The board's wrist-raise sensors on the algorithm worker: "TiltToWake" and
// "GazeSensor", each bound by a virtual-sensor manager without a registry
// node, over the one tilt-to-wake algorithm, which runs model 0 of the
// board's low-latency table on its machine-learning service.

#include "vek/device/palvine/wear/wear_sensors.h"

namespace vek::sensors::ttw {
class TiltToWakeGestureControl;
}  // namespace vek::sensors::ttw

namespace vek::device::palvine::ttw {

// The gesture controls of the one algorithm under both sensors, which the
// brightness service takes (it gates the tilt events to the application
// processor).
sensors::ttw::TiltToWakeGestureControl& TiltToWakeGestures();

wear::NamedVirtualDeviceMgr& TiltToWakeMgr();
wear::NamedVirtualDeviceMgr& GazeMgr();

}  // namespace vek::device::palvine::ttw
