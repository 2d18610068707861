#pragma once

// One update sent to the listener.

#include <android/binder_parcel.h>
#include <android/binder_parcel_utils.h>
#include <aidl_support/aidl_support.h>
#include <aidl_support/union.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "aidl/vendor/norvale_hathwick/healthservices/ToString.h"
#include "aidl/vendor/norvale_hathwick/healthservices/AutoExerciseEvent.h"
#include "aidl/vendor/norvale_hathwick/healthservices/BloodPressureData.h"
#include "aidl/vendor/norvale_hathwick/healthservices/ExerciseEvent.h"
#include "aidl/vendor/norvale_hathwick/healthservices/HealthEvent.h"
#include "aidl/vendor/norvale_hathwick/healthservices/LocationData.h"
#include "aidl/vendor/norvale_hathwick/healthservices/MetricData.h"
#include "aidl/vendor/norvale_hathwick/healthservices/StatsData.h"
#include "aidl/vendor/norvale_hathwick/healthservices/TypeData.h"

namespace aidl::vendor::norvale_hathwick::healthservices {

enum class DataUpdateTag : int32_t {
  metricData = 0,
  locationData = 1,
  statsData = 2,
  healthEvent = 3,
  autoExerciseEvent = 4,
  exerciseEvent = 5,
  typeData = 6,
  bloodPressureData = 7,
};
class DataUpdate : public aidl_support::Union<DataUpdateTag, MetricData, LocationData, StatsData, HealthEvent, AutoExerciseEvent, ExerciseEvent, TypeData, BloodPressureData> {
 public:
  static constexpr const char* descriptor = "vendor.norvale_hathwick.healthservices.DataUpdate";
  template <Tag tag, typename... Args>
  static DataUpdate make(Args&&... args) {
    DataUpdate u;
    u.template set<tag>(std::forward<Args>(args)...);
    return u;
  }
  std::string toString() const {
    static const char* const kNames[] = {"metricData", "locationData", "statsData", "healthEvent", "autoExerciseEvent", "exerciseEvent", "typeData", "bloodPressureData"};
    return text::Union("DataUpdate", *this, kNames);
  }
  bool operator==(const DataUpdate&) const = default;
};

}  // namespace aidl::vendor::norvale_hathwick::healthservices
