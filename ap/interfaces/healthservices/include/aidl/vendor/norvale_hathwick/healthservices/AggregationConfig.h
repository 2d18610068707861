#pragma once

// Data types aggregated together, with their offsets and, for a segment, its exercise type.

#include <android/binder_parcel.h>
#include <android/binder_parcel_utils.h>
#include <aidl_support/aidl_support.h>
#include <aidl_support/union.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "aidl/vendor/norvale_hathwick/healthservices/ToString.h"
#include "aidl/vendor/norvale_hathwick/healthservices/AggregationType.h"
#include "aidl/vendor/norvale_hathwick/healthservices/DataType.h"
#include "aidl/vendor/norvale_hathwick/healthservices/DataTypeOffset.h"
#include "aidl/vendor/norvale_hathwick/healthservices/ExerciseType.h"

namespace aidl::vendor::norvale_hathwick::healthservices {

class AggregationConfig {
 public:
  std::vector<DataType> dataTypes;
  std::vector<DataTypeOffset> offsets;
  AggregationType aggregationType = AggregationType::SEGMENT;
  ExerciseType optionalSegmentExerciseType = ExerciseType::NONE;

  static constexpr const char* descriptor = "vendor.norvale_hathwick.healthservices.AggregationConfig";
  binder_status_t readFromParcel(const AParcel* parcel) {
    return aidl_support::ReadParcelable(parcel, &dataTypes, &offsets, &aggregationType, &optionalSegmentExerciseType);
  }
  binder_status_t writeToParcel(AParcel* parcel) const {
    return aidl_support::WriteParcelable(parcel, dataTypes, offsets, aggregationType, optionalSegmentExerciseType);
  }
  std::string toString() const { return text::Record("AggregationConfig", "dataTypes", dataTypes, "offsets", offsets, "aggregationType", aggregationType, "optionalSegmentExerciseType", optionalSegmentExerciseType); }
  bool operator==(const AggregationConfig&) const = default;
};

}  // namespace aidl::vendor::norvale_hathwick::healthservices
