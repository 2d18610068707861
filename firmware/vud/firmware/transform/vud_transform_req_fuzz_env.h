#pragma once

// The sample road behind the transform and data-injection fuzz target and
// its seed program: a polled accelerometer and a transport standing for the
// application processor. Made once per process.

#include <cstdint>

#include "vud/testing/vud_sensor_test_util.h"
#include "vud/vud_sensor_transform.h"

namespace vud::testing {

// Requests the target sends, picked by a record's selector. Sampling is
// among them so that injected samples reach a reporter.
inline constexpr int32_t kTransformFuzzReqTypes[] = {
    kVudReqStartDataInjection,   kVudReqDataInjection,      kVudReqDataInjectionRepeated,
    kVudReqDataInjectionStatus,  kVudReqStopDataInjection,  kVudReqSetSampleTransform,
    kVudReqClearSampleTransform, kVudReqGetSampleTransform, kVudReqStartSampling,
    kVudReqStopSampling};
inline constexpr int kTransformFuzzReqTypeCount =
    static_cast<int>(sizeof(kTransformFuzzReqTypes) / sizeof(kTransformFuzzReqTypes[0]));
// A selector past the requests lets time pass: the first payload byte says
// how many milliseconds (the injection timer and the sensor's timer fire).
inline constexpr int kTransformFuzzSelectorCount = kTransformFuzzReqTypeCount + 1;

using VudTransformFuzzEnv = SensorFuzzEnv;

}  // namespace vud::testing
