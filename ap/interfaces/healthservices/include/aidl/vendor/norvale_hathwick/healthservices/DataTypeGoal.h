#pragma once

// A goal on one data type: a threshold, how it is compared, and which segment it ends.

#include <android/binder_parcel.h>
#include <android/binder_parcel_utils.h>
#include <aidl_support/aidl_support.h>
#include <aidl_support/union.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "aidl/vendor/norvale_hathwick/healthservices/ToString.h"
#include "aidl/vendor/norvale_hathwick/healthservices/DataType.h"

namespace aidl::vendor::norvale_hathwick::healthservices {

enum class ThresholdValueTag : int32_t {
  floatValue = 0,
  intValue = 1,
  byteValue = 2,
};
class ThresholdValue : public aidl_support::Union<ThresholdValueTag, float, int32_t, std::vector<uint8_t>> {
 public:
  static constexpr const char* descriptor = "vendor.norvale_hathwick.healthservices.DataTypeGoal.ThresholdValue";
  template <Tag tag, typename... Args>
  static ThresholdValue make(Args&&... args) {
    ThresholdValue u;
    u.template set<tag>(std::forward<Args>(args)...);
    return u;
  }
  std::string toString() const {
    static const char* const kNames[] = {"floatValue", "intValue", "byteValue"};
    return text::Union("ThresholdValue", *this, kNames);
  }
  bool operator==(const ThresholdValue&) const = default;
};

class DataTypeGoal {
 public:
  DataType dataType = DataType::PASSIVE_STEP_COUNT;
  ThresholdValue thresholdValue;
  bool isGreaterThanOrEqual = false;
  int32_t id = 0;
  int32_t repeatCount = 0;
  int64_t periodMs = 0;
  int32_t optionalSegmentId = -1;

  static constexpr const char* descriptor = "vendor.norvale_hathwick.healthservices.DataTypeGoal";
  binder_status_t readFromParcel(const AParcel* parcel) {
    return aidl_support::ReadParcelable(parcel, &dataType, &thresholdValue, &isGreaterThanOrEqual, &id, &repeatCount, &periodMs, &optionalSegmentId);
  }
  binder_status_t writeToParcel(AParcel* parcel) const {
    return aidl_support::WriteParcelable(parcel, dataType, thresholdValue, isGreaterThanOrEqual, id, repeatCount, periodMs, optionalSegmentId);
  }
  std::string toString() const { return text::Record("DataTypeGoal", "dataType", dataType, "thresholdValue", thresholdValue, "isGreaterThanOrEqual", isGreaterThanOrEqual, "id", id, "repeatCount", repeatCount, "periodMs", periodMs, "optionalSegmentId", optionalSegmentId); }
  bool operator==(const DataTypeGoal&) const = default;
};

}  // namespace aidl::vendor::norvale_hathwick::healthservices
