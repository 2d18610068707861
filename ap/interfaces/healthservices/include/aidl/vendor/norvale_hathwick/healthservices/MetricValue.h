#pragma once

// One value of a metric: an int, a float or bytes.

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

enum class MetricValueTag : int32_t {
  intValue = 0,
  floatValue = 1,
  byteValue = 2,
};
class MetricValue : public aidl_support::Union<MetricValueTag, int32_t, float, std::vector<uint8_t>> {
 public:
  static constexpr const char* descriptor = "vendor.norvale_hathwick.healthservices.MetricValue";
  template <Tag tag, typename... Args>
  static MetricValue make(Args&&... args) {
    MetricValue u;
    u.template set<tag>(std::forward<Args>(args)...);
    return u;
  }
  std::string toString() const {
    static const char* const kNames[] = {"intValue", "floatValue", "byteValue"};
    return text::Union("MetricValue", *this, kNames);
  }
  bool operator==(const MetricValue&) const = default;
};

}  // namespace aidl::vendor::norvale_hathwick::healthservices
