#pragma once

// A rectangle in display coordinates; the edges stand in alphabetical order.

#include <android/binder_parcel.h>
#include <android/binder_parcel_utils.h>

namespace aidl::vendor::norvale_hathwick::displayoffload3 {

class RectF {
 public:
  float bottom = 0.000000f;
  float left = 0.000000f;
  float right = 0.000000f;
  float top = 0.000000f;

  static const char* descriptor;

  binder_status_t readFromParcel(const AParcel* parcel);
  binder_status_t writeToParcel(AParcel* parcel) const;
  bool operator==(const RectF&) const = default;
};

}  // namespace aidl::vendor::norvale_hathwick::displayoffload3
