#pragma once

// The display state handed to the MCU with the display and returned with it.

#include <android/binder_parcel.h>
#include <android/binder_parcel_utils.h>
#include <string>

#include <aidl/vendor/norvale_hathwick/displayoffload3/DisplayPowerMode.h>

namespace aidl::vendor::norvale_hathwick::displayoffload3 {

class DisplayControlState {
 public:
  float displayBrightness = 0.000000f;
  DisplayPowerMode displayPowerMode = DisplayPowerMode::OFF;

  static const char* descriptor;

  binder_status_t readFromParcel(const AParcel* parcel);
  binder_status_t writeToParcel(AParcel* parcel) const;

  // "DisplayControlState{displayBrightness: <%f>, displayPowerMode: <name>}"
  std::string toString() const;
  bool operator==(const DisplayControlState&) const = default;
};

}  // namespace aidl::vendor::norvale_hathwick::displayoffload3
