#pragma once

// The board's wrist-raise sensors on the algorithm worker: "TiltToWake" and
// "GazeSensor", each bound by a virtual-sensor manager without a registry
// node, over the one tilt-to-wake algorithm, which runs model 0 of the
// board's low-latency table on its machine-learning service.

#include "vek/device/palvine/wear/wear_sensors.h"

namespace vek::sensors::ttw {
class TiltToWakeAlgorithm;
}  // namespace vek::sensors::ttw

namespace vek::device::palvine::ttw {

// The one algorithm under both sensors (the brightness service gates its
// tilt events to the application processor).
sensors::ttw::TiltToWakeAlgorithm& TiltToWakeAlgorithmInstance();

wear::NamedVirtualDeviceMgr& TiltToWakeMgr();
wear::NamedVirtualDeviceMgr& GazeMgr();

}  // namespace vek::device::palvine::ttw
