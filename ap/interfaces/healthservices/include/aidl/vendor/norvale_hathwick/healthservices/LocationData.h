#pragma once

// One location fix.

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

class LocationData {
 public:
  int64_t elapsedTimeSinceBootNanos = 0;
  double latitude = 0.0;
  double longitude = 0.0;
  double altitude = 0.0;
  float speed = 0.0f;
  float bearing = 0.0f;
  float horizontalAccuracy = 0.0f;
  int32_t aggregationId = -1;

  static constexpr const char* descriptor = "vendor.norvale_hathwick.healthservices.LocationData";
  binder_status_t readFromParcel(const AParcel* parcel) {
    return aidl_support::ReadParcelable(parcel, &elapsedTimeSinceBootNanos, &latitude, &longitude, &altitude, &speed, &bearing, &horizontalAccuracy, &aggregationId);
  }
  binder_status_t writeToParcel(AParcel* parcel) const {
    return aidl_support::WriteParcelable(parcel, elapsedTimeSinceBootNanos, latitude, longitude, altitude, speed, bearing, horizontalAccuracy, aggregationId);
  }
  std::string toString() const { return text::Record("LocationData", "elapsedTimeSinceBootNanos", elapsedTimeSinceBootNanos, "latitude", latitude, "longitude", longitude, "altitude", altitude, "speed", speed, "bearing", bearing, "horizontalAccuracy", horizontalAccuracy, "aggregationId", aggregationId); }
  bool operator==(const LocationData&) const = default;
};

}  // namespace aidl::vendor::norvale_hathwick::healthservices
