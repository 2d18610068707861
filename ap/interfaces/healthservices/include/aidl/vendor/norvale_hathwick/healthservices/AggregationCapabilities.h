/*
 * Carries a list of type bytes through a parcel, with reading and writing left to the aidl_support
 * helpers. A further field would have to be added to both calls in the same place.
 */
#pragma once

// The kinds of aggregation supported (one byte each).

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

class AggregationCapabilities {
 public:
  std::vector<uint8_t> supportedAggregationTypes;

  static constexpr const char* descriptor = "vendor.norvale_hathwick.healthservices.AggregationCapabilities";
  binder_status_t readFromParcel(const AParcel* parcel) {
    return aidl_support::ReadParcelable(parcel, &supportedAggregationTypes);
  }
  binder_status_t writeToParcel(AParcel* parcel) const {
    return aidl_support::WriteParcelable(parcel, supportedAggregationTypes);
  }
  std::string toString() const { return text::Record("AggregationCapabilities", "supportedAggregationTypes", supportedAggregationTypes); }
  // Compares the lists element by element, so order and repeats count: {1, 2} and {2, 1} are
  // different.
  bool operator==(const AggregationCapabilities&) const = default;
};

}  // namespace aidl::vendor::norvale_hathwick::healthservices
