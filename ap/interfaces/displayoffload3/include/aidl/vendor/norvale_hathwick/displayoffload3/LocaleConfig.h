#pragma once

// Number-formatting symbols of the user's locale for the numbers the MCU formats: signs and
// separators of at most four UTF-8 bytes each, group sizes and the ten digit symbols.

#include <android/binder_parcel.h>
#include <android/binder_parcel_utils.h>
#include <cstdint>
#include <string>
#include <vector>

namespace aidl::vendor::norvale_hathwick::displayoffload3 {

class LocaleConfig {
 public:
  std::string plusSign;
  std::string minusSign;
  std::string decimalSeparator;
  std::string groupingSeparator;
  int8_t groupSizePrimary = 0;
  int8_t groupSizeSecondary = 0;
  int8_t groupSizeMin = 0;
  std::vector<int32_t> digits;

  static const char* descriptor;

  binder_status_t readFromParcel(const AParcel* parcel);
  binder_status_t writeToParcel(AParcel* parcel) const;
  bool operator==(const LocaleConfig&) const = default;
};

}  // namespace aidl::vendor::norvale_hathwick::displayoffload3
