#pragma once

// The starting value of one data type: a metric offset or a statistics offset.

#include <android/binder_parcel.h>
#include <android/binder_parcel_utils.h>
#include <aidl_support/aidl_support.h>
#include <aidl_support/union.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "aidl/vendor/norvale_hathwick/healthservices/ToString.h"
#include "aidl/vendor/norvale_hathwick/healthservices/MetricOffset.h"
#include "aidl/vendor/norvale_hathwick/healthservices/StatsOffset.h"

namespace aidl::vendor::norvale_hathwick::healthservices {

enum class DataTypeOffsetTag : int32_t {
  metricOffset = 0,
  statsOffset = 1,
};
class DataTypeOffset : public aidl_support::Union<DataTypeOffsetTag, MetricOffset, StatsOffset> {
 public:
  static constexpr const char* descriptor = "vendor.norvale_hathwick.healthservices.DataTypeOffset";
  template <Tag tag, typename... Args>
  static DataTypeOffset make(Args&&... args) {
    DataTypeOffset u;
    u.template set<tag>(std::forward<Args>(args)...);
    return u;
  }
  std::string toString() const {
    static const char* const kNames[] = {"metricOffset", "statsOffset"};
    return text::Union("DataTypeOffset", *this, kNames);
  }
  bool operator==(const DataTypeOffset&) const = default;
};

}  // namespace aidl::vendor::norvale_hathwick::healthservices
