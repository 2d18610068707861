#pragma once

// The optical front end's board wiring over its device layer: the operation
// manager over the board's registry, the board's closed-loop LED algorithm
// factory and the board's front-end device manager, which installs that
// factory on the PPG controller. Built on first use.

#include "vek/device/palvine/afe/afe_doubles.h"

namespace vek::device::palvine::afe {

// The board's operation registry paired with the front end's matcher; the
// front end's device takes it over.
ops::OperationManager CreateOperationManager();

clc::AlgorithmFactory& GetLedAlgorithmFactory();

DeviceMgr& GetDeviceMgr();

}  // namespace vek::device::palvine::afe
