#pragma once

// The board's step sensors on the algorithm worker: "Step Counter", "Step
// Detector" and "Step Cadence", each bound by a virtual-sensor manager
// without a registry node. They share the one step algorithm, which runs
// model 20 on the board's machine-learning service and hears the event
// publisher's activity-recognition and exercise-type events; the step
// counter follows "charger_online" of "/settings" (a built-in registry
// line).

#include "vek/device/palvine/wear/wear_sensors.h"
#include "vek/sensors/device_mgr_base.h"

namespace vek::device::palvine::steps {

wear::NamedVirtualDeviceMgr& StepCounterMgr();
wear::NamedVirtualDeviceMgr& StepDetectorMgr();
wear::NamedVirtualDeviceMgr& StepCadenceMgr();

// The step manager behind `mgr`, or null.
const wear::NamedVirtualDeviceMgr* AsStepMgr(const vek::sensors::DeviceMgrBase* mgr);

}  // namespace vek::device::palvine::steps
