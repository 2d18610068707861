#pragma once

// The shape every step-length calibration model must have: 18 buckets of
// 0.2 Hz from 0.3 Hz, 4 entries per bucket. A model of another shape is
// discarded as a whole, with one log line saying why.

#include "distance_elevation.pb.h"

namespace chre::distance_elevation {

inline constexpr float kMinStepFrequencyHz = 0.3f;
inline constexpr float kBucketSizeHz = 0.2f;
inline constexpr uint32_t kNumBuckets = 18;
inline constexpr uint32_t kEntriesPerBucket = 4;

// True when the model may be used; false with a "discard | ..." log.
bool IsCalibrationModelUsable(const distance_elevation_CalibrationModel& model);

}  // namespace chre::distance_elevation
