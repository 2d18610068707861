#pragma once

// Statistics of one render session in one offload cycle, field for field as the MCU gathers
// them (eleven values and four arrays).

#include <android/binder_parcel.h>
#include <android/binder_parcel_utils.h>
#include <cstdint>
#include <vector>

namespace aidl::vendor::norvale_hathwick::displayoffload3 {

class DisplayOffloadSessionStats {
 public:
  int32_t value1 = 0;
  int32_t value2 = 0;
  int32_t value3 = 0;
  int32_t value4 = 0;
  int32_t value5 = 0;
  int32_t value6 = 0;
  int32_t value7 = 0;
  int32_t value8 = 0;
  int32_t value9 = 0;
  int32_t value10 = 0;
  int32_t value11 = 0;
  std::vector<int32_t> array1;
  std::vector<int32_t> array2;
  std::vector<int32_t> array3;
  std::vector<int32_t> array4;

  static const char* descriptor;

  binder_status_t readFromParcel(const AParcel* parcel);
  binder_status_t writeToParcel(AParcel* parcel) const;
  bool operator==(const DisplayOffloadSessionStats&) const = default;
};

}  // namespace aidl::vendor::norvale_hathwick::displayoffload3
