#pragma once

// A change of a data type's availability, or of the location's.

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

struct AvailabilityUpdateMembers {
  enum class DataTypeAvailabilityStatus : int8_t {
    AVAILABLE = 0,
    TEMPORARILY_UNAVAILABLE = 1,
    UNAVAILABLE = 2,
    ACQUIRING = 3,
    UNAVAILABLE_DEVICE_OFF_BODY = 4,
  };
  friend std::string toString(DataTypeAvailabilityStatus value) {
    switch (value) {
      case DataTypeAvailabilityStatus::AVAILABLE:
        return "AVAILABLE";
      case DataTypeAvailabilityStatus::TEMPORARILY_UNAVAILABLE:
        return "TEMPORARILY_UNAVAILABLE";
      case DataTypeAvailabilityStatus::UNAVAILABLE:
        return "UNAVAILABLE";
      case DataTypeAvailabilityStatus::ACQUIRING:
        return "ACQUIRING";
      case DataTypeAvailabilityStatus::UNAVAILABLE_DEVICE_OFF_BODY:
        return "UNAVAILABLE_DEVICE_OFF_BODY";
    }
    return std::to_string(static_cast<int32_t>(value));
  }
  enum class LocationAvailabilityStatus : int8_t {
    UNKNOWN = 0,
    UNAVAILABLE = 1,
    NO_GNSS = 2,
    ACQUIRING = 3,
    ACQUIRED_UNTETHERED = 4,
  };
  friend std::string toString(LocationAvailabilityStatus value) {
    switch (value) {
      case LocationAvailabilityStatus::UNKNOWN:
        return "UNKNOWN";
      case LocationAvailabilityStatus::UNAVAILABLE:
        return "UNAVAILABLE";
      case LocationAvailabilityStatus::NO_GNSS:
        return "NO_GNSS";
      case LocationAvailabilityStatus::ACQUIRING:
        return "ACQUIRING";
      case LocationAvailabilityStatus::ACQUIRED_UNTETHERED:
        return "ACQUIRED_UNTETHERED";
    }
    return std::to_string(static_cast<int32_t>(value));
  }
  class DataTypeAvailability {
   public:
    using DataTypeAvailabilityStatus = AvailabilityUpdateMembers::DataTypeAvailabilityStatus;
    DataType dataType = DataType::PASSIVE_STEP_COUNT;
    DataTypeAvailabilityStatus dataTypeAvailabilityStatus = DataTypeAvailabilityStatus::AVAILABLE;
    int64_t elapsedTimeSinceBootNanos = 0;

    static constexpr const char* descriptor = "vendor.norvale_hathwick.healthservices.AvailabilityUpdate.DataTypeAvailability";
    binder_status_t readFromParcel(const AParcel* parcel) {
      return aidl_support::ReadParcelable(parcel, &dataType, &dataTypeAvailabilityStatus, &elapsedTimeSinceBootNanos);
    }
    binder_status_t writeToParcel(AParcel* parcel) const {
      return aidl_support::WriteParcelable(parcel, dataType, dataTypeAvailabilityStatus, elapsedTimeSinceBootNanos);
    }
    std::string toString() const { return text::Record("DataTypeAvailability", "dataType", dataType, "dataTypeAvailabilityStatus", dataTypeAvailabilityStatus, "elapsedTimeSinceBootNanos", elapsedTimeSinceBootNanos); }
    bool operator==(const DataTypeAvailability&) const = default;
  };
  class LocationAvailability {
   public:
    using LocationAvailabilityStatus = AvailabilityUpdateMembers::LocationAvailabilityStatus;
    LocationAvailabilityStatus locationAvailabilityStatus = LocationAvailabilityStatus::UNKNOWN;
    int64_t elapsedTimeSinceBootNanos = 0;

    static constexpr const char* descriptor = "vendor.norvale_hathwick.healthservices.AvailabilityUpdate.LocationAvailability";
    binder_status_t readFromParcel(const AParcel* parcel) {
      return aidl_support::ReadParcelable(parcel, &locationAvailabilityStatus, &elapsedTimeSinceBootNanos);
    }
    binder_status_t writeToParcel(AParcel* parcel) const {
      return aidl_support::WriteParcelable(parcel, locationAvailabilityStatus, elapsedTimeSinceBootNanos);
    }
    std::string toString() const { return text::Record("LocationAvailability", "locationAvailabilityStatus", locationAvailabilityStatus, "elapsedTimeSinceBootNanos", elapsedTimeSinceBootNanos); }
    bool operator==(const LocationAvailability&) const = default;
  };
};

enum class AvailabilityUpdateTag : int32_t {
  dataTypeAvailability = 0,
  locationAvailability = 1,
};
class AvailabilityUpdate : public aidl_support::Union<AvailabilityUpdateTag, AvailabilityUpdateMembers::DataTypeAvailability, AvailabilityUpdateMembers::LocationAvailability> {
 public:
  using DataTypeAvailability = AvailabilityUpdateMembers::DataTypeAvailability;
  using LocationAvailability = AvailabilityUpdateMembers::LocationAvailability;
  static constexpr const char* descriptor = "vendor.norvale_hathwick.healthservices.AvailabilityUpdate";
  template <Tag tag, typename... Args>
  static AvailabilityUpdate make(Args&&... args) {
    AvailabilityUpdate u;
    u.template set<tag>(std::forward<Args>(args)...);
    return u;
  }
  std::string toString() const {
    static const char* const kNames[] = {"dataTypeAvailability", "locationAvailability"};
    return text::Union("AvailabilityUpdate", *this, kNames);
  }
  bool operator==(const AvailabilityUpdate&) const = default;
};

}  // namespace aidl::vendor::norvale_hathwick::healthservices
