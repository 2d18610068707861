// Decides whether a step-length calibration model has the bucket layout this build uses. Four
// shape fields are compared in turn with fixed constants, and the first mismatch logs a warning
// with both values and rejects the model; the buckets' contents play no part.
#define PW_LOG_MODULE_NAME "Distance"

#include "distance_elevation/calibration.h"

#include "pw_log/log.h"

namespace chre::distance_elevation {

bool IsCalibrationModelUsable(const distance_elevation_CalibrationModel& model) {
  // An absent field counts as a wrong value.
  const uint32_t buckets = model.has_num_buckets ? model.num_buckets : 0;
  if (buckets != kNumBuckets) {
    PW_LOG_WARN("discard | # buckets %u != %u", static_cast<unsigned>(buckets),
                static_cast<unsigned>(kNumBuckets));
    return false;
  }
  const float min_frequency = model.has_min_freq_hz ? model.min_freq_hz : 0;
  // Compared exactly, with no tolerance: a model filled from the same float constant still matches
  // after a protobuf round trip, which keeps the bits, while a nearby value is refused.
  if (min_frequency != kMinStepFrequencyHz) {
    PW_LOG_WARN("discard | min step frequency Hz %.2f != %.2f", static_cast<double>(min_frequency),
                static_cast<double>(kMinStepFrequencyHz));
    return false;
  }
  const float bucket_size = model.has_bucket_size_hz ? model.bucket_size_hz : 0;
  if (bucket_size != kBucketSizeHz) {
    PW_LOG_WARN("discard | bucket size Hz %.2f != %.2f", static_cast<double>(bucket_size),
                static_cast<double>(kBucketSizeHz));
    return false;
  }
  const uint32_t entries = model.has_entries_per_bucket ? model.entries_per_bucket : 0;
  if (entries != kEntriesPerBucket) {
    PW_LOG_WARN("discard | # entries per bucket %u != %u", static_cast<unsigned>(entries),
                static_cast<unsigned>(kEntriesPerBucket));
    return false;
  }
  return true;
}

}  // namespace chre::distance_elevation
