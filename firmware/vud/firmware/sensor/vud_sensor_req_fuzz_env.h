#pragma once

// The sample road behind the sensor request fuzz target: a polled
// accelerometer registered with the sensor manager and a transport standing
// for the application processor. Made once per process.

#include <cstdint>

#include "vud/testing/vud_sensor_test_util.h"

namespace vud::testing {

// Requests the target sends, picked by a record's selector.
inline constexpr int32_t kSensorFuzzReqTypes[] = {
    kVudReqSensorInfo, kVudReqStartSampling, kVudReqStopSampling,      kVudReqReconfigSampling,
    kVudReqFlush,      kVudReqSelfTest,      kVudReqUsbChargingCurrent};

using VudSensorFuzzEnv = SensorFuzzEnv;

}  // namespace vud::testing
