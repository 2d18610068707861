#pragma once

// Wrist-tilt gestures of the MCU while it holds the display.

#include <android/binder_parcel.h>
#include <android/binder_parcel_utils.h>

namespace aidl::vendor::norvale_hathwick::displayoffload3 {

class GestureConfig {
 public:
  bool wakeOnTilt = 0;
  bool interactiveOnTilt = 0;

  static const char* descriptor;

  binder_status_t readFromParcel(const AParcel* parcel);
  binder_status_t writeToParcel(AParcel* parcel) const;
  bool operator==(const GestureConfig&) const = default;
};

}  // namespace aidl::vendor::norvale_hathwick::displayoffload3
