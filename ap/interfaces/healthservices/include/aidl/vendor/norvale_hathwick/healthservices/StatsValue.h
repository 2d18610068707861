#pragma once

// Statistics of a metric: minimum, maximum and average, as ints or floats.

#include <android/binder_parcel.h>
#include <android/binder_parcel_utils.h>
#include <aidl_support/aidl_support.h>
#include <aidl_support/union.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "aidl/vendor/norvale_hathwick/healthservices/ToString.h"

namespace aidl::vendor::norvale_hathwick::healthservices {

struct StatsValueMembers {
  class IntStatsValue {
   public:
    int32_t minimumValue = 0;
    int32_t maximumValue = 0;
    int32_t averageValue = 0;

    static constexpr const char* descriptor = "vendor.norvale_hathwick.healthservices.StatsValue.IntStatsValue";
    binder_status_t readFromParcel(const AParcel* parcel) {
      return aidl_support::ReadParcelable(parcel, &minimumValue, &maximumValue, &averageValue);
    }
    binder_status_t writeToParcel(AParcel* parcel) const {
      return aidl_support::WriteParcelable(parcel, minimumValue, maximumValue, averageValue);
    }
    std::string toString() const { return text::Record("IntStatsValue", "minimumValue", minimumValue, "maximumValue", maximumValue, "averageValue", averageValue); }
    bool operator==(const IntStatsValue&) const = default;
  };
  class FloatStatsValue {
   public:
    float minimumValue = 0.0f;
    float maximumValue = 0.0f;
    float averageValue = 0.0f;

    static constexpr const char* descriptor = "vendor.norvale_hathwick.healthservices.StatsValue.FloatStatsValue";
    binder_status_t readFromParcel(const AParcel* parcel) {
      return aidl_support::ReadParcelable(parcel, &minimumValue, &maximumValue, &averageValue);
    }
    binder_status_t writeToParcel(AParcel* parcel) const {
      return aidl_support::WriteParcelable(parcel, minimumValue, maximumValue, averageValue);
    }
    std::string toString() const { return text::Record("FloatStatsValue", "minimumValue", minimumValue, "maximumValue", maximumValue, "averageValue", averageValue); }
    bool operator==(const FloatStatsValue&) const = default;
  };
};

enum class StatsValueTag : int32_t {
  intStatsValue = 0,
  floatStatsValue = 1,
};
class StatsValue : public aidl_support::Union<StatsValueTag, StatsValueMembers::IntStatsValue, StatsValueMembers::FloatStatsValue> {
 public:
  using IntStatsValue = StatsValueMembers::IntStatsValue;
  using FloatStatsValue = StatsValueMembers::FloatStatsValue;
  static constexpr const char* descriptor = "vendor.norvale_hathwick.healthservices.StatsValue";
  template <Tag tag, typename... Args>
  static StatsValue make(Args&&... args) {
    StatsValue u;
    u.template set<tag>(std::forward<Args>(args)...);
    return u;
  }
  std::string toString() const {
    static const char* const kNames[] = {"intStatsValue", "floatStatsValue"};
    return text::Union("StatsValue", *this, kNames);
  }
  bool operator==(const StatsValue&) const = default;
};

}  // namespace aidl::vendor::norvale_hathwick::healthservices
