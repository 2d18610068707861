/*
 * Moves the bytes recorded for one data type, with their time since boot, across binder without
 * interpreting them.
 */
#pragma once

// Opaque data of one data type.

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

class TypeData {
 public:
  DataType dataType = DataType::PASSIVE_STEP_COUNT;
  int64_t elapsedTimeSinceBootNanos = 0;
  std::vector<uint8_t> value;

  static constexpr const char* descriptor = "vendor.norvale_hathwick.healthservices.TypeData";
  binder_status_t readFromParcel(const AParcel* parcel) {
    // Must follow the order of writeToParcel; with the first two swapped on one side, half of the
    // 64-bit time would be read as the data type.
    return aidl_support::ReadParcelable(parcel, &dataType, &elapsedTimeSinceBootNanos, &value);
  }
  binder_status_t writeToParcel(AParcel* parcel) const {
    return aidl_support::WriteParcelable(parcel, dataType, elapsedTimeSinceBootNanos, value);
  }
  std::string toString() const { return text::Record("TypeData", "dataType", dataType, "elapsedTimeSinceBootNanos", elapsedTimeSinceBootNanos, "value", value); }
  // Compares the bytes by length and content, and the time counts too: equal bytes at two
  // different times are unequal records.
  bool operator==(const TypeData&) const = default;
};

}  // namespace aidl::vendor::norvale_hathwick::healthservices
