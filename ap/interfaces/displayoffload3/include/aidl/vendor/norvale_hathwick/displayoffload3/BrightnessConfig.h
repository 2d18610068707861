#pragma once

// Brightness configuration for the MCU: the display timeout and the always-on and interactive
// brightness curves (lux points paired with brightness values, equally long).

#include <android/binder_parcel.h>
#include <android/binder_parcel_utils.h>
#include <cstdint>
#include <vector>

namespace aidl::vendor::norvale_hathwick::displayoffload3 {

class BrightnessConfig {
 public:
  int32_t displayTimeoutMs = 0;
  std::vector<float> aodLux;
  std::vector<float> interactiveLux;
  std::vector<float> aodBrightness;
  std::vector<float> interactiveBrightness;

  static const char* descriptor;

  binder_status_t readFromParcel(const AParcel* parcel);
  binder_status_t writeToParcel(AParcel* parcel) const;
  bool operator==(const BrightnessConfig&) const = default;
};

}  // namespace aidl::vendor::norvale_hathwick::displayoffload3
